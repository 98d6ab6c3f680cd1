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

#include "quarn/testing/png.hpp"
#include "shot_support.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

namespace {

using namespace quarn::shots;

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
    const auto& variants = palette_variants;
    std::map<std::string, EntryMap> maps;  // by page, theme and language
    for (const std::string page : {"components", "dialog"})
        for (const Variant& v : variants) {
            const std::string stem = page + "-" + v.theme + "-" + v.lang;
            const std::string png = (dir / (stem + ".png")).string();
            const std::string json = (dir / (stem + ".json")).string();
            auto run =
                korvane::testing::run_program(gallery, {"--shot", png, "--page", page, "--theme",
                                                        v.theme, "--lang", v.lang, "--map", json});
            if (no_display(run)) {
                std::printf("SKIPPED: %s", run.error_output.c_str());
                return 77;
            }
            check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
            auto img = quarn::testing::read_png(png);
            EntryMap map;
            check(img.ok(), stem + ": the PNG reads back");
            check(read_map(korvane::testing::read_text(json), map), stem + ": the map reads back");
            if (!img.ok()) continue;
            const auto& image = img.value();
            size_t widgets = 0;
            for (const MapEntry& e : map.entries) {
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
                const MapEntry* panel = find_entry(map, "dialog.panel");
                check(panel != nullptr, stem + ": the dialog is shown");
                if (const MapEntry* area = find_entry(map, "page")) {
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
            maps[stem] = std::move(map);
        }
    // The languages: the buttons' and the dialog's texts change; the widgets are the same.
    for (const std::string theme : {"dark", "light"}) {
        const auto& en = maps["components-" + theme + "-en"];
        const auto& zh = maps["components-" + theme + "-zh-CN"];
        int labels = 0;
        for (const MapEntry& e : en.entries) {
            if (e.name.rfind("button.", 0) != 0 || e.text.empty()) continue;
            ++labels;
            const MapEntry* other = find_entry(zh, e.name);
            check(other && !other->text.empty() && other->text != e.text,
                  theme + ": " + e.name + " differs in zh-CN");
        }
        check(labels >= 30, theme + ": the buttons carry their labels");
        check(en.entries.size() == zh.entries.size(),
              theme + ": both languages show the same widgets");
        const MapEntry* a = find_entry(maps["dialog-" + theme + "-en"], "dialog.panel");
        const MapEntry* b = find_entry(maps["dialog-" + theme + "-zh-CN"], "dialog.panel");
        check(a && b && !a->text.empty() && !b->text.empty() && a->text != b->text,
              theme + ": the dialog's title follows the language");
    }
    return finish(dir);
}
