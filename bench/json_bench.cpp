// The compact JSON of 1,000,000 transfers: writing them and reading them back,
// one text per record as the session file's transfer rows hold them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "usb/records_json.hpp"

namespace {

using korvane::TransferDirection;
using korvane::TransferType;
using korvane::UsbSetupPacket;
using korvane::UsbTransfer;

constexpr std::size_t kRecords = 1'000'000;

// Everything here is derived from i alone, so each run measures the same records. Even i is a
// submission and odd i the callback that follows it.
UsbTransfer make_transfer(std::size_t i) {
    UsbTransfer t;
    t.id = "packet-" + std::to_string(i + 1);
    char stamp[40];
    // The clock advances one microsecond per record: i = 999'999 gives 12:00:00.999999, so the
    // minute and second fields stay 00 for this record count.
    std::snprintf(stamp, sizeof stamp, "2024-05-01T12:%02zu:%02zu.%06zuZ", (i / 60'000'000) % 60,
                  (i / 1'000'000) % 60, i % 1'000'000);
    t.timestamp = stamp;
    char urb[24];
    // Halving i gives a submission and its callback the same id: i = 6 and i = 7 both end in
    // 00000003.
    std::snprintf(urb, sizeof urb, "ffff8e2b%08zx", i / 2);
    t.urb_id = urb;
    t.event_type = (i % 2) ? "callback" : "submission";
    t.device_key = "linux:1:" + std::to_string(2 + i % 4);
    t.bus = 1;
    t.address = static_cast<std::uint16_t>(2 + i % 4);
    t.transfer_type = static_cast<TransferType>(i % 4);
    // Other types use endpoints 1 to 7, with the IN bit set when i is a multiple of 3: a
    // non-control i = 9 gives 0x80 | 3 = 0x83.
    t.endpoint = t.transfer_type == TransferType::Control
                     ? 0x80
                     : static_cast<std::uint8_t>((i % 3 == 0 ? 0x80 : 0x00) | (1 + i % 7));
    // Taken from the endpoint's top bit, so direction, endpoint and label agree.
    t.direction = (t.endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint_label = korvane::format_endpoint_label(t.endpoint, t.direction);
    // Submissions keep status unset; among callbacks, i = 101 is the first to get -32.
    if (i % 2) t.status = (i % 101 == 0) ? -32 : 0;
    t.requested_length = 512;
    t.actual_length = (i % 2) ? 64 : 0;
    t.captured_length = t.actual_length;
    if (t.transfer_type == TransferType::Control) t.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
    // Only records with captured bytes name a payload, which here means the callbacks.
    if (t.captured_length) t.data_ref = "payload-" + std::to_string(i + 1);
    return t;
}

const std::vector<UsbTransfer>& transfers() {
    // Built on the first call and kept for the whole process, so both benchmarks share one set.
    static const std::vector<UsbTransfer> all = [] {
        std::vector<UsbTransfer> out;
        out.reserve(kRecords);
        for (std::size_t i = 0; i < kRecords; ++i)
            out.push_back(make_transfer(i));
        return out;
    }();
    return all;
}

// Every record's compact text, back to back, with the offsets between them.
struct Texts {
    std::string bytes;
    // ends[k] is one past the last byte of record k, which begins at ends[k - 1], or at 0 for the
    // first. The texts have no separator, so these offsets alone tell them apart.
    std::vector<std::size_t> ends;
};

const Texts& texts() {
    static const Texts all = [] {
        Texts out;
        korvane::json::Writer w;
        for (const UsbTransfer& t : transfers()) {
            w.reset();
            korvane::write_transfer_json(w, t);
            out.bytes += w.text();
            out.ends.push_back(out.bytes.size());
        }
        return out;
    }();
    return all;
}

void BM_JsonWriteTransfers(benchmark::State& state) {
    // Fetched before the timed loop, which keeps building the records out of the measurement.
    const auto& all = transfers();
    korvane::json::Writer w;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const UsbTransfer& t : all) {
            w.reset();
            korvane::write_transfer_json(w, t);
            // Summed over all iterations, so the total below isn't multiplied by the iteration
            // count.
            bytes += w.text().size();
            benchmark::DoNotOptimize(w.text().data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_JsonWriteTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_JsonReadTransfers(benchmark::State& state) {
    const auto& all = texts();
    const std::string_view bytes = all.bytes;
    for (auto _ : state) {
        std::size_t begin = 0;
        for (const std::size_t end : all.ends) {
            // The substring is a view into the shared text, so no copy is timed besides what the
            // reader itself does.
            auto read = korvane::read_transfer_json(bytes.substr(begin, end - begin));
            if (!read.ok()) {
                state.SkipWithError("a written transfer did not read back");
                // SkipWithError doesn't leave the function; without the return the loop would go
                // on to use a failed result.
                return;
            }
            benchmark::DoNotOptimize(read.value().id.data());
            begin = end;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * all.ends.size()));
}
BENCHMARK(BM_JsonReadTransfers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
