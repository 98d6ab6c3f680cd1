// CPU cost of the kit gallery's components page (about 150 widgets: buttons in every variant
// and size, icon buttons, badges, status lines and bar, cards, settings and key/value rows,
// empty states, checkboxes, breadcrumbs) in one headless pass, dark theme, English. The time
// is the thread's CPU time of the whole pass (layout, painting and the frame's end), not wall
// time, since the machine may be shared.
#include <benchmark/benchmark.h>

#include <time.h>

#include "gallery.hpp"
#include "quarn/testing/harness.hpp"
#include "startup.hpp"

namespace {

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ComponentsPagePass(benchmark::State& state) {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    o.max_passes = 1;
    quarn::testing::Harness h(o);
    quarn::gallery::start_kit(h.ctx());
    quarn::gallery::choose_language(h.ctx(), "en");
    quarn::gallery::PageList pages;
    quarn::gallery::register_pages(pages);
    quarn::gallery::GalleryState gallery;
    for (size_t i = 0; i < pages.pages().size(); ++i)
        if (pages.pages()[i].name == "components") gallery.page = i;
    std::vector<quarn::gallery::Entry> entries;
    auto draw = [&](quarn::Ui& ui) { quarn::gallery::draw_gallery(ui, pages, gallery, entries); };
    h.run_frames(5, draw);
    for (auto _ : state) {
        const double start = thread_cpu_seconds();
        h.run(draw);
        state.SetIterationTime(thread_cpu_seconds() - start);
    }
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_ComponentsPagePass)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
