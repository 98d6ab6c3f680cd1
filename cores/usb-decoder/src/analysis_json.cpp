/*
 * Converts the analysis records to and from JSON by way of constexpr forms, each pairing JSON keys
 * with struct fields. One form drives the writer, the reader and the key table of its record, so
 * the three agree on names. Functions taking a Reader fill an out parameter and return bool, which
 * lets them be nested in lists and optionals. Functions taking a text wrap such a reader in
 * json::read_document and return a Result. Forms that are nested in others have to be defined
 * first.
 */
#include "usb/analysis_json.hpp"

#include "json/fields.hpp"
#include "usb/records_json.hpp"

namespace korvane {

using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

// What a confidence or throughput written as null (NaN, infinity) reads as:
// the records' defaults.
constexpr float kConfidenceIfNull = 0.75f;
constexpr double kThroughputIfNull = 0.0;

// clang-format off
constexpr auto kEvidenceForm = json::form<EvidenceRef>(
    "struct EvidenceRef",
    json::text("kind", &EvidenceRef::kind),
    json::text("id", &EvidenceRef::id));

// Only ruleId and confidence are marked defaulted(). Confidence also names a value for null, so a
// key that is left out and a key written as null are two separate cases: the second reads as 0.75.
// The related list reuses kEvidenceForm for its elements.
constexpr auto kDiagnosticForm = json::form<Diagnostic>(
    "struct Diagnostic",
    json::text("id", &Diagnostic::id),
    json::enumeration("severity", &Diagnostic::severity, kSeveritySpellings),
    json::text("ruleId", &Diagnostic::rule_id).defaulted(),
    json::f32("confidence", &Diagnostic::confidence, kConfidenceIfNull).defaulted(),
    json::text("title", &Diagnostic::title),
    json::text("evidence", &Diagnostic::evidence),
    json::text("possibleCause", &Diagnostic::possible_cause),
    json::text("suggestedAction", &Diagnostic::suggested_action),
    json::list("related", &Diagnostic::related, kEvidenceForm));

// Shares the severity spellings and the evidence form with the diagnostics, so a change to either
// alters the JSON of both records. No key here is marked defaulted().
constexpr auto kTimelineForm = json::form<TimelineEvent>(
    "struct TimelineEvent",
    json::text("id", &TimelineEvent::id),
    json::text("timestamp", &TimelineEvent::timestamp),
    json::enumeration("severity", &TimelineEvent::severity, kSeveritySpellings),
    json::text("label", &TimelineEvent::label),
    json::text("details", &TimelineEvent::details),
    json::list("related", &TimelineEvent::related, kEvidenceForm));

constexpr auto kEndpointStatForm = json::form<EndpointStat>(
    "struct EndpointStat",
    json::text("endpoint", &EndpointStat::endpoint),
    json::u64("packets", &EndpointStat::packets),
    json::u64("bytes", &EndpointStat::bytes));

// The counters are unsigned 64-bit values. Throughput is the one floating-point field, hence the
// one that needs a reading for null, which is 0.0. Each topEndpoints element goes through
// kEndpointStatForm.
constexpr auto kStatisticsForm = json::form<TransferStatistics>(
    "struct TransferStatistics",
    json::u64("totalPackets", &TransferStatistics::total_packets),
    json::u64("totalBytes", &TransferStatistics::total_bytes),
    json::u64("errorCount", &TransferStatistics::error_count),
    json::f64("throughputBps", &TransferStatistics::throughput_bps, kThroughputIfNull),
    json::count_map("transferTypes", &TransferStatistics::transfer_types),
    json::list("topEndpoints", &TransferStatistics::top_endpoints, kEndpointStatForm));

// Direction and transfer type use the same spelling tables as the capture trigger, so both records
// accept the same words. Unlike in the trigger, no key is marked defaulted().
constexpr auto kFilterForm = json::form<PacketFilter>(
    "struct PacketFilter",
    json::text("deviceKey", &PacketFilter::device_key),
    json::text("endpoint", &PacketFilter::endpoint),
    json::enumeration("direction", &PacketFilter::direction, kTransferDirectionSpellings),
    json::enumeration("transferType", &PacketFilter::transfer_type, kTransferTypeSpellings),
    json::text("text", &PacketFilter::text),
    json::text("hex", &PacketFilter::hex));

// Every key has a default (switched off, no conditions), so {} and [] read.
constexpr auto kTriggerForm = json::form<CaptureTrigger>(
    "struct CaptureTrigger",
    json::boolean("enabled", &CaptureTrigger::enabled).defaulted(),
    json::text("endpoint", &CaptureTrigger::endpoint).defaulted(),
    json::enumeration("direction", &CaptureTrigger::direction, kTransferDirectionSpellings)
        .defaulted(),
    json::enumeration("transferType", &CaptureTrigger::transfer_type, kTransferTypeSpellings)
        .defaulted(),
    json::boolean("statusError", &CaptureTrigger::status_error).defaulted(),
    json::text("text", &CaptureTrigger::text).defaulted(),
    json::text("hex", &CaptureTrigger::hex).defaulted(),
    json::u64("packetLimit", &CaptureTrigger::packet_limit).defaulted());
// clang-format on

}  // namespace

// The tables are derived from the forms that the readers and writers use, so a key added to a form
// reaches its table without a second edit.
const RecordTable kEvidenceRefTable = kEvidenceForm.table();
const RecordTable kDiagnosticTable = kDiagnosticForm.table();
const RecordTable kTimelineEventTable = kTimelineForm.table();
const RecordTable kEndpointStatTable = kEndpointStatForm.table();
const RecordTable kTransferStatisticsTable = kStatisticsForm.table();
const RecordTable kPacketFilterTable = kFilterForm.table();
const RecordTable kCaptureTriggerTable = kTriggerForm.table();

// Matches against the table made from the diagnostic form, so the result follows that form's list
// of keys and has to be interpreted against the same table.
std::size_t match_diagnostic_key(std::string_view key) {
    return json::match_key(kDiagnosticTable, key);
}
std::size_t match_trigger_key(std::string_view key) {
    return json::match_key(kCaptureTriggerTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_evidence_ref_json(Writer& w, const EvidenceRef& ref) {
    // The form is a template argument, not a function argument, so it must remain a constant
    // expression. The other writers and the readers depend on this too.
    json::write_form<kEvidenceForm>(w, ref);
}

void write_diagnostic_json(Writer& w, const Diagnostic& diagnostic) {
    json::write_form<kDiagnosticForm>(w, diagnostic);
}

void write_timeline_event_json(Writer& w, const TimelineEvent& event) {
    json::write_form<kTimelineForm>(w, event);
}

void write_endpoint_stat_json(Writer& w, const EndpointStat& stat) {
    json::write_form<kEndpointStatForm>(w, stat);
}

void write_statistics_json(Writer& w, const TransferStatistics& statistics) {
    json::write_form<kStatisticsForm>(w, statistics);
}

void write_packet_filter_json(Writer& w, const PacketFilter& filter) {
    json::write_form<kFilterForm>(w, filter);
}

void write_capture_trigger_json(Writer& w, const CaptureTrigger& trigger) {
    json::write_form<kTriggerForm>(w, trigger);
}

// ---- readers --------------------------------------------------------------------

bool read_evidence_ref(Reader& r, EvidenceRef& out) {
    return json::read_form<kEvidenceForm>(r, out);
}

bool read_evidence_ref_list(Reader& r, std::vector<EvidenceRef>& out) {
    // The element is appended first and then filled in place. If reading it fails, the partly
    // filled element is already in the list, so the contents are meaningful only after a true
    // result. Elements already in the list are not cleared here.
    return r.read_list([&] { return read_evidence_ref(r, out.emplace_back()); });
}

bool read_diagnostic(Reader& r, Diagnostic& d) {
    return json::read_form<kDiagnosticForm>(r, d);
}

bool read_timeline_event(Reader& r, TimelineEvent& e) {
    return json::read_form<kTimelineForm>(r, e);
}

bool read_endpoint_stat(Reader& r, EndpointStat& out) {
    return json::read_form<kEndpointStatForm>(r, out);
}

bool read_endpoint_stat_list(Reader& r, std::vector<EndpointStat>& out) {
    // Follows the scheme of read_evidence_ref_list: append, then fill in place, with the same
    // condition on using the list after a failure.
    return r.read_list([&] { return read_endpoint_stat(r, out.emplace_back()); });
}

bool read_statistics(Reader& r, TransferStatistics& s) {
    return json::read_form<kStatisticsForm>(r, s);
}

bool read_packet_filter(Reader& r, PacketFilter& f) {
    return json::read_form<kFilterForm>(r, f);
}

// Takes a Reader and fills an out parameter despite its _json ending; the functions below with
// that ending take a whole text and return a Result.
bool read_capture_trigger_json(Reader& r, CaptureTrigger& t) {
    return json::read_form<kTriggerForm>(r, t);
}

bool read_optional_trigger(Reader& r, std::optional<CaptureTrigger>& out) {
    // The lambda binds the Reader, so that read_optional only has to supply the trigger to be
    // filled.
    return r.read_optional(out, [&](CaptureTrigger& v) { return read_capture_trigger_json(r, v); });
}

// Entry point for a whole text: read_document is given the type to build and the Reader-level
// function that fills it, and a failure comes back as a JsonError in the Result. The three
// functions below work the same way.
Result<Diagnostic, json::JsonError> read_diagnostic_json(std::string_view text) {
    return json::read_document<Diagnostic>(text, read_diagnostic);
}

Result<TimelineEvent, json::JsonError> read_timeline_event_json(std::string_view text) {
    return json::read_document<TimelineEvent>(text, read_timeline_event);
}

Result<TransferStatistics, json::JsonError> read_statistics_json(std::string_view text) {
    return json::read_document<TransferStatistics>(text, read_statistics);
}

Result<PacketFilter, json::JsonError> read_packet_filter_json(std::string_view text) {
    return json::read_document<PacketFilter>(text, read_packet_filter);
}

}  // namespace korvane
