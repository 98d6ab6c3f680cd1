// The application core on the UI thread: applying the SessionLoaded reply of an
// imported 1,000,000-record session (install with the whole refresh chain, the
// recent-session list and the settings file write), and offering requests to the
// worker, which must never wait, also when its queue is full.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/core/app.hpp"
#include "app/core/reducer.hpp"
#include "app/core/replies.hpp"
#include "domain/import.hpp"
#include "generated_usbmon.hpp"
#include "quarn/context.hpp"
#include "testsupport/paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace kt = korvane::testing;
using namespace korvane;

constexpr std::size_t kRecords = 1'000'000;

// A private settings folder and an empty PATH, so nothing of the user's is read
// or written and no tool is started.
struct Environment {
    fs::path dir = kt::make_temp_dir("korvane-app-bench");
    Environment() {
        fs::create_directories(dir / "bin");
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("PATH", (dir / "bin").c_str(), 1);
    }
    ~Environment() { fs::remove_all(dir); }
};

struct Imported {
    Environment env;
    CaptureSession session;
    Imported() {
        const fs::path file = env.dir / "generated.pcap";
        bench::write_generated_usbmon(file, kRecords, {.bulk_bytes = 32, .stall_every = 50});
        auto imported = import_capture_file(file);
        if (!imported) std::abort();
        session = std::move(imported).value();
        fs::remove(file);
    }
};

Imported& imported() {
    static Imported once;
    return once;
}

struct Harness {
    quarn::Context ctx{quarn::ContextOptions{.load_fonts = false}};
    std::unique_ptr<AnalyzerApp> start(WorkerDispatch dispatch) {
        AppServices services;
        services.worker.dispatch = std::move(dispatch);
        auto app = new_analyzer_app(ctx, std::nullopt, std::move(services));
        if (!app) std::abort();
        // A few recent sessions, as a user's file holds them.
        for (int i = 0; i < 7; ++i)
            remember_recent_session_for_bench(**app, i);
        return std::move(app).value();
    }
    static void remember_recent_session_for_bench(AnalyzerApp& app, int i) {
        app.session_workspace.settings.recent_sessions.push_back(
            {"Capture " + std::to_string(i),
             "/home/user/captures/capture-" + std::to_string(i) + ".pcapng",
             1'700'000'000u + static_cast<std::uint64_t>(i)});
    }
};

WorkerReply answer(WorkerRequest request) {
    return reply::InfoNotice{"done", "", request_id_of(request), epoch_of(request)};
}

// `replacing`: the application already shows another session of the same size,
// which the install drops.
void apply_session_loaded(benchmark::State& state, bool replacing) {
    Imported& source = imported();
    Harness harness;
    std::size_t moved = 0;
    std::size_t transactions = 0;
    double worker_lookup_seconds = 0.0;
    for (auto _ : state) {
        auto app = harness.start(answer);
        if (replacing) {
            open_capture_path(*app, "/captures/first.pcap", false);
            apply_worker_reply(*app,
                               reply::SessionLoaded{"/captures/first.pcap", source.session, 2,
                                                    app->session_workspace.session_epoch, false,
                                                    build_session_lookup(source.session)});
        }
        open_capture_path(*app, "/captures/generated.pcap", false);
        // What the worker sends: the session it built, with its id indexes.
        CaptureSession copy = source.session;
        const void* rows = copy.transfers.data();
        const auto indexing = std::chrono::steady_clock::now();
        SessionLookup lookup = build_session_lookup(copy);
        worker_lookup_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - indexing).count();
        reply::SessionLoaded loaded{
            "/captures/generated.pcap",           std::move(copy), 3,
            app->session_workspace.session_epoch, false,           std::move(lookup)};

        const auto start = std::chrono::steady_clock::now();
        apply_worker_reply(*app, std::move(loaded));
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());

        moved += app->session_workspace.transfers.data() == rows ? 1 : 0;
        transactions = app->session_workspace.transactions.size();
        if (app->session_workspace.last_notice->title != "Capture loaded") std::abort();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["moved"] = static_cast<double>(moved) / n;
    state.counters["transactions"] = static_cast<double>(transactions);
    state.counters["worker_index_ms"] = 1000.0 * worker_lookup_seconds / n;
}

void BM_ApplySessionLoaded(benchmark::State& state) {
    apply_session_loaded(state, false);
}
BENCHMARK(BM_ApplySessionLoaded)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_ApplySessionLoadedReplacing(benchmark::State& state) {
    apply_session_loaded(state, true);
}
BENCHMARK(BM_ApplySessionLoadedReplacing)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();

// The settings file alone (eight recent sessions): folders, stage, write, flush, rename.
void BM_PersistSettings(benchmark::State& state) {
    Environment env;
    Harness harness;
    auto app = harness.start(answer);
    Harness::remember_recent_session_for_bench(*app, 8);
    for (auto _ : state)
        persist_settings(*app);
    if (app->session_workspace.last_notice) std::abort();
}
BENCHMARK(BM_PersistSettings)->Unit(benchmark::kMicrosecond);

// A request offered to a worker whose queue has room (the worker's end is ours
// and is drained outside the timing, 16 requests at a time).
void BM_SendWorkerRequest(benchmark::State& state) {
    Environment env;
    Harness harness;
    auto app = harness.start(answer);
    auto [tx, rx] = make_bounded_channel<WorkerRequest>(kWorkerChannelCapacity);
    app->worker.requests = std::move(tx);
    std::size_t sent = 0;
    for (auto _ : state) {
        send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
        if (++sent % kWorkerChannelCapacity == 0) {
            state.PauseTiming();
            while (rx.try_recv().status == TryRecvStatus::Value) {
            }
            state.ResumeTiming();
        }
    }
    if (app->session_workspace.last_notice) std::abort();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendWorkerRequest)->Unit(benchmark::kNanosecond);

// A request offered to a worker that is busy with a full queue: dropped with the
// "Background queue busy" notice, at once.
void BM_SendWorkerRequestFullQueue(benchmark::State& state) {
    Environment env;
    Harness harness;
    auto app = harness.start(answer);
    auto [tx, rx] = make_bounded_channel<WorkerRequest>(kWorkerChannelCapacity);
    app->worker.requests = std::move(tx);
    for (std::size_t i = 0; i < kWorkerChannelCapacity; ++i)
        send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
    for (auto _ : state)
        send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
    if (app->session_workspace.last_notice->title != "Background queue busy") std::abort();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendWorkerRequestFullQueue)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
