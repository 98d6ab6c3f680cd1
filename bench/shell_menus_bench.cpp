// The window's shell headless at 1380 x 860 with an example session: one whole pass with the
// File menu open, with the Export menu open, and with the settings dialog open (target: each
// under 1 ms), beside a pass with nothing open; and the discarded passes of a first opening
// of the File menu (target: at most one, its width alignment).
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/app.hpp"
#include "domain/examples.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/testing/harness.hpp"
#include "ui/shell/shell.hpp"

namespace {

using namespace korvane;
using namespace korvane::shell;

struct ShellBench {
    quarn::testing::Harness h{quarn::testing::HarnessOptions{{1380.0f, 860.0f}}};
    AnalyzerApp app;
    ShellState draft;

    ShellBench() {
        app.session_workspace = new_live_workspace();
        install_session(app.session_workspace, build_lab_session(LabCapture::Stm32EnumStall),
                        ExampleSource{LabCapture::Stm32EnumStall});
        draft.startup_visible = false;
        h.ctx().accessibility().set_active(true);
        for (int i = 0; i < 3; ++i)
            run();
    }
    const quarn::FrameOutput& run() {
        return h.run([this](quarn::Ui& ui) {
            ShellFrameContext frame{app.session_workspace, "Ready", "", "", std::nullopt};
            draw_shell_frame(ui, frame, draft);
        });
    }
    std::optional<quarn::Rect> find(std::string_view label) {
        for (const quarn::AccessNode& n : h.ctx().accessibility().nodes())
            if (n.info.label && *n.info.label == label)
                if (auto r = h.ctx().read_response(n.id)) return r->rect;
        return std::nullopt;
    }
    // Clicks the heading; the passes discarded until the menu settles.
    int open(std::string_view heading) {
        auto rect = find(heading);
        if (!rect) return -1;
        h.move_to(rect->center());
        int discarded = static_cast<int>(run().passes) - 1;
        h.press();
        discarded += static_cast<int>(run().passes) - 1;
        h.release();
        for (int i = 0; i < 4; ++i)
            discarded += static_cast<int>(run().passes) - 1;
        return discarded;
    }
};

void measure(benchmark::State& state, ShellBench& b) {
    std::uint64_t passes = 0;
    for (auto _ : state)
        passes += b.run().passes;
    state.counters["passes/frame"] =
        benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kAvgIterations);
}

void BM_ShellPassNothingOpen(benchmark::State& state) {
    ShellBench b;
    measure(state, b);
}
BENCHMARK(BM_ShellPassNothingOpen)->Unit(benchmark::kMicrosecond);

void BM_ShellPassFileMenuOpen(benchmark::State& state) {
    ShellBench b;
    state.counters["first_open_discards"] = b.open("File");
    if (!b.h.ctx().memory().any_popup_open()) state.SkipWithError("the File menu did not open");
    measure(state, b);
}
BENCHMARK(BM_ShellPassFileMenuOpen)->Unit(benchmark::kMicrosecond);

void BM_ShellPassExportMenuOpen(benchmark::State& state) {
    ShellBench b;
    state.counters["first_open_discards"] = b.open("Export");
    if (!b.h.ctx().memory().any_popup_open()) state.SkipWithError("the Export menu did not open");
    measure(state, b);
}
BENCHMARK(BM_ShellPassExportMenuOpen)->Unit(benchmark::kMicrosecond);

void BM_ShellPassSettingsOpen(benchmark::State& state) {
    ShellBench b;
    b.draft.dialog = ShellDialog::Settings;
    b.run();
    measure(state, b);
}
BENCHMARK(BM_ShellPassSettingsOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
