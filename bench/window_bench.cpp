// The main window under an X server (run it under xvfb-run; without a display each benchmark
// reports an error and measures nothing): the time from opening the window to the first
// presented frame, with the application object's start-up in between (fonts with the CJK
// atlas, language, settings, theme, worker), the frames an idle window presents per second
// when nothing gives it input or asks for a repaint, and the frame that adds new glyphs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/core/window_app.hpp"
#include "app/window_mode.hpp"
#include "testsupport/paths.hpp"

namespace {

namespace fs = std::filesystem;
using namespace korvane;
using Clock = std::chrono::steady_clock;

// Private home and data folders, so no settings or UI memory of the user's is read.
struct Environment {
    fs::path dir = testing::make_temp_dir("korvane-window-bench");
    Environment() {
        setenv("HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("PATH", "/nonexistent", 1);
    }
    ~Environment() { fs::remove_all(dir); }
};

quarn::WindowOptions bench_options() {
    quarn::WindowOptions options = build_window_options(kAppIdSuffix, kWindowTitle);
    options.persistence_dir = std::string();
    return options;
}

// The window with the application object in it, as the program starts them; nothing, and the
// benchmark skipped with the reason, when either cannot start. The application goes first.
struct StartedWindow {
    std::unique_ptr<quarn::WindowHost> host;
    std::unique_ptr<quarn::ShellApplication> app;
};

std::optional<StartedWindow> start_window(benchmark::State& state) {
    auto opened = quarn::WindowHost::open(bench_options());
    if (!opened) {
        state.SkipWithError(opened.error().c_str());
        return std::nullopt;
    }
    StartedWindow started{std::move(opened.value()), nullptr};
    quarn::CreationContext creation{started.host->ctx(), started.host->frame()};
    auto app = create_analyzer_app(creation, std::nullopt, {});
    if (!app) {
        state.SkipWithError(app.error().c_str());
        return std::nullopt;
    }
    started.app = std::move(app.value());
    return started;
}

void BM_StartToFirstPresentedFrame(benchmark::State& state) {
    Environment env;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto opened = quarn::WindowHost::open(bench_options());
        if (!opened) {
            state.SkipWithError(opened.error().c_str());
            return;
        }
        auto host = std::move(opened.value());
        quarn::CreationContext creation{host->ctx(), host->frame()};
        auto app = create_analyzer_app(creation, std::nullopt, {});
        if (!app) {
            state.SkipWithError(app.error().c_str());
            return;
        }
        quarn::ShellApplication& a = *app.value();
        quarn::WindowFrame frame = host->frame();
        host->step([&](quarn::Ui& ui) { a.update(ui, frame); }, a.clear_color());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        app.value().reset();
        host.reset();
    }
}
BENCHMARK(BM_StartToFirstPresentedFrame)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// The host's loop over 2 s once start-up's own frames are done: frames presented per second.
void BM_IdleWindowFramesPerSecond(benchmark::State& state) {
    Environment env;
    std::optional<StartedWindow> started = start_window(state);
    if (!started) return;
    quarn::WindowHost* host = started->host.get();
    quarn::ShellApplication& a = *started->app;
    auto run_for = [&](double seconds) {
        int frames = 0;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            if (host->frame_due()) {
                quarn::WindowFrame frame = host->frame();
                host->step([&](quarn::Ui& ui) { a.update(ui, frame); }, a.clear_color());
                ++frames;
            }
            host->wait(std::chrono::duration<double>(end - Clock::now()).count());
        }
        return frames;
    };
    run_for(1.0);  // start-up: the first frame, the worker's first reply, the expose
    int frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        frames += run_for(2.0);
        seconds += 2.0;
    }
    state.counters["frames_per_idle_s"] = frames / seconds;
}
BENCHMARK(BM_IdleWindowFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

// A frame that adds glyphs: new text (twelve ideographs and a few Cyrillic and Greek letters
// no earlier frame drew, as a capture's file name) is drawn over the settled shell; the runtime
// asks for the next frame, which adds them to the atlas in place and uploads the rows they
// went to. The time is that frame's.
void BM_FrameThatAddsGlyphs(benchmark::State& state) {
    Environment env;
    std::optional<StartedWindow> started = start_window(state);
    if (!started) return;
    quarn::WindowHost* host = started->host.get();
    quarn::ShellApplication& a = *started->app;
    std::string extra;
    auto frame = [&] {
        quarn::WindowFrame f = host->frame();
        return host->step(
            [&](quarn::Ui& ui) {
                a.update(ui, f);
                if (!extra.empty()) ui.label(extra);
            },
            a.clear_color());
    };
    for (int i = 0; i < 20; ++i)
        frame();
    char32_t next = 0x5000;  // ideographs no catalog of the program holds
    auto utf8 = [](char32_t c, std::string& out) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    };
    int settled_in_one = 0, runs = 0;
    for (auto _ : state) {
        extra = "capture_";
        for (int i = 0; i < 12; ++i)
            utf8(next++, extra);
        extra += "_ключ_Ωμέγα.pcap";
        const quarn::FrameOutput noted = frame();  // lays the text out, notes the glyphs
        const auto start = Clock::now();
        const quarn::FrameOutput added = frame();  // the frame the runtime asked for
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        settled_in_one += noted.settling && (added.fonts_changed || !added.font_rows_added.empty());
        ++runs;
        for (int i = 0; i < 4; ++i)
            frame();
    }
    state.counters["asked_and_added"] = runs ? static_cast<double>(settled_in_one) / runs : 0.0;
}
BENCHMARK(BM_FrameThatAddsGlyphs)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
