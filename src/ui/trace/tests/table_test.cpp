// The trace table drawn headless against a real application object: header clicks, row
// clicks, the highlight of a hidden selection, the empty states, follow-newest, and a table of
// a million rows scrolled to its end.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/reducer.hpp"
#include "trace_rig.hpp"

namespace korvane::trace::test {
namespace {

TEST(TraceTable, HeaderClicksAskForTheColumnsKey) {
    TraceRig rig;
    rig.install(generated_session(30));
    rig.frame();
    struct Case {
        TraceViewMode mode;
        const char* header;
        std::optional<TraceSortKey> key;
    };
    const Case cases[] = {
        {TraceViewMode::Paired, "Len", TraceSortKey::Length},
        {TraceViewMode::Paired, "Lat", TraceSortKey::Latency},
        {TraceViewMode::Paired, "Result", TraceSortKey::Result},
        {TraceViewMode::Paired, "+ms", TraceSortKey::Time},
        {TraceViewMode::Paired, "Decoded Transaction / Summary", std::nullopt},
        {TraceViewMode::RawUrbs, "Bus:Dev", std::nullopt},
        {TraceViewMode::RawUrbs, "URB ID & Payload Preview", std::nullopt},
        {TraceViewMode::RawUrbs, "Len", TraceSortKey::Length},
    };
    for (const Case& c : cases) {
        rig.ws().settings.trace_view_mode = c.mode;
        rig.frame();
        const auto at = rig.find(c.header);
        ASSERT_TRUE(at) << c.header;
        const auto sorts = of<action::SortBy>(rig.click(at->center()));
        if (c.key) {
            ASSERT_EQ(sorts.size(), 1u) << c.header;
            EXPECT_EQ(sorts[0].key, *c.key) << c.header;
        } else {
            EXPECT_TRUE(sorts.empty()) << c.header;
        }
    }
    // The sorted column's header asks for the same key again (the reducer flips the direction).
    rig.ws().settings.trace_view_mode = TraceViewMode::Paired;
    apply_ui_action(rig.app, action::SortBy{TraceSortKey::Length});
    rig.frame();
    const auto again = of<action::SortBy>(rig.click(rig.find("Len")->center()));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].key, TraceSortKey::Length);
}

// In the trace centre of the smallest window the long times, latencies and results of a long
// capture are cut with "…" inside their cells, and the view-mode switch keeps its labels.
TEST(TraceTable, LongTextsOfANarrowTableEndInAnEllipsis) {
    TraceRig rig({724.0f, 620.0f});
    rig.install(
        generated_session(12, "BULK", TransferType::Bulk, [](std::uint64_t seq, TransferRow& r) {
            r.time_us += static_cast<std::int64_t>(seq) * 90'000'000'000;  // a day and more apart
            if (r.event_kind() != UrbEventKind::Callback) return;
            r.time_us += 4'000'125'000;   // 4,000 s after its submission
            r.status_code = -1073676288;  // a USBPcap status: "CANCEL (-1073676288)" in full
        }));
    rig.frame();
    rig.frame();
    const auto table = rig.find("Result");
    ASSERT_TRUE(table);
    for (const TraceViewMode mode : {TraceViewMode::Paired, TraceViewMode::RawUrbs}) {
        SCOPED_TRACE(static_cast<int>(mode));
        rig.ws().settings.trace_view_mode = mode;
        rig.frame();
        rig.frame();
        EXPECT_TRUE(rig.shows("Paired"));
        EXPECT_TRUE(rig.shows("Raw URBs"));
        int cut_results = 0;
        for (const PaintedText& t : rig.texts) {
            EXPECT_NE(t.text, "CANCEL (-1073676288)");
            if (t.text.starts_with("CANCEL (")) {
                EXPECT_TRUE(t.text.ends_with("\u2026")) << t.text;
                ++cut_results;
            }
        }
        if (mode == TraceViewMode::Paired) {
            EXPECT_GT(cut_results, 0);
        }
    }
    rig.ws().settings.trace_view_mode = TraceViewMode::Paired;
    rig.frame();
    // The +ms of the second row and every latency are too long for their columns.
    bool time_cut = false;
    bool latency_cut = false;
    for (const PaintedText& t : rig.texts) {
        time_cut |= t.text.starts_with("900000") && t.text.ends_with("\u2026");
        latency_cut |= t.text.starts_with("4000") && t.text.ends_with("\u2026");
    }
    EXPECT_TRUE(time_cut);
    EXPECT_TRUE(latency_cut);
}

TEST(TraceTable, RowClicksSelectAndHiddenSelectionsHighlightNothing) {
    TraceRig rig;
    rig.install(generated_session(30));
    rig.frame();
    const auto row = rig.find("Bulk IN transfer 3");
    ASSERT_TRUE(row);
    auto picked = of<action::SelectTransaction>(rig.click(row->center()));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].seq, 3u);

    rig.ws().settings.trace_view_mode = TraceViewMode::RawUrbs;
    rig.frame();
    const auto raw = rig.find("URB 1002 · de ad be ef");
    ASSERT_TRUE(raw);
    auto packets = of<action::SelectPacket>(rig.click(raw->center()));
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].packet_id, callback_id(2));

    // A selection the filter hides leaves no row highlighted.
    rig.ws().settings.trace_view_mode = TraceViewMode::Paired;
    rig.ws().selected_transaction_seq = 5;
    EXPECT_EQ(selected_visible_position(rig.ws(), TraceViewMode::Paired), 4u);
    rig.ws().selected_packet_id = callback_id(12);
    EXPECT_EQ(selected_visible_position(rig.ws(), TraceViewMode::RawUrbs), 23u);
    apply_ui_action(rig.app,
                    action::SetFilterFields{"", "transfer 1", "", std::nullopt, std::nullopt});
    EXPECT_EQ(rig.ws().selected_transaction_seq, 5u);
    EXPECT_EQ(selected_visible_position(rig.ws(), TraceViewMode::Paired), std::nullopt);
}

TEST(TraceTable, ARowCutByTheBodysEdgeKeepsItsTextInItsRow) {
    // Every painted endpoint text sits on the middle line of its row, as the row's number
    // does, also in the last row that the body's lower edge cuts through.
    TraceRig rig;
    rig.install(generated_session(200));
    rig.frame();
    std::vector<quarn::Rect> numbers, endpoints;
    for (const PaintedText& t : rig.texts) {
        if (t.text == "0x81 IN") endpoints.push_back(t.rect);
        if (!t.text.empty() && t.text.find_first_not_of("0123456789") == std::string::npos)
            numbers.push_back(t.rect);
    }
    ASSERT_GT(endpoints.size(), 5u);
    for (const quarn::Rect& ep : endpoints) {
        bool in_a_row = false;
        for (const quarn::Rect& n : numbers)
            in_a_row |= std::abs(n.center().y - ep.center().y) < 1.0f;
        EXPECT_TRUE(in_a_row) << "an endpoint text at y " << ep.center().y;
    }
}

TEST(TraceTable, NoRowsShowTheEmptyStatesNotATable) {
    TraceRig rig;
    rig.frame();
    EXPECT_FALSE(rig.shows("Len"));
    EXPECT_TRUE(rig.shows("Ready to capture live USB traffic"));
    EXPECT_TRUE(rig.shows("Start Live USB Capture"));
    EXPECT_TRUE(rig.shows("Open Capture File"));

    rig.install(generated_session(10));
    apply_ui_action(rig.app,
                    action::SetFilterFields{"", "no such text", "", std::nullopt, std::nullopt});
    rig.frame();
    EXPECT_FALSE(rig.shows("Len"));
    EXPECT_TRUE(rig.shows("No USB transfers match the active filters."));
    EXPECT_TRUE(rig.shows("Reset"));
}

TEST(TraceTable, FollowsTheNewestRowOnlyWhileACaptureIsActive) {
    TraceRig rig;
    rig.install(generated_session(200));
    rig.ws().document.state.status = CaptureStatus::Running;
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.shows("Bulk IN transfer 200"));
    EXPECT_FALSE(rig.shows("Bulk IN transfer 1"));
    // More rows arrive: the last one stays in view.
    CaptureSession more = generated_session(260);
    rig.ws().transactions = more.transactions;
    rig.ws().transfers = more.transfers;
    invalidate_workspace_lookup(rig.ws());
    refresh_visible_rows(rig.ws());
    rig.frame();
    rig.frame();
    EXPECT_TRUE(rig.shows("Bulk IN transfer 260"));
    // Stopped: the position stays where it is when the user scrolls back.
    rig.ws().document.state.status = CaptureStatus::Stopped;
    rig.frame();
    rig.h.move_to({600, 400});
    rig.h.wheel({0, 2000});
    rig.frame();
    rig.frame();
    const bool shows_last = rig.shows("Bulk IN transfer 260");
    EXPECT_FALSE(shows_last);
    rig.frame();
    EXPECT_EQ(rig.shows("Bulk IN transfer 260"), shows_last);
}

// The bar 8 wide at the table's right edge: its track and handle are transparent while the
// pointer is elsewhere, whether or not every row fits, and show while it is over the table.
TEST(TraceTable, ScrollBarRestsInvisibleAndShowsUnderThePointer) {
    const auto bar_painted = [](const TraceRig& rig) {
        return std::any_of(rig.rects.begin(), rig.rects.end(), [](const quarn::RectShape& r) {
            return r.rect.width() == 8.0f && r.rect.min.x > 1300.0f && r.fill.a > 0;
        });
    };
    for (const std::size_t rows : {std::size_t{5}, std::size_t{2000}}) {
        SCOPED_TRACE(rows);
        TraceRig rig;
        rig.install(generated_session(rows));
        rig.h.move_to({5.0f, 5.0f});
        rig.frame();
        rig.frame();
        EXPECT_FALSE(bar_painted(rig));
        rig.h.move_to({600.0f, 300.0f});
        rig.frame();
        EXPECT_TRUE(bar_painted(rig));
    }
}

TEST(TraceTable, AMillionRowsScrollToTheLastRowAndSelectIt) {
    TraceRig rig;
    rig.install(generated_session(1'000'000));
    rig.frame();
    rig.h.move_to({600, 400});
    for (int i = 0; i < 3; ++i) {
        rig.h.wheel({0, -1.0e9f});
        rig.frame();
    }
    rig.frame();
    const auto last = rig.find("Bulk IN transfer 1000000");
    ASSERT_TRUE(last);
    EXPECT_LE(last->max.y, 860.0f);
    const auto picked = of<action::SelectTransaction>(rig.click(last->center()));
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0].seq, 1'000'000u);
}

}  // namespace
}  // namespace korvane::trace::test
