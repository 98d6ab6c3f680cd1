#include "domain/session_json.hpp"

#include "usb/analysis_json.hpp"
#include "usb/records_json.hpp"

namespace korvane {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

constexpr Field kStateFields[] = {
    {"status"},
    {"startedAt"},
    {"endedAt", Presence::Optional},
    {"error", Presence::Optional},
};

constexpr Field kRequestFields[] = {
    {"adapterId"},
    {"scope"},
    {"deviceKey", Presence::Optional},
    {"snaplen", Presence::Optional},
    {"captureDataBytes", Presence::Optional},
    {"trigger", Presence::Optional},
};

constexpr Field kInterfaceFields[] = {
    {"number", Presence::Optional},       {"className"},
    {"classCode", Presence::Optional},    {"subclassCode", Presence::Optional},
    {"protocolCode", Presence::Optional}, {"driver", Presence::Optional},
};

constexpr Field kDeviceFields[] = {
    {"key"},
    {"platform"},
    {"bus", Presence::Optional},
    {"address", Presence::Optional},
    {"vid", Presence::Optional},
    {"pid", Presence::Optional},
    {"manufacturer", Presence::Optional},
    {"product", Presence::Optional},
    {"serial", Presence::Optional},
    {"usbVersion", Presence::Optional},
    {"deviceClass", Presence::Optional},
    {"speed", Presence::Optional},
    {"interfaces"},
};

constexpr Field kAnnotationFields[] = {
    {"id"}, {"targetKind"}, {"targetId"}, {"text"}, {"createdAt"},
};

}  // namespace

const RecordTable kCaptureStateTable{"struct CaptureState", kStateFields};
const RecordTable kCaptureRequestTable{"struct CaptureRequest", kRequestFields};
const RecordTable kUsbInterfaceSummaryTable{"struct UsbInterfaceSummary", kInterfaceFields};
const RecordTable kUsbDeviceSummaryTable{"struct UsbDeviceSummary", kDeviceFields};
const RecordTable kSessionAnnotationTable{"struct SessionAnnotation", kAnnotationFields};

std::size_t match_device_summary_key(std::string_view key) {
    return json::match_key(kUsbDeviceSummaryTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_capture_state_json(Writer& w, const CaptureState& s) {
    w.begin_object();
    w.key("status").enumeration(s.status, kCaptureStatusSpellings);
    w.key("startedAt").string(s.started_at);
    w.key("endedAt").string(s.ended_at);
    w.key("error").string(s.error);
    w.end_object();
}

void write_capture_request_json(Writer& w, const CaptureRequest& r) {
    w.begin_object();
    w.key("adapterId").string(r.adapter_id);
    w.key("scope").string(r.scope == CaptureScope::Device ? "device" : "all");
    w.key("deviceKey").string(r.device_key);
    w.key("snaplen").u64(r.snaplen);
    w.key("captureDataBytes").u64(r.capture_data_bytes);
    write_optional_member(w, "trigger", r.trigger, write_capture_trigger_json);
    w.end_object();
}

void write_capture_adapter_json(Writer& w, const CaptureAdapter& a) {
    w.begin_object();
    w.key("id").string(a.id);
    w.key("platform").enumeration(a.platform, kCapturePlatformSpellings);
    w.key("label").string(a.label);
    w.key("status").enumeration(a.status, kAdapterStatusSpellings);
    w.key("detail").string(a.detail);
    w.end_object();
}

void write_interface_summary_json(Writer& w, const UsbInterfaceSummary& s) {
    w.begin_object();
    w.key("number").u64(s.number);
    w.key("className").string(s.class_name);
    w.key("classCode").u64(s.class_code);
    w.key("subclassCode").u64(s.subclass_code);
    w.key("protocolCode").u64(s.protocol_code);
    w.key("driver").string(s.driver);
    w.end_object();
}

void write_device_summary_json(Writer& w, const UsbDeviceSummary& d) {
    w.begin_object();
    w.key("key").string(d.key);
    w.key("platform").enumeration(d.platform, kCapturePlatformSpellings);
    w.key("bus").u64(d.bus);
    w.key("address").u64(d.address);
    w.key("vid").string(d.vid);
    w.key("pid").string(d.pid);
    w.key("manufacturer").string(d.manufacturer);
    w.key("product").string(d.product);
    w.key("serial").string(d.serial);
    w.key("usbVersion").string(d.usb_version);
    w.key("deviceClass").string(d.device_class);
    w.key("speed").string(d.speed);
    write_array_member(w, "interfaces", d.interfaces, write_interface_summary_json);
    w.end_object();
}

void write_annotation_json(Writer& w, const SessionAnnotation& a) {
    w.begin_object();
    w.key("id").string(a.id);
    w.key("targetKind").string(a.target_kind);
    w.key("targetId").string(a.target_id);
    w.key("text").string(a.text);
    w.key("createdAt").string(a.created_at);
    w.end_object();
}

void write_transaction_json(Writer& w, const UsbTransaction& t) {
    w.begin_object();
    w.key("seq").u64(t.seq);
    w.key("txId").string(t.tx_id);
    w.key("urbId").string(t.urb_id);
    w.key("primaryPacketId").string(t.primary_packet_id);
    w.key("submitPacketId").string(t.submit_packet_id);
    w.key("completePacketId").string(t.complete_packet_id);
    w.key("timestamp").string(t.timestamp);
    w.key("relMs").f64(t.rel_ms);
    w.key("durationUs").u64(t.duration_us);
    w.key("deviceKey").string(t.device_key);
    w.key("endpoint").u64(t.endpoint);
    w.key("endpointLabel").string(t.endpoint_label);
    w.key("direction").enumeration(t.direction, kTransferDirectionSpellings);
    w.key("transferType").enumeration(t.transfer_type, kTransferTypeSpellings);
    w.key("status").i64(t.status);
    w.key("isError").boolean(t.is_error);
    w.key("requestedLength").u64(t.requested_length);
    w.key("actualLength").u64(t.actual_length);
    w.key("capturedLength").u64(t.captured_length);
    write_optional_member(w, "setup", t.setup, write_setup_packet_json);
    w.key("summary").string(t.summary);
    w.key("badge").string(t.badge);
    w.key("payloadPreviewHex").string(t.payload_preview_hex);
    w.key("payloadPreviewAscii").string(t.payload_preview_ascii);
    w.key("payloadTruncated").boolean(t.payload_truncated);
    w.end_object();
}

void write_json_text_map(Writer& w, const std::map<std::string, std::string>& map) {
    w.text_map(map);
}

void write_session_json(Writer& w, const SessionDocument& d) {
    w.begin_object();
    w.key("sessionId").string(d.session_id);
    w.key("state");
    write_capture_state_json(w, d.state);
    write_optional_member(w, "request", d.request, write_capture_request_json);
    write_optional_member(w, "adapter", d.adapter, write_capture_adapter_json);
    write_array_member(w, "devices", d.devices, write_device_summary_json);
    write_array_member(w, "descriptors", d.descriptors, write_descriptor_node_json);
    write_array_member(w, "decodedEvents", d.decoded_events, write_decoded_event_json);
    write_array_member(w, "diagnostics", d.diagnostics, write_diagnostic_json);
    write_array_member(w, "timeline", d.timeline, write_timeline_event_json);
    w.key("statistics");
    write_statistics_json(w, d.statistics);
    w.key("filters");
    write_packet_filter_json(w, d.filters);
    write_array_member(w, "annotations", d.annotations, write_annotation_json);
    w.key("metadata");
    write_json_text_map(w, d.metadata);
    w.end_object();
}

void write_json_session_field(Writer& w, std::string_view key, const CaptureSession& session) {
    w.key(key);
    write_session_json(w, session.document);
}

void write_json_transactions_field(Writer& w, std::string_view key,
                                   std::span<const UsbTransaction> transactions) {
    write_array_member(w, key, transactions, write_transaction_json);
}

// ---- readers --------------------------------------------------------------------

bool read_platform(Reader& r, CapturePlatform& out) {
    return r.read_enum(kCapturePlatformSpellings, out);
}
bool read_capture_target(Reader& r, CaptureScope& out) {
    return r.read_enum(kCaptureScopeSpellings, out);
}
bool read_capture_phase(Reader& r, CaptureStatus& out) {
    return r.read_enum(kCaptureStatusSpellings, out);
}

bool read_capture_state(Reader& r, CaptureState& s) {
    return r.read_record(kCaptureStateTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return read_capture_phase(r, s.status);
            case 1:
                return r.read_string(s.started_at);
            case 2:
                return r.read_optional_text(s.ended_at);
            default:
                return r.read_optional_text(s.error);
        }
    });
}

bool read_capture_request(Reader& r, CaptureRequest& q) {
    return r.read_record(kCaptureRequestTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(q.adapter_id);
            case 1:
                return read_capture_target(r, q.scope);
            case 2:
                return r.read_optional_text(q.device_key);
            case 3:
                return r.read_optional_usize(q.snaplen);
            case 4:
                return r.read_optional_usize(q.capture_data_bytes);
            default:
                return read_optional_trigger(r, q.trigger);
        }
    });
}

bool read_interface_summary(Reader& r, UsbInterfaceSummary& s) {
    return r.read_record(kUsbInterfaceSummaryTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_optional_u8(s.number);
            case 1:
                return r.read_string(s.class_name);
            case 2:
                return r.read_optional_u8(s.class_code);
            case 3:
                return r.read_optional_u8(s.subclass_code);
            case 4:
                return r.read_optional_u8(s.protocol_code);
            default:
                return r.read_optional_text(s.driver);
        }
    });
}

bool read_interface_summary_list(Reader& r, std::vector<UsbInterfaceSummary>& out) {
    return r.read_list([&] { return read_interface_summary(r, out.emplace_back()); });
}

bool read_device_summary(Reader& r, UsbDeviceSummary& d) {
    return r.read_record(kUsbDeviceSummaryTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(d.key);
            case 1:
                return read_platform(r, d.platform);
            case 2:
                return r.read_optional_u16(d.bus);
            case 3:
                return r.read_optional_u16(d.address);
            case 4:
                return r.read_optional_text(d.vid);
            case 5:
                return r.read_optional_text(d.pid);
            case 6:
                return r.read_optional_text(d.manufacturer);
            case 7:
                return r.read_optional_text(d.product);
            case 8:
                return r.read_optional_text(d.serial);
            case 9:
                return r.read_optional_text(d.usb_version);
            case 10:
                return r.read_optional_text(d.device_class);
            case 11:
                return r.read_optional_text(d.speed);
            default:
                return read_interface_summary_list(r, d.interfaces);
        }
    });
}

bool read_annotation(Reader& r, SessionAnnotation& a) {
    return r.read_record(kSessionAnnotationTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(a.id);
            case 1:
                return r.read_string(a.target_kind);
            case 2:
                return r.read_string(a.target_id);
            case 3:
                return r.read_string(a.text);
            default:
                return r.read_string(a.created_at);
        }
    });
}

Result<CaptureState, json::JsonError> read_capture_state_json(std::string_view text) {
    return json::read_document<CaptureState>(text, read_capture_state);
}

Result<CaptureRequest, json::JsonError> read_capture_request_json(std::string_view text) {
    return json::read_document<CaptureRequest>(text, read_capture_request);
}

Result<UsbDeviceSummary, json::JsonError> read_device_summary_json(std::string_view text) {
    return json::read_document<UsbDeviceSummary>(text, read_device_summary);
}

Result<SessionAnnotation, json::JsonError> read_annotation_json(std::string_view text) {
    return json::read_document<SessionAnnotation>(text, read_annotation);
}

Result<std::map<std::string, std::string>, json::JsonError> read_json_text_map(
    std::string_view text) {
    return json::read_document<std::map<std::string, std::string>>(
        text,
        [](Reader& r, std::map<std::string, std::string>& out) { return r.read_text_map(out); });
}

}  // namespace korvane
