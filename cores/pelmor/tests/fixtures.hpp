// Fixtures of the report builder tests: fonts of fixed widths for the layout,
// small TrueType fonts built in memory, and the test oracles run as child
// processes.
#pragma once

#include "testsupport/programs.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report/fonts.hpp"

namespace pelmor::testing {

// One report font named `resource` holding `chars` (UTF-8), each `width` wide;
// codes and glyph ids follow code-point order.
ReportFont fixed_font(const std::string& resource, const std::string& chars, std::int64_t width);
// "Latin" with printable ASCII at width 500, and "CJK" with `cjk` at width 1000.
ReportFonts fixed_fonts(const std::string& cjk = "");

// A TrueType font with empty outlines: glyph i has advance advances[i] (hmtx has
// `metric_count` long metrics, the rest repeat the last advance; advances beyond
// them are ignored) and `glyphs[i]` as its glyf data when given, unpadded.
struct TestFont {
    std::uint16_t units_per_em = 1000;
    std::uint16_t glyph_count = 4;
    std::vector<std::uint16_t> advances = {500, 500, 500, 500};
    std::map<char32_t, std::uint16_t> cmap;
    std::map<std::uint16_t, std::vector<std::uint8_t>> glyphs;
};
std::vector<std::uint8_t> build_test_font(const TestFont& font);

using korvane::testing::find_program;
using korvane::testing::run_program;
using korvane::testing::ToolResult;

}  // namespace pelmor::testing
