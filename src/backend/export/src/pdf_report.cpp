// PDF report content: what the lab report of a session says (summary values,
// device inventory, statistics, findings, a sample of transfers, notable bus
// events), filled into a pelmor Report and rendered by it.
#include <algorithm>

#include "domain/format.hpp"
#include "domain/import.hpp"
#include "export/export.hpp"
#include "report_text.hpp"

namespace korvane {
namespace {

// A session with 12 devices lists its first 8 and nothing in the table tells of the other 4. The
// device and event caps are applied in this file, while the diagnostic and transfer caps are
// passed to the functions that make those rows.
constexpr std::size_t kDeviceRows = 8;
constexpr std::size_t kDiagnosticRows = 60;
constexpr std::size_t kTransferRows = 40;
constexpr std::size_t kEventRows = 30;

// Moves the strings out of `cells` even when the caller passes an lvalue, since `Cells&&` binds to
// both. The cells must not be read for their old texts afterwards.
template <typename Cells>
std::vector<std::string> row_of(Cells&& cells) {
    return {std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.end())};
}

// Takes the rows by value because row_of empties their cells: what gets emptied is this function's
// own vector. Row order is kept.
template <typename Cells>
ReportRows rows_of(std::vector<Cells> rows) {
    ReportRows out;
    out.reserve(rows.size());
    for (auto& cells : rows)
        out.push_back(row_of(cells));
    return out;
}

// Plain digits without grouping or unit: 1048576 gives "1048576" and 0 gives "0".
std::string decimal(std::uint64_t value) {
    std::string out;
    report_text::append_u64(out, value);
    return out;
}

// A table under its heading, or `otherwise` as a paragraph (nothing when empty).
void add_table_or(pelmor::Report& report, const std::vector<std::string>& headers,
                  const ReportRows& rows, std::string_view otherwise) {
    // Rows win over the paragraph. With no rows and an empty `otherwise` the report is left
    // untouched, so a heading added before the call stays with nothing from this call under it.
    if (!rows.empty()) {
        pelmor::add_report_table(report, headers, rows);
    } else if (!otherwise.empty()) {
        pelmor::add_report_paragraph(report, otherwise);
    }
}

}  // namespace

// ---- row collectors -------------------------------------------------------------

ReportRows collect_device_inventory_rows(const CaptureSession& session) {
    const auto& devices = session.document.devices;
    ReportRows out;
    // The min keeps first() within the span, as asking for more elements than it has is undefined:
    // 3 devices give first(3), 12 give first(8).
    for (const auto& device : std::span(devices).first(std::min(kDeviceRows, devices.size())))
        out.push_back(row_of(device_inventory_row(device)));
    return out;
}

// Two cells a row, in the order of the "Transfer Type" and "Packets" headers that
// build_pdf_report_content passes; a change to one needs the same change to the other.
ReportRows collect_transfer_type_rows(const CaptureSession& session) {
    ReportRows out;
    for (const auto& [type, count] : session.document.statistics.transfer_types)
        out.push_back({type, decimal(count)});
    return out;
}

ReportRows collect_endpoint_stat_rows(const CaptureSession& session) {
    ReportRows out;
    for (const EndpointStat& stat : session.document.statistics.top_endpoints)
        out.push_back({stat.endpoint, decimal(stat.packets), decimal(stat.bytes)});
    return out;
}

ReportRows collect_diagnostic_rows(const CaptureSession& session) {
    return rows_of(diagnostic_report_rows(session.document.diagnostics, kDiagnosticRows));
}

ReportRows collect_key_transfer_rows(const CaptureSession& session) {
    return rows_of(transfer_report_rows(session.transfers, kTransferRows));
}

ReportRows collect_notable_event_rows(const CaptureSession& session) {
    ReportRows out;
    for (const TimelineEvent& event : session.document.timeline) {
        // The cap counts rows kept, not events looked at: 100 Info events followed by 31 warnings
        // still give 30 rows, the first 30 warnings in timeline order.
        if (out.size() == kEventRows) break;
        if (event.severity == Severity::Info) continue;
        // Missing details become an empty cell, so a row has four cells whether or not the event
        // carries details.
        out.push_back({event.timestamp, std::string(severity_word(event.severity)), event.label,
                       event.details.value_or("")});
    }
    return out;
}

// ---- the report --------------------------------------------------------------------

pelmor::Report build_pdf_report_content(const CaptureSession& session,
                                        std::string_view generated_at) {
    const SessionDocument& doc = session.document;
    const TransferStatistics& stats = doc.statistics;
    pelmor::Report report = pelmor::new_report("Korvane USB Lab Report");

    // No decimals, with ties going to even: 1534.7 shows as "1535 bps" and 2.5 as "2 bps".
    std::string throughput = report_text::fixed_text(stats.throughput_bps, 0);
    throughput.append(" bps");
    // "Ended" reads "live" whenever no end time is stored, whatever the status says.
    pelmor::add_report_key_values(
        report, {{"Generated", std::string(generated_at)},
                 {"Session", doc.session_id},
                 {"Status", std::string(report_text::capture_phase_title(doc.state.status))},
                 {"Started", doc.state.started_at},
                 {"Ended", doc.state.ended_at.value_or("live")},
                 {"Packets", decimal(stats.total_packets)},
                 {"Bytes", decimal(stats.total_bytes)},
                 {"Errors", decimal(stats.error_count)},
                 {"Throughput", std::move(throughput)},
                 {"Descriptors", decimal(doc.descriptors.size())},
                 {"Decoded events", decimal(doc.decoded_events.size())}});

    pelmor::add_report_heading(report, "USB Device Inventory", 1);
    add_table_or(report,
                 {"Device", "VID:PID", "Bus/Addr", "Manufacturer", "Serial", "Speed", "Class"},
                 collect_device_inventory_rows(session), "No USB device metadata recorded.");

    pelmor::add_report_heading(report, "Transfer & Endpoint Statistics", 1);
    // Both statistics tables share one heading and pass an empty fallback, so either can be left
    // out without a note.
    add_table_or(report, {"Transfer Type", "Packets"}, collect_transfer_type_rows(session), "");
    add_table_or(report, {"Endpoint", "Packets", "Bytes"}, collect_endpoint_stat_rows(session), "");

    pelmor::add_report_heading(report, "Diagnostics & Failure Evidence", 1);
    add_table_or(report, {"Severity", "Confidence", "Title", "Evidence", "Cause", "Suggested Fix"},
                 collect_diagnostic_rows(session), "No blocking USB protocol error detected.");

    pelmor::add_report_heading(report, "Key Captured Transfers", 1);
    add_table_or(report, {"Packet", "Endpoint", "Type", "Status", "Len", "Payload"},
                 collect_key_transfer_rows(session), "No packet rows captured.");

    // The rows are collected before the heading is added, so a session with only Info events gets
    // no such section at all, unlike the sections above, whose headings are unconditional.
    if (const ReportRows events = collect_notable_event_rows(session); !events.empty()) {
        pelmor::add_report_heading(report, "Notable Bus Events", 1);
        pelmor::add_report_table(report, {"Time", "Severity", "Event", "Details"}, events);
    }
    return report;
}

// The clock is read here and passed in as text, which lets build_pdf_report_content be called with
// a fixed time. A rendering failure is returned as a BackendError holding the formatted message.
Result<Bytes, BackendError> build_pdf_report(const CaptureSession& session) {
    auto rendered =
        pelmor::render_report_pdf(build_pdf_report_content(session, now_timestamp_text()));
    if (!rendered) {
        return make_error(BackendError::message(pelmor::format_report_error(rendered.error())));
    }
    // `rendered` is a named variable, so the cast is what allows its bytes to be moved out instead
    // of copied; it must not be used after this.
    return std::move(rendered).value();
}

}  // namespace korvane
