// What the gallery's screenshot checks share: counting the checks, reading back the entry map
// the gallery writes beside a shot (--map), measuring ink in a mapped rectangle, and the
// checks every page makes (the page background, the texts that follow the language).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/testing/png.hpp"
#include "testsupport/programs.hpp"

namespace quarn::shots {

// Counts a check as passed or failed; a failed one is printed with `what`.
void check(bool ok, const std::string& what);
// Prints "N passed, N failed", removes `dir` when nothing failed and returns the exit status.
int finish(const std::filesystem::path& dir);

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

// Reads the gallery's entry map; false when the text is not one.
bool read_map(const std::string& text, EntryMap& out);
// The entry of that name, or null.
const MapEntry* find_entry(const EntryMap& map, std::string_view name);

// The palettes and languages every page is shot in, with the palette's page background.
struct Variant {
    const char* theme;
    const char* lang;
    uint8_t background[3];
};
inline constexpr Variant palette_variants[] = {{"dark", "en", {0x0E, 0x0F, 0x14}},
                                               {"dark", "zh-CN", {0x0E, 0x0F, 0x14}},
                                               {"light", "en", {0xF8, 0xF9, 0xFC}},
                                               {"light", "zh-CN", {0xF8, 0xF9, 0xFC}}};

// True when the gallery could not run because there is no display (the checks then skip).
bool no_display(const korvane::testing::ToolResult& run);

// The colour of a pixel as 0xBBGGRR.
uint32_t colour_at(const quarn::testing::Image& img, int x, int y);
// The most frequent colour of the rect (0xBBGGRR), absent for an empty rect.
std::optional<uint32_t> dominant_colour(const quarn::testing::Image& img, const float rect[4]);
// Pixels of the rect that differ from its most frequent colour by more than `contrast` in a
// channel.
int ink(const quarn::testing::Image& img, const float rect[4], int contrast = 40);
// The largest difference (summed over the channels) of a pixel of the rect from its most
// frequent colour: how strongly its text or line stands out.
int contrast(const quarn::testing::Image& img, const float rect[4]);

// The page leaves its bottom right corner empty: true when that corner has `background`.
bool shows_background(const quarn::testing::Image& img, const MapEntry& page,
                      const uint8_t background[3]);
// Checks that every text entry of `en` has a non-empty, different text in `zh`; `label`
// starts each check's name. Returns how many text entries were checked.
int check_translated(const EntryMap& en, const EntryMap& zh, const std::string& label);

}  // namespace quarn::shots
