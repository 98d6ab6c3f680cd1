// The capture stop trigger: stop a live capture after a number of records, or
// at the first record that meets every condition the user set (endpoint,
// direction, transfer type, failed completion, text, hex digits).
//
//   CaptureTrigger --arm_capture_trigger--> ArmedCaptureTrigger (off | armed, seen = 0)
//   armed --match_capture_trigger--> seen + 1, optional stop reason
//
// Invariants: (1) `seen` grows by one on every match call, off or armed, and is
// never reset while a capture runs; (2) an armed trigger holds a normalised
// CaptureTrigger. The armed trigger belongs to the live capture's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "usb/records.hpp"

namespace korvane {

// The trigger dialog's settings.
struct CaptureTrigger {
    bool enabled = false;
    std::optional<std::string> endpoint;  // "0x81 IN", "0x81" or "129"
    std::optional<TransferDirection> direction;
    std::optional<TransferType> transfer_type;
    bool status_error = false;
    std::optional<std::string> text;
    std::optional<std::string> hex;  // hex digits in order; other characters ignored
    std::optional<std::uint64_t> packet_limit;

    friend bool operator==(const CaptureTrigger&, const CaptureTrigger&) = default;
};

// Off when `trigger` is absent; otherwise armed with the records offered so far.
struct ArmedCaptureTrigger {
    std::optional<CaptureTrigger> trigger;
    std::uint64_t seen = 0;

    bool armed() const { return trigger.has_value(); }
    friend bool operator==(const ArmedCaptureTrigger&, const ArmedCaptureTrigger&) = default;
};

// Trims endpoint, text and hex (blank becomes absent); a packet limit of 0
// becomes absent.
CaptureTrigger normalize_capture_trigger(const CaptureTrigger& trigger);

// Armed when the trigger is present, enabled and sets at least one condition
// or a packet limit; otherwise off. `seen` starts at 0.
ArmedCaptureTrigger arm_capture_trigger(const std::optional<CaptureTrigger>& trigger);

// Counts the record and answers the stop reason: "packet limit {} reached" or
// "trigger matched {}"; absent when the capture goes on.
std::optional<std::string> match_capture_trigger(ArmedCaptureTrigger& trigger,
                                                 const UsbTransfer& transfer,
                                                 std::span<const std::uint8_t> payload);

// The hexadecimal digits of `text`, in order and lower-cased.
std::string normalize_hex_text(std::string_view text);

}  // namespace korvane
