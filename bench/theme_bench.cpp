// The theme on its unchanged path, as every pass and nearly every widget runs it: apply_theme
// with the installed theme, current_theme in a region with the installed style and in a region
// under a scoped theme. Reports heap allocations per call (target: none; under 100 ns each).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"

// ---- heap accounting: every operator new of the process is counted -------------

namespace {
std::atomic<uint64_t> g_allocations{0};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void counted_free(void* p) noexcept {
    std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}

namespace {

quarn::testing::HarnessOptions options() {
    quarn::testing::HarnessOptions o;
    o.load_fonts = false;
    return o;
}

// Runs `call` once per iteration and reports the heap allocations per call.
template <class F>
void measure(benchmark::State& state, F call) {
    const uint64_t before = g_allocations.load();
    for (auto _ : state)
        call();
    state.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// Runs `body(ui, theme)` inside one pass, the theme installed in an earlier frame.
template <class F>
void in_pass(F body) {
    quarn::testing::Harness h(options());
    const quarn::Theme theme = quarn::dark_theme_defaults();
    h.run([&](quarn::Ui& ui) { quarn::apply_theme(theme, ui); });
    h.run([&](quarn::Ui& ui) {
        quarn::apply_theme(theme, ui);
        body(ui, theme);
    });
}

void BM_ApplyThemeUnchanged(benchmark::State& state) {
    in_pass([&](quarn::Ui& ui, const quarn::Theme& theme) {
        measure(state, [&] { quarn::apply_theme(theme, ui); });
    });
}
BENCHMARK(BM_ApplyThemeUnchanged);

void BM_CurrentThemeInstalled(benchmark::State& state) {
    in_pass([&](quarn::Ui& ui, const quarn::Theme&) {
        measure(state, [&] { benchmark::DoNotOptimize(quarn::current_theme(ui)); });
    });
}
BENCHMARK(BM_CurrentThemeInstalled);

void BM_CurrentThemeScopedThreeLevelsDown(benchmark::State& state) {
    in_pass([&](quarn::Ui& ui, const quarn::Theme&) {
        quarn::UiBuilder b = quarn::attach_scoped_theme(
            quarn::UiBuilder{}, {ui.style_handle(), quarn::light_theme_defaults()});
        ui.scope_builder(b, [&](quarn::Ui& popup) {
            popup.scope([&](quarn::Ui& a) {
                a.scope([&](quarn::Ui& leaf) {
                    measure(state, [&] { benchmark::DoNotOptimize(quarn::current_theme(leaf)); });
                });
            });
        });
    });
}
BENCHMARK(BM_CurrentThemeScopedThreeLevelsDown);

void BM_ContextTheme(benchmark::State& state) {
    in_pass([&](quarn::Ui& ui, const quarn::Theme&) {
        measure(state, [&] { benchmark::DoNotOptimize(quarn::context_theme(ui.ctx())); });
    });
}
BENCHMARK(BM_ContextTheme);

}  // namespace

BENCHMARK_MAIN();
