// Live ingestion through the session workspace: 1,000,000 transfer records
// (500,000 URBs) arrive as batches of 128, the capture thread's flush size,
// into a workspace with the default views (no filter, natural order). The
// batches are built before the clock starts; the figure is the window
// thread's work: pairing, bus activity, lint reruns, visible rows, selection.
//
// On this virtual machine the first touch of a 4 KiB page costs about 22 µs:
// the first capture of a process spends most of its time there (about 8 s for
// the gigabyte rows, transactions and their growth touch), so an untimed run
// comes first and the figure is the ingestion's own work.
//
// Traffic: nine URBs in ten are 8-byte interrupt IN reports, the rest 32-byte
// bulk OUT writes, each completion arriving one submission later, so pairs
// straddle batch boundaries. The "clean" capture has no failed completion;
// the "stalls" one fails one bulk write in fifty (one record in a thousand),
// each failure making the linter run again; "errors_only" switches the trace
// filter's errors-only view on, so completions can list rows already shown.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domain/live_ingest.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "usb/records.hpp"

namespace {

using namespace korvane;

constexpr std::size_t kRecords = 1'000'000;
constexpr std::size_t kBatchRows = 128;

UsbTransfer record(std::size_t n, std::size_t urb, bool completion, bool bulk, bool stall,
                   std::int64_t micros) {
    UsbTransfer t;
    t.id = "packet-" + std::to_string(n);
    t.timestamp = format_capture_timestamp(1'700'000'000 + micros / 1'000'000, micros % 1'000'000);
    t.urb_id = "ffff88000" + std::to_string(urb % 4096);
    t.event_type = std::string(completion ? kEventCallback : kEventSubmission);
    t.device_key = "linux:1:" + std::to_string(2 + urb % 3);
    t.bus = 1;
    t.address = static_cast<std::uint16_t>(2 + urb % 3);
    t.direction = bulk ? TransferDirection::Out : TransferDirection::In;
    t.endpoint = bulk ? 0x02 : 0x81;
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    t.transfer_type = bulk ? TransferType::Bulk : TransferType::Interrupt;
    t.status = completion ? (stall ? -32 : 0) : -115;
    t.requested_length = bulk ? 32 : 8;
    t.actual_length = completion ? t.requested_length : 0;
    return t;
}

// The batches of the whole capture, as the capture thread flushes them.
std::vector<LiveBatch> make_batches(bool stalls) {
    std::vector<LiveBatch> batches;
    const Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes write(32, 0x5A);
    std::size_t n = 0;
    std::int64_t micros = 0;
    const auto push = [&](UsbTransfer t, const Bytes* payload) {
        if (batches.empty() || batches.back().transfers.size() == kBatchRows) {
            batches.emplace_back();
            batches.back().capture_id = "live-bench";
            batches.back().started_at = "2023-11-14T22:13:20.000Z";
        }
        LiveBatch& b = batches.back();
        if (payload) {
            t.captured_length = payload->size();
            t.data_ref = "payload-" + std::to_string(n);
        }
        b.transfers.push_back(
            t, payload ? std::span<const std::uint8_t>(*payload) : std::span<const std::uint8_t>(),
            payload != nullptr);
        b.statistics.total_packets = n;
    };
    const std::size_t urbs = kRecords / 2;
    for (std::size_t urb = 0; urb <= urbs; ++urb) {
        if (urb < urbs) {  // submission of this URB
            const bool bulk = urb % 10 == 9;
            micros += 125;
            ++n;
            push(record(n, urb, false, bulk, false, micros), bulk ? &write : nullptr);
        }
        if (urb > 0) {  // completion of the previous one
            const std::size_t prev = urb - 1;
            const bool bulk = prev % 10 == 9;
            const bool stall = stalls && bulk && prev % 50 == 49;
            micros += 125;
            ++n;
            push(record(n, prev, true, bulk, stall, micros), bulk ? nullptr : &report);
        }
    }
    return batches;
}

SessionWorkspace capturing_workspace(bool errors_only) {
    SessionWorkspace ws = new_live_workspace();
    ws.errors_only = errors_only;
    clear_trace(ws);
    ws.source = LiveSource{};
    ws.title = "Live USB Capture";
    ws.document.state.status = CaptureStatus::Running;
    return ws;
}

void BM_IngestLiveBatches(benchmark::State& state) {
    const bool stalls = state.range(0) != 0;
    const bool errors_only = state.range(1) != 0;
    // Freed pages stay with the process, so every run works on memory the
    // process already touched (the capture thread's batches did too).
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    const std::vector<LiveBatch> prototype = make_batches(stalls);
    {  // one untimed run: the memory a first capture touches for the first time
        std::vector<LiveBatch> batches = prototype;
        SessionWorkspace ws = capturing_workspace(errors_only);
        for (LiveBatch& b : batches)
            ingest_live_batch(ws, std::move(b));
    }
    std::size_t transactions = 0, findings = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<LiveBatch> batches = prototype;
        SessionWorkspace ws = capturing_workspace(errors_only);
        state.ResumeTiming();
        for (LiveBatch& b : batches)
            ingest_live_batch(ws, std::move(b));
        state.PauseTiming();
        transactions = ws.transactions.size();
        findings = ws.lint_findings.size();
        {
            auto drop = std::move(ws);
            auto drop_batches = std::move(batches);
        }
        state.ResumeTiming();
    }
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    state.counters["transactions"] = static_cast<double>(transactions);
    state.counters["findings"] = static_cast<double>(findings);
    state.counters["batches"] = static_cast<double>(prototype.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_IngestLiveBatches)
    ->ArgNames({"stalls", "errors_only"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// The end of the capture: the bus activity from scratch and the whole
// refresh chain over the million-record session.
void BM_ResetBusActivityAfterCapture(benchmark::State& state) {
    std::vector<LiveBatch> batches = make_batches(true);
    SessionWorkspace ws = capturing_workspace(false);
    for (LiveBatch& b : batches)
        ingest_live_batch(ws, std::move(b));
    ws.document.state.status = CaptureStatus::Stopped;
    for (auto _ : state)
        reset_bus_activity(ws);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_ResetBusActivityAfterCapture)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
