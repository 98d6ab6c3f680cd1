/*
 * Converts USB records to and from JSON. One constant form per record pairs each JSON key with a
 * member, and the writers, the readers and the key tables are all derived from it, so the two
 * directions cannot drift apart. Whole-text reads of transfers and events first try a compact
 * reader and fall back to the general one; descriptor nodes use the general one directly. Nodes
 * nest, so their form calls back into the node writer and reader for the children.
 */
#include "usb/records_json.hpp"

#include "json/fields.hpp"

namespace korvane {

using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

// clang-format off
constexpr auto kSetupForm = json::form<UsbSetupPacket>(
    "struct UsbSetupPacket",
    json::u8("bmRequestType", &UsbSetupPacket::bm_request_type),
    json::u8("bRequest", &UsbSetupPacket::b_request),
    json::u16("wValue", &UsbSetupPacket::w_value),
    json::u16("wIndex", &UsbSetupPacket::w_index),
    json::u16("wLength", &UsbSetupPacket::w_length));

// A key changed here changes what is written and what is accepted at once, so texts stored under
// the old key are affected too. The setup member is handled through kSetupForm, which therefore
// has to be defined first.
constexpr auto kTransferForm = json::form<UsbTransfer>(
    "struct UsbTransfer",
    json::text("id", &UsbTransfer::id),
    json::text("timestamp", &UsbTransfer::timestamp),
    json::text("urbId", &UsbTransfer::urb_id),
    json::text("eventType", &UsbTransfer::event_type),
    json::text("deviceKey", &UsbTransfer::device_key),
    json::u16("bus", &UsbTransfer::bus),
    json::u16("address", &UsbTransfer::address),
    json::enumeration("direction", &UsbTransfer::direction, kTransferDirectionSpellings),
    json::u8("endpoint", &UsbTransfer::endpoint),
    json::text("endpointLabel", &UsbTransfer::endpoint_label),
    json::enumeration("transferType", &UsbTransfer::transfer_type, kTransferTypeSpellings),
    json::i32("status", &UsbTransfer::status),
    json::usize("requestedLength", &UsbTransfer::requested_length),
    json::usize("actualLength", &UsbTransfer::actual_length),
    json::usize("capturedLength", &UsbTransfer::captured_length),
    json::record("setup", &UsbTransfer::setup, kSetupForm),
    json::text("dataRef", &UsbTransfer::data_ref));

// Each node writes and reads its children by the functions of its own form.
constexpr auto kNodeForm = json::form<UsbDescriptorNode>(
    "struct UsbDescriptorNode",
    json::text("id", &UsbDescriptorNode::id),
    json::text("deviceKey", &UsbDescriptorNode::device_key),
    json::text("packetId", &UsbDescriptorNode::packet_id),
    json::text("kind", &UsbDescriptorNode::kind),
    json::text("title", &UsbDescriptorNode::title),
    json::text_map("fields", &UsbDescriptorNode::fields),
    json::list("children", &UsbDescriptorNode::children, write_descriptor_node_json,
               read_descriptor_node));

// Severity goes through the same spelling table that read_severity uses, so a word accepted on its
// own is also accepted inside an event.
constexpr auto kEventForm = json::form<DecodedEvent>(
    "struct DecodedEvent",
    json::text("id", &DecodedEvent::id),
    json::text("timestamp", &DecodedEvent::timestamp),
    json::text("packetId", &DecodedEvent::packet_id),
    json::text("deviceKey", &DecodedEvent::device_key),
    json::text("decoder", &DecodedEvent::decoder),
    json::text("event", &DecodedEvent::event),
    json::text("summary", &DecodedEvent::summary),
    json::text("detail", &DecodedEvent::detail),
    json::enumeration("severity", &DecodedEvent::severity, kSeveritySpellings));
// clang-format on

}  // namespace

// The tables come from the forms above, so the match functions below look keys up in the same set
// that the readers and writers use.
const RecordTable kUsbSetupPacketTable = kSetupForm.table();
const RecordTable kUsbTransferTable = kTransferForm.table();
const RecordTable kUsbDescriptorNodeTable = kNodeForm.table();
const RecordTable kDecodedEventTable = kEventForm.table();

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
    // The form is a template argument, so each record type gets its own writer at compile time;
    // the same holds for the form readers below.
    json::write_form<kSetupForm>(w, setup);
}

void write_transfer_json(Writer& w, const UsbTransfer& transfer) {
    json::write_form<kTransferForm>(w, transfer);
}

// Recursive by way of kNodeForm, whose children entry names this function: each level of nested
// children adds a level of calls on the stack.
void write_descriptor_node_json(Writer& w, const UsbDescriptorNode& node) {
    json::write_form<kNodeForm>(w, node);
}

void write_decoded_event_json(Writer& w, const DecodedEvent& event) {
    json::write_form<kEventForm>(w, event);
}

// ---- readers --------------------------------------------------------------------

bool read_transfer_direction(Reader& r, TransferDirection& out) {
    // Uses the spelling table of the transfer form, as does the optional reader below, so a
    // direction is spelled the same way wherever it is read.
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
    return json::read_form<kSetupForm>(r, out);
}

bool read_optional_setup_packet(Reader& r, std::optional<UsbSetupPacket>& out) {
    // The lambda reads from the same reader that read_optional is working on, so a packet that is
    // present is consumed in place and the reader moves on past it.
    return r.read_optional(out, [&](UsbSetupPacket& v) { return read_setup_packet_json(r, v); });
}

bool read_transfer(Reader& r, UsbTransfer& t) {
    return json::read_form<kTransferForm>(r, t);
}

// The counterpart of write_descriptor_node_json: kNodeForm names this function for the children,
// so reading recurses once per level of nesting.
bool read_descriptor_node(Reader& r, UsbDescriptorNode& node) {
    return json::read_form<kNodeForm>(r, node);
}

bool read_descriptor_node_list(Reader& r, std::vector<UsbDescriptorNode>& out) {
    // Each element is appended first and then filled in place, which avoids a move. Nodes already
    // in the list are kept, and nothing here removes the node of an element that failed, so after
    // a false result the list may end in a partly read node.
    return r.read_list([&] { return read_descriptor_node(r, out.emplace_back()); });
}

bool read_decoded_event(Reader& r, DecodedEvent& e) {
    return json::read_form<kEventForm>(r, e);
}

namespace {

// A record read whole from `text` by one of the *_json_into readers.
template <typename T>
Result<T, json::JsonError> whole_text(std::string_view text,
                                      Status<json::JsonError> (*read_into)(std::string_view, T&)) {
    T value{};
    // The error is moved out and the partly filled value is dropped, so a caller gets either a
    // whole record or an error.
    if (auto read = read_into(text, value); !read) return make_error(std::move(read).error());
    return value;
}

}  // namespace

Status<json::JsonError> read_transfer_json_into(std::string_view text, UsbTransfer& out) {
    // The compact attempt only answers yes or no; an error that reaches the caller comes from the
    // general read below.
    if (json::read_compact<kTransferForm>(text, out)) return Unit{};
    // A failed compact attempt may already have set some members. Without this reset they would
    // survive wherever the general read, which starts again from the beginning of the text, does
    // not overwrite them.
    out = UsbTransfer{};
    return json::read_document_into(text, out, read_transfer);
}

Result<UsbTransfer, json::JsonError> read_transfer_json(std::string_view text) {
    return whole_text<UsbTransfer>(text, read_transfer_json_into);
}

Result<UsbDescriptorNode, json::JsonError> read_descriptor_node_json(std::string_view text) {
    return json::read_document<UsbDescriptorNode>(text, read_descriptor_node);
}

// Works in the same two steps as read_transfer_json_into, including the reset between them.
Status<json::JsonError> read_decoded_event_json_into(std::string_view text, DecodedEvent& out) {
    if (json::read_compact<kEventForm>(text, out)) return Unit{};
    out = DecodedEvent{};
    return json::read_document_into(text, out, read_decoded_event);
}

Result<DecodedEvent, json::JsonError> read_decoded_event_json(std::string_view text) {
    return whole_text<DecodedEvent>(text, read_decoded_event_json_into);
}

}  // namespace korvane
