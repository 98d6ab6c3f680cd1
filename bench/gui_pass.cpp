// CPU cost of one headless pass: a 1,000,000-row virtual table (only visible rows laid out and
// painted) beside a 200-item panel.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "quarn/containers.hpp"
#include "quarn/testing/harness.hpp"

namespace {

// The same draw closure serves the warm-up frames and every timed pass, so each iteration rebuilds
// both lists from nothing.
void BM_GuiPassMillionRowTable(benchmark::State& state) {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    quarn::testing::Harness h(o);
    const quarn::FontId font = quarn::FontId::proportional(12.5f);
    // Shared by both lists and overwritten for each label; the longest texts, such as "Device 199"
    // or "999999:7", fit easily.
    char buf[64];
    auto draw = [&](quarn::Ui& ui) {
        quarn::Panel::left("bench-panel").default_size(260).show_inside(ui, [&](quarn::Ui& p) {
            quarn::ScrollArea::vertical().id_salt("items").show(p, [&](quarn::Ui& list) {
                // Space is allocated for every item, on screen or not: 200 items of 22 make at
                // least 4400 of content in a screen 860 high.
                for (int i = 0; i < 200; ++i) {
                    std::snprintf(buf, sizeof(buf), "Device %d", i);
                    auto [rect, r] = list.allocate_exact_size({220, 22}, quarn::Sense::click());
                    if (r.hovered)
                        list.painter().rect_filled(rect, quarn::CornerRadius::same(4),
                                                   quarn::Color32::from_rgb(40, 40, 50));
                    // Only the text layout is skipped for items out of view; their allocation
                    // above still counts towards the cost.
                    if (list.is_rect_visible(rect))
                        list.painter().galley(rect.min, list.ctx().layout_no_wrap(
                                                            buf, font, quarn::Color32::white()));
                }
            });
        });
        quarn::central_panel(ui, quarn::Frame::none(), [&](quarn::Ui& c) {
            quarn::ScrollArea::vertical()
                .id_salt("rows")
                .auto_shrink(false, false)
                .show_rows(c, 28.0f, 1'000'000, [&](quarn::Ui& band, quarn::RowRange range) {
                    // The range is half-open. The row height of 28 given to show_rows must match
                    // the height allocated here, so change both together.
                    for (uint64_t row = range.first; row < range.end; ++row) {
                        auto [rect, r] = band.allocate_exact_size({band.available_width(), 28},
                                                                  quarn::Sense::click());
                        if (row % 2)
                            band.painter().rect_filled(rect, {},
                                                       quarn::Color32::from_rgb(20, 24, 30));
                        float x = rect.min.x + 8;
                        // Columns start 120 apart from an inset of 8, so the eighth begins at 848.
                        for (int col = 0; col < 8; ++col) {
                            std::snprintf(buf, sizeof(buf), "%llu:%d",
                                          static_cast<unsigned long long>(row), col);
                            band.painter().galley(
                                {x, rect.min.y + 7},
                                band.ctx().layout_no_wrap(buf, font, quarn::Color32::white()));
                            x += 120;
                        }
                    }
                });
        });
    };
    // Runs before the timed loop, which keeps first-frame setup out of the figure.
    h.run_frames(3, draw);
    // x = 700 lies right of the 260-wide panel, so the wheel is aimed at the table.
    h.move_to({700, 400});
    uint64_t frame = 0;
    for (auto _ : state) {
        // Passes 4, 8, 12 and so on get wheel input, mixing scrolled passes with ones that have no
        // new input.
        if (++frame % 4 == 0) h.wheel({0, -120});
        h.run(draw);
    }
}
BENCHMARK(BM_GuiPassMillionRowTable)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
