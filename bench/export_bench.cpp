// Exports of a session imported from a generated usbmon capture of 1,000,000
// records (500,000 paired transactions): the pcapng, CSV and JSON contents built
// in memory, and one whole pcapng export through the atomic writer (flushed to
// the disk and renamed). The HTML, text and PDF reports read a bounded number of
// rows and are not measured here.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "domain/import.hpp"
#include "export/export.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace {

namespace kt = korvane::testing;

constexpr std::size_t kRecords = 1'000'000;

// Interrupt IN reports of 8 bytes and, one URB in ten, bulk OUT writes of 64.
korvane::CaptureSession generated_session() {
    const auto dir = kt::make_temp_dir("korvane-export-bench");
    const auto file = dir / "generated.pcap";
    kt::PcapWriter pcap(220);
    const kt::Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const kt::Bytes write(64, 0x5A);
    std::uint32_t usec = 0, sec = 1'700'000'000;
    const auto tick = [&] {
        usec += 125;
        if (usec >= 1'000'000) usec -= 1'000'000, ++sec;
    };
    for (std::size_t urb = 0; urb < kRecords / 2; ++urb) {
        kt::UsbmonHeader h;
        h.urb_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
        h.device = static_cast<std::uint8_t>(2 + urb % 3);
        const bool bulk = urb % 10 == 9;
        h.transfer = bulk ? 3 : 1;
        h.endpoint = bulk ? 0x02 : 0x81;
        h.type = 'S';
        h.status = -115;
        h.length = static_cast<std::uint32_t>(bulk ? write.size() : report.size());
        tick();
        pcap.packet(kt::usbmon_record(h, bulk ? std::span(write) : std::span<const std::uint8_t>()),
                    sec, usec);
        h.type = 'C';
        h.status = 0;
        tick();
        pcap.packet(
            kt::usbmon_record(h, bulk ? std::span<const std::uint8_t>() : std::span(report)), sec,
            usec);
    }
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pcap.bytes().data()),
                  static_cast<std::streamsize>(pcap.bytes().size()));
    }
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
