// The trace filter record and the test of one transfer record against it:
// device key, endpoint, direction, transfer type, free text and a byte pattern.
//
// Invariants: (1) a test depends only on the record, its payload and the
// filter; nothing is cached between calls; (2) text conditions trim Unicode
// white space, lower-case ASCII letters only and search byte-wise; a blank
// condition sets no condition. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "usb/helpers.hpp"
#include "usb/records.hpp"

namespace korvane {

// The trace filter. Direction Unknown and transfer type Unknown set no
// condition, like absent values.
struct PacketFilter {
    std::optional<std::string> device_key;
    std::optional<std::string> endpoint;  // "0x81 IN", "0x81" or "129"
    std::optional<TransferDirection> direction;
    std::optional<TransferType> transfer_type;
    std::optional<std::string> text;
    std::optional<std::string> hex;  // parse_hex_bytes syntax

    friend bool operator==(const PacketFilter&, const PacketFilter&) = default;
};

// ---- tests ------------------------------------------------------------------

// True when the record passes every condition the filter sets; `payload` is
// absent when the session holds no bytes for the record.
bool matches_packet_filter(const UsbTransfer& transfer, const PacketFilter& filter,
                           std::optional<std::span<const std::uint8_t>> payload);

// Empty: true; Invalid: false; Bytes: true when they occur as one contiguous
// run in the payload.
bool find_byte_pattern(std::span<const std::uint8_t> payload, const HexPattern& pattern);

// ---- pieces shared with the capture trigger ---------------------------------

// A text condition trimmed of Unicode white space; none when absent or blank.
std::optional<std::string_view> trimmed_condition(const std::optional<std::string>& condition);

// `needle` (already trimmed and lower-cased) equals the record's lower-cased
// endpoint label, its address as "0x{:02x}" or its address in decimal.
bool endpoint_needle_matches(std::string_view needle, const UsbTransfer& transfer);

// Direction In or Out must equal the record's; absent or Unknown tests nothing.
bool direction_condition_holds(std::optional<TransferDirection> direction,
                               const UsbTransfer& transfer);
// Control to Isochronous must equal the record's; absent or Unknown tests nothing.
bool transfer_type_condition_holds(std::optional<TransferType> type, const UsbTransfer& transfer);

// The record's id, device key, direction word, type word, endpoint label and
// status (empty when absent) joined by single blanks, lower-cased.
std::string transfer_search_text(const UsbTransfer& transfer);

}  // namespace korvane
