// Import of a generated usbmon capture of 1,000,000 records (about 85 MB):
// wall time, peak and retained resident memory per record on top of the
// payload bytes, and the pairing step alone. The cold run gets fresh memory
// from the system for every import (as a first import does); the warm run
// keeps the allocator from handing memory back, so later imports reuse pages
// the process already touched and the figure is the import's own work.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "domain/import.hpp"
#include "generated_usbmon.hpp"
#include "testsupport/paths.hpp"

namespace {

namespace kt = korvane::testing;

constexpr std::size_t kRecords = 1'000'000;

// 500,000 URBs on three devices: nine in ten are 8-byte interrupt IN reports,
// the rest 32-byte bulk OUT writes; one URB in fifty (a bulk write) stalls.
struct GeneratedCapture {
    std::filesystem::path dir = kt::make_temp_dir("korvane-import-bench");
    std::filesystem::path file = dir / "generated.pcap";
    std::uint64_t payload_bytes = korvane::bench::write_generated_usbmon(
        file, kRecords, {.bulk_bytes = 32, .stall_every = 50});

    ~GeneratedCapture() { std::filesystem::remove_all(dir); }
};

const GeneratedCapture& capture() {
    static const GeneratedCapture generated;
    return generated;
}

// Resident set and its high-water mark, in bytes (/proc/self/status).
std::uint64_t status_kb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::string(key).size()));
    }
    return 0;
}

void reset_peak_rss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void BM_ImportCaptureFile(benchmark::State& state) {
    const GeneratedCapture& gen = capture();
    const double file_mb = static_cast<double>(std::filesystem::file_size(gen.file)) / 1e6;
    double peak_per_record = 0, retained_per_record = 0;
    std::size_t transactions = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint64_t base = status_kb("VmRSS:") * 1024;
        reset_peak_rss();
        state.ResumeTiming();
        auto session = korvane::import_capture_file(gen.file);
        state.PauseTiming();
        if (!session) {
            state.SkipWithError(korvane::format_backend_error(session.error()).c_str());
            break;
        }
        const double peak = static_cast<double>(status_kb("VmHWM:") * 1024 - base);
        const double retained = static_cast<double>(status_kb("VmRSS:") * 1024 - base);
        peak_per_record = (peak - static_cast<double>(gen.payload_bytes)) / kRecords;
        retained_per_record = (retained - static_cast<double>(gen.payload_bytes)) / kRecords;
        transactions = session->transactions.size();
        { auto drop = std::move(session); }
        state.ResumeTiming();
    }
    state.counters["file_MB"] = file_mb;
    state.counters["peak_B_per_record"] = peak_per_record;
    state.counters["retained_B_per_record"] = retained_per_record;
    state.counters["transactions"] = static_cast<double>(transactions);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_ImportCaptureFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_AssembleTransactions(benchmark::State& state) {
    auto session = korvane::import_capture_file(capture().file);
    if (!session) {
        state.SkipWithError("import failed");
        return;
    }
    for (auto _ : state) {
        auto txs =
            korvane::assemble_transactions(session->transfers, session->document.decoded_events);
        benchmark::DoNotOptimize(txs);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_AssembleTransactions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportCaptureFileWarm(benchmark::State& state) {
    const GeneratedCapture& gen = capture();
    // Every block from the heap, and the heap never trimmed: freed pages stay.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    { auto first = korvane::import_capture_file(gen.file); }
    for (auto _ : state) {
        auto session = korvane::import_capture_file(gen.file);
        if (!session) {
            state.SkipWithError("import failed");
            break;
        }
        state.PauseTiming();
        { auto drop = std::move(session); }
        state.ResumeTiming();
    }
    mallopt(M_MMAP_MAX, 65536);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRecords));
}
BENCHMARK(BM_ImportCaptureFileWarm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
