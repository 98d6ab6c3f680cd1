// Exports of a session imported from a generated usbmon capture of 1,000,000
// records (500,000 paired transactions): the pcapng, CSV and JSON contents built
// in memory, and one whole pcapng export through the atomic writer (flushed to
// the disk and renamed). The HTML, text and PDF reports read a bounded number of
// rows and are not measured here.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "domain/import.hpp"
#include "export/export.hpp"
#include "generated_usbmon.hpp"
#include "testsupport/paths.hpp"

namespace {

namespace kt = korvane::testing;

constexpr std::size_t kRecords = 1'000'000;

// Interrupt IN reports of 8 bytes and, one URB in ten, bulk OUT writes of 64.
korvane::CaptureSession generated_session() {
    const auto dir = kt::make_temp_dir("korvane-export-bench");
    const auto file = dir / "generated.pcap";
    korvane::bench::write_generated_usbmon(file, kRecords, {.bulk_bytes = 64});
    auto session = korvane::import_capture_file(file);
    std::filesystem::remove_all(dir);
    if (!session) std::abort();
    return std::move(session).value();
}

const korvane::CaptureSession& session() {
    static const korvane::CaptureSession value = generated_session();
    return value;
}

template <typename Build>
void measure(benchmark::State& state, std::size_t items, Build build) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto out = build();
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_PcapngExport(benchmark::State& state) {
    const auto& s = session();
    measure(state, s.transfers.size(), [&] { return korvane::build_pcapng_export(s); });
}

void BM_CsvExport(benchmark::State& state) {
    const auto& s = session();
    measure(state, s.transactions.size(), [&] { return korvane::build_csv_export(s); });
}

void BM_JsonExport(benchmark::State& state) {
    const auto& s = session();
    measure(state, s.transactions.size(), [&] { return korvane::build_json_export(s); });
}

void BM_PcapngExportToDisk(benchmark::State& state) {
    const auto& s = session();
    const auto dir = kt::make_temp_dir("korvane-export-bench");
    const auto target = (dir / "export.pcapng").string();
    for (auto _ : state) {
        auto result = korvane::export_session(target, korvane::ExportKind::Pcapng, s, "");
        if (!result) state.SkipWithError("export failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * s.transfers.size()));
    state.counters["output_MB"] = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_PcapngExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcapngExportToDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
