// The PDF report builder: a report of 40 transfer-like table rows whose texts
// hold 200 distinct CJK characters, rendered with both carried fonts subset and
// embedded. Counters: the file size in bytes and pages.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"
#include "pelmor/report.hpp"

namespace {

// Five distinct ideographs per row, 200 over the 40 rows.
std::string cjk_words(std::size_t row) {
    std::string s;
    // Rows take consecutive blocks of five indexes, so no character repeats: row 0 uses 0 to 4,
    // row 39 uses 195 to 199. The last is 0x4E00 + 199 * 97 = 0x9967, still inside the CJK block
    // that ends at 0x9FFF; from row 43 on the step of 97 would run past it.
    for (std::size_t k = 0; k < 5; ++k)
        korvane::utf8::append(s, char32_t(0x4E00 + (row * 5 + k) * 97));
    return s;
}

pelmor::Report make_report() {
    pelmor::Report report =
        pelmor::new_report("Korvane capture report \xe2\x80\x94 usb-linux.pcapng");
    pelmor::add_report_heading(report, "Capture", 1);
    pelmor::add_report_key_values(report, {{"Session", "b3f1c2d4-0000-4000-8000-000000000001"},
                                           {"Packets", "4,096"},
                                           {"Errors", "3"},
                                           {"Throughput", "1.2 Mbit/s"}});
    pelmor::add_report_heading(report, "Transfers", 2);
    pelmor::add_report_paragraph(report,
                                 "The first 40 transfers of the capture, in capture order.");
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < 40; ++i) {
        // Cells follow the order of the header list below. The moduli mix the values without
        // randomness: i = 13 gives number 14, device 1:3, 0x81 IN, Bulk, STALL and length 256.
        // Starting the fraction at 100000 keeps it six digits wide.
        rows.push_back({std::to_string(i + 1),
                        "2024-05-01T12:34:56." + std::to_string(100000 + i) + "Z",
                        "1:" + std::to_string(2 + i % 4), i % 2 ? "0x81 IN" : "0x02 OUT",
                        i % 3 ? "Bulk" : "Control", i % 13 ? "OK" : "STALL",
                        std::to_string(64 * (i % 9)), "AT+CMD " + cjk_words(i)});
    }
    pelmor::add_report_table(
        report, {"#", "Time", "Device", "Endpoint", "Type", "Status", "Length", "Summary"}, rows);
    return report;
}

void BM_RenderReportPdf(benchmark::State& state) {
    // Built once before the loop, so the timing covers rendering alone.
    const pelmor::Report report = make_report();
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = pelmor::render_report_pdf(report);
        if (!bytes) {
            // Returning here leaves file_bytes unset, so a failed render reports no size.
            state.SkipWithError(pelmor::format_report_error(bytes.error()).c_str());
            return;
        }
        // Each iteration overwrites the size, so the counter shows the last render's.
        size = bytes->size();
        benchmark::DoNotOptimize(bytes->data());
    }
    state.counters["file_bytes"] = double(size);
}
BENCHMARK(BM_RenderReportPdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
