// CPU cost of the kit's data table per pass, headless with the kit's fonts: 1,000,000 and
// 10,000,000 rows of 8 cells (monospace, text, badge and muted cells), follow-tail on and 128
// rows appended before every frame, as a live capture feeds the trace table. Target: under
// 1 ms of CPU per pass at either size (only the rows in view are laid out).
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>

#include "quarn/components/data_table.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/testing/harness.hpp"

namespace {

using namespace quarn;

void BM_DataTableFollowingTail(benchmark::State& state) {
    testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    testing::Harness h(o);
    install_fonts(h.ctx());
    const Theme theme = dark_theme_defaults();
    const ColumnSpec columns[] = {
        {"#", ColumnWidth::fixed(96), true, ColumnAlign::Right},
        {"Event", ColumnWidth::fixed(96)},
        {"Bus:Dev", ColumnWidth::fixed(96)},
        {"Type", ColumnWidth::fixed(92)},
        {"Len", ColumnWidth::fixed(72), false, ColumnAlign::Right},
        {"Lat", ColumnWidth::fixed(104), false, ColumnAlign::Right},
        {"Result", ColumnWidth::fixed(96), false, ColumnAlign::Center},
        {"Summary", ColumnWidth::flex(1, 220)},
    };
    uint64_t rows = static_cast<uint64_t>(state.range(0));
    DataTableSpec spec;
    spec.id = Id::make("bench-transfers");
    spec.columns = columns;
    spec.row_height = 28.0f;
    spec.sort = SortState{0, SortOrder::Ascending};
    spec.max_height = 640.0f;
    spec.follow_tail = true;
    spec.always_show_scroll_bar = true;
    uint64_t laid_out = 0;
    auto cells = [&](TableRowPainter& row, uint64_t i) {
        char number[24], length[16], latency[24];
        std::snprintf(number, sizeof(number), "%" PRIu64, i + 1);
        std::snprintf(length, sizeof(length), "%u", static_cast<unsigned>(i % 1025));
        std::snprintf(latency, sizeof(latency), "%u.%03u ms", static_cast<unsigned>(i % 9),
                      static_cast<unsigned>(i % 1000));
        table_cell_mono(row, number);
        table_cell(row, i % 2 ? "Complete" : "Submit");
        table_cell_mono(row, "1:004");
        table_cell_badge(row, i % 3 ? "BULK" : "INTR", i % 3 ? Tone::Accent : Tone::Neutral);
        table_cell(row, length);
        table_cell_mono(row, latency);
        table_cell_badge(row, i % 17 ? "OK" : "STALL", i % 17 ? Tone::Success : Tone::Danger);
        table_cell_muted(row, "Bulk OUT 512 bytes to EP 0x02 (mass storage WRITE(10))");
        ++laid_out;
    };
    DataTableResponse last;
    auto draw = [&](Ui& ui) {
        apply_theme(theme, ui);
        spec.total_rows = rows;
        last = data_table(ui, spec, rows, cells);
    };
    h.run_frames(6, draw);  // fonts baked, widths and follow state settled
    uint64_t frames = 0, passes = 0;
    laid_out = 0;
    for (auto _ : state) {
        rows += 128;
        passes += h.run(draw).passes;
        ++frames;
    }
    if (last.end_visible_row != rows) state.SkipWithError("the table did not follow its tail");
    state.counters["passes_per_frame"] =
        benchmark::Counter(static_cast<double>(passes) / static_cast<double>(frames));
    state.counters["rows_laid_out_per_frame"] =
        benchmark::Counter(static_cast<double>(laid_out) / static_cast<double>(frames));
}
BENCHMARK(BM_DataTableFollowingTail)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
