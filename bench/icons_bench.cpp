// CPU cost of the kit's icons: all 230 kinds at 20 px painted into the ImGui draw-list sink of
// one headless pass. The time is the thread's CPU time around the painting alone, not the rest
// of the pass (the machine may be shared, so wall time would count other processes' turns).
#include <benchmark/benchmark.h>

#include <time.h>

#include "quarn/containers.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/testing/harness.hpp"

namespace {

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_AllIconsAt20Px(benchmark::State& state) {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    quarn::testing::Harness h(o);
    double seconds = 0;
    auto draw = [&](quarn::Ui& ui) {
        quarn::central_panel(ui, quarn::Frame::none(), [&](quarn::Ui& c) {
            quarn::Painter& p = c.painter();
            const double start = thread_cpu_seconds();
            for (int i = 0; i < quarn::icon_kind_count; ++i) {
                const float x = 10 + static_cast<float>(i % 40) * 30;
                const float y = 10 + static_cast<float>(i / 40) * 30;
                quarn::paint_icon(static_cast<quarn::IconKind>(i), p,
                                  quarn::Rect::from_min_size({x, y}, {20, 20}),
                                  quarn::Color32::from_rgb(230, 235, 242));
            }
            seconds = thread_cpu_seconds() - start;
        });
    };
    h.run_frames(3, draw);
    for (auto _ : state) {
        h.run(draw);
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * quarn::icon_kind_count);
}
BENCHMARK(BM_AllIconsAt20Px)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
