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

#include "quarn/testing/png.hpp"
#include "shot_support.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

using namespace quarn::shots;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_gallery_inputs_shot_test PATH-TO-quarn-gallery\n");
        return 2;
    }
    const std::filesystem::path gallery = argv[1];
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-gallery-inputs");
    const auto& variants = palette_variants;
    std::map<std::string, EntryMap> maps;  // by theme and language
    for (const Variant& v : variants) {
        const std::string stem = std::string("inputs-") + v.theme + "-" + v.lang;
        const std::string png = (dir / (stem + ".png")).string();
        const std::string json = (dir / (stem + ".json")).string();
        auto run =
            korvane::testing::run_program(gallery, {"--shot", png, "--page", "inputs", "--theme",
                                                    v.theme, "--lang", v.lang, "--map", json});
        if (no_display(run)) {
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
        if (page)
            check(shows_background(image, *page, v.background),
                  stem + ": the page background has the palette's colour");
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
        check_translated(en, zh, theme);
    }
    return finish(dir);
}
