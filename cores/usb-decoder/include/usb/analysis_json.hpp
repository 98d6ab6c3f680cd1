// JSON forms of the derived records: EvidenceRef, Diagnostic, TimelineEvent,
// EndpointStat, TransferStatistics, the trace filter PacketFilter and the stop
// trigger CaptureTrigger. Each record's form is one field list (json/fields.hpp)
// in analysis_json.cpp, from which its key table, writer and reader follow.
//
// Invariants: (1) every key of a record's table is written, in table order,
// absent values as null; (2) the readers accept what the writers write, in
// either layout, and the positional (array) form; (3) a read either returns
// the whole record or the first error, never a part; (4) a float the writer
// turned into null (NaN, infinity) reads back as the field's default
// (confidence 0.75, throughput 0.0), so that every written text reads again.
// Any thread may call these functions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/json.hpp"
#include "usb/diagnostics.hpp"
#include "usb/search.hpp"
#include "usb/statistics.hpp"
#include "usb/trigger.hpp"

namespace korvane {

// ---- key tables ---------------------------------------------------------------

extern const json::RecordTable kEvidenceRefTable;         // "struct EvidenceRef", 2 keys
extern const json::RecordTable kDiagnosticTable;          // "struct Diagnostic", 9
extern const json::RecordTable kTimelineEventTable;       // "struct TimelineEvent", 6
extern const json::RecordTable kEndpointStatTable;        // "struct EndpointStat", 3
extern const json::RecordTable kTransferStatisticsTable;  // "struct TransferStatistics", 6
extern const json::RecordTable kPacketFilterTable;        // "struct PacketFilter", 6
extern const json::RecordTable kCaptureTriggerTable;      // "struct CaptureTrigger", 8

// The field a key names (its index in the table), or json::kIgnoredKey.
std::size_t match_diagnostic_key(std::string_view key);
std::size_t match_trigger_key(std::string_view key);

// ---- writers (one record object at the writer's position, either layout) -------

void write_evidence_ref_json(json::Writer& writer, const EvidenceRef& ref);
void write_diagnostic_json(json::Writer& writer, const Diagnostic& diagnostic);
void write_timeline_event_json(json::Writer& writer, const TimelineEvent& event);
void write_endpoint_stat_json(json::Writer& writer, const EndpointStat& stat);
void write_statistics_json(json::Writer& writer, const TransferStatistics& statistics);
void write_packet_filter_json(json::Writer& writer, const PacketFilter& filter);
void write_capture_trigger_json(json::Writer& writer, const CaptureTrigger& trigger);

// ---- value readers at the reader's position --------------------------------------

bool read_evidence_ref(json::Reader& reader, EvidenceRef& out);
bool read_evidence_ref_list(json::Reader& reader, std::vector<EvidenceRef>& out);
bool read_diagnostic(json::Reader& reader, Diagnostic& out);
bool read_timeline_event(json::Reader& reader, TimelineEvent& out);
bool read_endpoint_stat(json::Reader& reader, EndpointStat& out);
bool read_endpoint_stat_list(json::Reader& reader, std::vector<EndpointStat>& out);
bool read_statistics(json::Reader& reader, TransferStatistics& out);
bool read_packet_filter(json::Reader& reader, PacketFilter& out);
// A trigger object or array; every key has a default (switched off, no
// conditions), so {} and [] read.
bool read_capture_trigger_json(json::Reader& reader, CaptureTrigger& out);
bool read_optional_trigger(json::Reader& reader, std::optional<CaptureTrigger>& out);

// ---- whole texts (one record, only white space after it) --------------------------

Result<Diagnostic, json::JsonError> read_diagnostic_json(std::string_view text);
Result<TimelineEvent, json::JsonError> read_timeline_event_json(std::string_view text);
Result<TransferStatistics, json::JsonError> read_statistics_json(std::string_view text);
Result<PacketFilter, json::JsonError> read_packet_filter_json(std::string_view text);

}  // namespace korvane
