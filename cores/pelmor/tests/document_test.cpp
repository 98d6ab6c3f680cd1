/*
 * Checks the report model apart from fonts and PDF output: how text is sanitised, what adding
 * blocks does to it, and how errors read. The first test pins the sanitiser by itself. The second
 * sends control characters through the title, a paragraph, key/value pairs and table cells, so it
 * fails when one of those stores raw text. The last fixes the exact wording of the messages.
 */
#include <gtest/gtest.h>

#include "pelmor/report.hpp"

namespace pelmor {
namespace {

TEST(SanitizeReportText, ReplacesControlsDropsCarriageReturnsKeepsLineFeeds) {
    struct Case {
        std::string input, expected;
    };
    // Each control character becomes one space, not each byte: U+0085 is the two bytes C2 85 but
    // gives a single space. U+00A0, just past the C1 controls, stays. The NUL case passes its
    // length because a plain literal would end at the NUL.
    const Case cases[] = {
        {"A\tB\r\nC", "A B\nC"},
        {"a\x1b"
         "b\x7f"
         "c",
         "a b c"},
        {"x\xc2\x85y\xc2\x9fz", "x y z"},  // U+0085, U+009F
        {"\xc3\xa9 \xe2\x86\x92 \xe4\xb8\xad\xc2\xa0",
         "\xc3\xa9 \xe2\x86\x92 \xe4\xb8\xad\xc2\xa0"},
        {"  two  spaces  ", "  two  spaces  "},  // no trimming or collapsing
        {std::string("nul\0end", 7), "nul end"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},  // malformed UTF-8: U+FFFD
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitize_report_text(c.input), c.expected) << c.input;
}

TEST(Report, AddingBlocksSanitisesClampsAndKeepsOrder) {
    Report report = new_report("T\title");
    // Levels are clamped to the range 1 to 6: 0 becomes 1, 9 becomes 6 and 3 stays.
    add_report_heading(report, "zero", 0);
    add_report_heading(report, "nine", 9);
    add_report_heading(report, "three", 3);
    add_report_paragraph(report, "p\r\nq");
    add_report_key_values(report, {});
    add_report_key_values(report, {{"k\t1", "v\x01"}});
    add_report_table(report, {"h1"}, {{"a", "b\tc", "extra"}, {}});

    EXPECT_EQ(report.title, "T itle");
    // Fatal on failure, since the indexes below would run past a shorter list. The empty key/value
    // list still counts as a block.
    ASSERT_EQ(report.blocks.size(), 7u);
    EXPECT_EQ(std::get<ReportBlock::Heading>(report.blocks[0].kind),
              (ReportBlock::Heading{"zero", 1}));
    EXPECT_EQ(std::get<ReportBlock::Heading>(report.blocks[1].kind),
              (ReportBlock::Heading{"nine", 6}));
    EXPECT_EQ(std::get<ReportBlock::Heading>(report.blocks[2].kind).level, 3);
    EXPECT_EQ(std::get<ReportBlock::Paragraph>(report.blocks[3].kind).text, "p\nq");
    EXPECT_TRUE(std::get<ReportBlock::KeyValues>(report.blocks[4].kind).pairs.empty());
    EXPECT_EQ(std::get<ReportBlock::KeyValues>(report.blocks[5].kind).pairs[0],
              (std::pair<std::string, std::string>{"k 1", "v "}));
    const auto& table = std::get<ReportBlock::Table>(report.blocks[6].kind);
    EXPECT_EQ(table.headers, std::vector<std::string>{"h1"});
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0], (std::vector<std::string>{"a", "b c", "extra"}));  // not cut
    EXPECT_TRUE(table.rows[1].empty());                                         // not padded
}

TEST(FormatReportError, MessagesOfEveryKind) {
    EXPECT_EQ(format_report_error({ReportError::Pdf{"x"}}), "PDF backend error: x");
    EXPECT_EQ(format_report_error({ReportError::Io{"disk"}}), "I/O error: disk");
    EXPECT_EQ(format_report_error({ReportError::MissingStructure{"subset CFF program"}}),
              "required PDF structure is missing: subset CFF program");
    EXPECT_EQ(format_report_error({ReportError::Unsupported{"invalid bundled report font"}}),
              "unsupported operation: invalid bundled report font");
    // Code points print in upper-case hex padded to at least four digits: 0xE9 gives 00E9, while
    // 0x1F600 keeps its five.
    EXPECT_EQ(format_report_error({ReportError::UncoveredCharacter{0xE9}}),
              "report font does not contain U+00E9");
    EXPECT_EQ(format_report_error({ReportError::UncoveredCharacter{0x1F600}}),
              "report font does not contain U+1F600");
}

}  // namespace
}  // namespace pelmor
