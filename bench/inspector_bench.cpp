// One headless pass of the inspector with a 64 KiB bulk payload selected and the hex tab open,
// and one of the activity scope, over sessions of up to 1,000,000 transactions: the selection
// is resolved by the workspace's hash lookups, the dump is cached while the bytes stay the
// same, and the scope draws at most 160 bars whatever the session size. Target: the two
// together at most 4 ms per pass at 1,000,000 rows.
#include <benchmark/benchmark.h>

#include "app/core/app.hpp"
#include "domain/activity.hpp"
#include "domain/inspector.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/testing/harness.hpp"
#include "ui/inspector/inspector.hpp"
#include "ui/inspector/scope.hpp"

namespace {

using namespace korvane;
using namespace korvane::inspector;

struct Session {
    explicit Session(std::size_t count) {
        SessionWorkspace& ws = app.session_workspace;
        ws = new_live_workspace();
        ws.transfers.reserve(count);
        const std::size_t mid = count / 2;
        Bytes payload(64 * 1024);
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<std::uint8_t>(i);
        // One submission per transaction, 125 µs apart; the middle one carries the payload.
        for (std::size_t i = 0; i < count; ++i) {
            UsbTransfer t;
            t.id = "packet-" + std::to_string(i + 1);
            t.timestamp = time_text(1'700'000'000'000'000 + static_cast<std::int64_t>(i) * 125);
            t.urb_id = urb_id_text(i + 1);
            t.event_type = std::string(kEventSubmission);
            t.device_key = "linux:1:2";
            t.endpoint = 0x81;
            t.direction = TransferDirection::In;
            t.endpoint_label = "0x81 IN";
            t.transfer_type = i % 7 == 0 ? TransferType::Control : TransferType::Bulk;
            t.actual_length = i == mid ? payload.size() : 64;
            t.captured_length = i == mid ? payload.size() : 0;
            ws.transfers.push_back(
                t,
                i == mid ? std::span<const std::uint8_t>(payload) : std::span<const std::uint8_t>(),
                i == mid);
        }
        ws.transactions = assemble_transactions(ws.transfers, ws.document.decoded_events);
        ws.bus_activity = compute_bus_activity(ws.transaction_views(), kMaxActivityBins);
        invalidate_workspace_lookup(ws);
        select_transaction(ws, mid + 1);
        ws.inspector_tab = InspectorTab::Hex;
    }
    AnalyzerApp app;
};

void run_pass(benchmark::State& state, bool inspector, bool scope) {
    Session session(static_cast<std::size_t>(state.range(0)));
    quarn::testing::Harness h(quarn::testing::HarnessOptions{.screen_size = {1380.0f, 860.0f}});
    ShellState draft;
    UiActions out;
    const ShellFrameContext frame{session.app.session_workspace, "", "", "", std::nullopt};
    auto draw = [&](quarn::Ui& ui) {
        out.clear();
        const ViewPass pass = make_view_pass(ui, frame, draft, out);
        if (scope) draw_scope_panel(ui, pass);
        if (inspector) draw_inspector_panel(ui, pass);
    };
    h.run_frames(3, draw);
    for (auto _ : state)
        h.run(draw);
    state.counters["bars"] =
        static_cast<double>(session.app.session_workspace.bus_activity.bins.size());
}

void BM_InspectorAndScopePass(benchmark::State& state) {
    run_pass(state, true, true);
}
void BM_InspectorPass(benchmark::State& state) {
    run_pass(state, true, false);
}
void BM_ScopePass(benchmark::State& state) {
    run_pass(state, false, true);
}

BENCHMARK(BM_InspectorAndScopePass)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InspectorPass)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopePass)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
