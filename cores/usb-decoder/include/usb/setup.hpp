// SETUP packet describer: a control SETUP packet in words (request name, a
// one-line summary with the decoded arguments, the three parts of
// bmRequestType) and as five raw field rows.
//
// Knows the standard requests, the HID class requests, the CDC-ACM line
// requests and the mass-storage Bulk-Only requests; anything else gets a name
// built from its request code. Pure, never fails, any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "usb/records.hpp"

namespace korvane {

struct SetupDescription {
    std::string request_name;  // GET_DESCRIPTOR, HID_GET_REPORT, VENDOR_REQ(0x01), ...
    std::string summary_text;  // GET_DESCRIPTOR (Device · 18 B)
    // (label, value) for bmRequestType, bRequest, wValue, wIndex, wLength.
    std::array<std::pair<std::string, std::string>, 5> field_rows;
    std::string_view direction_text;  // "Host → Device (OUT)" or "Device → Host (IN)"
    std::string_view request_type;    // "Standard", "Class", "Vendor", "Reserved"
    std::string_view recipient_text;  // "Device", "Interface", "Endpoint", "Other", "Reserved"

    friend bool operator==(const SetupDescription&, const SetupDescription&) = default;
};

SetupDescription describe_setup_packet(const UsbSetupPacket& setup);

}  // namespace korvane
