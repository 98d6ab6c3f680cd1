// Exports of a session imported from a generated usbmon capture of 1,000,000
// records (500,000 paired transactions): the pcapng, CSV and JSON contents built
// in memory, and each of the three whole exports through the atomic writer
// (flushed to the disk and renamed) beside `cat` writing the same bytes to a
// file in the same run, as a ratio of the rates. The HTML, text and PDF reports read a bounded
// number of rows and are not measured here. The process starts as the
// application does, with its heap on huge pages.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <span>

#include "base/huge_pages.hpp"
#include "domain/import.hpp"
#include "export/export.hpp"
#include "generated_usbmon.hpp"
#include "peers.hpp"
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

// The contents made a piece at a time, as the exports to disk make them, into a
// sink that only counts the bytes.
template <typename Write>
void measure_pieces(benchmark::State& state, std::size_t items, Write write) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        write([&](std::span<const std::uint8_t> piece) {
            bytes += piece.size();
            benchmark::DoNotOptimize(piece.data());
            return true;
        });
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_PcapngPieces(benchmark::State& state) {
    const auto& s = session();
    measure_pieces(state, s.transfers.size(), [&](const korvane::ExportSink& sink) {
        return korvane::write_pcapng_export(s, sink);
    });
}

void BM_CsvPieces(benchmark::State& state) {
    const auto& s = session();
    measure_pieces(state, s.transactions.size(), [&](const korvane::ExportSink& sink) {
        return korvane::write_csv_export(s, sink);
    });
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

// 0 pcapng, 1 CSV, 2 JSON: the whole export to disk, then `cat` of the file
// it wrote into another file, and `sync` of that file (the export flushes its
// file to the disk before the rename; cat alone leaves the bytes in the cache).
void BM_ExportBesideCat(benchmark::State& state) {
    const auto& s = session();
    constexpr korvane::ExportKind kKinds[] = {korvane::ExportKind::Pcapng, korvane::ExportKind::Csv,
                                              korvane::ExportKind::Json};
    const auto kind = kKinds[state.range(0)];
    const auto dir = kt::make_temp_dir("korvane-export-cat");
    const auto target = (dir / "export.out").string();
    const auto copy = (dir / "cat.out").string();
    double export_s = 0, cat_s = 0, sync_s = 0;
    bool cat = korvane::bench::have_program("cat");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!korvane::export_session(target, kind, s, "")) state.SkipWithError("export failed");
        export_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (cat) {
            const auto run = korvane::bench::run_child("cat", {target}, "/dev/null", copy);
            cat = run.ok;
            cat_s = run.seconds;
            // The export flushes its file to the disk; cat does not.
            const auto synced = korvane::bench::run_child("sync", {copy});
            sync_s = synced.ok ? synced.seconds : 0;
        }
    }
    const double mb = static_cast<double>(std::filesystem::file_size(target)) / 1e6;
    state.SetLabel(state.range(0) == 0 ? "pcapng" : state.range(0) == 1 ? "csv" : "json");
    state.counters["output_MB"] = mb;
    state.counters["export_MB_per_s"] = mb / export_s;
    if (cat) {
        state.counters["cat_MB_per_s"] = mb / cat_s;
        state.counters["rate_to_cat"] = cat_s / export_s;
        if (sync_s > 0) state.counters["rate_to_cat_sync"] = (cat_s + sync_s) / export_s;
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExportBesideCat)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

BENCHMARK(BM_PcapngExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PcapngPieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvPieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PcapngExportToDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // As the application starts: with the heap on huge pages.
    korvane::restart_with_huge_page_heap(argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
