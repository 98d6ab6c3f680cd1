// The window's shell: one pass of the shell frame over an empty trace without a window (the
// workbench, and the startup screen over it), and the passes an idle window with the real
// shell runs per second when nothing gives it input (run under xvfb-run; without a display that
// benchmark reports an error and measures nothing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/core/app.hpp"
#include "app/core/window_app.hpp"
#include "app/window_mode.hpp"
#include "domain/workspace.hpp"
#include "quarn/testing/harness.hpp"
#include "testsupport/paths.hpp"
#include "ui/shell/shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;
using namespace korvane::shell;
using Clock = std::chrono::steady_clock;

// One frame per iteration of the shell frame over an empty live workspace, 1380 x 860.
void shell_pass(benchmark::State& state, bool startup) {
    quarn::testing::Harness harness(quarn::testing::HarnessOptions{{1380.0f, 860.0f}});
    AnalyzerApp app;
    app.session_workspace = new_live_workspace();
    ShellState draft;
    draft.startup_visible = startup;
    auto draw = [&](quarn::Ui& ui) {
        ShellFrameContext context{app.session_workspace, "Ready", "0 tx · 0 B · 0 b/s", "",
                                  std::nullopt};
        benchmark::DoNotOptimize(draw_shell_frame(ui, context, draft));
    };
    harness.run_frames(30, draw);  // fonts baked, the dialog's opening animation done
    std::uint64_t passes = 0;
    for (auto _ : state)
        passes += harness.run(draw).passes;
    state.counters["passes_per_frame"] =
        static_cast<double>(passes) / static_cast<double>(state.iterations());
}

void BM_ShellPassEmptyTrace(benchmark::State& state) {
    shell_pass(state, false);
}
BENCHMARK(BM_ShellPassEmptyTrace)->Unit(benchmark::kMicrosecond);

void BM_ShellPassStartupScreen(benchmark::State& state) {
    shell_pass(state, true);
}
BENCHMARK(BM_ShellPassStartupScreen)->Unit(benchmark::kMicrosecond);

// Private home and data folders, so no settings or UI memory of the user's is read.
struct Environment {
    fs::path dir = testing::make_temp_dir("korvane-shell-bench");
    Environment() {
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("PATH", "/nonexistent", 1);
    }
    ~Environment() { fs::remove_all(dir); }
};

// The host's loop, as the program runs it, over 2 s once start-up's frames and the startup
// screen's opening are done: the passes run per second with the real shell.
void BM_IdleShellWindowPassesPerSecond(benchmark::State& state) {
    Environment env;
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
    quarn::CreationContext creation{host->ctx(), host->frame()};
    auto app = create_analyzer_app(creation, std::nullopt, std::move(services));
    if (!app) {
        state.SkipWithError(app.error().c_str());
        return;
    }
    quarn::ShellApplication& a = *app.value();
    auto run_for = [&](double seconds) {
        std::uint64_t passes = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (host->frame_due()) {
                quarn::WindowFrame frame = host->frame();
                passes +=
                    host->step([&](quarn::Ui& ui) { a.update(ui, frame); }, a.clear_color()).passes;
            }
            host->wait(std::chrono::duration<double>(end - Clock::now()).count());
        }
        return passes;
    };
    run_for(1.5);  // start-up: the first frames, the worker's first reply, the dialog's opening
    std::uint64_t passes = 0;
    double seconds = 0;
    for (auto _ : state) {
        passes += run_for(2.0);
        seconds += 2.0;
    }
    state.counters["passes_per_idle_s"] = static_cast<double>(passes) / seconds;
    app.value().reset();
}
BENCHMARK(BM_IdleShellWindowPassesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
