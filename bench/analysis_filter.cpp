// The trace table's refresh on a large capture: filtering and ordering
// 1,000,000 paired transactions (and their 2,000,000 raw rows), and the
// activity bins over the same transactions. The session is generated once:
// submissions and callbacks on control, bulk and interrupt endpoints, paired by
// the real assembler so that summaries, badges and previews are the real ones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "domain/activity.hpp"
#include "domain/trace_filter.hpp"
#include "domain/trace_order.hpp"
#include "domain/transactions.hpp"

namespace {

using namespace korvane;

// Each transaction becomes two rows, so the raw table holds twice this number. The paired
// benchmarks also use it as their item count per pass.
constexpr std::size_t kTransactions = 1'000'000;

// The transactions are assembled from these very rows, so the two members belong together:
// changing one without rebuilding the other breaks the pairing.
struct Capture {
    TransferTable rows;
    TransactionList transactions;
    TransactionViews views() const { return {rows, transactions}; }
};

// Everything derives from `tx` and `completion`, so each run gets the same capture. The two rows
// of a transaction share URB id, device and endpoint, and differ in id, time, event type and
// status. The actual and captured lengths are left to capture(), which knows the payload.
UsbTransfer make_transfer(std::size_t tx, bool completion) {
    UsbTransfer t;
    // Rows alternate submission and completion: transaction 3 gets rows 6 and 7, named "packet-7"
    // and "packet-8".
    const std::size_t row = 2 * tx + (completion ? 1 : 0);
    t.id = "packet-" + std::to_string(row + 1);
    // Submissions are 125 µs apart and completions follow after 40 to 129 µs. Stored order is
    // therefore not quite time order: transaction 86 completes at 10,876 µs, while the next row,
    // the submission of transaction 87, is stamped 10,875 µs.
    const std::size_t micros = tx * 125 + (completion ? 40 + tx % 90 : 0);
    char stamp[40];
    // The last submission lies at 124,999,875 µs, 12:02:04.999875, so the hour never has to
    // advance. Zero padding keeps the stamps equally long.
    std::snprintf(stamp, sizeof stamp, "2024-05-01T12:%02zu:%02zu.%06zuZ",
                  (micros / 60'000'000) % 60, (micros / 1'000'000) % 60, micros % 1'000'000);
    t.timestamp = stamp;
    char urb[24];
    // One id per transaction, shared by its two rows and by no other pair: the last, 999,999,
    // gives "ffff8e2b000f423f".
    std::snprintf(urb, sizeof urb, "ffff8e2b%08zx", tx);
    t.urb_id = urb;
    t.event_type = completion ? "callback" : "submission";
    t.device_key = "linux:1:" + std::to_string(2 + tx % 4);
    t.bus = 1;
    t.address = static_cast<std::uint16_t>(2 + tx % 4);
    // Of every eight transactions one is control, two are interrupt, three bulk IN and two bulk
    // OUT. The device repeats every four, so the kinds are tied to devices: control traffic, for
    // example, is on address 2 throughout.
    switch (tx % 8) {
        case 0:
            t.transfer_type = TransferType::Control;
            t.endpoint = 0x80;
            t.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
            break;
        case 1:
        case 2:
            t.transfer_type = TransferType::Interrupt;
            t.endpoint = 0x83;
            break;
        case 3:
        case 4:
        case 5:
            t.transfer_type = TransferType::Bulk;
            t.endpoint = 0x81;
            break;
        default:
            t.transfer_type = TransferType::Bulk;
            t.endpoint = 0x02;
            break;
    }
    // Bit 7 of a USB endpoint address marks IN, so 0x80, 0x81 and 0x83 are IN and 0x02 is OUT.
    // This has to follow the switch, which sets the endpoint, and the label below needs both
    // values.
    t.direction = (t.endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    // -32 is EPIPE on Linux, which host drivers report for a stalled endpoint. Every 97th
    // transaction gets it, 10,310 in all; submissions keep the default status.
    if (completion) t.status = (tx % 97 == 0) ? -32 : 0;
    t.requested_length = 512;
    return t;
}

// The payload a row carries: AT text on bulk IN completions, binary reports on
// interrupt completions, descriptors on control completions, data on bulk OUT
// submissions.
Bytes make_payload(const UsbTransfer& t, std::size_t tx, bool completion) {
    const bool in = t.direction == TransferDirection::In;
    // IN data arrives with the completion and OUT data leaves with the submission, so exactly one
    // row of each pair carries bytes.
    if (in != completion) return {};
    if (t.transfer_type == TransferType::Bulk && in) {
        const std::string text = "+CGMI: Quectel EC25 rev " + std::to_string(tx) + "\r\nOK\r\n";
        return Bytes(text.begin(), text.end());
    }
    Bytes bytes(t.transfer_type == TransferType::Bulk ? 512 : 8);
    // Neighbouring bytes rise by one, wrapping at 256, so the sequence 4f 4b 0d that the hex
    // filter looks for cannot occur in this data.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(tx * 7 + i);
    if (t.transfer_type == TransferType::Control) bytes = {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 64};
    return bytes;
}

// Built on the first call and then shared, read-only, by all benchmarks. Callers fetch it before
// their timing loop, so the long generation is not measured.
const Capture& capture() {
    static const Capture all = [] {
        Capture c;
        c.rows.reserve(2 * kTransactions);
        for (std::size_t tx = 0; tx < kTransactions; ++tx) {
            // Submission first: this matches the row numbers that make_transfer() puts into the
            // ids.
            for (const bool completion : {false, true}) {
                UsbTransfer t = make_transfer(tx, completion);
                const Bytes payload = make_payload(t, tx, completion);
                t.actual_length = payload.size();
                t.captured_length = payload.size();
                c.rows.push_back(t, payload, !payload.empty());
            }
        }
        c.transactions = assemble_transactions(c.rows, DecodedEventList{});
        return c;
    }();
    return all;
}

// The filter is prepared once, outside the loop, so the timing covers the scan alone. The rate
// counts transactions examined, not those that matched.
void run_paired_filter(benchmark::State& state, const PacketFilter& filter,
                       QuickFilterPreset preset = QuickFilterPreset::All) {
    const Capture& c = capture();
    const TraceFilter prepared(filter, preset, false, {});
    VisibleRowIndex visible;
    for (auto _ : state) {
        // The scan appends, so without this the matches of every pass would pile up and inflate
        // the "visible" counter.
        visible.clear();
        append_visible_transactions(visible, c.views(), 0, prepared);
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["visible"] = static_cast<double>(visible.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTransactions));
}

PacketFilter text_filter(const char* text) {
    PacketFilter f;
    f.text = text;
    return f;
}

void BM_PairedTextFilter(benchmark::State& state) {
    run_paired_filter(state, text_filter("stall"));
}
BENCHMARK(BM_PairedTextFilter)->Unit(benchmark::kMillisecond);

// A needle found nowhere: every one of the five fields is searched to its end.
void BM_PairedTextFilterNoMatch(benchmark::State& state) {
    run_paired_filter(state, text_filter("zebra"));
}
BENCHMARK(BM_PairedTextFilterNoMatch)->Unit(benchmark::kMillisecond);

// The window's text test: every transaction at once, each stored summary searched once.
void run_text_search(benchmark::State& state, const char* needle) {
    const Capture& c = capture();
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> flags = transactions_with_text(c.views(), needle);
        // The flags hold one entry per transaction. Counting them is part of the timed work, as is
        // building the vector.
        found = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), 1));
        benchmark::DoNotOptimize(flags.data());
    }
    state.counters["visible"] = static_cast<double>(found);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTransactions));
}

void BM_TextSearchWholeList(benchmark::State& state) {
    run_text_search(state, "stall");
}
BENCHMARK(BM_TextSearchWholeList)->Unit(benchmark::kMillisecond);

void BM_TextSearchWholeListNoMatch(benchmark::State& state) {
    run_text_search(state, "zebra");
}
BENCHMARK(BM_TextSearchWholeListNoMatch)->Unit(benchmark::kMillisecond);

void BM_PairedEndpointFilter(benchmark::State& state) {
    PacketFilter f;
    // The bulk IN endpoint, used by 375,000 of the transactions.
    f.endpoint = "0x81";
    run_paired_filter(state, f);
}
BENCHMARK(BM_PairedEndpointFilter)->Unit(benchmark::kMillisecond);

void BM_PairedHexFilter(benchmark::State& state) {
    PacketFilter f;
    f.hex = "4f 4b 0d";  // "OK\r" in the stored bulk payloads
    run_paired_filter(state, f);
}
BENCHMARK(BM_PairedHexFilter)->Unit(benchmark::kMillisecond);

void BM_PairedPresetHid(benchmark::State& state) {
    // The empty filter sets no condition, leaving the choice to the preset.
    run_paired_filter(state, {}, QuickFilterPreset::Hid);
}
BENCHMARK(BM_PairedPresetHid)->Unit(benchmark::kMillisecond);

// Unlike the paired runs, this counts every raw row as an item, 2,000,000 per pass.
void run_raw_filter(benchmark::State& state, const PacketFilter& filter) {
    const Capture& c = capture();
    const TraceFilter prepared(filter, QuickFilterPreset::All, false, {});
    VisibleRowIndex visible;
    for (auto _ : state) {
        visible.clear();
        // As the workspace's refresh does: a text test over the whole table at once.
        if (const auto& needle = prepared.text_needle()) {
            // The search over the table runs inside the loop, so its cost is part of the figure.
            append_visible_transfer_rows(visible, c.rows, prepared,
                                         transfer_rows_with_text(c.rows, *needle));
        } else {
            append_visible_transfer_rows(visible, c.rows, 0, prepared);
        }
        benchmark::DoNotOptimize(visible.data());
    }
    state.counters["visible"] = static_cast<double>(visible.size());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(c.rows.size()));
}

void BM_RawTextFilter(benchmark::State& state) {
    run_raw_filter(state, text_filter("stall"));
}
BENCHMARK(BM_RawTextFilter)->Unit(benchmark::kMillisecond);

void BM_RawTextFilterNoMatch(benchmark::State& state) {
    run_raw_filter(state, text_filter("zebra"));
}
BENCHMARK(BM_RawTextFilterNoMatch)->Unit(benchmark::kMillisecond);

// No condition reads the payload.
void BM_RawEndpointFilter(benchmark::State& state) {
    PacketFilter f;
    f.endpoint = "0x81";
    run_raw_filter(state, f);
}
BENCHMARK(BM_RawEndpointFilter)->Unit(benchmark::kMillisecond);

// The identity order 0, 1, 2 and so on. Positions are 32-bit, so `n` has to fit that range; the
// largest list here has 2,000,000 rows.
VisibleRowIndex all_positions(std::size_t n) {
    VisibleRowIndex v(n);
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// Orders the full visible list of `rows` with `order`; the copy of the
// unordered list is outside the timing.
template <typename Rows, typename Context, typename Order>
void run_sort(benchmark::State& state, const Rows& rows, const Context& context, Order order) {
    const VisibleRowIndex natural = all_positions(rows.size());
    VisibleRowIndex visible;
    for (auto _ : state) {
        state.PauseTiming();
        // Each pass must start from the unordered list; otherwise all but the first would sort
        // what is already sorted.
        visible = natural;
        state.ResumeTiming();
        order(visible, context);
        benchmark::DoNotOptimize(visible.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(visible.size()));
}

void BM_PairedSort(benchmark::State& state) {
    const Capture& c = capture();
    // The two benchmark arguments are cast straight to the enums, so the numbers registered below
    // must be kept in step with the enumerators' values.
    const TransactionSortContext context{c.views(), static_cast<TraceSortKey>(state.range(0)),
                                         static_cast<SortDirection>(state.range(1))};
    run_sort(state, c.transactions, context, order_visible_transactions);
}
BENCHMARK(BM_PairedSort)
    ->ArgNames({"key", "desc"})
    ->Args({1, 1})  // time, descending
    ->Args({2, 0})  // endpoint
    ->Args({4, 1})  // length, descending
    ->Args({5, 0})  // latency
    ->Args({6, 0})  // result
    ->Unit(benchmark::kMillisecond);

void BM_RawSort(benchmark::State& state) {
    const Capture& c = capture();
    const TransferRowSortContext context{c.rows, TraceSortKey::Length, SortDirection::Descending};
    run_sort(state, c.rows, context, order_visible_transfer_rows);
}
BENCHMARK(BM_RawSort)->Unit(benchmark::kMillisecond);

void BM_ComputeBusActivity(benchmark::State& state) {
    const Capture& c = capture();
    for (auto _ : state) {
        BusActivity activity = compute_bus_activity(c.views(), kDefaultActivityBins);
        benchmark::DoNotOptimize(activity);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kTransactions));
}
BENCHMARK(BM_ComputeBusActivity)->Unit(benchmark::kMillisecond);

// One live batch of 128 new transactions and 128 completions on a capture of
// 1,000,000 transactions whose span is not exceeded.
void BM_UpdateBusActivityBatch(benchmark::State& state) {
    const Capture& c = capture();
    const TransactionViews txs = c.views();
    BusActivityAccumulator acc;
    AssemblyOutcome first;
    // Primes the accumulator, untimed, with all but the last 128 transactions, so that the loop
    // measures only the batch.
    update_bus_activity(acc, txs.first(txs.size() - 128), first);
    AssemblyOutcome batch;
    batch.first_new_index = txs.size() - 128;
    // The completions belong to the 128 transactions just before the new ones, taken backwards:
    // the new ones start at 999,872, so the updates run from 999,871 down to 999,744.
    for (std::uint64_t i = 0; i < 128; ++i) {
        const TransactionView t = txs[batch.first_new_index - 1 - i];
        batch.updates.push_back(
            {t.duration_us(), batch.first_new_index - 1 - i, t.bytes(), t.is_error()});
    }
    for (auto _ : state) {
        BusActivity activity = update_bus_activity(acc, txs, batch);
        benchmark::DoNotOptimize(activity);
    }
}
BENCHMARK(BM_UpdateBusActivityBatch)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
