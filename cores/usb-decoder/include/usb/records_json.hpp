// JSON forms of the USB records: UsbSetupPacket, UsbTransfer, UsbDescriptorNode,
// DecodedEvent and the enumerations TransferDirection, TransferType, Severity.
// Each record's form is one field list (json/fields.hpp) in records_json.cpp:
// its key table, writer, reader and, for UsbTransfer and DecodedEvent, the
// reader of its compact text follow from that list.
//
// Invariants: (1) every key of a record's table is written, in table order,
// absent values as null; (2) the readers accept what the writers write, in
// either layout, and the positional (array) form; (3) a read either returns
// the whole record or the first error, never a part.
// Any thread may call these functions.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "json/json.hpp"
#include "usb/records.hpp"

namespace korvane {

// ---- spellings and key tables ---------------------------------------------------

inline constexpr std::string_view kTransferDirectionSpellings[] = {"in", "out", "unknown"};
inline constexpr std::string_view kTransferTypeSpellings[] = {"control", "bulk", "interrupt",
                                                              "isochronous", "unknown"};
inline constexpr std::string_view kSeveritySpellings[] = {"info", "warning", "error"};

extern const json::RecordTable kUsbSetupPacketTable;     // "struct UsbSetupPacket", 5 keys
extern const json::RecordTable kUsbTransferTable;        // "struct UsbTransfer", 17 keys
extern const json::RecordTable kUsbDescriptorNodeTable;  // "struct UsbDescriptorNode", 7
extern const json::RecordTable kDecodedEventTable;       // "struct DecodedEvent", 9

// The field a key names (its index in the table), or json::kIgnoredKey.
std::size_t match_transfer_key(std::string_view key);
std::size_t match_descriptor_node_key(std::string_view key);
std::size_t match_decoded_event_key(std::string_view key);

// ---- member writers for objects written by hand ---------------------------------

// A member whose value is an array: the key, then write_item(writer, item) for
// each item ([] when there is none).
template <typename Items, typename F>
void write_array_member(json::Writer& writer, std::string_view key, const Items& items,
                        F&& write_item) {
    writer.key(key).begin_array();
    for (const auto& item : items)
        write_item(writer, item);
    writer.end_array();
}

// ---- writers (one record object at the writer's position, either layout) -------

void write_setup_packet_json(json::Writer& writer, const UsbSetupPacket& setup);
void write_transfer_json(json::Writer& writer, const UsbTransfer& transfer);
// Calls itself for each child.
void write_descriptor_node_json(json::Writer& writer, const UsbDescriptorNode& node);
void write_decoded_event_json(json::Writer& writer, const DecodedEvent& event);

// ---- value readers at the reader's position --------------------------------------

bool read_transfer_direction(json::Reader& reader, TransferDirection& out);
bool read_transfer_type(json::Reader& reader, TransferType& out);
bool read_severity(json::Reader& reader, Severity& out);
bool read_optional_direction(json::Reader& reader, std::optional<TransferDirection>& out);
bool read_optional_transfer_type(json::Reader& reader, std::optional<TransferType>& out);

bool read_setup_packet_json(json::Reader& reader, UsbSetupPacket& out);
bool read_optional_setup_packet(json::Reader& reader, std::optional<UsbSetupPacket>& out);
bool read_transfer(json::Reader& reader, UsbTransfer& out);
bool read_descriptor_node(json::Reader& reader, UsbDescriptorNode& out);
// The elements of an array of nodes, appended to `out`.
bool read_descriptor_node_list(json::Reader& reader, std::vector<UsbDescriptorNode>& out);
bool read_decoded_event(json::Reader& reader, DecodedEvent& out);

// ---- whole texts (one record, only white space after it) --------------------------

Result<UsbTransfer, json::JsonError> read_transfer_json(std::string_view text);
// The same reading into `out`, which starts value-initialised (afterwards it is
// unspecified on failure). The compact text of write_transfer_json is read on a
// path of its own; every other text by read_transfer, with the same result.
Status<json::JsonError> read_transfer_json_into(std::string_view text, UsbTransfer& out);
Result<UsbDescriptorNode, json::JsonError> read_descriptor_node_json(std::string_view text);
Result<DecodedEvent, json::JsonError> read_decoded_event_json(std::string_view text);
// As read_transfer_json_into, for the text of write_decoded_event_json.
Status<json::JsonError> read_decoded_event_json_into(std::string_view text, DecodedEvent& out);

}  // namespace korvane
