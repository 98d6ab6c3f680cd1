// Import of generated captures of 1,000,000 records (usbmon pcap of about
// 85 MB, usbmon pcapng, USBPcap pcap). Each kind is imported in a fresh process
// of this benchmark, beside tshark's full dissection of the same file and
// capinfos, all in the same run: wall time and peak resident memory of each,
// and their ratios. Then, in this process: wall time, peak and retained
// resident memory per record on top of the payload bytes, and the pairing
// step alone. Each fresh import also prints what the session's parts hold
// (rows, transactions, decoded events, payload arena), per record. The cold run gets fresh memory
// from the system for every import (as a first import does); the warm run
// keeps the allocator from handing memory back, so later imports reuse pages
// the process already touched and the figure is the import's own work.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/huge_pages.hpp"
#include "domain/import.hpp"
#include "generated_usbmon.hpp"
#include "peers.hpp"
#include "session_memory.hpp"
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

// The three kinds of capture, written once to files beside each other.
struct GeneratedKinds {
    std::filesystem::path dir = kt::make_temp_dir("korvane-import-kinds");
    std::vector<std::filesystem::path> files;
    std::vector<std::uint64_t> payload_bytes;

    GeneratedKinds() {
        for (const auto kind : {korvane::bench::GeneratedKind::UsbmonPcap,
                                korvane::bench::GeneratedKind::UsbmonPcapng,
                                korvane::bench::GeneratedKind::UsbpcapPcap}) {
            files.push_back(
                dir /
                (std::string(korvane::bench::generated_kind_name(kind)) +
                 (kind == korvane::bench::GeneratedKind::UsbmonPcapng ? ".pcapng" : ".pcap")));
            payload_bytes.push_back(korvane::bench::write_generated_capture(
                files.back(), kRecords, {.bulk_bytes = 32, .stall_every = 50}, kind));
        }
    }
    ~GeneratedKinds() { std::filesystem::remove_all(dir); }
};

const GeneratedKinds& kinds() {
    static const GeneratedKinds generated;
    return generated;
}

// A fresh process of this benchmark imports `file` and writes the resident
// memory the session holds to `result`; with `parts`, what each part of the
// session holds too (a walk over the whole session, so not in a timed child).
int import_child(const char* file, const char* result, bool parts) {
    const std::uint64_t before = status_kb("VmRSS:") * 1024;
    auto session = korvane::import_capture_file(file);
    if (!session) return 1;
    const std::uint64_t held = status_kb("VmRSS:") * 1024 - before;
    {
        std::ofstream out(result);
        out << held << ' ' << session->transactions.size() << '\n';
        if (parts) {
            const korvane::bench::SessionMemory m =
                korvane::bench::measure_session_memory(*session);
            for (const auto* part : {&m.rows, &m.transactions, &m.events, &m.payloads})
                out << part->count << ' ' << part->bytes << '\n';
        }
    }
    ::_exit(0);  // the session's teardown is no part of the import
}

// What import_child wrote.
struct ChildMemory {
    std::uint64_t held = 0, transactions = 0;
    korvane::bench::SessionMemory parts;
};

ChildMemory read_child_memory(const std::string& result) {
    ChildMemory c;
    std::ifstream in(result);
    in >> c.held >> c.transactions;
    auto& m = c.parts;
    for (auto* part : {&m.rows, &m.transactions, &m.events, &m.payloads})
        in >> part->count >> part->bytes;
    return c;
}

// Best of two runs of each (KORVANE_BENCH_ROUNDS sets another count), alternating, so that a burst
// of load on the shared machine does not decide a ratio.
void BM_ImportFreshProcess(benchmark::State& state) {
    const GeneratedKinds& gen = kinds();
    const auto k = static_cast<std::size_t>(state.range(0));
    const std::string file = gen.files[k].string();
    const std::string result = (gen.dir / "result.txt").string();
    const bool tshark = korvane::bench::have_program("tshark");
    const bool capinfos = korvane::bench::have_program("capinfos");
    korvane::bench::ChildRun ours{.ok = true, .seconds = 1e9, .peak_rss_bytes = ~0ull};
    korvane::bench::ChildRun peer{.ok = true, .seconds = 1e9, .peak_rss_bytes = ~0ull};
    korvane::bench::ChildRun info{.ok = true, .seconds = 1e9, .peak_rss_bytes = ~0ull};
    const auto keep_best = [](korvane::bench::ChildRun& best, const korvane::bench::ChildRun& run) {
        best.ok = best.ok && run.ok;
        best.seconds = std::min(best.seconds, run.seconds);
        best.peak_rss_bytes = std::min(best.peak_rss_bytes, run.peak_rss_bytes);
    };
    const char* rounds_env = std::getenv("KORVANE_BENCH_ROUNDS");
    const int rounds = rounds_env != nullptr ? std::max(1, std::atoi(rounds_env)) : 2;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            keep_best(ours, korvane::bench::run_child(korvane::bench::self_path(),
                                                      {"--import-child", file, result}));
            if (tshark) {
                keep_best(peer, korvane::bench::run_child(
                                    "tshark", {"-r", file, "-q", "-Y", "usb.transfer_type"}));
            }
            if (capinfos) keep_best(info, korvane::bench::run_child("capinfos", {file}));
        }
    }
    if (!ours.ok) {
        state.SkipWithError("the import failed");
        return;
    }
    // The session's parts, from one more child that is not timed.
    const bool parts_ok =
        korvane::bench::run_child(korvane::bench::self_path(), {"--memory-child", file, result}).ok;
    const ChildMemory held = read_child_memory(result);
    const char* name =
        korvane::bench::generated_kind_name(static_cast<korvane::bench::GeneratedKind>(k));
    if (parts_ok) {
        std::printf("%s: the session's parts\n", name);
        korvane::bench::print_session_memory(held.parts, kRecords);
    }
    state.SetLabel(name);
    state.counters["import_s"] = ours.seconds;
    state.counters["peak_MB"] = static_cast<double>(ours.peak_rss_bytes) / 1e6;
    state.counters["held_B_per_rec"] = static_cast<double>(held.held) / kRecords;
    state.counters["payload_MB"] = static_cast<double>(gen.payload_bytes[k]) / 1e6;
    state.counters["transactions"] = static_cast<double>(held.transactions);
    const auto per_record = [](const korvane::bench::PartMemory& part) {
        return static_cast<double>(part.bytes) / kRecords;
    };
    if (parts_ok) {
        state.counters["rows_B_per_rec"] = per_record(held.parts.rows);
        state.counters["transactions_B_per_rec"] = per_record(held.parts.transactions);
        state.counters["events_B_per_rec"] = per_record(held.parts.events);
        state.counters["payloads_B_per_rec"] = per_record(held.parts.payloads);
        state.counters["session_B_per_rec"] = static_cast<double>(held.parts.total()) / kRecords;
    }
    if (tshark && peer.ok) {
        state.counters["tshark_s"] = peer.seconds;
        state.counters["tshark_peak_MB"] = static_cast<double>(peer.peak_rss_bytes) / 1e6;
        state.counters["time_ratio"] = ours.seconds / peer.seconds;
        state.counters["memory_ratio"] =
            static_cast<double>(ours.peak_rss_bytes) / static_cast<double>(peer.peak_rss_bytes);
    }
    if (capinfos && info.ok) state.counters["capinfos_s"] = info.seconds;
}
BENCHMARK(BM_ImportFreshProcess)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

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

int main(int argc, char** argv) {
    // A child is a fresh process of the program, which starts as the
    // application does: with the heap on huge pages.
    if (argc >= 2 && std::string(argv[1]).ends_with("-child"))
        korvane::restart_with_huge_page_heap(argv);
    if (argc == 4 && std::string(argv[1]) == "--import-child")
        return import_child(argv[2], argv[3], false);
    if (argc == 4 && std::string(argv[1]) == "--memory-child")
        return import_child(argv[2], argv[3], true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
