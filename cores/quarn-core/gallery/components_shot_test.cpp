// The components and dialog pages' screenshot checks, in both palettes and in English and
// Simplified Chinese: each shot is taken by the gallery program (--shot with --map), then the
// PNG and the entry map are read back. Every mapped widget has ink (the hairlines, faint by
// design, at a lower contrast), the labels change with the language, and on the dialog page the
// scrim dims the page behind the dialog by its alpha (black at 156 dark, 88 light) while the
// dialog's title follows the language. Run by CTest through run.sh; prints "N passed, N failed".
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

bool read_entries(const std::string& text, std::vector<MapEntry>& out) {
    korvane::json::Reader r(text);
    bool ok = r.read_map([&](std::string&& key) {
        if (key != "entries") return r.skip_value();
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
            out.push_back(std::move(e));
            return ok;
        });
    });
    return ok && r.finish();
}

// Pixels of the rect that differ from its most frequent colour by more than `contrast` in a
// channel.
int ink(const quarn::testing::Image& img, const float rect[4], int contrast) {
    const int x0 = std::max(0, static_cast<int>(rect[0]));
    const int y0 = std::max(0, static_cast<int>(rect[1]));
    const int x1 = std::min(img.width, static_cast<int>(rect[2] + 0.999f));
    const int y1 = std::min(img.height, static_cast<int>(rect[3] + 0.999f));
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
    const int d[3] = {static_cast<int>(dominant & 0xFF), static_cast<int>((dominant >> 8) & 0xFF),
                      static_cast<int>((dominant >> 16) & 0xFF)};
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = img.pixel(x, y);
            if (std::abs(p[0] - d[0]) > contrast || std::abs(p[1] - d[1]) > contrast ||
                std::abs(p[2] - d[2]) > contrast)
                ++count;
        }
    return count;
}

const MapEntry* find(const std::vector<MapEntry>& entries, const std::string& name) {
    for (const MapEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

// The divider and the separator are hairlines in the border colour, faint by design: the
// divider's border dimmed to 0.55 in linear light lies within a few levels of the light page.
bool is_hairline(const std::string& name) {
    return name == "divider" || name == "separator";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_gallery_components_shot_test PATH-TO-quarn-gallery\n");
        return 2;
    }
    const std::filesystem::path gallery = argv[1];
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-gallery-components");
    struct Variant {
        const char* theme;
        const char* lang;
        uint8_t background[3];
    };
    const Variant variants[] = {{"dark", "en", {0x0E, 0x0F, 0x14}},
                                {"dark", "zh-CN", {0x0E, 0x0F, 0x14}},
                                {"light", "en", {0xF8, 0xF9, 0xFC}},
                                {"light", "zh-CN", {0xF8, 0xF9, 0xFC}}};
    std::map<std::string, std::vector<MapEntry>> maps;  // by page, theme and language
    for (const std::string page : {"components", "dialog"})
        for (const Variant& v : variants) {
            const std::string stem = page + "-" + v.theme + "-" + v.lang;
            const std::string png = (dir / (stem + ".png")).string();
            const std::string json = (dir / (stem + ".json")).string();
            auto run =
                korvane::testing::run_program(gallery, {"--shot", png, "--page", page, "--theme",
                                                        v.theme, "--lang", v.lang, "--map", json});
            if (run.status != 0 && run.error_output.find("could not") != std::string::npos &&
                run.error_output.find("display") != std::string::npos) {
                std::printf("SKIPPED: %s", run.error_output.c_str());
                return 77;
            }
            check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
            auto img = quarn::testing::read_png(png);
            std::vector<MapEntry> entries;
            check(img.ok(), stem + ": the PNG reads back");
            check(read_entries(korvane::testing::read_text(json), entries),
                  stem + ": the map reads back");
            if (!img.ok()) continue;
            const auto& image = img.value();
            size_t widgets = 0;
            for (const MapEntry& e : entries) {
                if (e.name == "page" || e.kind == "control") continue;
                ++widgets;
                check(ink(image, e.rect, is_hairline(e.name) ? 2 : 40) >= 8,
                      stem + ": entry " + e.name + " has ink");
                check(e.rect[3] <= static_cast<float>(image.height) &&
                          e.rect[2] <= static_cast<float>(image.width),
                      stem + ": entry " + e.name + " lies inside the window");
            }
            check(widgets >= (page == "components" ? 80u : 8u),
                  stem + ": the page's widgets are mapped");
            if (page == "dialog") {
                const MapEntry* panel = find(entries, "dialog.panel");
                check(panel != nullptr, stem + ": the dialog is shown");
                if (const MapEntry* area = find(entries, "page")) {
                    // The page's empty bottom right corner, under the scrim: black over the
                    // page background at the scrim's alpha.
                    const uint8_t* p = image.pixel(static_cast<int>(area->rect[2]) - 4,
                                                   static_cast<int>(area->rect[3]) - 4);
                    const int alpha = std::string(v.theme) == "dark" ? 156 : 88;
                    bool dimmed = true;
                    for (int c = 0; c < 3; ++c)
                        dimmed &= std::abs(p[c] - v.background[c] * (255 - alpha) / 255) <= 2;
                    check(dimmed, stem + ": the scrim dims the page behind the dialog");
                }
            }
            maps[stem] = std::move(entries);
        }
    // The languages: the buttons' and the dialog's texts change; the widgets are the same.
    for (const std::string theme : {"dark", "light"}) {
        const auto& en = maps["components-" + theme + "-en"];
        const auto& zh = maps["components-" + theme + "-zh-CN"];
        int labels = 0;
        for (const MapEntry& e : en) {
            if (e.name.rfind("button.", 0) != 0 || e.text.empty()) continue;
            ++labels;
            const MapEntry* other = find(zh, e.name);
            check(other && !other->text.empty() && other->text != e.text,
                  theme + ": " + e.name + " differs in zh-CN");
        }
        check(labels >= 30, theme + ": the buttons carry their labels");
        check(en.size() == zh.size(), theme + ": both languages show the same widgets");
        const MapEntry* a = find(maps["dialog-" + theme + "-en"], "dialog.panel");
        const MapEntry* b = find(maps["dialog-" + theme + "-zh-CN"], "dialog.panel");
        check(a && b && !a->text.empty() && !b->text.empty() && a->text != b->text,
              theme + ": the dialog's title follows the language");
    }
    std::error_code ec;
    if (!failed) std::filesystem::remove_all(dir, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
