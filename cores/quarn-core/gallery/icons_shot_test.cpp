// The icons page's screenshot checks, in both palettes and in English and Simplified Chinese:
// each shot is taken by the gallery program (--shot with --map), then the PNG and the entry map
// are read back. Every 32 px cell of kinds 0-229 has ink and differs from every other kind's
// cell, the cell drawn with kind 230 stays empty, the picked kind at 96 px has ink, and the
// titles change with the language while the icons do not. Run by CTest through run.sh;
// prints "N passed, N failed".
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

// The ink of a square (grown by 2 px for anti-aliasing and round caps): pixels that differ
// from the square's most frequent colour by more than 40 in a channel, as a mask.
std::vector<bool> ink_mask(const quarn::testing::Image& img, const float rect[4]) {
    const int x0 = static_cast<int>(rect[0]) - 2, y0 = static_cast<int>(rect[1]) - 2;
    const int x1 = static_cast<int>(rect[2] + 0.999f) + 2;
    const int y1 = static_cast<int>(rect[3] + 0.999f) + 2;
    std::map<uint32_t, int> counts;
    auto colour = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= img.width || y >= img.height) return 0u;
        const uint8_t* p = img.pixel(x, y);
        return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
    };
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ++counts[colour(x, y)];
    uint32_t dominant = 0;
    int best = -1;
    for (auto [c, n] : counts)
        if (n > best) best = n, dominant = c;
    std::vector<bool> mask;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint32_t c = colour(x, y);
            bool differs = false;
            for (int s = 0; s < 24; s += 8)
                differs |= std::abs(static_cast<int>((c >> s) & 0xFF) -
                                    static_cast<int>((dominant >> s) & 0xFF)) > 40;
            mask.push_back(differs);
        }
    return mask;
}

int count(const std::vector<bool>& mask) {
    int n = 0;
    for (bool b : mask)
        n += b;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_gallery_icons_shot_test PATH-TO-quarn-gallery\n");
        return 2;
    }
    const std::filesystem::path gallery = argv[1];
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-gallery-icons");
    std::map<std::string, EntryMap> maps;  // by theme and language
    for (const char* theme : {"dark", "light"})
        for (const char* lang : {"en", "zh-CN"}) {
            const std::string stem = std::string("icons-") + theme + "-" + lang;
            const std::string png = (dir / (stem + ".png")).string();
            const std::string json = (dir / (stem + ".json")).string();
            auto run =
                korvane::testing::run_program(gallery, {"--shot", png, "--page", "icons", "--theme",
                                                        theme, "--lang", lang, "--map", json});
            if (no_display(run)) {
                std::printf("SKIPPED: %s", run.error_output.c_str());
                return 77;
            }
            check(run.status == 0, stem + ": the gallery exits with 0 (" + run.error_output + ")");
            auto img = quarn::testing::read_png(png);
            EntryMap entries;
            check(img.ok(), stem + ": the PNG reads back");
            check(read_map(korvane::testing::read_text(json), entries),
                  stem + ": the map reads back");
            if (!img.ok()) continue;
            const auto& image = img.value();

            std::vector<std::vector<bool>> cells;
            int missing = 0, empty = 0;
            for (int k = 0; k < 230; ++k) {
                const MapEntry* e = find_entry(entries, "icon." + std::to_string(k) + ".32");
                if (!e) {
                    ++missing;
                    cells.emplace_back();
                    continue;
                }
                cells.push_back(ink_mask(image, e->rect));
                if (count(cells.back()) < 20) {
                    ++empty;
                    std::printf("  %s: kind %d has %d ink pixels\n", stem.c_str(), k,
                                count(cells.back()));
                }
                for (const char* size : {".16", ".20"}) {
                    const MapEntry* s = find_entry(entries, "icon." + std::to_string(k) + size);
                    if (!s || count(ink_mask(image, s->rect)) == 0) ++empty;
                }
            }
            check(missing == 0, stem + ": every kind has its cell in the map");
            check(empty == 0, stem + ": every cell of kinds 0-229 has ink at 16, 20 and 32 px");
            int same = 0;
            for (size_t a = 0; a < cells.size(); ++a)
                for (size_t b = a + 1; b < cells.size(); ++b)
                    if (!cells[a].empty() && cells[a] == cells[b]) {
                        ++same;
                        std::printf("  %s: kinds %zu and %zu look the same\n", stem.c_str(), a, b);
                    }
            check(same == 0, stem + ": every 32 px cell differs from every other");
            const MapEntry* none = find_entry(entries, "icon.230.32");
            check(none && count(ink_mask(image, none->rect)) == 0,
                  stem + ": the cell drawn with kind 230 is empty");
            const MapEntry* picked = find_entry(entries, "picked.96");
            check(picked && picked->rect[2] - picked->rect[0] == 96 &&
                      count(ink_mask(image, picked->rect)) > 500,
                  stem + ": the picked kind is drawn at 96 px");
            check(picked && picked->rect[3] <= static_cast<float>(image.height),
                  stem + ": the picked kind fits in the window");
            maps[std::string(theme) + "/" + lang] = std::move(entries);
        }
    for (const char* theme : {"dark", "light"}) {
        const auto& en = maps[std::string(theme) + "/en"];
        const auto& zh = maps[std::string(theme) + "/zh-CN"];
        const int titles = check_translated(en, zh, theme);
        check(titles >= 2, std::string(theme) + ": the page has its titles");
        const MapEntry* a = find_entry(en, "icon.100.32");
        const MapEntry* b = find_entry(zh, "icon.100.32");
        check(a && b && a->rect[0] == b->rect[0] && a->rect[1] == b->rect[1],
              std::string(theme) + ": the icons stay in place when the language changes");
    }
    return finish(dir);
}
