// The activity scope: the empty session's frame, header, legend and tooltip, bar colours and
// heights, marker and axis geometry, the side list and its clicks, a bar click, byte sizes.
#include <gtest/gtest.h>

#include "inspector_rig.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/inspector/scope.hpp"

namespace korvane::inspectortest {
namespace {

struct ScopeRig : Rig {
    explicit ScopeRig(quarn::Vec2 size = {1100.0f, 200.0f}) : Rig(size) {
        draw = [this](quarn::Ui& ui) { draw_scope_panel(ui, view(ui)); };
    }
};

ActivityBin bin(std::uint32_t control, std::uint32_t bulk, std::uint32_t interrupt,
                std::uint32_t iso, std::uint32_t errors) {
    ActivityBin b;
    b.control = control;
    b.bulk = bulk;
    b.interrupt = interrupt;
    b.isochronous = iso;
    b.errors = errors;
    b.transactions = control + bulk + interrupt + iso;
    return b;
}

TEST(ScopeNumbers, ByteSizesColoursHeightsMarkerAndIndex) {
    EXPECT_EQ(format_byte_size(1536), "1.5 KB");
    EXPECT_EQ(format_byte_size(1048576), "1.0 MB");
    EXPECT_EQ(format_byte_size(1023), "1023 B");

    const TracePalette& p = make_trace_palette(true);
    struct Case {
        ActivityBin bin;
        quarn::Color32 colour;
    };
    for (const Case& c :
         {Case{bin(3, 3, 0, 0, 0), p.control}, Case{bin(2, 3, 4, 0, 0), p.interrupt},
          Case{bin(2, 3, 0, 0, 0), p.bulk}, Case{bin(0, 5, 0, 0, 1), p.error},
          Case{bin(0, 2, 0, 2, 0), p.isochronous}}) {
        EXPECT_EQ(scope_bar_colour(c.bin, p), c.colour);
    }
    EXPECT_EQ(scope_bar_height(bin(0, 1, 0, 0, 0), 1000, 41.0f), 4.0f);
    EXPECT_EQ(scope_bar_height(bin(0, 10, 0, 0, 0), 10, 41.0f), 41.0f);
    EXPECT_EQ(scope_marker_x(0.0, 10.0, 106.0f, 494.0f), 106.0f);
    EXPECT_EQ(scope_marker_x(25.0, 10.0, 106.0f, 494.0f), 494.0f);
    EXPECT_EQ(scope_bin_index(100.0f, 100.0f, 500.0f, 4), 0u);
    EXPECT_EQ(scope_bin_index(499.9f, 100.0f, 500.0f, 4), 3u);
    EXPECT_EQ(scope_bin_index(900.0f, 100.0f, 500.0f, 4), 3u);

    BusActivity a;
    EXPECT_FALSE(scope_side_list_shown(1000.0f, a));  // no endpoints
    a.endpoints.push_back(EndpointActivity{.endpoint_label = "0x81 IN"});
    EXPECT_TRUE(scope_side_list_shown(641.0f, a));
    EXPECT_FALSE(scope_side_list_shown(640.0f, a));
    EXPECT_EQ(scope_plot_width(1000.0f, a), 1000.0f - 238.0f);
    EXPECT_EQ(scope_plot_width(200.0f, a), 260.0f);
}

// Whether a rectangle of the plot's background covering `text` is painted after the last grid
// line and before the text itself (so no grid line runs through it).
bool laid_on_the_plot(const ScopeRig& rig, const quarn::Rect& text) {
    const TracePalette& palette = make_trace_palette(true);
    const auto& entries = rig.sink.entries();
    std::size_t text_at = 0;
    for (std::size_t i = 0; i < entries.size() && text_at == 0; ++i)
        if (const auto* t = std::get_if<quarn::TextShape>(&entries[i].shape))
            if (quarn::Rect::from_min_size(t->pos, t->galley->size) == text) text_at = i;
    std::size_t last_grid = 0, cover_at = 0;
    for (std::size_t i = 0; i < text_at; ++i) {
        if (const auto* line = std::get_if<quarn::LineSegmentShape>(&entries[i].shape)) {
            if (line->stroke.color == palette.grid_fill) last_grid = i;
        } else if (const auto* rect = std::get_if<quarn::RectShape>(&entries[i].shape)) {
            if (rect->fill == palette.plot_bg && rect->rect.contains(text.min) &&
                rect->rect.contains(text.max))
                cover_at = i;
        }
    }
    return last_grid > 0 && cover_at > last_grid;
}

TEST(ScopePanel, EmptySession) {
    ScopeRig rig;
    rig.frame();
    for (const char* text : {"BUS ACTIVITY OSCILLOSCOPE", "CTRL", "BULK", "INTR", "ISO",
                             "STALL / ERR", "Span: 0.0 ms"})
        EXPECT_TRUE(rig.shows(text)) << text;
    EXPECT_TRUE(
        rig.shows("Ready · Start live USB capture or drop a .pcap / .pcapng / .kvane file."));
    EXPECT_FALSE(rig.shows("0.0 ms"));  // no axis labels
    ASSERT_FALSE(rig.app.session_workspace.bus_activity.bins.empty());
    EXPECT_EQ(scope_tooltip(rig.app.session_workspace.bus_activity.bins[0]),
              "0.0\u20130.0 ms · 0 tx (0 err) · 0 B");
    const auto ready =
        rig.text_rect("Ready · Start live USB capture or drop a .pcap / .pcapng / .kvane file.");
    ASSERT_TRUE(ready);
    // The middle grid line runs through the text's height: the plot's background is laid
    // over the grid under the text.
    EXPECT_TRUE(laid_on_the_plot(rig, *ready));
    // A click on the empty plot selects nothing.
    rig.click(ready->center());
    EXPECT_TRUE(rig.seen.empty());
}

BusActivity four_bins() {
    BusActivity a;
    a.span_ms = 40.0;
    for (int i = 0; i < 4; ++i) {
        ActivityBin b = i == 2 ? ActivityBin{} : bin(0, 3, 0, 0, i == 3 ? 1 : 0);
        b.start_ms = i * 10.0;
        b.end_ms = (i + 1) * 10.0;
        if (b.transactions > 0) b.first_seq = 40 + i;
        a.bins.push_back(b);
    }
    a.max_bin_transactions = 3;
    for (int i = 0; i < 5; ++i) {
        EndpointActivity e;
        e.endpoint_label = "0x8" + std::to_string(i) + " IN";
        e.transactions = 10 - i;
        e.bytes = 1000u * (5u - static_cast<unsigned>(i));
        e.errors = i == 0 ? 2 : 0;
        a.endpoints.push_back(e);
    }
    return a;
}

TEST(ScopePanel, BarsMarkerSideListAndClicks) {
    ScopeRig rig;
    auto& ws = rig.app.session_workspace;
    ws.bus_activity = four_bins();
    add_transaction(ws, "p1", "0x81 IN", TransferType::Bulk);  // the first: at 0 ms
    ASSERT_EQ(ws.transaction(0).rel_ms(), 0.0);
    rig.select_seq(1);
    rig.frame();
    EXPECT_TRUE(rig.shows("Span: 40.0 ms"));
    for (const char* axis : {"0.0 ms", "10.0", "20.0", "30.0", "40.0 ms"}) {
        EXPECT_TRUE(rig.shows(axis)) << axis;
        // The quarter values stand on the vertical grid lines: laid on the background.
        const auto at = rig.text_rect(axis);
        EXPECT_TRUE(at && laid_on_the_plot(rig, *at)) << axis;
    }
    // Three endpoint rows of five, the first with its errors.
    EXPECT_TRUE(rig.shows("0x80 IN"));
    EXPECT_TRUE(rig.shows("2 err · 4.9 KB"));
    EXPECT_TRUE(rig.shows("0x82 IN"));
    EXPECT_FALSE(rig.shows("0x83 IN"));

    // Bars: three filled bins, the fourth red with its dot; the marker at the bar area's left.
    const auto axis0 = rig.text_rect("0.0 ms");
    ASSERT_TRUE(axis0);
    const float x0 = axis0->min.x - 7.0f;
    bool marker = false;
    for (const auto& line : rig.sink.shapes_of<quarn::LineSegmentShape>())
        marker |= line.stroke.width == 1.5f && line.a.x == x0 + 6.0f;
    EXPECT_TRUE(marker);
    const TracePalette& p = make_trace_palette(true);
    int error_dots = 0;
    for (const auto& c : rig.sink.shapes_of<quarn::CircleShape>())
        error_dots += c.radius == 2.8f && c.fill == p.error;
    EXPECT_EQ(error_dots, 1);

    // A bar click selects the bin's first transaction; the empty bin selects nothing.
    const float y = axis0->min.y + 40.0f;
    const float plot_w = scope_plot_width(1100.0f - 20.0f, ws.bus_activity);
    rig.click({x0 + plot_w * 0.125f, y});
    rig.click({x0 + plot_w * 0.625f, y});
    EXPECT_EQ(rig.seen, (UiActions{action::SelectTransaction{40}}));

    // An endpoint row filters.
    rig.seen.clear();
    ASSERT_TRUE(rig.click_text("0x81 IN"));
    EXPECT_EQ(rig.seen, (UiActions{action::FilterEndpoint{"0x81 IN"}}));
}

TEST(ScopePanel, NarrowPanelHidesTheSideListAndQuarterLabels) {
    ScopeRig rig({420.0f, 200.0f});
    rig.app.session_workspace.bus_activity = four_bins();
    rig.frame();
    EXPECT_FALSE(rig.shows("0x80 IN"));
    EXPECT_TRUE(rig.shows("0.0 ms"));
    EXPECT_TRUE(rig.shows("40.0 ms"));
    EXPECT_FALSE(rig.shows("20.0"));  // a 400 px plot has no quarter labels
}

}  // namespace
}  // namespace korvane::inspectortest
