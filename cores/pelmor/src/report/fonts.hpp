// The report fonts: which carried font draws each character, the per-font
// two-byte codes, glyph widths and the subset font programs.
//
// Invariants of one ReportFont: (1) codes are 1, 2, 3, ... in ascending code-point
// order of its characters; (2) glyph id 0 is .notdef and the other ids follow the
// first-met order of the glyphs while walking the characters in ascending order;
// (3) two characters drawn by one glyph share its glyph id and width; (4) every
// character of the report is in exactly one font's `glyphs`. Pure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "pelmor/report.hpp"
#include "report/bytes.hpp"

namespace pelmor {

struct ReportGlyph {
    std::int64_t width = 0;  // advance in thousandths of an em, rounded
    std::uint16_t code = 0;  // 1..65535
    std::uint16_t glyph_id = 0;
    friend bool operator==(const ReportGlyph&, const ReportGlyph&) = default;
};

struct ReportFont {
    std::string base_font_name;  // "TVIMYO+Inter"
    std::vector<std::uint8_t> font_program;
    std::array<float, 4> bbox{};  // xMin, yMin, xMax, yMax in thousandths of an em
    std::string resource_name;    // "Latin" or "CJK"
    std::map<char32_t, ReportGlyph> glyphs;
    float ascent = 0;
    float descent = 0;
    float cap_height = 0;
    bool is_cff = false;
};

// At most two fonts: Latin first, CJK second, each only when it drew a character.
using ReportFonts = std::vector<ReportFont>;

// Loads and subsets the carried fonts for exactly `characters`.
korvane::Result<ReportFonts, ReportError> load_report_fonts(std::set<char32_t> characters);

// `count` letters A..Z from `state`, least significant base-26 digit first.
std::string make_subset_tag(std::uint64_t& state, std::size_t count);

namespace detail {

// One font file that can serve as a report font.
struct CarriedFont {
    Bytes bytes;
    const char* font_name;      // follows the subset tag in the PDF font name
    const char* resource_name;  // "Latin" or "CJK"
};

// load_report_fonts over given font files (tests use small fonts of their own).
korvane::Result<ReportFonts, ReportError> load_report_fonts_from(const CarriedFont& latin,
                                                                 const CarriedFont& cjk,
                                                                 std::set<char32_t> characters);

}  // namespace detail
}  // namespace pelmor
