#include "usb/analysis_json.hpp"

#include "usb/records_json.hpp"

namespace korvane {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

constexpr Field kEvidenceFields[] = {{"kind"}, {"id"}};

constexpr Field kDiagnosticFields[] = {
    {"id"},
    {"severity"},
    {"ruleId", Presence::Defaulted},
    {"confidence", Presence::Defaulted},
    {"title"},
    {"evidence"},
    {"possibleCause"},
    {"suggestedAction"},
    {"related"},
};

constexpr Field kTimelineFields[] = {
    {"id"}, {"timestamp"}, {"severity"}, {"label"}, {"details", Presence::Optional}, {"related"},
};

constexpr Field kEndpointStatFields[] = {{"endpoint"}, {"packets"}, {"bytes"}};

constexpr Field kStatisticsFields[] = {
    {"totalPackets"},  {"totalBytes"},    {"errorCount"},
    {"throughputBps"}, {"transferTypes"}, {"topEndpoints"},
};

constexpr Field kFilterFields[] = {
    {"deviceKey", Presence::Optional}, {"endpoint", Presence::Optional},
    {"direction", Presence::Optional}, {"transferType", Presence::Optional},
    {"text", Presence::Optional},      {"hex", Presence::Optional},
};

constexpr Field kTriggerFields[] = {
    {"enabled", Presence::Defaulted},     {"endpoint", Presence::Defaulted},
    {"direction", Presence::Defaulted},   {"transferType", Presence::Defaulted},
    {"statusError", Presence::Defaulted}, {"text", Presence::Defaulted},
    {"hex", Presence::Defaulted},         {"packetLimit", Presence::Defaulted},
};

// What a confidence or throughput written as null (NaN, infinity) reads as:
// the records' defaults.
constexpr float kConfidenceIfNull = 0.75f;
constexpr double kThroughputIfNull = 0.0;

}  // namespace

const RecordTable kEvidenceRefTable{"struct EvidenceRef", kEvidenceFields};
const RecordTable kDiagnosticTable{"struct Diagnostic", kDiagnosticFields};
const RecordTable kTimelineEventTable{"struct TimelineEvent", kTimelineFields};
const RecordTable kEndpointStatTable{"struct EndpointStat", kEndpointStatFields};
const RecordTable kTransferStatisticsTable{"struct TransferStatistics", kStatisticsFields};
const RecordTable kPacketFilterTable{"struct PacketFilter", kFilterFields};
const RecordTable kCaptureTriggerTable{"struct CaptureTrigger", kTriggerFields};

std::size_t match_diagnostic_key(std::string_view key) {
    return json::match_key(kDiagnosticTable, key);
}
std::size_t match_trigger_key(std::string_view key) {
    return json::match_key(kCaptureTriggerTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_evidence_ref_json(Writer& w, const EvidenceRef& ref) {
    w.begin_object();
    w.key("kind").string(ref.kind);
    w.key("id").string(ref.id);
    w.end_object();
}

void write_diagnostic_json(Writer& w, const Diagnostic& d) {
    w.begin_object();
    w.key("id").string(d.id);
    w.key("severity").enumeration(d.severity, kSeveritySpellings);
    w.key("ruleId").string(d.rule_id);
    w.key("confidence").f32(d.confidence);
    w.key("title").string(d.title);
    w.key("evidence").string(d.evidence);
    w.key("possibleCause").string(d.possible_cause);
    w.key("suggestedAction").string(d.suggested_action);
    write_array_member(w, "related", d.related, write_evidence_ref_json);
    w.end_object();
}

void write_timeline_event_json(Writer& w, const TimelineEvent& e) {
    w.begin_object();
    w.key("id").string(e.id);
    w.key("timestamp").string(e.timestamp);
    w.key("severity").enumeration(e.severity, kSeveritySpellings);
    w.key("label").string(e.label);
    w.key("details").string(e.details);
    write_array_member(w, "related", e.related, write_evidence_ref_json);
    w.end_object();
}

void write_endpoint_stat_json(Writer& w, const EndpointStat& stat) {
    w.begin_object();
    w.key("endpoint").string(stat.endpoint);
    w.key("packets").u64(stat.packets);
    w.key("bytes").u64(stat.bytes);
    w.end_object();
}

void write_statistics_json(Writer& w, const TransferStatistics& s) {
    w.begin_object();
    w.key("totalPackets").u64(s.total_packets);
    w.key("totalBytes").u64(s.total_bytes);
    w.key("errorCount").u64(s.error_count);
    w.key("throughputBps").f64(s.throughput_bps);
    w.key("transferTypes").count_map(s.transfer_types);
    write_array_member(w, "topEndpoints", s.top_endpoints, write_endpoint_stat_json);
    w.end_object();
}

void write_packet_filter_json(Writer& w, const PacketFilter& f) {
    w.begin_object();
    w.key("deviceKey").string(f.device_key);
    w.key("endpoint").string(f.endpoint);
    w.key("direction").enumeration(f.direction, kTransferDirectionSpellings);
    w.key("transferType").enumeration(f.transfer_type, kTransferTypeSpellings);
    w.key("text").string(f.text);
    w.key("hex").string(f.hex);
    w.end_object();
}

void write_capture_trigger_json(Writer& w, const CaptureTrigger& t) {
    w.begin_object();
    w.key("enabled").boolean(t.enabled);
    w.key("endpoint").string(t.endpoint);
    w.key("direction").enumeration(t.direction, kTransferDirectionSpellings);
    w.key("transferType").enumeration(t.transfer_type, kTransferTypeSpellings);
    w.key("statusError").boolean(t.status_error);
    w.key("text").string(t.text);
    w.key("hex").string(t.hex);
    w.key("packetLimit").u64(t.packet_limit);
    w.end_object();
}

// ---- readers --------------------------------------------------------------------

bool read_evidence_ref(Reader& r, EvidenceRef& out) {
    return r.read_record(kEvidenceRefTable, [&](std::size_t field) {
        return field == 0 ? r.read_string(out.kind) : r.read_string(out.id);
    });
}

bool read_evidence_ref_list(Reader& r, std::vector<EvidenceRef>& out) {
    return r.read_list([&] { return read_evidence_ref(r, out.emplace_back()); });
}

bool read_diagnostic(Reader& r, Diagnostic& d) {
    return r.read_record(kDiagnosticTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(d.id);
            case 1:
                return read_severity(r, d.severity);
            case 2:
                return r.read_string(d.rule_id);
            case 3:
                return r.read_f32_or_null(d.confidence, kConfidenceIfNull);
            case 4:
                return r.read_string(d.title);
            case 5:
                return r.read_string(d.evidence);
            case 6:
                return r.read_string(d.possible_cause);
            case 7:
                return r.read_string(d.suggested_action);
            default:
                return read_evidence_ref_list(r, d.related);
        }
    });
}

bool read_timeline_event(Reader& r, TimelineEvent& e) {
    return r.read_record(kTimelineEventTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(e.id);
            case 1:
                return r.read_string(e.timestamp);
            case 2:
                return read_severity(r, e.severity);
            case 3:
                return r.read_string(e.label);
            case 4:
                return r.read_optional_text(e.details);
            default:
                return read_evidence_ref_list(r, e.related);
        }
    });
}

bool read_endpoint_stat(Reader& r, EndpointStat& out) {
    return r.read_record(kEndpointStatTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(out.endpoint);
            case 1:
                return r.read_u64(out.packets);
            default:
                return r.read_u64(out.bytes);
        }
    });
}

bool read_endpoint_stat_list(Reader& r, std::vector<EndpointStat>& out) {
    return r.read_list([&] { return read_endpoint_stat(r, out.emplace_back()); });
}

bool read_statistics(Reader& r, TransferStatistics& s) {
    return r.read_record(kTransferStatisticsTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_u64(s.total_packets);
            case 1:
                return r.read_u64(s.total_bytes);
            case 2:
                return r.read_u64(s.error_count);
            case 3:
                return r.read_f64_or_null(s.throughput_bps, kThroughputIfNull);
            case 4:
                return r.read_count_map(s.transfer_types);
            default:
                return read_endpoint_stat_list(r, s.top_endpoints);
        }
    });
}

bool read_packet_filter(Reader& r, PacketFilter& f) {
    return r.read_record(kPacketFilterTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_optional_text(f.device_key);
            case 1:
                return r.read_optional_text(f.endpoint);
            case 2:
                return read_optional_direction(r, f.direction);
            case 3:
                return read_optional_transfer_type(r, f.transfer_type);
            case 4:
                return r.read_optional_text(f.text);
            default:
                return r.read_optional_text(f.hex);
        }
    });
}

bool read_capture_trigger_json(Reader& r, CaptureTrigger& t) {
    return r.read_record(kCaptureTriggerTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_bool(t.enabled);
            case 1:
                return r.read_optional_text(t.endpoint);
            case 2:
                return read_optional_direction(r, t.direction);
            case 3:
                return read_optional_transfer_type(r, t.transfer_type);
            case 4:
                return r.read_bool(t.status_error);
            case 5:
                return r.read_optional_text(t.text);
            case 6:
                return r.read_optional_text(t.hex);
            default:
                return r.read_optional_u64(t.packet_limit);
        }
    });
}

bool read_optional_trigger(Reader& r, std::optional<CaptureTrigger>& out) {
    return r.read_optional(out, [&](CaptureTrigger& v) { return read_capture_trigger_json(r, v); });
}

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
