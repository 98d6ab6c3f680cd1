// Exports of a capture session: the dispatcher that writes every kind, and the
// writers that build each file's bytes in memory (pcapng with Linux usbmon
// records, CSV, JSON, HTML, plain text, the PDF report's content). The session
// file kind goes through the session store; the rest through the atomic writer.
//
// Invariants: (1) a writer only reads the session; (2) every export is built
// whole in the staged file (the large kinds a piece at a time) before it
// replaces the target, so a failure never leaves a partial target;
// (3) texts from the capture are escaped for the format they land in (HTML
// entities, RFC 4180 quoting with formula cells defused, escaped control
// characters in plain text). Nothing here keeps state: any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/backend_error.hpp"
#include "base/result.hpp"
#include "base/work_progress.hpp"
#include "domain/session.hpp"
#include "export/atomic_write.hpp"
#include "export/export_kind.hpp"
#include "pelmor/report.hpp"

namespace korvane {

// ---- dispatcher -------------------------------------------------------------

// Kind 0 is the session store's save_session_as_export and returns what it
// returns. Kinds 1 to 7: builds the kind's bytes, creates the target's missing
// folders and writes the file through the atomic writer (replacing an existing
// one). The target is used exactly as given. `markdown` is read by kind 7 only.
// Errors are message-kind: "Stage export file failed: {}", "Write export bytes
// failed: {}", "Commit export file failed: {}", the folder's system error, the
// PDF content's error, or "Unknown export kind {}". With a monitor the records (pcapng, CSV,
// JSON) written are noted; a cancelled export fails with work_cancelled_error and
// leaves neither a partial target nor a temporary file, the target as it was.
Status<BackendError> export_session(std::string_view target, ExportKind kind,
                                    const CaptureSession& session, std::string_view markdown,
                                    const AtomicWriteSeam& seam = system_atomic_write_seam(),
                                    WorkMonitor* monitor = nullptr);

// ---- pcapng -------------------------------------------------------------------

// One section, one usbmon (link type 220) interface and one enhanced packet
// block per transfer row, in stored order, each with the 64-byte usbmon header
// before the row's own payload.
Bytes build_pcapng_export(const CaptureSession& session);

// Receives an export's bytes in order, one piece of a bounded size at a time;
// returning false stops the export. Always called on the thread that started
// the export; a large export formats its pieces on a few worker threads of its
// own meanwhile, which only read the session and have all ended when it
// returns.
using ExportSink = std::function<bool(std::span<const std::uint8_t>)>;

// The same bytes as build_pcapng_export, handed to `sink` a piece at a time;
// false when the sink stopped it or the monitor's work was cancelled (rows noted).
bool write_pcapng_export(const CaptureSession& session, const ExportSink& sink,
                         WorkMonitor* monitor = nullptr);

// ---- CSV ----------------------------------------------------------------------

// "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex" and a
// line per transaction; the summary is always quoted, other fields when they
// hold a comma, quote or line break; a text cell starting with "=", "+", "-" or
// "@" gets a leading "'".
std::string build_csv_export(const CaptureSession& session);

// The same bytes as build_csv_export, handed to `sink` a piece at a time; false
// when the sink stopped it or the monitor's work was cancelled (lines noted).
bool write_csv_export(const CaptureSession& session, const ExportSink& sink,
                      WorkMonitor* monitor = nullptr);

// ---- JSON ---------------------------------------------------------------------

// One indented object: sessionId, title, view (the session document),
// transactions, packetCount (the transfer rows) and payloadsHex (the payload of
// every row that holds payload bytes, maybe none, as blank-separated hex pairs,
// by transfer id in ascending byte order; of rows with one id the first). No
// line feed after the closing brace.
std::string build_json_export(const CaptureSession& session);

// The same bytes as build_json_export, handed to `sink` a piece of about a
// mebibyte at a time; false when the sink stopped it or the monitor's work was
// cancelled (transactions and payloads noted).
bool write_json_export(const CaptureSession& session, const ExportSink& sink,
                       WorkMonitor* monitor = nullptr);

// ---- HTML and plain text --------------------------------------------------------

// "&", "<", ">" and '"' as entities, in that order.
std::string escape_html(std::string_view text);
std::string format_html_transaction_row(const TransactionView& transaction);
// The rows of the first `limit` transactions, concatenated.
std::string format_html_transaction_rows(TransactionViews transactions, std::size_t limit);
// One line-feed-free page; the first 1000 transactions.
std::string build_html_report(const CaptureSession& session);

// Control characters written as escapes ("\n", "\t", "\r", "\x1b", "\u009b"),
// bytes that are not UTF-8 as "\xff"; everything else unchanged.
std::string escape_report_text(std::string_view text);
// Fixed-width text report; the first 2000 transactions.
std::string build_text_report(const CaptureSession& session);

// ---- PDF report content ------------------------------------------------------------

using ReportRows = std::vector<std::vector<std::string>>;

ReportRows collect_device_inventory_rows(const CaptureSession& session);  // first 8
ReportRows collect_transfer_type_rows(const CaptureSession& session);     // all
ReportRows collect_endpoint_stat_rows(const CaptureSession& session);     // all
ReportRows collect_diagnostic_rows(const CaptureSession& session);        // first 60
ReportRows collect_key_transfer_rows(const CaptureSession& session);      // first 40
// The first 30 timeline entries of severity warning or error.
ReportRows collect_notable_event_rows(const CaptureSession& session);

// The lab report of the session, `generated_at` as its "Generated" value.
pelmor::Report build_pdf_report_content(const CaptureSession& session,
                                        std::string_view generated_at);
// The content stamped with the current time, rendered; the error is the report
// builder's text.
Result<Bytes, BackendError> build_pdf_report(const CaptureSession& session);

}  // namespace korvane
