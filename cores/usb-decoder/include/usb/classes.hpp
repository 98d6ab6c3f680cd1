// Class payload decoders: HID boot keyboard and mouse reports, CDC-ACM serial
// traffic (line coding, control line state, AT-command text), mass-storage
// Bulk-Only Transport command and status wrappers, and UVC payload headers.
//
// Invariants: (1) each decoder returns at most one event, made with
// new_decoded_event, and never fails: a transfer it does not concern gives an
// empty list; (2) the gates keep the decoders apart: no transfer yields events
// from two of them; (3) nothing reads outside the payload it is given.
// Any thread may call these functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb/records.hpp"

namespace korvane {

inline constexpr std::string_view kDecoderHid = "hid";
inline constexpr std::string_view kDecoderCdc = "cdc";
inline constexpr std::string_view kDecoderMassStorage = "mass-storage";
inline constexpr std::string_view kDecoderUvc = "uvc";

// ---- decoders ---------------------------------------------------------------

// Interrupt transfers: "Key Press", "Key Release", "Button Click",
// "Mouse Movement" or "Interrupt Report". With `pointer` (the endpoint belongs
// to an interface that names itself a mouse) a report of 3 to 8 bytes reads as
// a mouse report and never as keys.
std::vector<DecodedEvent> decode_hid_report(const UsbTransfer& transfer,
                                            std::span<const std::uint8_t> payload,
                                            bool pointer = false);
// Class control requests SET_LINE_CODING and SET_CONTROL_LINE_STATE; bulk text
// as "AT Command", "AT Response" or "Serial Text".
std::vector<DecodedEvent> decode_cdc_payload(const UsbTransfer& transfer,
                                             std::span<const std::uint8_t> payload);
// Bulk command block wrappers (the SCSI operation name) and command status
// wrappers ("Command Status").
std::vector<DecodedEvent> decode_mass_storage(const UsbTransfer& transfer,
                                              std::span<const std::uint8_t> payload);
// Isochronous payload headers: "Frame End" or "Video Payload".
std::vector<DecodedEvent> decode_uvc_payload(const UsbTransfer& transfer,
                                             std::span<const std::uint8_t> payload);

// ---- what a capture says of its HID interfaces --------------------------------

// The IN endpoints, per device, of the HID interfaces whose protocol is 2
// (mouse), as the configuration descriptors seen so far describe them.
class HidPointerEndpoints {
  public:
    // A configuration descriptor node with interfaces replaces what was known
    // of its device; any other node changes nothing.
    void learn(const UsbDescriptorNode& node);
    // Whether the transfer goes to the host from one of those endpoints.
    bool is_pointer(const UsbTransfer& transfer) const;

  private:
    struct Entry {
        std::string device_key;
        std::uint8_t endpoint = 0;  // the address byte, direction bit included
    };
    std::vector<Entry> entries_;
};

// ---- names ------------------------------------------------------------------

// Keyboard-page usage name: "A".."Z", "1".."0", "Enter", ..., else "Usage 0x{:02x}".
std::string hid_key_name(std::uint8_t usage);

}  // namespace korvane
