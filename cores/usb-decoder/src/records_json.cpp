#include "usb/records_json.hpp"

namespace korvane {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

constexpr Field kSetupFields[] = {
    {"bmRequestType"}, {"bRequest"}, {"wValue"}, {"wIndex"}, {"wLength"},
};

constexpr Field kTransferFields[] = {
    {"id"},
    {"timestamp"},
    {"urbId"},
    {"eventType"},
    {"deviceKey"},
    {"bus", Presence::Optional},
    {"address", Presence::Optional},
    {"direction"},
    {"endpoint"},
    {"endpointLabel"},
    {"transferType"},
    {"status", Presence::Optional},
    {"requestedLength"},
    {"actualLength"},
    {"capturedLength"},
    {"setup", Presence::Optional},
    {"dataRef", Presence::Optional},
};

constexpr Field kNodeFields[] = {
    {"id"},     {"deviceKey"}, {"packetId", Presence::Optional}, {"kind"}, {"title"},
    {"fields"}, {"children"},
};

constexpr Field kEventFields[] = {
    {"id"},    {"timestamp"}, {"packetId"}, {"deviceKey"}, {"decoder"},
    {"event"}, {"summary"},   {"detail"},   {"severity"},
};

}  // namespace

const RecordTable kUsbSetupPacketTable{"struct UsbSetupPacket", kSetupFields};
const RecordTable kUsbTransferTable{"struct UsbTransfer", kTransferFields};
const RecordTable kUsbDescriptorNodeTable{"struct UsbDescriptorNode", kNodeFields};
const RecordTable kDecodedEventTable{"struct DecodedEvent", kEventFields};

std::size_t match_transfer_key(std::string_view key) {
    return json::match_key(kUsbTransferTable, key);
}
std::size_t match_descriptor_node_key(std::string_view key) {
    return json::match_key(kUsbDescriptorNodeTable, key);
}
std::size_t match_decoded_event_key(std::string_view key) {
    return json::match_key(kDecodedEventTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_setup_packet_json(Writer& w, const UsbSetupPacket& setup) {
    w.begin_object();
    w.key("bmRequestType").u64(setup.bm_request_type);
    w.key("bRequest").u64(setup.b_request);
    w.key("wValue").u64(setup.w_value);
    w.key("wIndex").u64(setup.w_index);
    w.key("wLength").u64(setup.w_length);
    w.end_object();
}

void write_transfer_json(Writer& w, const UsbTransfer& t) {
    w.begin_object();
    w.key("id").string(t.id);
    w.key("timestamp").string(t.timestamp);
    w.key("urbId").string(t.urb_id);
    w.key("eventType").string(t.event_type);
    w.key("deviceKey").string(t.device_key);
    w.key("bus").u64(t.bus);
    w.key("address").u64(t.address);
    w.key("direction").enumeration(t.direction, kTransferDirectionSpellings);
    w.key("endpoint").u64(t.endpoint);
    w.key("endpointLabel").string(t.endpoint_label);
    w.key("transferType").enumeration(t.transfer_type, kTransferTypeSpellings);
    w.key("status").i64(t.status);
    w.key("requestedLength").u64(t.requested_length);
    w.key("actualLength").u64(t.actual_length);
    w.key("capturedLength").u64(t.captured_length);
    write_optional_member(w, "setup", t.setup, write_setup_packet_json);
    w.key("dataRef").string(t.data_ref);
    w.end_object();
}

void write_descriptor_node_json(Writer& w, const UsbDescriptorNode& node) {
    w.begin_object();
    w.key("id").string(node.id);
    w.key("deviceKey").string(node.device_key);
    w.key("packetId").string(node.packet_id);
    w.key("kind").string(node.kind);
    w.key("title").string(node.title);
    w.key("fields").text_map(node.fields);
    write_array_member(w, "children", node.children, write_descriptor_node_json);
    w.end_object();
}

void write_decoded_event_json(Writer& w, const DecodedEvent& e) {
    w.begin_object();
    w.key("id").string(e.id);
    w.key("timestamp").string(e.timestamp);
    w.key("packetId").string(e.packet_id);
    w.key("deviceKey").string(e.device_key);
    w.key("decoder").string(e.decoder);
    w.key("event").string(e.event);
    w.key("summary").string(e.summary);
    w.key("detail").string(e.detail);
    w.key("severity").enumeration(e.severity, kSeveritySpellings);
    w.end_object();
}

// ---- readers --------------------------------------------------------------------

bool read_transfer_direction(Reader& r, TransferDirection& out) {
    return r.read_enum(kTransferDirectionSpellings, out);
}
bool read_transfer_type(Reader& r, TransferType& out) {
    return r.read_enum(kTransferTypeSpellings, out);
}
bool read_severity(Reader& r, Severity& out) {
    return r.read_enum(kSeveritySpellings, out);
}
bool read_optional_direction(Reader& r, std::optional<TransferDirection>& out) {
    return r.read_optional_enum(kTransferDirectionSpellings, out);
}
bool read_optional_transfer_type(Reader& r, std::optional<TransferType>& out) {
    return r.read_optional_enum(kTransferTypeSpellings, out);
}

bool read_setup_packet_json(Reader& r, UsbSetupPacket& out) {
    return r.read_record(kUsbSetupPacketTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_u8(out.bm_request_type);
            case 1:
                return r.read_u8(out.b_request);
            case 2:
                return r.read_u16(out.w_value);
            case 3:
                return r.read_u16(out.w_index);
            default:
                return r.read_u16(out.w_length);
        }
    });
}

bool read_optional_setup_packet(Reader& r, std::optional<UsbSetupPacket>& out) {
    return r.read_optional(out, [&](UsbSetupPacket& v) { return read_setup_packet_json(r, v); });
}

bool read_transfer(Reader& r, UsbTransfer& t) {
    return r.read_record(kUsbTransferTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(t.id);
            case 1:
                return r.read_string(t.timestamp);
            case 2:
                return r.read_string(t.urb_id);
            case 3:
                return r.read_string(t.event_type);
            case 4:
                return r.read_string(t.device_key);
            case 5:
                return r.read_optional_u16(t.bus);
            case 6:
                return r.read_optional_u16(t.address);
            case 7:
                return read_transfer_direction(r, t.direction);
            case 8:
                return r.read_u8(t.endpoint);
            case 9:
                return r.read_string(t.endpoint_label);
            case 10:
                return read_transfer_type(r, t.transfer_type);
            case 11:
                return r.read_optional_i32(t.status);
            case 12:
                return r.read_usize(t.requested_length);
            case 13:
                return r.read_usize(t.actual_length);
            case 14:
                return r.read_usize(t.captured_length);
            case 15:
                return read_optional_setup_packet(r, t.setup);
            default:
                return r.read_optional_text(t.data_ref);
        }
    });
}

bool read_descriptor_node(Reader& r, UsbDescriptorNode& node) {
    return r.read_record(kUsbDescriptorNodeTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(node.id);
            case 1:
                return r.read_string(node.device_key);
            case 2:
                return r.read_optional_text(node.packet_id);
            case 3:
                return r.read_string(node.kind);
            case 4:
                return r.read_string(node.title);
            case 5:
                return r.read_text_map(node.fields);
            default:
                return read_descriptor_node_list(r, node.children);
        }
    });
}

bool read_descriptor_node_list(Reader& r, std::vector<UsbDescriptorNode>& out) {
    return r.read_list([&] { return read_descriptor_node(r, out.emplace_back()); });
}

bool read_decoded_event(Reader& r, DecodedEvent& e) {
    return r.read_record(kDecodedEventTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(e.id);
            case 1:
                return r.read_string(e.timestamp);
            case 2:
                return r.read_string(e.packet_id);
            case 3:
                return r.read_string(e.device_key);
            case 4:
                return r.read_string(e.decoder);
            case 5:
                return r.read_string(e.event);
            case 6:
                return r.read_string(e.summary);
            case 7:
                return r.read_string(e.detail);
            default:
                return read_severity(r, e.severity);
        }
    });
}

Result<UsbTransfer, json::JsonError> read_transfer_json(std::string_view text) {
    return json::read_document<UsbTransfer>(text, read_transfer);
}

Result<UsbDescriptorNode, json::JsonError> read_descriptor_node_json(std::string_view text) {
    return json::read_document<UsbDescriptorNode>(text, read_descriptor_node);
}

Result<DecodedEvent, json::JsonError> read_decoded_event_json(std::string_view text) {
    return json::read_document<DecodedEvent>(text, read_decoded_event);
}

}  // namespace korvane
