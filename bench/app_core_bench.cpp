// The application core on the UI thread: applying the SessionLoaded reply of an
// imported 1,000,000-record session (install with the whole refresh chain, the
// recent-session list and the settings file write), offering requests to the
// worker, which must never wait, also when its queue is full; one frame of the
// controller with nothing pending over a 1,000,000-transaction session, sorting
// and filtering that session through the reducer, and the save and export steps
// (the session's copy is taken on the UI thread) at 1,000,000 transfers.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/core/app.hpp"
#include "app/core/controller.hpp"
#include "app/core/reducer.hpp"
#include "app/core/replies.hpp"
#include "domain/import.hpp"
#include "domain/workspace_ops.hpp"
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
    explicit Imported(std::size_t records = kRecords) {
        const fs::path file = env.dir / "generated.pcap";
        bench::write_generated_usbmon(file, records, {.bulk_bytes = 32, .stall_every = 50});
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

// 2,000,000 records: 1,000,000 transactions.
Imported& imported_million_transactions() {
    static Imported once(2 * kRecords);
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
    double worker_prepare_seconds = 0.0;
    for (auto _ : state) {
        auto app = harness.start(answer);
        if (replacing) {
            open_capture_path(*app, "/captures/first.pcap", false);
            apply_worker_reply(*app,
                               reply::SessionLoaded{"/captures/first.pcap", source.session, 2,
                                                    app->session_workspace.session_epoch, false,
                                                    prepare_session(source.session), std::nullopt});
        }
        open_capture_path(*app, "/captures/generated.pcap", false);
        // What the worker sends: the session it built, prepared.
        CaptureSession copy = source.session;
        const void* rows = copy.transfers.rows().data();
        const auto indexing = std::chrono::steady_clock::now();
        PreparedSession prepared = prepare_session(copy);
        worker_prepare_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - indexing).count();
        reply::SessionLoaded loaded{"/captures/generated.pcap",
                                    std::move(copy),
                                    3,
                                    app->session_workspace.session_epoch,
                                    false,
                                    std::move(prepared),
                                    std::nullopt};

        const auto start = std::chrono::steady_clock::now();
        apply_worker_reply(*app, std::move(loaded));
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());

        moved += app->session_workspace.transfers.rows().data() == rows ? 1 : 0;
        transactions = app->session_workspace.transactions.size();
        if (app->session_workspace.last_notice->title != "Capture loaded") std::abort();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["moved"] = static_cast<double>(moved) / n;
    state.counters["transactions"] = static_cast<double>(transactions);
    state.counters["worker_prepare_ms"] = 1000.0 * worker_prepare_seconds / n;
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

// ---- the frame controller and the reducer ------------------------------------------------

// The worker's end of both channels, held by the benchmark: requests are taken
// and dropped outside the timing, and no reply ever comes.
struct WorkerEnds {
    ChannelReceiver<WorkerRequest> requests;
    ChannelSender<WorkerReply> replies;
};

WorkerEnds hold_worker(AnalyzerApp& app) {
    auto [request_tx, request_rx] = make_bounded_channel<WorkerRequest>(kWorkerChannelCapacity);
    auto [reply_tx, reply_rx] = make_bounded_channel<WorkerReply>(kWorkerChannelCapacity);
    WorkerHandle handle;
    handle.requests = std::move(request_tx);
    handle.replies = std::move(reply_rx);
    app.worker = std::move(handle);
    return {std::move(request_rx), std::move(reply_tx)};
}

// The application showing a copy of `source`, with the benchmark at the worker's end.
struct Showing {
    Harness harness;
    std::unique_ptr<AnalyzerApp> app = harness.start(answer);
    WorkerEnds worker = hold_worker(*app);
    explicit Showing(CaptureSession session) {
        install_session(app->session_workspace, std::move(session),
                        FileSource{"/captures/generated.pcap", 0});
        app->shell.startup_visible = false;
    }
};

// The 1,000,000-transaction session, shown once for the frame, sort and filter runs.
Showing& million() {
    static Showing once(std::move(imported_million_transactions().session));
    return once;
}

// One frame of run_frame with nothing pending (no dialog, reply, drop or action),
// the shell drawing nothing: the intake, one ShellState copy, the commit.
void BM_ControllerFrame(benchmark::State& state) {
    Showing& showing = million();
    AnalyzerApp& app = *showing.app;
    quarn::RawInput input;
    double seconds = 0.0;
    const auto frame = [&](quarn::Ui& ui) {
        const auto start = std::chrono::steady_clock::now();
        run_frame(app, ui);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        input.time += 1.0 / 60.0;
        showing.harness.ctx.run(input, frame);
        state.SetIterationTime(seconds);
    }
    if (app.frame_draft || app.session_workspace.transactions.size() != kRecords) std::abort();
    state.counters["transactions"] = static_cast<double>(app.session_workspace.transactions.size());
}
BENCHMARK(BM_ControllerFrame)->Unit(benchmark::kMicrosecond)->UseManualTime();

// SortBy on the same column again and again: each one flips the direction and
// orders both visible lists anew.
void BM_SortBy(benchmark::State& state) {
    Showing& showing = million();
    const auto key = static_cast<TraceSortKey>(state.range(0));
    for (auto _ : state)
        apply_ui_action(*showing.app, action::SortBy{key});
    apply_ui_action(*showing.app, action::SortBy{TraceSortKey::Seq});  // back to the default
    state.counters["transactions"] =
        static_cast<double>(showing.app->session_workspace.transactions.size());
}
BENCHMARK(BM_SortBy)
    ->ArgName("key")
    ->Arg(static_cast<int>(TraceSortKey::Time))
    ->Arg(static_cast<int>(TraceSortKey::Length))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// SetFilterFields: 0 none, 1 endpoint "0x81", 2 the bulk transfers, 3 a text
// found nowhere (every raw row's payload is looked up too).
void BM_SetFilterFields(benchmark::State& state) {
    Showing& showing = million();
    action::SetFilterFields fields;
    switch (state.range(0)) {
        case 1:
            fields.endpoint = " 0x81 ";
            break;
        case 2:
            fields.transfer_type = TransferType::Bulk;
            break;
        case 3:
            fields.text = "quectel";
            break;
        default:
            break;
    }
    for (auto _ : state)
        apply_ui_action(*showing.app, fields);
    state.counters["visible"] =
        static_cast<double>(showing.app->session_workspace.visible_paired.size());
    apply_ui_action(*showing.app, action::ClearFilters{});
}
BENCHMARK(BM_SetFilterFields)
    ->ArgName("filter")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// save_session_to / export_session_to over 1,000,000 transfers: the busy label,
// the copy of the whole session and the offer to the worker. The copy is freed
// outside the timing. `warm`: the allocator keeps what the last copy used (the
// heap is never trimmed, nothing is mapped), so the figure is the copy's own
// work; otherwise the freed copy goes back to the system and every copy gets
// fresh pages, as the first save of a session does.
void run_write_step(benchmark::State& state, bool save) {
    const bool warm = state.range(0) != 0;
    if (warm) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, -1);
    }
    {
        Showing showing(imported().session);
        AnalyzerApp& app = *showing.app;
        std::size_t transfers = 0;
        if (warm) {
            save_session_to(app, "/out/warm-up.kvane");
            showing.worker.requests.try_recv();
        }
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            if (save) {
                save_session_to(app, "/out/session.kvane");
            } else {
                export_session_to(app, "/out/session.csv", ExportKind::Csv);
            }
            const auto stop = std::chrono::steady_clock::now();
            state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
            auto taken = showing.worker.requests.try_recv();
            if (taken.status != TryRecvStatus::Value) std::abort();
            transfers = save ? std::get<request::SaveSession>(*taken.value).session.transfers.size()
                             : std::get<request::ExportSession>(*taken.value)
                                   .request.session.transfers.size();
            taken.value.reset();
            if (!warm) malloc_trim(0);  // the next copy gets fresh pages again
        }
        if (app.session_workspace.last_notice) std::abort();
        state.counters["transfers"] = static_cast<double>(transfers);
    }
    if (warm) {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
}

void BM_SaveSessionTo(benchmark::State& state) {
    run_write_step(state, true);
}
BENCHMARK(BM_SaveSessionTo)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

void BM_ExportSessionTo(benchmark::State& state) {
    run_write_step(state, false);
}
BENCHMARK(BM_ExportSessionTo)
    ->ArgName("warm")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
