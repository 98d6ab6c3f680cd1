// The whole window headless at 1380 × 860 (no display needed): a real application object with
// the product's shell, run_frame driven pass by pass over a generated 1,000,000-transaction
// usbmon session (2,000,000 raw rows) with every panel of the trace layout shown. Reported per
// pass (CPU, with the toolkit's draw data): idle, wheel scrolling mid-table, hover, the raw
// view, the inspector with a 64 KiB bulk payload in the hex tab (the scope's share as the
// difference with the scope hidden); from the action to the next drawn pass: sort and filter
// changes (text, endpoint, direction, type, errors only, preset, hex); and opening a
// 1,000,000-record capture from the window (the longest pass while the worker imports, the
// install pass), and the same at 10,000,000 records with End in both views, a text and a hex
// filter and two sorts. Targets: pass ≤ 4 ms, filter change ≤ 50 ms, sort ≤ 150 ms, passes
// during the import ≤ 16 ms, install pass ≤ 150 ms; at 10,000,000 records filter and sort
// ≤ 0.5 s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <thread>
#include <vector>

#include "app/core/app.hpp"
#include "app/core/controller.hpp"
#include "app/core/reducer.hpp"
#include "app/window_mode.hpp"
#include "domain/import.hpp"
#include "domain/inspector.hpp"
#include "domain/workspace_ops.hpp"
#include "generated_usbmon.hpp"
#include "quarn/containers.hpp"
#include "quarn/host.hpp"
#include "quarn/testing/harness.hpp"
#include "testsupport/paths.hpp"
#include "ui/shell/shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;
using namespace korvane::shell;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Private home and data folders and an empty PATH: nothing of the user's is read or written.
struct PassEnvironment {
    fs::path dir = testing::make_temp_dir("korvane-window-pass-bench");
    PassEnvironment() {
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("PATH", "/nonexistent", 1);
    }
    ~PassEnvironment() { fs::remove_all(dir); }
};

PassEnvironment& pass_environment() {
    static PassEnvironment once;
    return once;
}

// The bulk write that carries 64 KiB (its URB number, which is its transaction's position).
constexpr std::size_t kBigUrb = 500'009;

// The imported session of 2,000,000 usbmon records: 1,000,000 transactions.
const CaptureSession& million_session() {
    static const CaptureSession once = [] {
        const fs::path file = pass_environment().dir / "million.pcap";
        bench::write_generated_usbmon(
            file, 2'000'000,
            {.bulk_bytes = 32, .stall_every = 50, .big_urb = kBigUrb, .big_bytes = 64 * 1024});
        auto imported = import_capture_file(file);
        if (!imported) std::abort();
        fs::remove(file);
        return std::move(imported).value();
    }();
    return once;
}

// The window: the product's shell over a real application object with its worker.
struct Window {
    quarn::testing::Harness h{quarn::testing::HarnessOptions{.screen_size = {1380.0f, 860.0f}}};
    std::unique_ptr<AnalyzerApp> app;

    Window() {
        pass_environment();
        AppServices services;
        services.shell_view = make_shell_view();
        auto made = new_analyzer_app(h.ctx(), std::nullopt, std::move(services));
        if (!made) std::abort();
        app = std::move(made).value();
        app->shell.startup_visible = false;
        app->session_workspace.settings.show_oscilloscope = true;
        frames(3);
    }
    // One frame (all its passes); its CPU time in ms.
    double pass() {
        const auto start = Clock::now();
        h.run([&](quarn::Ui& ui) { run_frame(*app, ui); });
        return ms_since(start);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            pass();
    }
    // The action applied as the controller applies it, then the next drawn pass.
    double act(UiAction action) {
        const auto start = Clock::now();
        apply_ui_action(*app, std::move(action));
        pass();
        return ms_since(start);
    }
    void show_million() {
        install_session(app->session_workspace, million_session(),
                        FileSource{"/captures/million.pcap", 0});
        frames(3);
        // Every panel of the trace layout is drawn.
        for (const char* panel : {"korvane-left-sidebar", "korvane-inspector-panel"}) {
            if (!h.ctx().memory().get_temp<quarn::PanelState>(quarn::Id::make(panel))) std::abort();
        }
    }
};

Window& million_window() {
    static Window* once = [] {
        auto* w = new Window;  // lives as long as the process
        w->show_million();
        return w;
    }();
    return *once;
}

void report(benchmark::State& state, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1,
                                static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    state.counters["median_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = samples.back();
    state.counters["transactions"] =
        static_cast<double>(million_window().app->session_workspace.transactions.size());
}

// Passes of one scenario; `before` runs ahead of each measured pass (its input).
template <typename Before>
void measure_passes(benchmark::State& state, Before&& before) {
    Window& w = million_window();
    std::vector<double> samples;
    for (auto _ : state) {
        before(w, samples.size());
        const double ms = w.pass();
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    report(state, std::move(samples));
}

constexpr quarn::Vec2 kTableRow{760.0f, 420.0f};

void BM_WindowPassIdle(benchmark::State& state) {
    measure_passes(state, [](Window&, std::size_t) {});
}
BENCHMARK(BM_WindowPassIdle)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_WindowPassWheelMidTable(benchmark::State& state) {
    Window& w = million_window();
    // The scroll bar pressed at its middle puts the view in the middle of the list.
    w.h.move_to({1362.0f, 330.0f});
    w.h.press();
    w.pass();
    w.h.release();
    w.frames(2);
    measure_passes(state, [](Window& win, std::size_t i) {
        win.h.move_to(kTableRow);
        win.h.wheel({0.0f, i % 2 == 0 ? -3.0f : 2.0f});
    });
}
BENCHMARK(BM_WindowPassWheelMidTable)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

void BM_WindowPassHover(benchmark::State& state) {
    measure_passes(state, [](Window& w, std::size_t i) {
        w.h.move_to({kTableRow.x, 300.0f + static_cast<float>(i % 10) * 28.0f});
    });
}
BENCHMARK(BM_WindowPassHover)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

// The view switch itself, then passes in the raw view.
void BM_WindowPassRawView(benchmark::State& state) {
    Window& w = million_window();
    const double switch_ms = w.act(action::SetTraceViewMode{TraceViewMode::RawUrbs});
    measure_passes(state, [](Window& win, std::size_t i) {
        win.h.move_to({kTableRow.x, 300.0f + static_cast<float>(i % 10) * 28.0f});
    });
    state.counters["switch_ms"] = switch_ms;
    w.act(action::SetTraceViewMode{TraceViewMode::Paired});
}
BENCHMARK(BM_WindowPassRawView)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

// A 64 KiB bulk payload selected with the hex tab open; arg 1: the scope shown, 0: hidden.
void BM_WindowPassInspectorHex(benchmark::State& state) {
    Window& w = million_window();
    SessionWorkspace& ws = w.app->session_workspace;
    const TransactionView bulk = ws.transaction(kBigUrb);
    if (bulk.is_error() || bulk.payload().size() != 64 * 1024) std::abort();
    ws.settings.show_oscilloscope = state.range(0) != 0;
    apply_ui_action(*w.app, action::SelectTransaction{bulk.seq()});
    apply_ui_action(*w.app, action::SelectInspectorTab{InspectorTab::Hex});
    w.frames(3);
    measure_passes(state, [](Window&, std::size_t) {});
    ws.settings.show_oscilloscope = true;
    state.counters["payload_bytes"] = static_cast<double>(selected_payload_bytes(ws).size());
}
BENCHMARK(BM_WindowPassInspectorHex)
    ->ArgName("scope")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// From the action to the next drawn pass; the filter is cleared outside the timing.
void BM_WindowFilterChange(benchmark::State& state) {
    Window& w = million_window();
    const auto kind = state.range(0);
    std::vector<double> samples;
    for (auto _ : state) {
        double ms = 0.0;
        switch (kind) {
            case 0: {
                action::SetFilterFields f;
                f.text = "quectel";
                ms = w.act(f);
                break;
            }
            case 1: {
                action::SetFilterFields f;
                f.endpoint = "0x81";
                ms = w.act(f);
                break;
            }
            case 2: {
                action::SetFilterFields f;
                f.direction = TransferDirection::Out;
                ms = w.act(f);
                break;
            }
            case 3: {
                action::SetFilterFields f;
                f.transfer_type = TransferType::Bulk;
                ms = w.act(f);
                break;
            }
            case 4:
                ms = w.act(action::ToggleErrorsOnly{});
                break;
            case 5:
                ms = w.act(action::ApplyPreset{QuickFilterPreset::Hid});
                break;
            default: {
                action::SetFilterFields f;
                f.hex = "5a 5a";
                ms = w.act(f);
                break;
            }
        }
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
        apply_ui_action(*w.app, action::ClearFilters{});
        w.pass();
    }
    state.counters["visible"] = static_cast<double>(w.app->session_workspace.visible_paired.size());
    report(state, std::move(samples));
}
BENCHMARK(BM_WindowFilterChange)
    ->ArgName("filter")  // 0 text, 1 endpoint, 2 direction, 3 type, 4 errors, 5 preset, 6 hex
    ->DenseRange(0, 6)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_WindowSortChange(benchmark::State& state) {
    Window& w = million_window();
    const auto key = static_cast<TraceSortKey>(state.range(0));
    std::vector<double> samples;
    for (auto _ : state) {
        const double ms = w.act(action::SortBy{key});
        state.SetIterationTime(ms / 1000.0);
        samples.push_back(ms);
    }
    if (w.app->session_workspace.sort_column != TraceSortKey::Seq) {
        apply_ui_action(*w.app, action::SortBy{TraceSortKey::Seq});
    }
    if (w.app->session_workspace.sort_direction != SortDirection::Ascending) {
        apply_ui_action(*w.app, action::SortBy{TraceSortKey::Seq});
    }
    w.pass();
    report(state, std::move(samples));
}
BENCHMARK(BM_WindowSortChange)
    ->ArgName("key")
    ->Arg(static_cast<int>(TraceSortKey::Time))
    ->Arg(static_cast<int>(TraceSortKey::Length))
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// A 1,000,000-record capture opened from the window: passes keep coming while the worker
// imports it (the busy label shown), then the pass that installs it.
void BM_WindowOpenCapture(benchmark::State& state) {
    const fs::path file = pass_environment().dir / "open.pcap";
    bench::write_generated_usbmon(file, 1'000'000, {.bulk_bytes = 32, .stall_every = 50});
    double longest_busy = 0.0;
    std::vector<double> busy_samples;
    double install = 0.0;
    double first_pass = 0.0;
    std::size_t busy_passes = 0;
    bool label_seen = true;
    for (auto _ : state) {
        Window w;
        const auto start = Clock::now();
        open_capture_path(*w.app, file, false);
        for (;;) {
            const bool busy = w.app->session_workspace.busy_message.has_value();
            const double ms = w.pass();
            if (!busy) break;
            if (w.app->session_workspace.busy_message) {
                label_seen =
                    label_seen && *w.app->session_workspace.busy_message == "Loading USB capture…";
                longest_busy = std::max(longest_busy, ms);
                busy_samples.push_back(ms);
                ++busy_passes;
            } else {
                install = ms;  // the reply was applied in this pass
                break;
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (w.app->session_workspace.transactions.size() != 500'000) std::abort();
        // The pass after the install draws the installed session for the first time.
        first_pass = w.pass();
    }
    std::sort(busy_samples.begin(), busy_samples.end());
    if (!busy_samples.empty()) {
        state.counters["busy_pass_p99_ms"] =
            busy_samples[std::min(busy_samples.size() - 1, busy_samples.size() * 99 / 100)];
    }
    state.counters["first_pass_ms"] = first_pass;
    fs::remove(file);
    state.counters["longest_busy_pass_ms"] = longest_busy;
    state.counters["install_pass_ms"] = install;
    state.counters["busy_passes"] = static_cast<double>(busy_passes);
    state.counters["label_shown"] = label_seen ? 1.0 : 0.0;
}
BENCHMARK(BM_WindowOpenCapture)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A 10,000,000-record capture (5,000,000 transactions) opened from the window: the open (the
// worker's import to the pass that installs it) beside a million-record open in the same run,
// the install pass, the median idle pass, the pass after End in each view, and from the action
// to the next pass: a text filter, a hex filter, sorts by time and by length, and a text filter
// with the raw view shown. Targets: open ≤ 10 × the million-record open, install pass ≤ 16 ms,
// pass ≤ 4 ms, filter and sort ≤ 0.5 s.
// The capture opened from the window, from the request to the pass that installs it (that
// pass's time in `install`).
double open_in_window(Window& w, const fs::path& file, std::size_t transactions, double& install) {
    const auto start = Clock::now();
    open_capture_path(*w.app, file, false);
    while (w.app->session_workspace.transactions.size() != transactions) {
        const double ms = w.pass();
        if (w.app->session_workspace.transactions.size() == transactions) install = ms;
        if (ms_since(start) > 600'000.0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ms_since(start);
}

void BM_WindowTenMillion(benchmark::State& state) {
    // The million-record open of the same kind, in the same run: the open's peer.
    const fs::path million = pass_environment().dir / "peer-million.pcap";
    bench::write_generated_usbmon(million, 1'000'000, {.bulk_bytes = 32, .stall_every = 50});
    double million_install = 0.0;
    double million_open_ms = 0.0;
    {
        Window w;
        million_open_ms = open_in_window(w, million, 500'000, million_install);
    }
    fs::remove(million);
    const fs::path file = pass_environment().dir / "ten-million.pcap";
    bench::write_generated_usbmon(file, 10'000'000, {.bulk_bytes = 32, .stall_every = 50});
    for (auto _ : state) {
        Window w;
        double install = 0.0;
        const double open_ms = open_in_window(w, file, 5'000'000, install);
        w.frames(3);
        std::vector<double> idle;
        for (int i = 0; i < 50; ++i)
            idle.push_back(w.pass());
        std::sort(idle.begin(), idle.end());
        const auto key_pass = [&](quarn::Key key) {
            w.h.tap_key(key);
            const double ms = w.pass();
            w.frames(2);
            return ms;
        };
        const double end_paired = key_pass(quarn::Key::End);
        const double home_paired = key_pass(quarn::Key::Home);
        // The selection's move alone (the reducer), without the pass that draws it.
        const auto move_start = Clock::now();
        apply_ui_action(*w.app, action::MoveSelection{std::numeric_limits<std::int32_t>::max()});
        const double end_action = ms_since(move_start);
        w.frames(2);
        apply_ui_action(*w.app, action::MoveSelection{std::numeric_limits<std::int32_t>::min()});
        w.frames(2);
        action::SetFilterFields text;
        text.text = "stall";
        const double text_ms = w.act(text);
        apply_ui_action(*w.app, action::ClearFilters{});
        w.pass();
        action::SetFilterFields hex;
        hex.hex = "5a 5a";
        const double hex_ms = w.act(hex);
        apply_ui_action(*w.app, action::ClearFilters{});
        w.pass();
        const double sort_time = w.act(action::SortBy{TraceSortKey::Time});
        const double sort_length = w.act(action::SortBy{TraceSortKey::Length});
        apply_ui_action(*w.app, action::SortBy{TraceSortKey::Seq});
        w.pass();
        w.act(action::SetTraceViewMode{TraceViewMode::RawUrbs});
        const double end_raw = key_pass(quarn::Key::End);
        const double raw_text_ms = w.act(text);  // both views' lists, the raw one shown
        apply_ui_action(*w.app, action::ClearFilters{});
        w.pass();
        state.SetIterationTime(open_ms / 1000.0);
        state.counters["open_s"] = open_ms / 1000.0;
        state.counters["million_open_s"] = million_open_ms / 1000.0;
        state.counters["open_ratio"] = open_ms / million_open_ms;
        state.counters["million_install_ms"] = million_install;
        state.counters["install_ms"] = install;
        state.counters["idle_pass_ms"] = idle[idle.size() / 2];
        state.counters["end_pass_ms"] = end_paired;
        state.counters["home_pass_ms"] = home_paired;
        state.counters["end_action_ms"] = end_action;
        state.counters["raw_end_pass_ms"] = end_raw;
        state.counters["text_filter_ms"] = text_ms;
        state.counters["raw_text_filter_ms"] = raw_text_ms;
        state.counters["hex_filter_ms"] = hex_ms;
        state.counters["sort_time_ms"] = sort_time;
        state.counters["sort_length_ms"] = sort_length;
        state.counters["transactions"] =
            static_cast<double>(w.app->session_workspace.transactions.size());
    }
    fs::remove(file);
}
BENCHMARK(BM_WindowTenMillion)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The same frames in a real window under an X server with Mesa (run under xvfb-run; skipped
// without DISPLAY): the pass (run_frame inside the host's frame) and the whole step, whose
// remainder is the host's input collection, ImGui's rendering and the buffer swap. Arg 0:
// idle, 1: wheel mid-table, 2: hover, 3: raw view.
void BM_XvfbTracePass(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no DISPLAY");
        return;
    }
    pass_environment();
    quarn::WindowOptions options = build_window_options(kAppIdSuffix, kWindowTitle);
    options.persistence_dir = std::string();
    auto opened = quarn::WindowHost::open(options);
    if (!opened) {
        state.SkipWithError(opened.error().c_str());
        return;
    }
    auto host = std::move(opened.value());
    AppServices services;
    services.shell_view = make_shell_view();
    auto made = new_analyzer_app(host->ctx(), std::nullopt, std::move(services));
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    std::unique_ptr<AnalyzerApp> app = std::move(made).value();
    app->shell.startup_visible = false;
    app->session_workspace.settings.show_oscilloscope = true;
    install_session(app->session_workspace, million_session(),
                    FileSource{"/captures/million.pcap", 0});
    const auto kind = state.range(0);
    if (kind == 3) apply_ui_action(*app, action::SetTraceViewMode{TraceViewMode::RawUrbs});
    double pass_ms = 0.0;
    const auto step = [&] {
        const auto start = Clock::now();
        host->step([&](quarn::Ui& ui) {
            const auto begin = Clock::now();
            run_frame(*app, ui);
            pass_ms += ms_since(begin);
        });
        return ms_since(start);
    };
    for (int i = 0; i < 5; ++i)
        step();
    if (kind == 1) {  // the scroll bar pressed at its middle
        host->push_events({quarn::PointerMovedEvent{{1362.0f, 330.0f}},
                           quarn::PointerButtonEvent{
                               {1362.0f, 330.0f}, quarn::PointerButton::Primary, true, {}}});
        step();
        host->push_events({quarn::PointerButtonEvent{
            {1362.0f, 330.0f}, quarn::PointerButton::Primary, false, {}}});
        step();
    }
    std::vector<double> passes;
    std::vector<double> steps;
    std::size_t i = 0;
    for (auto _ : state) {
        if (kind == 1) {
            host->push_events({quarn::PointerMovedEvent{kTableRow},
                               quarn::WheelEvent{{0.0f, i % 2 == 0 ? -3.0f : 2.0f}, {}}});
        } else if (kind >= 2) {
            host->push_events({quarn::PointerMovedEvent{
                {kTableRow.x, 300.0f + static_cast<float>(i % 10) * 28.0f}}});
        }
        pass_ms = 0.0;
        const double total = step();
        state.SetIterationTime(total / 1000.0);
        passes.push_back(pass_ms);
        steps.push_back(total);
        ++i;
    }
    std::sort(passes.begin(), passes.end());
    std::sort(steps.begin(), steps.end());
    const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    const auto p99 = [](const std::vector<double>& v) {
        return v[std::min(v.size() - 1, v.size() * 99 / 100)];
    };
    state.counters["pass_median_ms"] = median(passes);
    state.counters["pass_p99_ms"] = p99(passes);
    state.counters["step_median_ms"] = median(steps);
    state.counters["step_p99_ms"] = p99(steps);
    state.counters["render_swap_median_ms"] = median(steps) - median(passes);
    app.reset();
}
BENCHMARK(BM_XvfbTracePass)
    ->ArgName("frames")
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(120)
    ->Unit(benchmark::kMillisecond);

}  // namespace
