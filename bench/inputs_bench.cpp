// CPU cost of the kit's inputs and choosers in headless passes: a select with 1,000 options
// whose popup is open while a query is typed into its search box one character per frame (the
// filter lower-cases every label and detail each pass), and one pass of the gallery's inputs
// page (every field, area, search field, select, segmented control and tab strip of the kit,
// one select popup open). Target: under 1 ms per pass for each.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "gallery.hpp"
#include "quarn/components/select.hpp"
#include "quarn/containers.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"

namespace {

void BM_SelectThousandOptionsTyping(benchmark::State& state) {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1380, 860};
    quarn::testing::Harness h(o);
    std::vector<std::string> labels, details;
    for (int i = 0; i < 1000; ++i) {
        labels.push_back("Device " + std::to_string(i) + " on hub " + std::to_string(i % 7));
        details.push_back("VID 0x1D6B PID 0x" + std::to_string(1000 + i));
    }
    std::vector<quarn::SelectOption> options;
    for (int i = 0; i < 1000; ++i)
        options.push_back({details[i], labels[i], quarn::IconKind::Usb, i % 9 != 0});
    std::string query;
    std::optional<size_t> choice = 3;
    const quarn::Theme theme = quarn::dark_theme_defaults();
    auto draw = [&](quarn::Ui& ui) {
        quarn::apply_theme(theme, ui);
        quarn::central_panel(ui, quarn::Frame::none(), [&](quarn::Ui& c) {
            quarn::SelectSpec spec;
            spec.id = quarn::Id::make("bench-select");
            spec.search = quarn::SelectSearch{&query, "Search"};
            quarn::select(spec, c, choice, options);
        });
    };
    h.run_frames(2, draw);
    h.click_at({40, 14}, draw);  // opens the popup; the search box takes the focus
    h.run_frames(3, draw);
    h.type_text("d");
    h.run(draw);
    if (query != "d") {
        state.SkipWithError("the popup's search box did not take the typing");
        return;
    }
    h.tap_key(quarn::Key::Escape);
    h.run(draw);
    const std::string typed = "device 1 on hub ";
    size_t at = 0;
    for (auto _ : state) {
        if (at == typed.size()) {
            state.PauseTiming();
            h.tap_key(quarn::Key::Escape);  // the search box clears its query
            h.run(draw);
            at = 0;
            state.ResumeTiming();
        }
        h.type_text(std::string(1, typed[at++]));
        h.run(draw);
    }
    state.counters["options"] = static_cast<double>(options.size());
    state.counters["query_bytes"] = static_cast<double>(query.size());  // the popup kept typing
}
BENCHMARK(BM_SelectThousandOptionsTyping)->Unit(benchmark::kMicrosecond);

void BM_InputsPagePass(benchmark::State& state) {
    quarn::testing::HarnessOptions o;
    o.screen_size = {1600, 1000};
    quarn::testing::Harness h(o);
    quarn::gallery::PageList pages;
    quarn::gallery::register_pages(pages);
    quarn::gallery::GalleryState gallery;
    for (size_t i = 0; i < pages.pages().size(); ++i)
        if (pages.pages()[i].name == "inputs") gallery.page = i;
    std::vector<quarn::gallery::Entry> entries;
    auto draw = [&](quarn::Ui& ui) {
        entries.clear();
        quarn::gallery::draw_gallery(ui, pages, gallery, entries);
    };
    h.run_frames(4, draw);
    bool open = false;
    for (const quarn::gallery::Entry& e : entries)
        open |= e.name == "select.popup";
    if (!open) {
        state.SkipWithError("the page shows no open select popup");
        return;
    }
    for (auto _ : state)
        h.run(draw);
    state.counters["entries"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_InputsPagePass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
