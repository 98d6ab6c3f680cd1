// Text services of the layout: line breaking at a width and the split of one
// line into font runs of two-byte codes.
//
// Invariants: (1) widths are glyph width × size / 1000 in single precision, summed
// in text order; (2) every character given here belongs to the report's fonts
// (line feeds excepted, which only wrap_report_text consumes). Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/fonts.hpp"

namespace pelmor {

struct FontRun {
    std::string resource_name;        // "Latin" or "CJK"
    std::vector<std::uint8_t> codes;  // two bytes per character, most significant first
    friend bool operator==(const FontRun&, const FontRun&) = default;
};

// The lines of `text` at `size` within `max_width`; never empty.
std::vector<std::string> wrap_report_text(std::string_view text, const ReportFonts& fonts,
                                          float size, float max_width);

// The font runs of one line (no line feeds), in text order.
std::vector<FontRun> split_font_runs(const ReportFonts& fonts, std::string_view line);

// The width in points of one character at `size` (0 for a character no font holds).
float report_char_width(const ReportFonts& fonts, char32_t c, float size);

}  // namespace pelmor
