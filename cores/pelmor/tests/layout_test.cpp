// Page layout with fixed-width fonts (every ASCII character 500/1000 em wide).
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "report/renderer.hpp"

namespace pelmor {
namespace {

using pdf::ContentOperation;

// Vertical extent of a frame in points: its lower edge and its height. Equality is exact, which
// works because the expected values below are multiples of 0.5 and so have exact float forms.
struct Rect {
    float bottom, height;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Frame rectangles ("re" before a stroke) of one page, in drawing order.
std::vector<Rect> frames(const std::vector<ContentOperation>& page) {
    std::vector<Rect> out;
    // A rectangle counts only if the very next operation strokes it, which leaves out the header's
    // filled one. The bound i + 1 < size() also keeps an empty page from wrapping size() - 1
    // around.
    for (std::size_t i = 0; i + 1 < page.size(); ++i) {
        if (page[i].op == "re" && page[i + 1].op == "S") {
            // The operands of "re" are x, y, width and height; std::get<float> throws if one of
            // these two is held as an integer.
            out.push_back({std::get<float>(page[i].operands[1].value),
                           std::get<float>(page[i].operands[3].value)});
        }
    }
    return out;
}

std::size_t count_ops(const std::vector<ContentOperation>& page, const std::string& op) {
    std::size_t n = 0;
    for (const auto& o : page)
        n += o.op == op;
    return n;
}

// Precondition: the page encodes, so its reals are finite; the result is dereferenced without a
// check.
std::string encoded(const std::vector<ContentOperation>& page) {
    auto bytes = pdf::encode_content(page);
    return {bytes->begin(), bytes->end()};
}

// Joins n one-character lines with n - 1 line feeds. No line is long enough to wrap, so a row's
// height follows from n as n * 12.5 + 8, e.g. 70.5 for 5 lines. n = 0 gives one line, as n = 1
// does.
std::string lines_of(std::size_t n) {
    std::string text = "x";
    for (std::size_t i = 1; i < n; ++i)
        text += "\nx";
    return text;
}

// GoogleTest builds a new fixture for each test, so a test starts with one empty page and y at
// 794. The bottom margin is at 48.
class Layout : public ::testing::Test {
  protected:
    ReportRenderer renderer{testing::fixed_fonts()};
};

// An empty title has no font runs, so Tf and Tj are absent, yet its line still takes 32 points:
// 794 - 32 = 762.
TEST_F(Layout, EmptyTitleTakesOneLineWithTheTextOperations) {
    renderer.draw_report(new_report(""));
    EXPECT_EQ(renderer.y(), 762);
    ASSERT_EQ(renderer.pages().size(), 1u);
    EXPECT_EQ(encoded(renderer.pages()[0]),
              "q\n0 0 0 rg\n0 0 0 RG\n0.4 w\nBT\n2 Tr\n48 774 Td\nET\nQ");
}

TEST_F(Layout, TextLineShowsRunsWithStyleAndSize) {
    renderer.draw_text_line("AB", 52, 700.5f, TextStyle::F1, 8.5f);
    EXPECT_EQ(encoded(renderer.pages()[0]),
              "q\n0 0 0 rg\n0 0 0 RG\n0.17 w\nBT\n0 Tr\n52 700.5 Td\n/Latin 8.5 Tf\n<00220023> "
              "Tj\nET\nQ");
}

TEST_F(Layout, LinesFitDownToTheBottomMarginAndBreakBelowIt) {
    renderer.set_y(62);  // 62 - 14 = 48: fits exactly
    renderer.draw_text_block("a", TextStyle::F1, 10.5f, 14, 0);
    EXPECT_EQ(renderer.pages().size(), 1u);
    EXPECT_EQ(renderer.y(), 48);
    renderer.set_y(53.5f);  // the paragraph's 6 after no longer fits: new, empty page
    renderer.draw_text_block("", TextStyle::F1, 10.5f, 0, 6);
    EXPECT_EQ(renderer.pages().size(), 2u);
    EXPECT_TRUE(renderer.pages()[1].empty());
    // The space after the paragraph is taken from the new page: 794 - 6.
    EXPECT_EQ(renderer.y(), 788);
}

TEST_F(Layout, HeadingLevelsChooseSizeLeadingAndSpaceBefore) {
    const struct {
        std::uint8_t level;
        float size, y_after;
    } cases[] = {
        {1, 17, 794 - 7 - 21 - 4}, {2, 13.5f, 794 - 5 - 17 - 4}, {5, 11.5f, 794 - 4 - 15 - 4}};
    for (const auto& c : cases) {
        // A renderer per case puts y back at 794, so y_after reads as 794 less space before,
        // leading and space after; level 1 gives 794 - 7 - 21 - 4 = 762.
        ReportRenderer r{testing::fixed_fonts()};
        r.draw_heading("H", c.level);
        EXPECT_EQ(r.y(), c.y_after);
        // The indices rely on the fixed opening q, rg, RG, w, BT, Tr, Td, Tf (0 to 7). An
        // operation added before Tf shifts them.
        const auto& page = r.pages()[0];
        EXPECT_EQ(std::get<float>(page[7].operands[1].value), c.size);    // Tf size
        EXPECT_EQ(std::get<std::int64_t>(page[5].operands[0].value), 2);  // Tr 2: bold
    }
}

TEST_F(Layout, TallRowSplitsOverPagesWithRepeatedHeader) {
    // Below the header (770.5 - 48 - 8) / 12.5 = 57.16, so 57 lines fit and their slice is 57 *
    // 12.5 + 8 = 720.5 high.
    renderer.draw_table({"Head"}, {{lines_of(100)}});
    ASSERT_EQ(renderer.pages().size(), 2u);
    // Header 20.5 high at 770.5; the first slice takes 57 lines and ends at 50.
    EXPECT_EQ(frames(renderer.pages()[0]), (std::vector<Rect>{{770.5f, 20.5f}, {50, 720.5f}}));
    // The next page repeats the header (773.5) and holds the other 43 lines.
    EXPECT_EQ(frames(renderer.pages()[1]), (std::vector<Rect>{{773.5f, 20.5f}, {228, 545.5f}}));
    // Each line of a cell is its own text object, so BT counts lines: one for the header plus
    // those of the slice.
    EXPECT_EQ(count_ops(renderer.pages()[0], "BT"), 1u + 57u);
    EXPECT_EQ(count_ops(renderer.pages()[1], "BT"), 1u + 43u);
    EXPECT_EQ(count_ops(renderer.pages()[1], "f"), 1u);  // header fill
    EXPECT_EQ(renderer.y(), 221);
}

TEST_F(Layout, RowThatFitsAFreshPageMovesThereWhole) {
    renderer.set_y(100);
    renderer.draw_table({"H"},
                        {{lines_of(5)}});  // 70.5 high: does not fit above 48 after the header
    ASSERT_EQ(renderer.pages().size(), 2u);
    // The header stays behind because it and one line fit: 100 - 3 - 41 = 56. The row would end at
    // 76.5 - 70.5 = 6, under the margin, so it moves and the header is drawn again.
    EXPECT_EQ(frames(renderer.pages()[0]), (std::vector<Rect>{{76.5f, 20.5f}}));
    EXPECT_EQ(frames(renderer.pages()[1]), (std::vector<Rect>{{773.5f, 20.5f}, {703, 70.5f}}));
}

TEST_F(Layout, HeaderThatDoesNotFitWithOneLineStartsANewPage) {
    renderer.set_y(80);  // 80 - 3 - 41 = 36 < 48
    renderer.draw_table({"H"}, {{"x"}});
    ASSERT_EQ(renderer.pages().size(), 2u);
    EXPECT_TRUE(renderer.pages()[0].empty());
    // The new page leaves out the 3 points before the table, so the header ends at 794 - 20.5 =
    // 773.5.
    EXPECT_EQ(frames(renderer.pages()[1]), (std::vector<Rect>{{773.5f, 20.5f}, {753, 20.5f}}));
}

TEST_F(Layout, TooTallHeaderIsDrawnButNotRepeated) {
    renderer.draw_table({lines_of(60)}, {{lines_of(3)}, {lines_of(60)}});
    // The 60-line header takes 58 lines on the first page and 2 on the next; the
    // body rows follow it and nothing repeats on later pages.
    ASSERT_EQ(renderer.pages().size(), 3u);
    // (794 - 3 - 48 - 8) / 12.5 = 58.8, hence 58 lines in a frame 733 high.
    EXPECT_EQ(frames(renderer.pages()[0]), (std::vector<Rect>{{58, 733}}));
    // Only the first frame is checked: the header's last two lines, 2 * 12.5 + 8 = 33 high.
    EXPECT_EQ(frames(renderer.pages()[1]).front(), (Rect{761, 33}));
    EXPECT_EQ(count_ops(renderer.pages()[2], "f"), 0u);
}

TEST_F(Layout, EmptyTablesAndKeyValueLists) {
    renderer.draw_table({}, {});
    EXPECT_EQ(renderer.y(), 784);  // 3 before, 7 after
    EXPECT_TRUE(renderer.pages()[0].empty());
    // Unlike the empty table, an empty list leaves y where it was.
    renderer.draw_key_values({});
    EXPECT_EQ(renderer.y(), 784);
    renderer.draw_table({"only", "headers"}, {});
    EXPECT_EQ(frames(renderer.pages()[0]), (std::vector<Rect>{{760.5f, 20.5f}}));
}

TEST_F(Layout, ColumnsCoverTheLongestRowAndKeyValuesUseTheirShares) {
    // The column count comes from the four-cell row, not from the single header. The 499 points
    // between the margins give 124.75 per column.
    renderer.draw_table({"a"}, {{"1", "2", "3", "4"}});
    std::vector<float> separators;
    for (const auto& o : renderer.pages()[0]) {
        if (o.op == "m") separators.push_back(std::get<float>(o.operands[0].value));
    }
    // Four equal columns, separators at 1/4, 2/4, 3/4 for the header and the row.
    EXPECT_EQ(separators, (std::vector<float>{172.75f, 297.5f, 422.25f, 172.75f, 297.5f, 422.25f}));

    ReportRenderer kv{testing::fixed_fonts()};
    kv.draw_key_values({{"Label", "Value"}});
    EXPECT_EQ(kv.y(), 794 - 2 - 3 - 20.5f - 7);
    for (const auto& o : kv.pages()[0]) {
        if (o.op == "m") {
            // The label column takes 0.32 of 499. The sum is not exact in single precision, hence
            // the tolerant comparison.
            EXPECT_FLOAT_EQ(std::get<float>(o.operands[0].value), 48 + 159.68f);
        }
        if (o.op == "Td") {
            EXPECT_EQ(std::get<float>(o.operands[1].value), 794 - 5 - 12.5f);
        }
    }
}

TEST_F(Layout, CellsWrapWithinTheirColumn) {
    // Two columns of 249.5: cell text wraps at 241.5, i.e. 56 characters at 4.25.
    const std::string word(60, 'w');
    const auto cells = renderer.wrap_table_cells({word}, {249.5f, 249.5f});
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0], (std::vector<std::string>{std::string(56, 'w'), std::string(4, 'w')}));
    // The row has fewer cells than there are widths; the missing cell becomes one empty line.
    EXPECT_EQ(cells[1], (std::vector<std::string>{""}));
}

}  // namespace
}  // namespace pelmor
