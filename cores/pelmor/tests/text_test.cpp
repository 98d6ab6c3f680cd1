// Line breaking and runs with every character 500/1000 em wide at size 10 (5 points).
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "report/text.hpp"

namespace pelmor {
namespace {

using Lines = std::vector<std::string>;

TEST(WrapReportText, BreaksAtSpacesAndInsideLongWords) {
    const ReportFonts fonts = testing::fixed_fonts("中文字");
    struct Case {
        std::string text;
        float max_width;
        Lines expected;
    };
    const Case cases[] = {
        {"", 100, {""}},
        {"a\n", 100, {"a", ""}},
        {"\n\n", 100, {"", "", ""}},
        {"   ", 100, {""}},
        {"aaa ", 20, {"aaa"}},  // exact fit stays
        {"aaa bbb", 30, {"aaa", "bbb"}},
        {"aaa   bbb", 20, {"aaa", "", "bbb"}},       // a line of spaces only
        {"ABCDEFGH IJK", 40, {"ABCDEFGH", " IJK"}},  // the trailing space starts the next line
        {"abcdefghij", 12, {"ab", "cd", "ef", "gh", "ij"}},
        {"abc", 1, {"a", "b", "c"}},  // one character per line at least
        {" lead", 100, {" lead"}},
        {"x\n  y", 100, {"x", "  y"}},
        {"中文字中文字", 25, {"中文", "字中", "文字"}},  // CJK breaks between characters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrap_report_text(c.text, fonts, 10, c.max_width), c.expected) << c.text;
    }
}

TEST(ReportCharWidth, ProductBeforeDivisionInSinglePrecision) {
    ReportFonts fonts{testing::fixed_font("Latin", "A", 667), testing::fixed_font("CJK", "B", 500)};
    EXPECT_FLOAT_EQ(report_char_width(fonts, U'A', 10), 6.67f);
    EXPECT_EQ(report_char_width(fonts, U'B', 8.5f), 4.25f);
}

TEST(SplitFontRuns, GroupsConsecutiveCharactersOfOneFont) {
    const ReportFonts fonts = testing::fixed_fonts("中");
    EXPECT_TRUE(split_font_runs(fonts, "").empty());
    // Printable ASCII from U+0020: A is code 34, B 35.
    EXPECT_EQ(split_font_runs(fonts, "AB"),
              (std::vector<FontRun>{{"Latin", {0x00, 34, 0x00, 35}}}));
    const auto runs = split_font_runs(fonts, "a 中 b");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].resource_name, "Latin");
    EXPECT_EQ(runs[0].codes.size(), 4u);
    EXPECT_EQ(runs[1], (FontRun{"CJK", {0x00, 0x01}}));
    EXPECT_EQ(runs[2].resource_name, "Latin");
}

}  // namespace
}  // namespace pelmor
