// USB record model: the URB-level records that the link-layer parsers and the
// payload decoders produce and the rest of Korvane consumes.
//
// Invariants: (1) records are plain values with one owner, copied whole across
// threads; (2) a UrbEvent fresh from a parser has payload.size() ==
// transfer.captured_length; (3) UsbDescriptorNode::fields is ordered by the
// byte order of its labels. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

using Bytes = std::vector<std::uint8_t>;

enum class TransferDirection : std::uint8_t { In = 0, Out = 1, Unknown = 2 };

enum class TransferType : std::uint8_t {
    Control = 0,
    Bulk = 1,
    Interrupt = 2,
    Isochronous = 3,
    Unknown = 4,
};

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

// The 8-byte control SETUP packet, read little-endian from the wire.
struct UsbSetupPacket {
    std::uint8_t bm_request_type = 0;
    std::uint8_t b_request = 0;
    std::uint16_t w_value = 0;
    std::uint16_t w_index = 0;
    std::uint16_t w_length = 0;

    friend bool operator==(const UsbSetupPacket&, const UsbSetupPacket&) = default;
};

// Event kinds stored in UsbTransfer::event_type.
inline constexpr std::string_view kEventSubmission = "submission";
inline constexpr std::string_view kEventCallback = "callback";
inline constexpr std::string_view kEventSubmitError = "submit-error";
inline constexpr std::string_view kEventOther = "event";

// One URB-level record.
struct UsbTransfer {
    std::string id;
    std::string timestamp;
    std::string urb_id;
    std::string event_type;
    std::string device_key;
    std::optional<std::uint16_t> bus;
    std::optional<std::uint16_t> address;
    TransferDirection direction = TransferDirection::Unknown;
    std::uint8_t endpoint = 0;
    std::string endpoint_label;
    TransferType transfer_type = TransferType::Unknown;
    std::optional<std::int32_t> status;
    std::uint64_t requested_length = 0;
    std::uint64_t actual_length = 0;
    std::uint64_t captured_length = 0;
    std::optional<UsbSetupPacket> setup;
    std::optional<std::string> data_ref;

    friend bool operator==(const UsbTransfer&, const UsbTransfer&) = default;
};

// The output of one record parse: the transfer and its captured payload bytes.
struct UrbEvent {
    UsbTransfer transfer;
    Bytes payload;

    friend bool operator==(const UrbEvent&, const UrbEvent&) = default;
};

// One decoded standard or class descriptor.
struct UsbDescriptorNode {
    std::string id;
    std::string device_key;
    std::optional<std::string> packet_id;
    std::string kind;
    std::string title;
    std::map<std::string, std::string> fields;
    std::vector<UsbDescriptorNode> children;

    friend bool operator==(const UsbDescriptorNode&, const UsbDescriptorNode&) = default;
};

// One decoded class-level event.
struct DecodedEvent {
    std::string id;
    std::string timestamp;
    std::string packet_id;
    std::string device_key;
    std::string decoder;
    std::string event;
    std::string summary;
    std::string detail;
    Severity severity = Severity::Info;

    friend bool operator==(const DecodedEvent&, const DecodedEvent&) = default;
};

// ---- constructors and formatters -------------------------------------------

// A decoded event with an empty id and the transfer's time, id and device key.
DecodedEvent new_decoded_event(const UsbTransfer& transfer, std::string_view decoder,
                               std::string_view event, std::string summary, std::string detail,
                               Severity severity);

// `prefix` and `n` in decimal ("packet-7"), in a text of exactly that size: one
// that grew would keep spare capacity, and a short one fits its own small buffer.
std::string numbered_text(std::string_view prefix, std::uint64_t n);

// "0x{:02x} {}" with "IN", "OUT" or "UNK".
std::string format_endpoint_label(std::uint8_t endpoint, TransferDirection direction);

// RFC 3339 UTC text with six fraction digits and "Z"; microseconds are clamped
// to 0..999999.
std::string format_capture_timestamp(std::int64_t seconds, std::int64_t microseconds);

// "IN", "OUT", "UNK".
std::string_view direction_label(TransferDirection direction);

// Maps the link-layer transfer type code (0 iso, 1 interrupt, 2 control, 3 bulk).
TransferType transfer_type_from_link_code(std::uint8_t code);

}  // namespace korvane
