// The gallery's screenshot checks: the foundations, menus, data table and window chrome pages
// in both palettes and in English and Simplified Chinese (the menus page also compact), each
// shot taken by the gallery program itself (--shot with --map), then the PNG and the entry map
// read back: the page background has the palette's exact colour, every mapped entry has ink,
// every text entry of zh-CN differs from its English text, and the table and chrome pages show
// each of their parts.
// Run by CTest through run.sh (xvfb-run when there is no display); prints "N passed, N failed".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "quarn/testing/png.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

namespace {

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

struct MapEntry {
    std::string name;
    std::string kind;
    float rect[4] = {0, 0, 0, 0};
    std::string text;
};

struct EntryMap {
    std::string page, theme, lang;
    uint64_t width = 0, height = 0;
    std::vector<MapEntry> entries;
};

bool read_map(const std::string& text, EntryMap& out) {
    korvane::json::Reader r(text);
    bool ok = r.read_map([&](std::string&& key) {
        if (key == "page") return r.read_string(out.page);
        if (key == "theme") return r.read_string(out.theme);
        if (key == "lang") return r.read_string(out.lang);
        if (key == "width") return r.read_u64(out.width);
        if (key == "height") return r.read_u64(out.height);
        if (key == "entries")
            return r.read_list([&] {
                MapEntry e;
                bool ok = r.read_map([&](std::string&& k) {
                    if (k == "name") return r.read_string(e.name);
                    if (k == "kind") return r.read_string(e.kind);
                    if (k == "text") return r.read_string(e.text);
                    if (k == "rect") {
                        int i = 0;
                        return r.read_list([&] { return i < 4 ? r.read_f32(e.rect[i++]) : false; });
                    }
                    return r.skip_value();
                });
                out.entries.push_back(std::move(e));
                return ok;
            });
        return r.skip_value();
    });
    return ok && r.finish();
}

// Pixels of the rect that differ from its most frequent colour by more than 40 in a channel.
int ink(const quarn::testing::Image& img, const float rect[4]) {
    int x0 = std::max(0, static_cast<int>(rect[0])), y0 = std::max(0, static_cast<int>(rect[1]));
    int x1 = std::min(img.width, static_cast<int>(rect[2] + 0.999f));
    int y1 = std::min(img.height, static_cast<int>(rect[3] + 0.999f));
    std::map<uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            ++counts[p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16)];
        }
    if (counts.empty()) return 0;
    uint32_t dominant = 0;
    int best = -1;
    for (auto [c, n] : counts)
        if (n > best) best = n, dominant = c;
    int d[3] = {static_cast<int>(dominant & 0xFF), static_cast<int>((dominant >> 8) & 0xFF),
                static_cast<int>((dominant >> 16) & 0xFF)};
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            if (std::abs(p[0] - d[0]) > 40 || std::abs(p[1] - d[1]) > 40 ||
                std::abs(p[2] - d[2]) > 40)
                ++count;
        }
    return count;
}

const MapEntry* find_entry(const EntryMap& m, std::string_view name) {
    for (const MapEntry& e : m.entries)
        if (e.name == name) return &e;
    return nullptr;
}

// The menus page with File and its Example Captures submenu opened by the page's shot script
// (Tab to File, Down three times, Right), in both palettes and languages and once compact:
// every entry inked, both menus' rows present, each menu's rows one width (File's at least
// 232), 28 high in both densities, the submenu 9 beside its row, the triangles drawn and the
// texts translated.
void check_menus_page(const std::filesystem::path& gallery, const std::filesystem::path& dir) {
    struct Variant {
        const char* theme;
        const char* lang;
        const char* density;
    };
    const Variant variants[] = {{"dark", "en", "comfortable"},
                                {"dark", "zh-CN", "comfortable"},
                                {"light", "en", "comfortable"},
                                {"light", "zh-CN", "comfortable"},
                                {"dark", "en", "compact"}};
    const char* file_rows[] = {"open_capture",  "launcher",       "examples",
                               "save_session",  "toggle_sidebar", "jump_error",
                               "clear_session", "open_baseline",  "shortcuts"};
    const char* example_rows[] = {"stm32", "hid", "cdc", "msc", "export"};
    std::map<std::string, EntryMap> maps;
    for (const Variant& v : variants) {
        const std::string stem = std::string("menus-") + v.theme + "-" + v.lang + "-" + v.density;
        const std::string png = (dir / (stem + ".png")).string();
        const std::string json = (dir / (stem + ".json")).string();
        auto run = korvane::testing::run_program(
            gallery, {"--shot", png, "--page", "menus", "--theme", v.theme, "--lang", v.lang,
                      "--density", v.density, "--map", json});
        check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
        auto img = quarn::testing::read_png(png);
        EntryMap map;
        const bool read = img.ok() && read_map(korvane::testing::read_text(json), map);
        check(read, stem + ": the PNG and the map read back");
        if (!read) continue;
        const auto& image = img.value();
        for (const MapEntry& e : map.entries)
            if (e.name != "page")
                check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
        auto rows_of = [&](std::string_view menu, const auto& names) {
            std::vector<const MapEntry*> out;
            for (const char* n : names) {
                const MapEntry* e = find_entry(map, "menus." + std::string(menu) + "." + n);
                check(e != nullptr, stem + ": " + std::string(menu) + " row " + n + " is shown");
                if (e) out.push_back(e);
            }
            return out;
        };
        const auto file = rows_of("file", file_rows);
        const auto examples = rows_of("examples", example_rows);
        for (const auto* rows : {&file, &examples}) {
            for (const MapEntry* e : *rows) {
                check(e->rect[0] == rows->front()->rect[0] && e->rect[2] == rows->front()->rect[2],
                      stem + ": " + e->name + " lines up with its menu's rows");
                check(std::abs(e->rect[3] - e->rect[1] - 28.0f) < 0.01f,
                      stem + ": " + e->name + " is 28 high");
            }
        }
        if (!file.empty() && !examples.empty()) {
            check(file.front()->rect[2] - file.front()->rect[0] >= 232.0f,
                  stem + ": File is at least 232 wide");
            // The submenu 9 to the right of its row; its rows inside its 6 margin.
            check(std::abs(examples.front()->rect[0] - file.front()->rect[2] - 15.0f) < 0.01f,
                  stem + ": the submenu opens 9 beside its row");
            const MapEntry* row = find_entry(map, "menus.file.examples");
            check(row && std::abs(examples.front()->rect[1] - row->rect[1] - 6.0f) < 0.01f,
                  stem + ": the submenu's top is its row's");
        }
        for (const char* t : {"menus.file.examples.triangle", "menus.file.shortcuts.triangle",
                              "menus.examples.export.triangle"})
            check(find_entry(map, t) != nullptr, stem + ": " + t + " is drawn");
        maps[stem] = std::move(map);
    }
    for (const char* theme : {"dark", "light"}) {
        const EntryMap& en = maps[std::string("menus-") + theme + "-en-comfortable"];
        const EntryMap& zh = maps[std::string("menus-") + theme + "-zh-CN-comfortable"];
        for (const MapEntry& e : en.entries) {
            if (e.kind != "text") continue;
            const MapEntry* other = find_entry(zh, e.name);
            check(other && other->text != e.text && !other->text.empty(),
                  std::string("menus ") + theme + ": " + e.name + " differs in zh-CN");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_gallery_shot_test PATH-TO-quarn-gallery\n");
        return 2;
    }
    const std::filesystem::path gallery = argv[1];
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-gallery-shots");
    struct Variant {
        const char* theme;
        const char* lang;
        uint8_t background[3];
    };
    const Variant variants[] = {{"dark", "en", {0x0E, 0x0F, 0x14}},
                                {"dark", "zh-CN", {0x0E, 0x0F, 0x14}},
                                {"light", "en", {0xF8, 0xF9, 0xFC}},
                                {"light", "zh-CN", {0xF8, 0xF9, 0xFC}}};
    std::map<std::string, EntryMap> maps;  // by theme and language
    for (const Variant& v : variants) {
        const std::string stem = std::string("foundations-") + v.theme + "-" + v.lang;
        const std::string png = (dir / (stem + ".png")).string();
        const std::string json = (dir / (stem + ".json")).string();
        auto run = korvane::testing::run_program(
            gallery, {"--shot", png, "--page", "foundations", "--theme", v.theme, "--lang", v.lang,
                      "--map", json});
        if (run.status != 0 && run.error_output.find("could not") != std::string::npos &&
            run.error_output.find("display") != std::string::npos) {
            std::printf("SKIPPED: %s", run.error_output.c_str());
            return 77;
        }
        check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
        auto img = quarn::testing::read_png(png);
        check(img.ok(), stem + ": the PNG reads back");
        EntryMap map;
        check(read_map(korvane::testing::read_text(json), map), stem + ": the map reads back");
        if (!img.ok()) continue;
        const auto& image = img.value();
        check(map.width == static_cast<uint64_t>(image.width) &&
                  map.height == static_cast<uint64_t>(image.height),
              stem + ": the map has the PNG's size");
        check(map.page == "foundations" && map.theme == v.theme && map.lang == v.lang,
              stem + ": the map names page, theme and language");
        const MapEntry* page = nullptr;
        int texts = 0, swatches = 0;
        for (const MapEntry& e : map.entries) {
            if (e.name == "page") {
                page = &e;
                continue;
            }
            texts += e.kind == "text";
            swatches += e.kind == "swatch";
            check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
        }
        check(swatches == 14, stem + ": the fourteen colours are shown");
        check(texts >= 10, stem + ": kit and product texts are shown");
        check(page != nullptr, stem + ": the page area is mapped");
        if (page) {
            // The page leaves its bottom right corner empty.
            const uint8_t* p = image.pixel(static_cast<int>(page->rect[2]) - 4,
                                           static_cast<int>(page->rect[3]) - 4);
            check(p[0] == v.background[0] && p[1] == v.background[1] && p[2] == v.background[2],
                  stem + ": the page background has the palette's colour");
        }
        maps[std::string(v.theme) + "/" + v.lang] = std::move(map);
    }
    for (const char* theme : {"dark", "light"}) {
        const EntryMap& en = maps[std::string(theme) + "/en"];
        const EntryMap& zh = maps[std::string(theme) + "/zh-CN"];
        for (const MapEntry& e : en.entries) {
            if (e.kind != "text") continue;
            const MapEntry* other = nullptr;
            for (const MapEntry& z : zh.entries)
                if (z.name == e.name) other = &z;
            check(other && other->text != e.text && !other->text.empty(),
                  std::string(theme) + ": " + e.name + " differs in zh-CN");
        }
    }
    // Japanese: the kit's own Japanese rows, English for the product's texts.
    {
        const std::string png = (dir / "foundations-dark-ja.png").string();
        const std::string json = (dir / "foundations-dark-ja.json").string();
        auto run = korvane::testing::run_program(
            gallery, {"--shot", png, "--page", "foundations", "--theme", "dark", "--lang", "ja",
                      "--map", json});
        EntryMap ja;
        check(run.status == 0 && read_map(korvane::testing::read_text(json), ja),
              "ja: the shot and its map are written");
        auto text_of = [](const EntryMap& m, std::string_view name) {
            for (const MapEntry& e : m.entries)
                if (e.name == name) return e.text;
            return std::string();
        };
        check(text_of(ja, "kit.menu.file") == "\u30D5\u30A1\u30A4\u30EB",
              "ja: the kit's File is Japanese");
        const EntryMap& en = maps["dark/en"];
        check(!text_of(en, "product.tool.record").empty() &&
                  text_of(ja, "product.tool.record") == text_of(en, "product.tool.record"),
              "ja: the product's texts fall back to English");
    }
    check_menus_page(gallery, dir);
    // The data table and window chrome pages: every variant written, every entry inked, the
    // page's named parts all there, and the drop overlay's text in the variant's language.
    const std::map<std::string, std::vector<std::string>> parts = {
        {"table",
         {"table.follow", "table.count", "table.transfers", "table.header", "table.selected-row",
          "table.empty"}},
        {"chrome",
         {"chrome.strip.live", "chrome.controls.live", "chrome.controls.grey",
          "chrome.glyphs.normal", "chrome.glyphs.maximized", "chrome.drop.sample",
          "chrome.drop.empty"}},
    };
    for (const auto& [name, expected] : parts) {
        std::map<std::string, std::string> overlay_text;  // by variant
        for (const Variant& v : variants) {
            const std::string stem = name + "-" + v.theme + "-" + v.lang;
            const std::string png = (dir / (stem + ".png")).string();
            const std::string json = (dir / (stem + ".json")).string();
            auto run =
                korvane::testing::run_program(gallery, {"--shot", png, "--page", name, "--theme",
                                                        v.theme, "--lang", v.lang, "--map", json});
            check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
            auto img = quarn::testing::read_png(png);
            EntryMap map;
            check(img.ok() && read_map(korvane::testing::read_text(json), map),
                  stem + ": the PNG and the map read back");
            if (!img.ok()) continue;
            const auto& image = img.value();
            check(map.page == name && map.theme == v.theme && map.lang == v.lang,
                  stem + ": the map names page, theme and language");
            for (const std::string& part : expected) {
                bool found = false;
                for (const MapEntry& e : map.entries)
                    found |= e.name == part;
                check(found, stem + ": " + part + " is shown");
            }
            for (const MapEntry& e : map.entries) {
                if (e.name == "page") {
                    const uint8_t* p = image.pixel(static_cast<int>(e.rect[2]) - 4,
                                                   static_cast<int>(e.rect[3]) - 4);
                    check(p[0] == v.background[0] && p[1] == v.background[1] &&
                              p[2] == v.background[2],
                          stem + ": the page background has the palette's colour");
                    continue;
                }
                check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
                if (e.name == "chrome.drop.sample") overlay_text[v.lang] += e.text;
            }
        }
        if (name == "chrome")
            check(!overlay_text["en"].empty() && overlay_text["en"] != overlay_text["zh-CN"] &&
                      overlay_text["en"].find("capture.pcapng") != std::string::npos &&
                      overlay_text["zh-CN"].find("capture.pcapng") != std::string::npos,
                  "chrome: the drop overlay names the file in each language");
    }
    std::error_code ec;
    if (!failed) std::filesystem::remove_all(dir, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
