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

#include "quarn/testing/png.hpp"
#include "shot_support.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

namespace {

using namespace quarn::shots;

// The menus page with File and its Example Captures submenu opened by the page's shot script
// (Tab to File, Down three times, Right), in both palettes and languages and once compact:
// every entry inked, both menus' rows present, each menu's rows one width (File's at least
// 232), 28 high in both densities, the submenu 9 beside its row, the triangles drawn and the
// texts translated.
void check_menus_page(const std::filesystem::path& gallery, const std::filesystem::path& dir) {
    // Hides the shared Variant inside this function: it carries a density and needs no background
    // colour.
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
    // These are the last parts of the entry names, so "launcher" is looked up as
    // "menus.file.launcher". The first name in each list matters most, because its row is the
    // reference for the position checks below.
    const char* file_rows[] = {"open_capture",  "launcher",       "examples",
                               "save_session",  "toggle_sidebar", "jump_error",
                               "clear_session", "open_baseline",  "shortcuts"};
    const char* example_rows[] = {"stm32", "hid", "cdc", "msc", "export"};
    std::map<std::string, EntryMap> maps;
    for (const Variant& v : variants) {
        // The stem names both output files, starts each check's message and is the key in `maps`,
        // for example "menus-dark-en-comfortable". The lookups after the loop rebuild the same
        // text, so both places must change together.
        const std::string stem = std::string("menus-") + v.theme + "-" + v.lang + "-" + v.density;
        const std::string png = (dir / (stem + ".png")).string();
        const std::string json = (dir / (stem + ".json")).string();
        auto run = korvane::testing::run_program(
            gallery, {"--shot", png, "--page", "menus", "--theme", v.theme, "--lang", v.lang,
                      "--density", v.density, "--map", json});
        check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
        auto img = quarn::testing::read_png(png);
        EntryMap map;
        // The map is read only when the PNG decoded; either failure ends this variant, since
        // everything below needs both.
        const bool read = img.ok() && read_map(korvane::testing::read_text(json), map);
        check(read, stem + ": the PNG and the map read back");
        if (!read) continue;
        const auto& image = img.value();
        // The page entry is left out because it is the whole area, not a drawn item. Eight pixels
        // must differ from the entry's main colour by more than 40 in some channel.
        for (const MapEntry& e : map.entries)
            if (e.name != "page")
                check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
        // Records a failure for each missing row but returns only the rows found, so later checks
        // never meet a null. The result can be empty, and its pointers refer into map.entries.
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
        // Calling front() is sound here because the inner body runs only when the list has a row.
        for (const auto* rows : {&file, &examples}) {
            for (const MapEntry* e : *rows) {
                // The edges are compared exactly, without a tolerance: rows of one menu must share
                // the very same left and right values.
                check(e->rect[0] == rows->front()->rect[0] && e->rect[2] == rows->front()->rect[2],
                      stem + ": " + e->name + " lines up with its menu's rows");
                check(std::abs(e->rect[3] - e->rect[1] - 28.0f) < 0.01f,
                      stem + ": " + e->name + " is 28 high");
            }
        }
        // The guard protects the front() calls. The 15 tested below is the 9 gap plus the 6
        // margin: File rows ending at x = 240 require Examples rows starting at 255.
        if (!file.empty() && !examples.empty()) {
            check(file.front()->rect[2] - file.front()->rect[0] >= 232.0f,
                  stem + ": File is at least 232 wide");
            // The submenu 9 to the right of its row; its rows inside its 6 margin.
            check(std::abs(examples.front()->rect[0] - file.front()->rect[2] - 15.0f) < 0.01f,
                  stem + ": the submenu opens 9 beside its row");
            // The same 6 margin applies vertically: with the examples row at y = 100, the
            // submenu's first row must be at 106, which puts the submenu's own top at 100.
            const MapEntry* row = find_entry(map, "menus.file.examples");
            check(row && std::abs(examples.front()->rect[1] - row->rect[1] - 6.0f) < 0.01f,
                  stem + ": the submenu's top is its row's");
        }
        // Only presence is tested here, since the loop over all entries has already measured the
        // ink of those that exist.
        for (const char* t : {"menus.file.examples.triangle", "menus.file.shortcuts.triangle",
                              "menus.examples.export.triangle"})
            check(find_entry(map, t) != nullptr, stem + ": " + t + " is drawn");
        // Moved only now, after the last use of the row pointers and of `map` itself.
        maps[stem] = std::move(map);
    }
    // The compact run has no Chinese partner and is not compared. A variant that was not stored
    // comes back from operator[] as an empty map: an empty English one yields no checks, an empty
    // Chinese one fails every text. Both references stay valid because std::map insertion does not
    // move its elements.
    for (const char* theme : {"dark", "light"}) {
        const EntryMap& en = maps[std::string("menus-") + theme + "-en-comfortable"];
        const EntryMap& zh = maps[std::string("menus-") + theme + "-zh-CN-comfortable"];
        check_translated(en, zh, std::string("menus ") + theme);
    }
}

}  // namespace

// Returns 2 for a missing argument, 77 for a skipped run and otherwise the status from finish.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_gallery_shot_test PATH-TO-quarn-gallery\n");
        return 2;
    }
    const std::filesystem::path gallery = argv[1];
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-gallery-shots");
    const auto& variants = palette_variants;
    std::map<std::string, EntryMap> maps;  // by theme and language
    for (const Variant& v : variants) {
        const std::string stem = std::string("foundations-") + v.theme + "-" + v.lang;
        const std::string png = (dir / (stem + ".png")).string();
        const std::string json = (dir / (stem + ".json")).string();
        auto run = korvane::testing::run_program(
            gallery, {"--shot", png, "--page", "foundations", "--theme", v.theme, "--lang", v.lang,
                      "--map", json});
        // Tested before the first check, so that a missing display counts as a skip and not as a
        // failure. The later runs do not repeat the test, which is why this loop has to come
        // first.
        if (no_display(run)) {
            std::printf("SKIPPED: %s", run.error_output.c_str());
            return 77;
        }
        check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
        auto img = quarn::testing::read_png(png);
        check(img.ok(), stem + ": the PNG reads back");
        EntryMap map;
        check(read_map(korvane::testing::read_text(json), map), stem + ": the map reads back");
        // Without a decoded image there is nothing to measure. A map that did not parse does not
        // stop the variant; the checks on its size, names and counts fail instead.
        if (!img.ok()) continue;
        const auto& image = img.value();
        // The casts bring the image's size to the map's unsigned 64-bit type for the comparison.
        check(map.width == static_cast<uint64_t>(image.width) &&
                  map.height == static_cast<uint64_t>(image.height),
              stem + ": the map has the PNG's size");
        check(map.page == "foundations" && map.theme == v.theme && map.lang == v.lang,
              stem + ": the map names page, theme and language");
        // Points into map.entries, so it must be used before the map is moved away at the end of
        // the loop body.
        const MapEntry* page = nullptr;
        int texts = 0, swatches = 0;
        for (const MapEntry& e : map.entries) {
            if (e.name == "page") {
                page = &e;
                continue;
            }
            // Each comparison adds 0 or 1.
            texts += e.kind == "text";
            swatches += e.kind == "swatch";
            check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
        }
        // An exact count: adding or removing a swatch on the foundations page means changing this
        // number.
        check(swatches == 14, stem + ": the fourteen colours are shown");
        check(texts >= 10, stem + ": kit and product texts are shown");
        check(page != nullptr, stem + ": the page area is mapped");
        if (page)
            check(shows_background(image, *page, v.background),
                  stem + ": the page background has the palette's colour");
        // The key joins theme and language, as in "dark/en"; the lookups below and the Japanese
        // check use the same form.
        maps[std::string(v.theme) + "/" + v.lang] = std::move(map);
    }
    // Pairs the two languages within one theme, so a missing translation is reported for each
    // palette.
    for (const char* theme : {"dark", "light"}) {
        const EntryMap& en = maps[std::string(theme) + "/en"];
        const EntryMap& zh = maps[std::string(theme) + "/zh-CN"];
        check_translated(en, zh, theme);
    }
    // Japanese: the kit's own Japanese rows, and the sample texts' own.
    {
        const std::string png = (dir / "foundations-dark-ja.png").string();
        const std::string json = (dir / "foundations-dark-ja.json").string();
        auto run = korvane::testing::run_program(
            gallery, {"--shot", png, "--page", "foundations", "--theme", "dark", "--lang", "ja",
                      "--map", json});
        EntryMap ja;
        // The map is read only after a successful run. Otherwise `ja` stays empty and the text
        // checks below fail as well.
        check(run.status == 0 && read_map(korvane::testing::read_text(json), ja),
              "ja: the shot and its map are written");
        // Returns a copy, and an empty string for an unknown name, so a missing entry fails the
        // comparisons without a null check.
        auto text_of = [](const EntryMap& m, std::string_view name) {
            for (const MapEntry& e : m.entries)
                if (e.name == name) return e.text;
            return std::string();
        };
        // The escapes spell ファイル. Comparing with the exact word catches a fallback to any other
        // language, which a mere difference from English would not.
        check(text_of(ja, "kit.menu.file") == "\u30D5\u30A1\u30A4\u30EB",
              "ja: the kit's File is Japanese");
        // Taken from the first loop's dark English shot; the non-empty test matters because a
        // missing Japanese entry would also differ from the English text.
        const EntryMap& en = maps["dark/en"];
        check(!text_of(ja, "product.action.record").empty() &&
                  text_of(ja, "product.action.record") != text_of(en, "product.action.record"),
              "ja: the sample texts are Japanese");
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
    // std::map iterates by key, so chrome runs before table whatever the order above. With four
    // variants each, this makes eight gallery runs.
    for (const auto& [name, expected] : parts) {
        // Keyed by language alone, so the dark and the light shot append to the same string.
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
                // Collected over all entries, so each expected part gives one check per variant,
                // whether it is found or not.
                bool found = false;
                for (const MapEntry& e : map.entries)
                    found |= e.name == part;
                check(found, stem + ": " + part + " is shown");
            }
            for (const MapEntry& e : map.entries) {
                if (e.name == "page") {
                    // The page entry gets the background test in place of the ink test.
                    check(shows_background(image, e, v.background),
                          stem + ": the page background has the palette's colour");
                    continue;
                }
                check(ink(image, e.rect) >= 8, stem + ": entry " + e.name + " has ink");
                if (e.name == "chrome.drop.sample") overlay_text[v.lang] += e.text;
            }
        }
        // The data table page has no drop overlay. The file name must survive translation in both
        // languages while the text around it differs; a language without any text yields an empty
        // string and fails.
        if (name == "chrome")
            check(!overlay_text["en"].empty() && overlay_text["en"] != overlay_text["zh-CN"] &&
                      overlay_text["en"].find("capture.pcapng") != std::string::npos &&
                      overlay_text["zh-CN"].find("capture.pcapng") != std::string::npos,
                  "chrome: the drop overlay names the file in each language");
    }
    // Must stay last: it deletes the shots that the checks above read.
    return finish(dir);
}
