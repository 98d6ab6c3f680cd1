// The inputs page's screenshot checks, in both palettes and in English and Simplified Chinese:
// each shot is taken by the gallery program (--shot with --map), then the PNG and the entry map
// are read back. Every mapped entry has ink, the page background has the palette's colour, the
// placeholders are shown and differ in zh-CN, and the one open select popup lies over the page
// (its own fill where the map puts it, its shadow on the page below). Run by CTest through
// run.sh; prints "N passed, N failed".
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

struct Span {
    int x0, y0, x1, y1;
};

Span span_of(const quarn::testing::Image& img, const float rect[4]) {
    return {std::max(0, static_cast<int>(rect[0])), std::max(0, static_cast<int>(rect[1])),
            std::min(img.width, static_cast<int>(rect[2] + 0.999f)),
            std::min(img.height, static_cast<int>(rect[3] + 0.999f))};
}

uint32_t colour_at(const quarn::testing::Image& img, int x, int y) {
    const uint8_t* p = img.pixel(x, y);
    return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
}

// The most frequent colour of the rect (0xBBGGRR), absent for an empty rect.
std::optional<uint32_t> dominant_colour(const quarn::testing::Image& img, const float rect[4]) {
    const Span s = span_of(img, rect);
    std::map<uint32_t, int> counts;
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x)
            ++counts[colour_at(img, x, y)];
    if (counts.empty()) return std::nullopt;
    uint32_t dominant = 0;
    int best = -1;
    for (auto [c, n] : counts)
        if (n > best) best = n, dominant = c;
    return dominant;
}

// Pixels of the rect that differ from its most frequent colour by more than 40 in a channel.
int ink(const quarn::testing::Image& img, const float rect[4]) {
    const std::optional<uint32_t> found = dominant_colour(img, rect);
    if (!found) return 0;
    const int d[3] = {static_cast<int>(*found & 0xFF), static_cast<int>((*found >> 8) & 0xFF),
                      static_cast<int>((*found >> 16) & 0xFF)};
    const Span s = span_of(img, rect);
    int count = 0;
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            if (std::abs(p[0] - d[0]) > 40 || std::abs(p[1] - d[1]) > 40 ||
                std::abs(p[2] - d[2]) > 40)
                ++count;
        }
    return count;
}

// The largest difference (summed over the channels) of a pixel of the rect from its most
// frequent colour: how strongly its text or line stands out.
int contrast(const quarn::testing::Image& img, const float rect[4]) {
    const std::optional<uint32_t> found = dominant_colour(img, rect);
    if (!found) return 0;
    const int d[3] = {static_cast<int>(*found & 0xFF), static_cast<int>((*found >> 8) & 0xFF),
                      static_cast<int>((*found >> 16) & 0xFF)};
    const Span s = span_of(img, rect);
    int best = 0;
    for (int y = s.y0; y < s.y1; ++y)
        for (int x = s.x0; x < s.x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            best = std::max(best,
                            std::abs(p[0] - d[0]) + std::abs(p[1] - d[1]) + std::abs(p[2] - d[2]));
        }
    return best;
}

const MapEntry* find_entry(const EntryMap& m, std::string_view name) {
    for (const MapEntry& e : m.entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_gallery_inputs_shot_test PATH-TO-quarn-gallery\n");
        return 2;
    }
    const std::filesystem::path gallery = argv[1];
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-gallery-inputs");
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
        const std::string stem = std::string("inputs-") + v.theme + "-" + v.lang;
        const std::string png = (dir / (stem + ".png")).string();
        const std::string json = (dir / (stem + ".json")).string();
        auto run =
            korvane::testing::run_program(gallery, {"--shot", png, "--page", "inputs", "--theme",
                                                    v.theme, "--lang", v.lang, "--map", json});
        if (run.status != 0 && run.error_output.find("could not") != std::string::npos &&
            run.error_output.find("display") != std::string::npos) {
            std::printf("SKIPPED: %s", run.error_output.c_str());
            return 77;
        }
        check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
        auto img = quarn::testing::read_png(png);
        EntryMap map;
        const bool read = img.ok() && read_map(korvane::testing::read_text(json), map);
        check(read, stem + ": the PNG and the map read back");
        if (!read) continue;
        const auto& image = img.value();
        check(map.width == static_cast<uint64_t>(image.width) &&
                  map.height == static_cast<uint64_t>(image.height),
              stem + ": the map has the PNG's size");
        check(map.page == "inputs" && map.theme == v.theme && map.lang == v.lang,
              stem + ": the map names page, theme and language");
        const MapEntry* page = nullptr;
        const MapEntry* popup = nullptr;
        int placeholders = 0;
        for (const MapEntry& e : map.entries) {
            if (e.name == "page") {
                page = &e;
                continue;
            }
            if (e.name == "select.popup") popup = &e;
            placeholders += e.kind == "text" && e.name.starts_with("placeholder.");
            check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
        }
        check(placeholders >= 5, stem + ": the placeholders are shown");
        check(page != nullptr, stem + ": the page area is mapped");
        check(popup != nullptr, stem + ": a select popup is open");
        if (page) {
            // The page leaves its bottom right corner empty.
            const uint8_t* p = image.pixel(static_cast<int>(page->rect[2]) - 4,
                                           static_cast<int>(page->rect[3]) - 4);
            check(p[0] == v.background[0] && p[1] == v.background[1] && p[2] == v.background[2],
                  stem + ": the page background has the palette's colour");
        }
        // A disabled field's text is faded with its frame (the editor draws it itself).
        const MapEntry* enabled_field = find_entry(map, "field.affix");
        const MapEntry* disabled_field = find_entry(map, "field.disabled");
        check(enabled_field && disabled_field &&
                  contrast(image, disabled_field->rect) * 4 <
                      contrast(image, enabled_field->rect) * 3,
              stem + ": the disabled field's text is faded");
        if (popup && page) {
            // Drawn over the page: the popup's own fill is what its rectangle shows most.
            const auto fill = dominant_colour(image, popup->rect);
            char hex[16] = "";
            if (fill)
                std::snprintf(hex, sizeof(hex), "#%02X%02X%02X", *fill & 0xFF, (*fill >> 8) & 0xFF,
                              (*fill >> 16) & 0xFF);
            check(popup->text == hex,
                  stem + ": the popup shows its fill " + popup->text + " (found " + hex + ")");
            check(popup->rect[1] > page->rect[1] && popup->rect[3] < page->rect[3] &&
                      popup->rect[2] < page->rect[2],
                  stem + ": the popup lies on the page");
            // Its shadow falls on the page below it, outside the popup's own layer.
            const uint8_t* below =
                image.pixel(static_cast<int>((popup->rect[0] + popup->rect[2]) * 0.5f),
                            static_cast<int>(popup->rect[3]) + 6);
            check(below[0] + below[1] + below[2] + 6 <
                      v.background[0] + v.background[1] + v.background[2],
                  stem + ": the popup casts its shadow");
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
    std::error_code ec;
    if (!failed) std::filesystem::remove_all(dir, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
