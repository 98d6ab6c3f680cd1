// The data table's columns: fitting, the stored widths, the resize grips and the sort clicks.
#include <gtest/gtest.h>

#include "data_table_rig.hpp"

namespace quarn {
namespace {

using test::TableRig;

std::vector<ColumnSpec> field_value_columns() {
    return {{"Field", ColumnWidth::fixed(220), false, ColumnAlign::Left},
            {"Value", ColumnWidth::flex(1, 200), false, ColumnAlign::Left}};
}

TEST(DataTableColumns, FittingFixedAndFlexInTheColumnSpace) {
    const auto columns = field_value_columns();
    struct Case {
        float space;
        float fixed, flex;
    };
    // 587: the always shown scroll bar takes 13 of 600.
    for (const Case& c : {Case{600, 220, 380}, Case{587, 220, 367}, Case{400, 209.52f, 190.48f}}) {
        const auto w = fit_column_widths(columns, c.space);
        ASSERT_EQ(w.size(), 2u);
        EXPECT_NEAR(w[0], c.fixed, 0.01f) << c.space;
        EXPECT_NEAR(w[1], c.flex, 0.01f) << c.space;
    }
    // A Fixed width below 24 is fitted as 24; weights of 0 or below never grow a column.
    std::vector<ColumnSpec> small = {{"a", ColumnWidth::fixed(10)},
                                     {"b", ColumnWidth::flex(0, 50)},
                                     {"c", ColumnWidth::flex(-3, 10)}};
    EXPECT_EQ(fit_column_widths(small, 1000), (std::vector<float>{24, 50, 24}));
    // Not a number in a width reads as nothing (the base of 24).
    std::vector<ColumnSpec> nan = {{"a", ColumnWidth::fixed(NAN)},
                                   {"b", ColumnWidth::flex(NAN, NAN)}};
    EXPECT_EQ(fit_column_widths(nan, 48), (std::vector<float>{24, 24}));
    EXPECT_TRUE(fit_column_widths({}, 500).empty());
}

// Four columns whose grips are easy to find: widths 120, flex, 80, flex.
struct GripRig : TableRig {
    GripRig() {
        columns = {{"Time", ColumnWidth::fixed(120), true, ColumnAlign::Left},
                   {"Summary", ColumnWidth::flex(2, 100), true, ColumnAlign::Left},
                   {"Size", ColumnWidth::fixed(80), false, ColumnAlign::Right},
                   {"Status", ColumnWidth::flex(1, 60), true, ColumnAlign::Left}};
        width = 1000.0f;  // the body is 998 wide inside the card's margins
    }
    float space() const { return *width - 2.0f; }
    float grip_x(size_t i, const std::vector<float>& w) const {
        float x = 1.0f;
        for (size_t k = 0; k <= i; ++k)
            x += w[k];
        return x;
    }
    static constexpr float kHeaderY = 17.0f;
    void drag(Vec2 from, float dx) {
        h.move_to(from);
        h.press();
        frame();
        h.move_to({from.x + dx, from.y});
        frame();
        h.release();
        frame();
    }
};

TEST(DataTableColumns, GripDragClampsAndTheLastFlexAbsorbs) {
    GripRig rig;
    rig.frame();
    EXPECT_EQ(rig.widths(), nullptr);  // fitted, nothing stored before a drag
    const auto fitted = fit_column_widths(rig.columns, rig.space());
    rig.drag({rig.grip_x(0, fitted), GripRig::kHeaderY}, 1000.0f);
    const ColumnWidthMemory* m = rig.widths();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->widths.size(), 4u);
    EXPECT_FLOAT_EQ(m->widths[0], 960.0f);     // clamped to 960
    EXPECT_FLOAT_EQ(m->widths[1], fitted[1]);  // not the last Flex: untouched
    EXPECT_FLOAT_EQ(m->widths[2], fitted[2]);
    EXPECT_FLOAT_EQ(m->widths[3], 60.0f);  // the last Flex, never below max(min, 44)
    EXPECT_FLOAT_EQ(m->column_space, rig.space());

    // The other way: the dragged column keeps 44 at the least and the last Flex takes the rest.
    GripRig narrow;
    narrow.frame();
    narrow.drag({narrow.grip_x(2, fitted), GripRig::kHeaderY}, -500.0f);
    m = narrow.widths();
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->widths[2], 44.0f);
    EXPECT_FLOAT_EQ(m->widths[3], fitted[3] + (80.0f - 44.0f));
    EXPECT_FLOAT_EQ(m->widths[1], fitted[1]);
}

TEST(DataTableColumns, StoredWidthsFollowOnlyAChangeOfMoreThanHalfAPoint) {
    GripRig rig;
    rig.frame();
    const auto fitted = fit_column_widths(rig.columns, rig.space());
    rig.drag({rig.grip_x(0, fitted), GripRig::kHeaderY}, 40.0f);
    const std::vector<float> dragged = rig.widths()->widths;
    EXPECT_FLOAT_EQ(dragged[0], fitted[0] + 40.0f);
    EXPECT_FLOAT_EQ(dragged[3], fitted[3] - 40.0f);

    *rig.width += 0.5f;
    rig.frame();
    EXPECT_EQ(rig.widths()->widths, dragged);
    EXPECT_FLOAT_EQ(rig.widths()->column_space, rig.space() - 0.5f);

    *rig.width += 30.0f;
    rig.frame();
    std::vector<float> grown = dragged;
    grown[3] += 30.5f;
    EXPECT_EQ(rig.widths()->widths, grown);
    EXPECT_FLOAT_EQ(rig.widths()->column_space, rig.space());
}

TEST(DataTableColumns, DoubleClickOnAGripRefitsAtOnce) {
    GripRig rig;
    std::vector<float> spans_seen;
    rig.cells = [&](TableRowPainter& row, uint64_t i) {
        if (i == 0) {
            spans_seen.clear();
            for (const TableCellSpan& s : row.spans)
                spans_seen.push_back(s.x_max - s.x_min);
        }
    };
    rig.frame();
    const auto fitted = fit_column_widths(rig.columns, rig.space());
    rig.drag({rig.grip_x(0, fitted), GripRig::kHeaderY}, 60.0f);
    ASSERT_NE(rig.widths(), nullptr);
    EXPECT_FLOAT_EQ(spans_seen[0], fitted[0] + 60.0f);

    const auto dragged = rig.widths()->widths;
    const Vec2 grip{rig.grip_x(0, dragged), GripRig::kHeaderY};
    rig.h.click_at(grip, rig.draw());
    rig.h.click_at(grip, rig.draw());
    EXPECT_EQ(rig.widths(), nullptr);
    // The rows of the double click's pass already use the fitted widths.
    ASSERT_EQ(spans_seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(spans_seen[i], fitted[i]) << i;
}

TEST(DataTableColumns, HeaderClicksRequestSorting) {
    GripRig rig;
    rig.spec.sort = SortState{1, SortOrder::Ascending};
    rig.frame();
    const auto w = fit_column_widths(rig.columns, rig.space());
    auto click_column = [&](size_t i) {
        const float left = i == 0 ? 1.0f : rig.grip_x(i - 1, w);
        rig.h.move_to({left + w[i] * 0.5f, GripRig::kHeaderY});
        rig.h.press();
        rig.frame();
        rig.h.release();
        return rig.frame().sort_request;
    };
    EXPECT_EQ(click_column(1),
              (SortRequest{1, SortOrder::Descending}));  // the sorted column: the other direction
    rig.spec.sort = SortState{1, SortOrder::Descending};
    EXPECT_EQ(click_column(1), (SortRequest{1, SortOrder::Ascending}));
    EXPECT_EQ(click_column(0), (SortRequest{0, SortOrder::Ascending}));  // another column
    EXPECT_EQ(click_column(2), std::nullopt);                            // not sortable
    rig.spec.sort = SortState{3, SortOrder::Unsorted};                   // the index is ignored
    EXPECT_EQ(click_column(3), (SortRequest{3, SortOrder::Ascending}));
}

TEST(DataTableColumns, HeaderCellsDescribeThemselves) {
    GripRig rig;
    rig.h.ctx().accessibility().set_active(true);
    rig.frame();
    const auto w = fit_column_widths(rig.columns, rig.space());
    int buttons = 0, labels = 0;
    for (const AccessNode& n : rig.h.ctx().accessibility().nodes()) {
        if (n.info.label == "Size") {
            EXPECT_EQ(n.info.kind, WidgetKind::Label);
            ++labels;
        }
        if (n.info.label == "Time" || n.info.label == "Summary" || n.info.label == "Status") {
            EXPECT_EQ(n.info.kind, WidgetKind::Button);
            ++buttons;
        }
    }
    EXPECT_EQ(buttons, 3);
    EXPECT_EQ(labels, 1);
    (void)w;
}

TEST(DataTableColumns, NoColumnsAndNoRows) {
    TableRig rig;
    rig.rows = 0;
    rig.spec.follow_tail = true;
    const DataTableResponse& r = rig.frame();
    EXPECT_EQ(r.end_visible_row, 0u);
    EXPECT_TRUE(data_table_column_widths(rig.h.ctx(), rig.table_id, {}, 400).empty());
    // Without rows the follow state is reset to follow from the next pass with rows.
    const FollowState* f = rig.follow();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->following);
    EXPECT_TRUE(f->follow_enabled);
    EXPECT_EQ(f->row_count, 0u);
    EXPECT_EQ(f->scroll_bar_id, 0u);
}

}  // namespace
}  // namespace quarn
