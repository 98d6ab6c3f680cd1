// Comparison, linter, Markdown summary and reproducer over generated
// transaction lists: the largest aligned comparison (600 against 600, every
// cell of the alignment table filled), positional comparison and linting of
// 1,000,000 transactions, and the summary of a 1,000,000-transaction session
// whose only error is the last transaction (the worst case of the search for
// the failing one). The workspace rebuilds the summary after every selection
// and runs the linter after live batches with new errors.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/brief.hpp"
#include "domain/capture_diff.hpp"
#include "domain/examples.hpp"
#include "domain/lint.hpp"
#include "domain/repro.hpp"

namespace {

using namespace korvane;

// `count` transactions, each a submission and its completion 900 to 1,099 µs
// later, 125 µs apart: nine in ten 8-byte interrupt IN reports on 0x81, the
// rest 32-byte bulk OUT writes on 0x02; every transaction has a payload, of
// `fill` bytes but where `payload_fill` says otherwise, and stalls where
// `stalls` says so.
struct Generated {
    CaptureSession session;

    template <typename Stalls, typename PayloadFill>
    Generated(std::size_t count, std::uint8_t fill, Stalls stalls, PayloadFill payload_fill) {
        TransferTable& rows = session.transfers;
        rows.reserve(2 * count);
        for (std::size_t k = 0; k < count; ++k) {
            const bool bulk = k % 10 == 9;
            UsbTransfer t;
            t.urb_id = urb_id_text(0xffff880000000000ull + k);
            t.device_key = "linux:1:2";
            t.bus = 1;
            t.address = 2;
            t.endpoint = bulk ? 0x02 : 0x81;
            t.direction = bulk ? TransferDirection::Out : TransferDirection::In;
            t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
            t.transfer_type = bulk ? TransferType::Bulk : TransferType::Interrupt;
            t.requested_length = bulk ? 32 : 8;
            const Bytes payload(t.requested_length, payload_fill(k, fill));
            const std::int64_t start = 1'700'000'000'000'000 + static_cast<std::int64_t>(k) * 125;
            t.id = "packet-" + std::to_string(2 * k + 1);
            t.timestamp = time_text(start);
            t.event_type = std::string(kEventSubmission);
            t.status = -115;
            t.captured_length = bulk ? payload.size() : 0;
            t.data_ref = bulk ? std::optional<std::string>("payload-" + std::to_string(2 * k + 1))
                              : std::nullopt;
            rows.push_back(
                t, bulk ? std::span<const std::uint8_t>(payload) : std::span<const std::uint8_t>(),
                bulk);
            t.id = "packet-" + std::to_string(2 * k + 2);
            t.timestamp = time_text(start + 900 + static_cast<std::int64_t>(k % 200));
            t.event_type = std::string(kEventCallback);
            t.status = stalls(k) ? -32 : 0;
            t.actual_length = t.requested_length;
            t.captured_length = bulk ? 0 : payload.size();
            t.data_ref = bulk ? std::nullopt
                              : std::optional<std::string>("payload-" + std::to_string(2 * k + 2));
            rows.push_back(
                t, bulk ? std::span<const std::uint8_t>() : std::span<const std::uint8_t>(payload),
                !bulk);
        }
        session.transactions = assemble_transactions(rows, session.document.decoded_events);
    }
    Generated(std::size_t count, std::uint8_t fill)
        : Generated(
              count, fill, [](std::size_t) { return false; },
              [](std::size_t, std::uint8_t f) { return f; }) {}
};

DiffSide side(const Generated& g) {
    return DiffSide{"generated", {}, g.session.transaction_views()};
}

void BM_DiffAligned600(benchmark::State& state) {
    const Generated ref(600, 0x00);
    const Generated tgt(
        600, 0x00, [](std::size_t k) { return k == 300; },
        [](std::size_t, std::uint8_t f) { return f; });
    for (auto _ : state)
        benchmark::DoNotOptimize(diff_captures(side(ref), side(tgt)));
}
BENCHMARK(BM_DiffAligned600)->Unit(benchmark::kMillisecond);

// One target payload in a thousand differs in every byte. The result holds
// about 340 MB; the cold run gets fresh pages from the system each time, the
// warm run keeps the allocator from handing them back.
void BM_DiffPositionalMillion(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    if (warm) {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, -1);
    }
    const Generated ref(1'000'000, 0x00);
    const Generated tgt(
        1'000'000, 0x00, [](std::size_t) { return false; },
        [](std::size_t k, std::uint8_t f) { return k % 1000 == 0 ? std::uint8_t{0xFF} : f; });
    if (warm) benchmark::DoNotOptimize(diff_captures(side(ref), side(tgt)));
    for (auto _ : state)
        benchmark::DoNotOptimize(diff_captures(side(ref), side(tgt)));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
    if (warm) {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
}
BENCHMARK(BM_DiffPositionalMillion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LintMillion(benchmark::State& state) {
    const Generated g(
        1'000'000, 0x00, [](std::size_t k) { return k % 5000 == 9; },
        [](std::size_t, std::uint8_t f) { return f; });
    for (auto _ : state)
        benchmark::DoNotOptimize(lint_capture({}, g.session.transaction_views()));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_LintMillion)->Unit(benchmark::kMillisecond);

void BM_BriefMillion(benchmark::State& state) {
    const Generated g(
        1'000'000, 0x5A, [](std::size_t k) { return k == 999'999; },
        [](std::size_t, std::uint8_t f) { return f; });
    const SessionDocument document = new_capture_session("bench", "2024-05-01T12:00:00.000Z");
    const auto findings = lint_capture({}, g.session.transaction_views());
    const bool selected = state.range(0) != 0;
    const std::optional<std::uint64_t> seq =
        selected ? std::optional<std::uint64_t>(500'000) : std::nullopt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            build_ai_brief(document, g.session.transaction_views(), findings, nullptr, seq, {}));
    }
}
BENCHMARK(BM_BriefMillion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BriefFailingStm32(benchmark::State& state) {
    const CaptureSession failing = build_lab_session(LabCapture::Stm32EnumStall);
    const CaptureSession golden = build_lab_session(LabCapture::Stm32EnumGolden);
    const auto as_side = [](const CaptureSession& s) {
        return DiffSide{s.title, s.document.descriptors, s.transaction_views()};
    };
    const CaptureDiff diff = diff_captures(as_side(golden), as_side(failing));
    const auto findings = lint_capture(failing.document.descriptors, failing.transaction_views());
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_ai_brief(failing.document, failing.transaction_views(),
                                                findings, &diff, std::nullopt, {}));
    }
}
BENCHMARK(BM_BriefFailingStm32)->Unit(benchmark::kMicrosecond);

void BM_ReproducerAllLanguages(benchmark::State& state) {
    const Generated g(10, 0x5A);
    const ReproTransaction bulk = repro_transaction(g.session.transaction(9));
    const Bytes payload(512, 0x5A);
    UsbDeviceSummary device;
    device.vid = "0483";
    device.pid = "5740";
    for (auto _ : state) {
        for (std::uint8_t lang = 0; lang < 4; ++lang) {
            benchmark::DoNotOptimize(
                generate_reproducer(bulk, payload, &device, static_cast<ReproLanguage>(lang)));
        }
    }
}
BENCHMARK(BM_ReproducerAllLanguages)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
