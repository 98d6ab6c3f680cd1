// The headless conversion and the byte-exact files of generated captures of
// 1,000,000 records of each of the three generated kinds (usbmon pcap, usbmon
// pcapng, USBPcap pcap; nine 8-byte interrupt reports to one 32-byte bulk
// write, one URB in fifty stalls).
//
// BM_MillionRecordDigests: the SHA-256 of every export kind and of the saved
// session, taken as the digest test takes them, against bench/data/
// million_digests.txt (a kind without a recorded digest prints its line).
//
// BM_ExportCommand: `korvane export` in a fresh process, beside tshark's
// dissection of the same file and `cat` copying it to the same disk, in the same
// run: wall time and peak resident memory of each and their ratios. The
// formats: pcapng and CSV from the capture, the session file from the capture
// (import and save), and pcapng from that session file (its load). Best of two
// rounds (KORVANE_BENCH_ROUNDS sets another count). With KORVANE_BENCH_TEN_MILLION
// set, the usbmon pcap kind is also converted at 10,000,000 records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "domain/import.hpp"
#include "export_digests.hpp"
#include "generated_usbmon.hpp"
#include "peers.hpp"
#include "testsupport/paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace kb = korvane::bench;
namespace kt = korvane::testing;

constexpr std::size_t kRecords = 1'000'000;
constexpr std::size_t kTenMillion = 10'000'000;
constexpr kb::GeneratedUsbmon kTraffic{.bulk_bytes = 32, .stall_every = 50};
constexpr kb::GeneratedKind kKinds[] = {
    kb::GeneratedKind::UsbmonPcap, kb::GeneratedKind::UsbmonPcapng, kb::GeneratedKind::UsbpcapPcap};

std::string extension(kb::GeneratedKind kind) {
    return kind == kb::GeneratedKind::UsbmonPcapng ? ".pcapng" : ".pcap";
}

struct Captures {
    fs::path dir = kt::make_temp_dir("korvane-export-cli-bench");
    std::vector<fs::path> files;
    Captures() {
        for (const auto kind : kKinds) {
            files.push_back(dir / (std::string("generated-") + kb::generated_kind_name(kind) +
                                   extension(kind)));
            kb::write_generated_capture(files.back(), kRecords, kTraffic, kind);
        }
    }
    ~Captures() { fs::remove_all(dir); }
};

const Captures& captures() {
    static const Captures made;
    return made;
}

void BM_MillionRecordDigests(benchmark::State& state) {
    const auto k = static_cast<std::size_t>(state.range(0));
    const fs::path& file = captures().files[k];
    const std::string name = std::string("million-") + kb::generated_kind_name(kKinds[k]);
    const auto table =
        korvane::digests::read_digest_table(kt::source_root() / "bench/data/million_digests.txt");
    const fs::path folder = captures().dir / "digests";
    fs::create_directories(folder);
    korvane::digests::Digests actual;
    for (auto _ : state) {
        auto imported = korvane::import_capture_file(file);
        if (!imported) {
            state.SkipWithError("the import failed");
            return;
        }
        actual = korvane::digests::export_digests(std::move(imported).value(), name, folder);
    }
    fs::remove_all(folder);
    state.SetLabel(name);
    int differing = 0, unrecorded = 0;
    const auto expected = table.find(name);
    for (const std::string_view kind : korvane::digests::kKinds) {
        const auto got = actual.find(kind);
        const std::string digest = got == actual.end() ? "missing" : got->second;
        if (expected == table.end() || !expected->second.contains(kind)) {
            ++unrecorded;
            std::printf("%s %.*s %s\n", name.c_str(), static_cast<int>(kind.size()), kind.data(),
                        digest.c_str());
        } else if (expected->second.find(kind)->second != digest) {
            ++differing;
            std::printf("DIFFERS: %s %.*s %s\n", name.c_str(), static_cast<int>(kind.size()),
                        kind.data(), digest.c_str());
        }
    }
    state.counters["differing"] = differing;
    state.counters["unrecorded"] = unrecorded;
    if (differing > 0) state.SkipWithError("a file of the capture changed its bytes");
}
BENCHMARK(BM_MillionRecordDigests)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

enum class Conversion { Pcapng, Csv, Save, Load };

const char* conversion_name(Conversion c) {
    switch (c) {
        case Conversion::Pcapng:
            return "pcapng";
        case Conversion::Csv:
            return "csv";
        case Conversion::Save:
            return "kvane";
        case Conversion::Load:
            return "kvane-to-pcapng";
    }
    return "";
}

void keep_best(kb::ChildRun& best, const kb::ChildRun& run) {
    best.ok = best.ok && run.ok;
    best.seconds = std::min(best.seconds, run.seconds);
    best.peak_rss_bytes = std::min(best.peak_rss_bytes, run.peak_rss_bytes);
}

kb::ChildRun worst_start() {
    return {.ok = true, .seconds = 1e9, .peak_rss_bytes = ~0ull};
}

// One conversion of `file` beside the peers; `records` names the size.
void measure_conversion(benchmark::State& state, const fs::path& file, Conversion conversion,
                        std::size_t records) {
    const fs::path out_dir = file.parent_path() / "out";
    fs::create_directories(out_dir);
    const fs::path saved = out_dir / "session.kvane";
    std::string input = file.string();
    std::string format = conversion_name(conversion);
    std::string output = (out_dir / ("out." + format)).string();
    if (conversion == Conversion::Load) {
        // The session file to load, saved once beforehand, not timed.
        if (!kb::run_child(KORVANE_EXECUTABLE,
                           {"export", "--format", "kvane", input, saved.string()})
                 .ok) {
            state.SkipWithError("the session file could not be made");
            return;
        }
        input = saved.string();
        format = "pcapng";
        output = (out_dir / "loaded.pcapng").string();
    }
    const bool tshark = kb::have_program("tshark");
    kb::ChildRun ours = worst_start(), peer = worst_start(), copy = worst_start();
    const char* rounds_env = std::getenv("KORVANE_BENCH_ROUNDS");
    const int rounds = rounds_env != nullptr ? std::max(1, std::atoi(rounds_env)) : 2;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            keep_best(ours, kb::run_child(KORVANE_EXECUTABLE,
                                          {"export", "--format", format, input, output}));
            if (tshark) {
                keep_best(peer, kb::run_child("tshark", {"-r", file.string(), "-q", "-Y",
                                                         "usb.transfer_type"}));
            }
            keep_best(copy, kb::run_child("cat", {file.string()}, "/dev/null",
                                          (out_dir / "copy").string()));
        }
    }
    const auto out_bytes = fs::exists(output) ? fs::file_size(output) : 0;
    fs::remove_all(out_dir);
    if (!ours.ok) {
        state.SkipWithError("korvane export failed");
        return;
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["export_s"] = ours.seconds;
    state.counters["peak_MB"] = static_cast<double>(ours.peak_rss_bytes) / 1e6;
    state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
    state.counters["cat_s"] = copy.seconds;
    state.counters["input_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    // cat copies the capture's bytes; the ratio compares bytes written per second, the
    // conversion's import or load included (bench_export measures the export alone).
    state.counters["e2e_rate_vs_cat"] = (static_cast<double>(out_bytes) / ours.seconds) /
                                        (static_cast<double>(fs::file_size(file)) / copy.seconds);
    if (tshark && peer.ok) {
        state.counters["tshark_s"] = peer.seconds;
        state.counters["tshark_peak_MB"] = static_cast<double>(peer.peak_rss_bytes) / 1e6;
        state.counters["time_ratio"] = ours.seconds / peer.seconds;
        state.counters["memory_ratio"] =
            static_cast<double>(ours.peak_rss_bytes) / static_cast<double>(peer.peak_rss_bytes);
    }
}

void BM_ExportCommand(benchmark::State& state) {
    const auto k = static_cast<std::size_t>(state.range(0));
    const auto conversion = static_cast<Conversion>(state.range(1));
    state.SetLabel(std::string(kb::generated_kind_name(kKinds[k])) + " " +
                   conversion_name(conversion));
    measure_conversion(state, captures().files[k], conversion, kRecords);
}
BENCHMARK(BM_ExportCommand)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ExportCommandTenMillion(benchmark::State& state) {
    if (std::getenv("KORVANE_BENCH_TEN_MILLION") == nullptr) {
        state.SkipWithError("set KORVANE_BENCH_TEN_MILLION to convert 10,000,000 records");
        return;
    }
    const fs::path dir = kt::make_temp_dir("korvane-export-ten-million");
    const fs::path file = dir / "generated-usbmon_pcap.pcap";
    kb::write_generated_capture(file, kTenMillion, kTraffic, kb::GeneratedKind::UsbmonPcap);
    state.SetLabel("usbmon_pcap csv");
    measure_conversion(state, file, Conversion::Csv, kTenMillion);
    fs::remove_all(dir);
}
BENCHMARK(BM_ExportCommandTenMillion)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
