// Payload decoding, statistics and the packet filter over generated records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "usb/descriptors.hpp"
#include "usb/search.hpp"
#include "usb/statistics.hpp"

namespace {

using korvane::Bytes;
using korvane::TransferType;
using korvane::UsbTransfer;

// Builds record i from remainders of i alone, so every run gets the same data. Even i is a
// submission and odd i a callback, and i / 2 gives both halves of a pair the same urb_id. Record
// 1, for example, is a callback with urb_id 0 on endpoint 0x02, OUT, with status 0 and 64 captured
// bytes.
UsbTransfer make_transfer(std::size_t i) {
    UsbTransfer t;
    t.id = "packet-" + std::to_string(i);
    t.timestamp = "2024-05-01T12:34:56.123456Z";
    t.urb_id = std::to_string(i / 2);
    t.event_type = (i % 2) ? "callback" : "submission";
    t.device_key = "linux:1:" + std::to_string(2 + i % 4);
    // Bit 7 is the IN flag and the low bits run from 1 to 7. Endpoint 0x81 needs i divisible by
    // both 3 and 7, so every 21st record has it: 4,762 of 100,000.
    t.endpoint = static_cast<std::uint8_t>((i % 3 == 0 ? 0x80 : 0x00) | (1 + i % 7));
    t.direction =
        (t.endpoint & 0x80) ? korvane::TransferDirection::In : korvane::TransferDirection::Out;
    // The label is formatted from endpoint and direction, so both must be set first.
    t.endpoint_label = korvane::format_endpoint_label(t.endpoint, t.direction);
    // The cast relies on 0 to 3 being valid values of the enum.
    t.transfer_type = static_cast<TransferType>(i % 4);
    // Submissions keep the default status. Among callbacks only odd multiples of 101 stall, such
    // as 101 and 303.
    if (i % 2) t.status = (i % 101 == 0) ? -32 : 0;
    t.actual_length = 64;
    t.captured_length = (i % 2) ? 64 : 0;
    return t;
}

std::vector<UsbTransfer> make_transfers(std::size_t n) {
    std::vector<UsbTransfer> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(make_transfer(i));
    return out;
}

// The records are built before the loop, so only the statistics are timed. Every record carries
// the same timestamp, which lies between the two times passed in.
void BM_ComputeStatistics(benchmark::State& state) {
    const auto transfers = make_transfers(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto stats = korvane::compute_transfer_statistics(transfers, "2024-05-01T12:00:00Z",
                                                          std::string_view("2024-05-01T13:00:00Z"));
        benchmark::DoNotOptimize(stats);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ComputeStatistics)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Endpoint, text and hex conditions over 100,000 records, each tested with
// `test(transfer, filter, prepared filter, payload)`.
template <typename Test>
void run_packet_filter(benchmark::State& state, Test test) {
    // Records, filter and prepared filter are all made outside the timed loop, so the cost of
    // preparing appears in neither benchmark.
    const auto transfers = make_transfers(100'000);
    // One payload of 64 letters A serves every record, so neither the text nor the hex bytes of
    // the filter occur in it.
    const Bytes payload(64, 0x41);
    korvane::PacketFilter filter;
    filter.endpoint = "0x81";
    filter.text = "cgmi";
    filter.hex = "a5 5a";
    const korvane::PreparedPacketFilter prepared(filter);
    // The count runs on across iterations and is not a result per pass; it exists so that the
    // tests' results are used and the calls cannot be optimized away.
    std::size_t passed = 0;
    for (auto _ : state) {
        for (const auto& t : transfers) {
            passed += test(t, filter, prepared, std::span(payload)) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(transfers.size()));
}

// Hands over the plain filter on each call and ignores the prepared one, as the baseline for
// BM_PreparedPacketFilter.
void BM_MatchesPacketFilter(benchmark::State& state) {
    run_packet_filter(state,
                      [](const UsbTransfer& t, const korvane::PacketFilter& filter,
                         const korvane::PreparedPacketFilter&, std::span<const std::uint8_t> p) {
                          return korvane::matches_packet_filter(t, filter, p);
                      });
}
BENCHMARK(BM_MatchesPacketFilter)->Unit(benchmark::kMillisecond);

// The same filter prepared once, as the trace table's refresh uses it.
void BM_PreparedPacketFilter(benchmark::State& state) {
    run_packet_filter(state,
                      [](const UsbTransfer& t, const korvane::PacketFilter&,
                         const korvane::PreparedPacketFilter& prepared,
                         std::span<const std::uint8_t> p) { return prepared.matches(t, p); });
}
BENCHMARK(BM_PreparedPacketFilter)->Unit(benchmark::kMillisecond);

void BM_DecodeTransferPayload(benchmark::State& state) {
    struct Sample {
        UsbTransfer transfer;
        Bytes payload;
    };
    // Four payloads of different transfer types and sizes: 32, 8, 9 and 512 bytes. Each starts
    // from record 1, a successful callback, and only the type is replaced.
    std::vector<Sample> samples;
    UsbTransfer control = make_transfer(1);
    control.transfer_type = TransferType::Control;
    Bytes config{0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04,
                 0x00, 0x00, 0x02, 0x08, 0x06, 0x50, 0x00, 0x07, 0x05, 0x81, 0x02,
                 0x40, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00};
    samples.push_back({control, config});
    UsbTransfer interrupt = make_transfer(1);
    interrupt.transfer_type = TransferType::Interrupt;
    samples.push_back({interrupt, Bytes{0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00}});
    UsbTransfer bulk = make_transfer(1);
    bulk.transfer_type = TransferType::Bulk;
    const std::string text = "AT+CGMI\r\n";
    samples.push_back({bulk, Bytes(text.begin(), text.end())});
    samples.push_back({bulk, Bytes(512, 0x00)});
    for (auto _ : state) {
        for (const auto& s : samples) {
            auto decoded = korvane::decode_transfer_payload(s.transfer, s.payload);
            benchmark::DoNotOptimize(decoded);
        }
    }
    // One iteration decodes all four samples, so the reported time covers the set while the item
    // rate counts single payloads.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_DecodeTransferPayload);

}  // namespace

BENCHMARK_MAIN();
