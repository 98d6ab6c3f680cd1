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
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace {

namespace kt = korvane::testing;

constexpr std::size_t kRecords = 1'000'000;

// 500,000 URBs on three devices: nine in ten are 8-byte interrupt IN reports,
// the rest 32-byte bulk OUT writes; one bulk write in fifty stalls.
struct GeneratedCapture {
    std::filesystem::path dir;
    std::filesystem::path file;
    std::uint64_t payload_bytes = 0;

    GeneratedCapture() {
        dir = kt::make_temp_dir("korvane-import-bench");
        file = dir / "generated.pcap";
        kt::PcapWriter pcap(220);
        const kt::Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
        const kt::Bytes write(32, 0x5A);
        std::uint32_t usec = 0, sec = 1'700'000'000;
        for (std::size_t urb = 0; urb < kRecords / 2; ++urb) {
            kt::UsbmonHeader h;
            h.urb_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
            h.device = static_cast<std::uint8_t>(2 + urb % 3);
            h.bus = 1;
            const bool bulk = urb % 10 == 9;
            h.transfer = bulk ? 3 : 1;
            h.endpoint = bulk ? 0x02 : 0x81;
            h.type = 'S';
            h.status = -115;
            h.length = bulk ? 32 : 8;
            const kt::Bytes& data = bulk ? write : report;
            const auto tick = [&] {
                usec += 125;
                if (usec >= 1'000'000) usec -= 1'000'000, ++sec;
            };
            tick();
            pcap.packet(
                kt::usbmon_record(h, bulk ? std::span(data) : std::span<const std::uint8_t>()), sec,
                usec);
            h.type = 'C';
            h.status = bulk && urb % 50 == 49 ? -32 : 0;
            tick();
            pcap.packet(
                kt::usbmon_record(h, bulk ? std::span<const std::uint8_t>() : std::span(data)), sec,
                usec);
            payload_bytes += data.size();
        }
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(pcap.bytes().data()),
                   static_cast<std::streamsize>(pcap.bytes().size()));
    }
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
