// Payload decoding entry point and the decoder of standard USB descriptors.
//
// A transfer is decoded as a descriptor when it looks like the answer to a
// GET_DESCRIPTOR request: a control transfer whose payload starts with a
// descriptor header that meets the exact length rule of its type. A
// configuration descriptor becomes a tree of its interfaces, endpoints and
// class-specific descriptors.
//
// Invariants: (1) decoders never fail and never read outside the bytes they
// are given: anything they do not accept yields no node; (2) nodes have an
// empty id, the transfer's device key and packet id = the transfer's id;
// (3) the configuration walk is iterative and bounded by the bytes given,
// never by wTotalLength. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "usb/classes.hpp"
#include "usb/records.hpp"

namespace korvane {

// The descriptor nodes (none or one) and class events found in one payload.
struct DecodedPayload {
    std::vector<UsbDescriptorNode> descriptors;
    std::vector<DecodedEvent> events;

    friend bool operator==(const DecodedPayload&, const DecodedPayload&) = default;
};

// ---- entry point ------------------------------------------------------------

// The standard descriptor of the payload, then the HID, CDC, mass-storage and
// UVC events, in that order.
DecodedPayload decode_transfer_payload(const UsbTransfer& transfer,
                                       std::span<const std::uint8_t> payload);
// The same for a stream of transfers of one capture: a configuration
// descriptor found teaches `pointers`, which tells the HID decoder the reports
// of mouse interfaces.
DecodedPayload decode_transfer_payload(const UsbTransfer& transfer,
                                       std::span<const std::uint8_t> payload,
                                       HidPointerEndpoints& pointers);

// The gate (a control transfer answering a standard or class GET_DESCRIPTOR)
// and the dispatch by descriptor type with its length rule.
std::optional<UsbDescriptorNode> decode_standard_descriptor(const UsbTransfer& transfer,
                                                            std::span<const std::uint8_t> payload);

// ---- per-type decoders (given the descriptor's own bytes) -------------------

std::optional<UsbDescriptorNode> decode_device_descriptor(const UsbTransfer& transfer,
                                                          std::span<const std::uint8_t> bytes);
// Walks every descriptor behind the 9-byte header, up to the end of `bytes`.
std::optional<UsbDescriptorNode> decode_configuration(const UsbTransfer& transfer,
                                                      std::span<const std::uint8_t> bytes);
std::optional<UsbDescriptorNode> decode_string_descriptor(const UsbTransfer& transfer,
                                                          std::span<const std::uint8_t> bytes);
std::optional<UsbDescriptorNode> decode_interface_descriptor(const UsbTransfer& transfer,
                                                             std::span<const std::uint8_t> bytes);
std::optional<UsbDescriptorNode> decode_endpoint_descriptor(const UsbTransfer& transfer,
                                                            std::span<const std::uint8_t> bytes);
std::optional<UsbDescriptorNode> decode_iad_descriptor(const UsbTransfer& transfer,
                                                       std::span<const std::uint8_t> bytes);
std::optional<UsbDescriptorNode> decode_bos_descriptor(const UsbTransfer& transfer,
                                                       std::span<const std::uint8_t> bytes);
// "Length" and "Descriptor Type" only, with the caller's kind and title.
UsbDescriptorNode decode_generic_descriptor(const UsbTransfer& transfer,
                                            std::span<const std::uint8_t> bytes,
                                            std::string_view kind, std::string_view title);

// ---- names ------------------------------------------------------------------

// "Per-interface", "Audio", "CDC Control", "HID", "Mass Storage", "CDC Data",
// "Video", "Miscellaneous", "Vendor Specific", else "Unknown".
std::string_view usb_class_name(std::uint8_t code);

}  // namespace korvane
