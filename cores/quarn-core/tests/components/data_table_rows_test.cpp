// The data table's body: the row window, follow-tail, the arrow keys, row painting and cells.
#include <gtest/gtest.h>

#include "data_table_rig.hpp"
#include "quarn/animation/drawing.hpp"

namespace quarn {
namespace {

using test::TableRig;
using testing::Harness;

TEST(DataTableRows, WindowOverTheViewport) {
    struct Case {
        double top, bottom;
        uint64_t rows;
        TableRowWindow expected;
    };
    const Case cases[] = {
        {0, 320, 100, {0, 13}},
        {1000, 1320, 100, {35, 49}},
        {2480, 2800, 100, {87, 100}},  // at the end the window keeps its length
        {0, 320, 1, {0, 1}},
        {0, 320, 0, {0, 0}},
        // Offsets of a 10,000,000-row table stay exact.
        {279'999'680.0, 280'000'000.0, 10'000'000, {9'999'987, 10'000'000}},
        // Nonsense viewports saturate instead of overflowing.
        {-50, NAN, 100, {0, 1}},
        {1e30, 1e31, 100, {100, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table_row_window(c.top, c.bottom, 28.0, c.rows), c.expected)
            << c.top << ".." << c.bottom;
    EXPECT_EQ(table_row_window(0, 320, 0.0, 100), (TableRowWindow{0, 0}));
}

TEST(DataTableRows, NeedsMoreRowsNearTheEndOfWhatIsHeld) {
    for (uint64_t end = 0; end <= 200; end += 10)
        EXPECT_EQ(table_needs_more_rows(end, 120, 200, 1000), end >= 80) << end;
    EXPECT_FALSE(table_needs_more_rows(200, 120, 200, 200));
    EXPECT_TRUE(table_needs_more_rows(UINT64_MAX, UINT64_MAX, 200, 1000));  // saturating
}

TEST(DataTableRows, UnusableRowHeightsFallBackToTheDensity) {
    const Theme dark = dark_theme_defaults();
    for (float h : {0.0f, -4.0f, NAN, INFINITY})
        EXPECT_EQ(data_table_metrics(dark, h).row_height, 34.0f) << h;
    EXPECT_EQ(data_table_metrics(dark, 24.0f).row_height, 24.0f);
    Theme compact = dark;
    compact.comfortable = false;
    EXPECT_EQ(data_table_metrics(compact, std::nullopt).header_height, 28.0f);
    EXPECT_EQ(data_table_metrics(compact, NAN).row_height, 28.0f);

    TableRig rig;  // a NaN row height draws the density's rows
    rig.columns = {{"A", ColumnWidth::flex(1, 0)}};
    rig.spec.row_height = NAN;
    const DataTableResponse& r = rig.frame();
    EXPECT_EQ(r.first_visible_row, 0u);
    EXPECT_EQ(r.end_visible_row, 11u);  // ceil(320 / 34) + 1
}

// A table of rows 28 high and a body of 320 that follows its tail.
struct FollowRig : TableRig {
    FollowRig() {
        columns = {{"No.", ColumnWidth::fixed(80)}, {"Summary", ColumnWidth::flex(1, 100)}};
        spec.row_height = 28.0f;
        spec.follow_tail = true;
        spec.always_show_scroll_bar = true;
    }
    Vec2 over_body() const { return {400.0f, kBodyTop + 100.0f}; }
    double offset() const { return follow()->offset; }
};

TEST(DataTableRows, FollowingKeepsTheLastRowInView) {
    FollowRig rig;
    rig.rows = 100;
    rig.frames(2);
    EXPECT_DOUBLE_EQ(rig.offset(), 100 * 28.0 - 320);
    rig.rows = 150;
    rig.frames(2);
    EXPECT_DOUBLE_EQ(rig.offset(), 3880.0);  // 150 × 28 − 320
    EXPECT_TRUE(rig.follow()->following);
    EXPECT_EQ(rig.last.end_visible_row, 150u);
    EXPECT_EQ(rig.last.first_visible_row, 150u - 13u);
}

TEST(DataTableRows, OneWheelNotchUpStopsFollowingAndAWheelDownAtTheEndResumes) {
    FollowRig rig;
    rig.rows = 150;
    rig.frames(2);
    rig.h.move_to(rig.over_body());
    rig.h.wheel({0, 1.0f});
    rig.frame();
    EXPECT_FALSE(rig.follow()->following);
    const double stopped = rig.offset();
    EXPECT_DOUBLE_EQ(stopped, 3879.0);
    // New rows never pull a list that was scrolled back.
    for (uint64_t n : {151, 152, 160}) {
        rig.rows = n;
        rig.frame();
        EXPECT_FALSE(rig.follow()->following) << n;
        EXPECT_DOUBLE_EQ(rig.offset(), stopped) << n;
    }
    // Back within 1.5 rows of the end by the wheel: following again, at the end.
    rig.rows = 139;  // max offset 139 × 28 − 320 = 3572 < 3879: the view is clamped to the end
    rig.frame();
    rig.rows = 140;  // max offset 3600: the clamped 3572 ends within 1.5 rows
    rig.frame();
    EXPECT_FALSE(rig.follow()->following);
    rig.h.wheel({0, -1.0f});
    rig.frame();
    EXPECT_TRUE(rig.follow()->following);
    rig.rows = 141;
    rig.frames(2);
    EXPECT_DOUBLE_EQ(rig.offset(), 141 * 28.0 - 320);
}

TEST(DataTableRows, ContentThatFitsAlwaysFollows) {
    FollowRig rig;
    rig.rows = 5;
    rig.frame();
    rig.h.move_to(rig.over_body());
    rig.h.wheel({0, 120.0f});
    rig.frame();
    EXPECT_TRUE(rig.follow()->following);
    rig.rows = 50;
    rig.frames(2);
    EXPECT_DOUBLE_EQ(rig.offset(), 50 * 28.0 - 320);
}

TEST(DataTableRows, SwitchingFollowOnDoesNotTrustAStateStoredWhileOff) {
    FollowRig rig;
    rig.spec.follow_tail = false;
    rig.rows = 300;
    rig.frames(2);
    EXPECT_FALSE(rig.follow()->following);
    EXPECT_DOUBLE_EQ(rig.offset(), 0.0);
    rig.spec.follow_tail = true;
    rig.frames(2);
    EXPECT_TRUE(rig.follow()->following);
    EXPECT_DOUBLE_EQ(rig.offset(), 300 * 28.0 - 320);
}

TEST(DataTableRows, DraggingTheBarToTheEndFollows) {
    FollowRig rig;
    rig.rows = 400;
    rig.frames(2);
    rig.h.move_to(rig.over_body());
    rig.h.wheel({0, 2000.0f});  // well back from the end
    rig.frame();
    ASSERT_FALSE(rig.follow()->following);
    ASSERT_LT(rig.offset(), 400 * 28.0 - 320 - 1000);
    // The kit bar sits 3 points right of the view, 8 wide: x = 1378 − 13 + 3 .. + 8.
    const float bar_x = 1.0f + 1378.0f - 13.0f + 3.0f + 4.0f;
    rig.h.move_to({bar_x, TableRig::kBodyTop + 150.0f});
    rig.h.press();
    rig.frame();
    rig.h.move_to({bar_x, TableRig::kBodyTop + 700.0f});  // far below the track's end
    rig.frame();
    EXPECT_TRUE(rig.follow()->following);
    rig.h.release();
    rig.frame();
    EXPECT_TRUE(rig.follow()->following);  // kept when the bar is let go
    rig.rows = 420;
    rig.frames(2);
    EXPECT_DOUBLE_EQ(rig.offset(), 420 * 28.0 - 320);
}

TEST(DataTableRows, TenMillionRowsFollowWithExactOffsets) {
    FollowRig rig;
    rig.rows = 10'000'000;
    rig.frames(2);
    EXPECT_DOUBLE_EQ(rig.offset(), 10'000'000 * 28.0 - 320);
    rig.rows += 128;
    rig.frame();
    EXPECT_DOUBLE_EQ(rig.offset(), 10'000'128 * 28.0 - 320);
    EXPECT_EQ(rig.last.end_visible_row, 10'000'128u);
    rig.h.move_to(rig.over_body());
    rig.h.wheel({0, 1.0f});
    rig.frame();
    EXPECT_FALSE(rig.follow()->following);
    EXPECT_DOUBLE_EQ(rig.offset(), 10'000'128 * 28.0 - 321);
}

// ---- selection keys --------------------------------------------------------------------------

struct KeyRig : TableRig {
    KeyRig() {
        columns = {{"A", ColumnWidth::flex(1, 0)}};
        spec.row_height = 28.0f;
        rows = 8;
    }
    Vec2 row_point(uint64_t i) const { return {300.0f, kBodyTop + 28.0f * i + 14.0f}; }
    std::optional<uint64_t> click_row(uint64_t i) {
        h.click_at(row_point(i), draw());
        return last.clicked_row;
    }
};

TEST(DataTableRows, ArrowKeysMoveTheSelectionOfAFocusedRow) {
    KeyRig rig;
    rig.spec.selected_row = 5;
    rig.frame();
    rig.h.tap_key(Key::ArrowDown);  // no row focused: nothing
    EXPECT_EQ(rig.frame().clicked_row, std::nullopt);

    EXPECT_EQ(rig.click_row(5), 5u);
    rig.h.tap_key(Key::ArrowDown);
    EXPECT_EQ(rig.frame().clicked_row, 6u);
    rig.h.tap_key(Key::ArrowUp);
    EXPECT_EQ(rig.frame().clicked_row, 4u);

    // At the last row Down is consumed and reports nothing; at row 0 Up reports nothing.
    rig.spec.selected_row = 7;
    EXPECT_EQ(rig.click_row(7), 7u);
    bool down_left = true;
    rig.h.tap_key(Key::ArrowDown);
    rig.h.run([&](Ui& ui) {
        rig.draw()(ui);
        down_left = ui.ctx().input().key_pressed(Key::ArrowDown);
    });
    EXPECT_EQ(rig.last.clicked_row, std::nullopt);
    EXPECT_FALSE(down_left);
    rig.spec.selected_row = 0;
    EXPECT_EQ(rig.click_row(0), 0u);
    rig.h.tap_key(Key::ArrowUp);
    EXPECT_EQ(rig.frame().clicked_row, std::nullopt);
    // With a modifier the key is not the table's.
    Modifiers shift;
    shift.shift = true;
    rig.h.tap_key(Key::ArrowDown, shift);
    EXPECT_EQ(rig.frame().clicked_row, std::nullopt);
}

// Every navigation key press is one step, also when several arrive in one frame (auto-repeat, a
// fast typist under load); Page keys step twelve rows, Home and End go to the ends.
TEST(DataTableRows, NavigationKeysStepOncePerPress) {
    struct Case {
        std::vector<Key> keys;  // pressed in one frame, in order
        uint64_t from, expected;
    };
    const Case cases[] = {
        {{Key::ArrowDown, Key::ArrowDown, Key::ArrowDown}, 10, 13},
        {{Key::ArrowUp, Key::ArrowUp}, 10, 8},
        {{Key::PageDown}, 10, 22},
        {{Key::PageDown, Key::PageDown}, 10, 34},
        {{Key::PageUp}, 10, 0},
        {{Key::End}, 10, 999'999},
        {{Key::Home}, 500'000, 0},
        {{Key::ArrowUp}, 0, 0},  // consumed, nothing reported
        {{Key::PageDown}, 999'990, 999'999},
    };
    for (const Case& c : cases) {
        Harness h(test::table_harness_options());
        std::optional<uint64_t> next;
        for (Key k : c.keys)
            h.tap_key(k);
        h.run([&](Ui& ui) {
            next = step_table_selection(ui.ctx().input(), true, c.from, 1'000'000);
        });
        EXPECT_EQ(next.value_or(c.from), c.expected) << c.from << " with " << c.keys.size();
    }
}

TEST(DataTableRows, ASelectionOutOfViewIsScrolledJustIntoView) {
    EXPECT_EQ(table_reveal_offset(5, 28.0, 0.0, 320.0), std::nullopt);  // in view
    EXPECT_EQ(table_reveal_offset(11, 28.0, 0.0, 320.0),
              12 * 28.0 - 320.0);                                     // below: at the bottom
    EXPECT_EQ(table_reveal_offset(3, 28.0, 200.0, 320.0), 3 * 28.0);  // above: at the top
    EXPECT_EQ(table_reveal_offset(999'999, 28.0, 0.0, 320.0), 1'000'000 * 28.0 - 320.0);

    KeyRig rig;
    rig.rows = 1'000'000;
    rig.spec.selected_row = 0;
    rig.frames(2);
    rig.spec.selected_row = 999'999;  // End, applied by the caller
    rig.frames(2);
    EXPECT_EQ(rig.last.end_visible_row, 1'000'000u) << "the last row is in view";
    rig.spec.selected_row = 999'998;  // one up: in view already, nothing scrolls
    const uint64_t first = rig.last.first_visible_row;
    rig.frames(2);
    EXPECT_EQ(rig.last.first_visible_row, first);
    rig.spec.selected_row = 0;
    rig.frames(2);
    EXPECT_EQ(rig.last.first_visible_row, 0u);

    // A table drawn for the first time with its selection far below shows the selection.
    KeyRig fresh;
    fresh.rows = 1'000;
    fresh.spec.selected_row = 500;
    fresh.frames(2);
    EXPECT_LE(fresh.last.first_visible_row, 500u);
    EXPECT_GT(fresh.last.end_visible_row, 500u) << "the selected row is in view";
}

// Other rows (a new filter or order, told by the rows key) bring the selection into view even
// at the same position, and the first row when nothing is selected.
TEST(DataTableRows, OtherRowsShowTheSelectionOrTheFirstRow) {
    KeyRig rig;
    rig.rows = 1'000;
    rig.spec.selected_row = 900;
    rig.frames(2);
    ASSERT_GT(rig.last.first_visible_row, 800u);
    rig.spec.selected_row.reset();  // the filter hides the selection
    rig.rows = 950;
    rig.spec.rows_key = 1;
    rig.frames(2);
    EXPECT_EQ(rig.last.first_visible_row, 0u) << "the first match sits above the view";

    rig.spec.selected_row = 20;
    rig.frames(2);
    rig.spec.rows_key = 2;  // the same position, other rows, scrolled away meanwhile
    rig.spec.selected_row = 600;
    rig.frames(2);
    EXPECT_LE(rig.last.first_visible_row, 600u);
    EXPECT_GT(rig.last.end_visible_row, 600u);
    const uint64_t first = rig.last.first_visible_row;
    rig.frames(2);  // the same rows: nothing scrolls
    EXPECT_EQ(rig.last.first_visible_row, first);
}

// The keyboard focus follows the selection: after a click and a key press one row carries the
// mark, the selected one, with its focus ring.
TEST(DataTableRows, TheFocusRingFollowsTheSelection) {
    KeyRig rig;
    rig.spec.selected_row = 1;
    rig.frame();
    EXPECT_EQ(rig.click_row(1), 1u);
    rig.h.tap_key(Key::ArrowDown);
    EXPECT_EQ(rig.frame().clicked_row, 2u);
    rig.spec.selected_row = 2;  // the caller applies the selection
    RecordingSink sink;
    for (int i = 0; i < 3; ++i) {
        rig.h.run([&](Ui& ui) {
            sink.clear();
            ui.painter() = Painter(&sink, ui.clip_rect());
            rig.draw()(ui);
        });
    }
    std::vector<Rect> rings;
    for (const RectShape& r : sink.shapes_of<RectShape>())
        if (r.stroke == Stroke(1.25f, rig.theme.accent)) rings.push_back(r.rect);
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_NEAR(rings[0].center().y, rig.row_point(2).y, 1.0f) << "the ring is on the selection";
    rig.h.tap_key(Key::ArrowDown);
    EXPECT_EQ(rig.frame().clicked_row, 3u) << "the keys still reach the table";
}

TEST(DataTableRows, ClicksDoubleClicksAndRowDescriptions) {
    KeyRig rig;
    rig.h.ctx().accessibility().set_active(true);
    rig.spec.selected_row = 2;
    rig.spec.row_label = [](uint64_t i) { return "Transfer " + std::to_string(i * 10); };
    rig.frame();
    const AccessNode* selected = nullptr;
    for (const AccessNode& n : rig.h.ctx().accessibility().nodes())
        if (n.info.label == "Transfer 20") selected = &n;
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->info.kind, WidgetKind::SelectableLabel);
    EXPECT_EQ(selected->info.selected, true);

    EXPECT_EQ(rig.click_row(3), 3u);
    EXPECT_EQ(rig.last.double_clicked_row, std::nullopt);
    EXPECT_EQ(rig.click_row(3), 3u);
    EXPECT_EQ(rig.last.double_clicked_row, 3u);

    rig.spec.row_label = nullptr;
    rig.frame();
    bool numbered = false;
    for (const AccessNode& n : rig.h.ctx().accessibility().nodes())
        numbered |= n.info.label == "Row 1";
    EXPECT_TRUE(numbered);
}

// ---- painting --------------------------------------------------------------------------------

template <class F>
RecordingSink record(F paint) {
    Harness h(test::table_harness_options());
    RecordingSink sink;
    h.run([&](Ui& ui) {
        ui.painter() = Painter(&sink, ui.clip_rect());
        paint(ui);
    });
    return sink;
}

TEST(DataTableRows, RowBackgroundsSeparatorAndFocusRing) {
    const Theme dark = dark_theme_defaults();
    EXPECT_EQ(table_selected_fill(dark), Color32::from_premultiplied(25, 28, 50, 217));
    const Color32 hovered = table_hovered_fill(dark);
    EXPECT_NEAR(hovered.r, 17, 1);
    EXPECT_NEAR(hovered.g, 20, 1);
    EXPECT_NEAR(hovered.b, 38, 1);
    EXPECT_NEAR(hovered.a, 115, 1);

    const Rect row({0, 0}, {400, 28});
    RecordingSink sink =
        record([&](Ui& ui) { paint_table_row(ui, row, 5, 10, true, true, true, true, dark); });
    auto rects = sink.shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 3u);  // fill, accent bar, focus ring
    EXPECT_EQ(rects[0].fill, table_selected_fill(dark));
    EXPECT_EQ(rects[1].rect, Rect({0, 3}, {2.5f, 25}));
    EXPECT_EQ(rects[1].fill, dark.accent);
    EXPECT_EQ(rects[2].rect, row.shrink(1.0f));
    EXPECT_EQ(rects[2].stroke, Stroke(1.25f, dark.accent));
    auto lines = sink.shapes_of<LineSegmentShape>();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].a.y, 27.5f);
    EXPECT_EQ(lines[0].stroke.color, dark.border.linear_multiply(0.44f));

    // An odd row is striped, an even one is not; the only (last) row has no separator.
    RecordingSink plain = record([&](Ui& ui) {
        paint_table_row(ui, row, 1, 3, false, false, false, true, dark);
        paint_table_row(ui, row, 2, 3, false, false, false, true, dark);
        paint_table_row(ui, row, 0, 1, false, false, false, true, dark);
    });
    auto fills = plain.shapes_of<RectShape>();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].fill, mix_colors(dark.background, dark.surface, 0.45f));
    EXPECT_EQ(plain.shapes_of<LineSegmentShape>().size(), 1u);  // row 1 only; row 2 is last
}

TEST(DataTableRows, TextCellsElideAndPaintOnlyInsideTheirSpan) {
    const Theme dark = dark_theme_defaults();
    const Rect row({0, 0}, {600, 28});
    const TableCellSpan spans[] = {{0, 80, ColumnAlign::Left},
                                   {80, 300, ColumnAlign::Right},
                                   {300, 302, ColumnAlign::Left},     // 2 wide: nothing
                                   {302, 312, ColumnAlign::Center}};  // inner 2 wide: nothing
    RecordingSink sink;
    Harness h(test::table_harness_options());
    h.run([&](Ui& ui) {
        ui.painter() = Painter(&sink, ui.clip_rect());
        TableRowPainter p{ui, spans, row, 0, dark};
        table_cell(p, "A text far longer than the first column can show");
        table_cell_mono(p, "0x1f");
        table_cell_muted(p, "muted");
        table_cell(p, "x");
        table_cell(p, "beyond the spans");
        EXPECT_EQ(p.next_span, 4u);
    });
    ASSERT_EQ(sink.entries().size(), 2u);
    const auto& first = std::get<TextShape>(sink.entries()[0].shape);
    EXPECT_TRUE(first.galley->text.ends_with("\u2026")) << first.galley->text;
    const Rect clip = sink.entries()[0].clip;
    EXPECT_GE(clip.min.x, 8.0f);
    EXPECT_LE(clip.max.x, 72.0f);
    const auto& second = std::get<TextShape>(sink.entries()[1].shape);
    EXPECT_EQ(second.galley->text, "0x1f");
    EXPECT_NEAR(second.pos.x + second.galley->size.x, 292.0f, 0.01f);  // right aligned, inset 8
    EXPECT_EQ(second.galley->font, FontId::monospace(12.0f));
    EXPECT_EQ(first.galley->color, dark.text);
}

TEST(DataTableRows, BadgeCellsSitInTheirSpanByAlignment) {
    const Theme dark = dark_theme_defaults();
    const Rect row({0, 100}, {600, 128});
    const TableCellSpan spans[] = {{0, 120, ColumnAlign::Left},
                                   {120, 240, ColumnAlign::Center},
                                   {240, 360, ColumnAlign::Right},
                                   {360, 377, ColumnAlign::Left}};  // inner 1 wide: nothing
    RecordingSink sink;
    Harness h(test::table_harness_options());
    h.run([&](Ui& ui) {
        apply_theme(dark, ui);
        ui.painter() = Painter(&sink, ui.clip_rect());
        TableRowPainter p{ui, spans, row, 0, dark};
        for (int i = 0; i < 5; ++i)
            table_cell_badge(p, "STALL", Tone::Danger);
        EXPECT_EQ(p.next_span, 4u);
    });
    std::vector<std::pair<RectShape, Rect>> pills;
    for (const auto& e : sink.entries())
        if (const auto* r = std::get_if<RectShape>(&e.shape)) pills.push_back({*r, e.clip});
    ASSERT_EQ(pills.size(), 3u);
    const float inner_left[] = {8, 128, 248};
    const float inner_right[] = {112, 232, 352};
    for (size_t i = 0; i < 3; ++i) {
        const Rect pill = pills[i].first.rect;
        EXPECT_NEAR(pill.center().y, row.center().y, 0.5f) << i;  // vertically centred
        EXPECT_GE(pills[i].second.min.x, inner_left[i]) << i;     // clipped to the inner span
        EXPECT_LE(pills[i].second.max.x, inner_right[i]) << i;
        EXPECT_EQ(pills[i].first.fill,
                  Color32::from_rgba_unmultiplied(dark.danger.r, dark.danger.g, dark.danger.b, 20));
    }
    EXPECT_NEAR(pills[0].first.rect.min.x, 8.0f, 0.01f);        // left
    EXPECT_NEAR(pills[1].first.rect.center().x, 180.0f, 0.5f);  // centred
    EXPECT_NEAR(pills[2].first.rect.max.x, 352.0f, 0.01f);      // right
}

}  // namespace
}  // namespace quarn
