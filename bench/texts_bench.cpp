// The window's texts and fonts: product catalog lookups of the last key in Simplified Chinese
// (target under 1 µs), and the font atlas with every family at its kit sizes and every catalog text
// (target: built under 500 ms, texture at most 4096 x 4096).
#include <benchmark/benchmark.h>

#include "app/core/product_catalog.hpp"
#include "quarn/context.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/ui.hpp"

namespace {

void lookup_last_key(benchmark::State& state, const quarn::Catalog& catalog) {
    const std::string key(catalog.default_rows.back().key);
    for (auto _ : state) {
        std::string_view text = quarn::lookup_text(catalog, key);
        benchmark::DoNotOptimize(text);
    }
}

void BM_LookupLastProductKeyZhCn(benchmark::State& state) {
    lookup_last_key(state, korvane::product_catalog(quarn::kSimplifiedChinese));
}
BENCHMARK(BM_LookupLastProductKeyZhCn);

void BM_LookupLastKitKeyZhCn(benchmark::State& state) {
    lookup_last_key(state, quarn::kit_catalog(quarn::kSimplifiedChinese));
}
BENCHMARK(BM_LookupLastKitKeyZhCn);

// A key no table has: both scans run to the end before the key itself is returned.
void BM_LookupMissingKeyZhCn(benchmark::State& state) {
    const quarn::Catalog catalog = korvane::product_catalog(quarn::kSimplifiedChinese);
    const std::string key = "inspector.not_a_key";
    for (auto _ : state) {
        std::string_view text = quarn::lookup_text(catalog, key);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_LookupMissingKeyZhCn);

void BM_FormatDropOverlayZhCn(benchmark::State& state) {
    const quarn::Catalog catalog = korvane::product_catalog(quarn::kSimplifiedChinese);
    for (auto _ : state) {
        std::string text =
            quarn::format_text(catalog, "drop.overlay", {{"file", "capture.pcapng"}});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_FormatDropOverlayZhCn);

// One atlas build per iteration: the first frame after the fonts changed, at 1 and at 2
// pixels per point (a HiDPI screen bakes every glyph at twice the size).
void BM_FontAtlasBuild(benchmark::State& state) {
    quarn::ContextOptions options;
    quarn::Context ctx(options);
    korvane::install_product_fonts(ctx);
    quarn::RawInput input;
    input.screen_rect = quarn::Rect({0, 0}, {1380, 860});
    input.viewport.inner_rect = input.screen_rect;
    input.pixels_per_point = static_cast<float>(state.range(0));
    const auto empty = [](quarn::Ui&) {};
    ctx.run(input, empty);
    for (auto _ : state) {
        state.PauseTiming();
        ctx.set_fonts(ctx.font_definitions());  // marks the atlas for a rebuild
        input.time += 1.0 / 60.0;
        state.ResumeTiming();
        ctx.run(input, empty);
    }
    const quarn::FontTextureSize size = ctx.font_texture_size();
    state.counters["tex_width"] = size.width;
    state.counters["tex_height"] = size.height;
}
BENCHMARK(BM_FontAtlasBuild)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
