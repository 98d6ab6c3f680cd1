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

// `count` transactions: nine in ten 8-byte interrupt IN reports on 0x81, the
// rest 32-byte bulk OUT writes on 0x02; every transaction has a payload.
struct Generated {
    std::vector<UsbTransaction> transactions;
    PayloadStore payloads;

    explicit Generated(std::size_t count, std::uint8_t fill) {
        transactions.reserve(count);
        payloads.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            UsbTransaction t;
            t.seq = k + 1;
            t.primary_packet_id = "packet-" + std::to_string(2 * k + 1);
            t.rel_ms = static_cast<double>(k) * 0.125;
            t.duration_us = 900 + k % 200;
            t.device_key = "linux:1:2";
            const bool bulk = k % 10 == 9;
            t.endpoint = bulk ? 0x02 : 0x81;
            t.direction = bulk ? TransferDirection::Out : TransferDirection::In;
            t.endpoint_label = bulk ? "0x02 OUT" : "0x81 IN";
            t.transfer_type = bulk ? TransferType::Bulk : TransferType::Interrupt;
            t.status = 0;
            t.requested_length = t.actual_length = bulk ? 32 : 8;
            t.badge = bulk ? "BULK" : "INTR";
            t.summary = bulk ? "Bulk OUT (32 B)" : "Interrupt IN (8 B)";
            payloads.emplace(t.primary_packet_id, Bytes(t.actual_length, fill));
            transactions.push_back(std::move(t));
        }
    }
};

DiffSide side(const Generated& g) {
    return DiffSide{"generated", {}, g.transactions, g.payloads};
}

void BM_DiffAligned600(benchmark::State& state) {
    const Generated ref(600, 0x00);
    Generated tgt(600, 0x00);
    tgt.transactions[300].status = -32;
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
    Generated tgt(1'000'000, 0x00);
    for (std::size_t k = 0; k < tgt.transactions.size(); k += 1000) {
        auto& bytes = tgt.payloads[tgt.transactions[k].primary_packet_id];
        std::fill(bytes.begin(), bytes.end(), 0xFF);
    }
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
    Generated g(1'000'000, 0x00);
    for (std::size_t k = 9; k < g.transactions.size(); k += 5000)
        g.transactions[k].status = -32;
    for (auto _ : state)
        benchmark::DoNotOptimize(lint_capture({}, g.transactions));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_LintMillion)->Unit(benchmark::kMillisecond);

void BM_BriefMillion(benchmark::State& state) {
    Generated g(1'000'000, 0x5A);
    g.transactions.back().status = -32;
    g.transactions.back().is_error = true;
    const SessionDocument document = new_capture_session("bench", "2024-05-01T12:00:00.000Z");
    const auto findings = lint_capture({}, g.transactions);
    const bool selected = state.range(0) != 0;
    const std::optional<std::uint64_t> seq =
        selected ? std::optional<std::uint64_t>(500'000) : std::nullopt;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            build_ai_brief(document, g.transactions, g.payloads, findings, nullptr, seq, {}));
    }
}
BENCHMARK(BM_BriefMillion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BriefFailingStm32(benchmark::State& state) {
    const CaptureSession failing = build_lab_session(LabCapture::Stm32EnumStall);
    const CaptureSession golden = build_lab_session(LabCapture::Stm32EnumGolden);
    const auto as_side = [](const CaptureSession& s) {
        return DiffSide{s.title, s.document.descriptors, s.transactions, s.payloads};
    };
    const CaptureDiff diff = diff_captures(as_side(golden), as_side(failing));
    const auto findings = lint_capture(failing.document.descriptors, failing.transactions);
    for (auto _ : state) {
        benchmark::DoNotOptimize(build_ai_brief(failing.document, failing.transactions,
                                                failing.payloads, findings, &diff, std::nullopt,
                                                {}));
    }
}
BENCHMARK(BM_BriefFailingStm32)->Unit(benchmark::kMicrosecond);

void BM_ReproducerAllLanguages(benchmark::State& state) {
    const Generated g(10, 0x5A);
    const UsbTransaction& bulk = g.transactions[9];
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
