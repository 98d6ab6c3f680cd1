// SETUP packet describer: the request tables of USB 2.0 chapter 9 and of the
// HID, CDC-ACM and mass-storage Bulk-Only classes.
#include "usb/setup.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace korvane {
namespace {

// The format attribute lets the compiler check the arguments against the format string, so a wrong
// argument type shows up as a warning at the call.
[[gnu::format(printf, 1, 2)]] std::string text(const char* format, ...) {
    char buf[160];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (n < 0) return {};
    // vsnprintf returns the length the full text would have had, not what it stored. The limit
    // keeps the copy inside the buffer: a result of 200 gives the 159 characters that were
    // written.
    return std::string(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
}

// The name and summary of one request.
struct Described {
    // Ends up as request_name and in brackets in the bRequest row.
    std::string name;
    // Ends up as summary_text, with the decoded values filled in.
    std::string summary;
};

// Unknown selectors give a general word, never null, because the result is passed straight to a
// %s.
const char* feature_name(std::uint16_t value) {
    switch (value) {
        case 0:
            return "ENDPOINT_HALT";
        case 1:
            return "DEVICE_REMOTE_WAKEUP";
        case 2:
            return "TEST_MODE";
        default:
            return "FEATURE";
    }
}

// Takes the high byte of wValue. The cases are decimal, while descriptor types are often written
// in hex: 33 is 0x21, 34 is 0x22 and 41 is 0x29.
const char* descriptor_type_name(std::uint8_t type) {
    switch (type) {
        case 1:
            return "Device";
        case 2:
            return "Configuration";
        case 3:
            return "String";
        case 4:
            return "Interface";
        case 5:
            return "Endpoint";
        case 6:
            return "Device Qualifier";
        case 7:
            return "Other Speed Config";
        case 11:
            return "Interface Association";
        case 15:
            return "BOS";
        case 33:
            return "HID";
        case 34:
            return "HID Report";
        case 35:
            return "HID Physical";
        case 41:
            return "Hub";
        case 42:
            return "SuperSpeed Hub";
        default:
            return "Descriptor";
    }
}

const char* report_type_name(std::uint8_t type) {
    switch (type) {
        case 1:
            return "Input";
        case 2:
            return "Output";
        case 3:
            return "Feature";
        default:
            return "Report";
    }
}

// Chosen by bRequest alone; unlike in class_request, the direction bit plays no part.
Described standard_request(const UsbSetupPacket& s) {
    const unsigned value = s.w_value, index = s.w_index, length = s.w_length;
    switch (s.b_request) {
        case 0:
            return {"GET_STATUS", text("GET_STATUS (idx=0x%04x)", index)};
        case 1:
            return {"CLEAR_FEATURE",
                    text("CLEAR_FEATURE (%s, idx=0x%04x)", feature_name(s.w_value), index)};
        case 3:
            return {"SET_FEATURE",
                    text("SET_FEATURE (%s, idx=0x%04x)", feature_name(s.w_value), index)};
        case 5:
            return {"SET_ADDRESS", text("SET_ADDRESS (%u)", value)};
        case 6: {
            // wValue carries the descriptor type in its high byte and the index in its low byte:
            // 0x0302 is type 3, index 2, and reads "String #2".
            const auto type = static_cast<std::uint8_t>(value >> 8);
            const unsigned descriptor_index = value & 0xFF;
            // Only the device descriptor at index 0 drops its number: wValue 0x0100 with length 18
            // gives "GET_DESCRIPTOR (Device · 18 B)", while 0x0200 still shows "Configuration #0".
            if (type == 1 && descriptor_index == 0) {
                return {"GET_DESCRIPTOR",
                        text("GET_DESCRIPTOR (%s · %u B)", descriptor_type_name(type), length)};
            }
            return {"GET_DESCRIPTOR", text("GET_DESCRIPTOR (%s #%u · %u B)",
                                           descriptor_type_name(type), descriptor_index, length)};
        }
        case 7:
            return {"SET_DESCRIPTOR", text("SET_DESCRIPTOR (0x%04x)", value)};
        case 8:
            return {"GET_CONFIGURATION", "GET_CONFIGURATION"};
        case 9:
            return {"SET_CONFIGURATION", text("SET_CONFIGURATION (%u)", value)};
        case 10:
            return {"GET_INTERFACE", text("GET_INTERFACE (if=%u)", index)};
        case 11:
            // The interface is in wIndex and the alternate setting in wValue, hence the swapped
            // order: wIndex 1 with wValue 2 gives "if=1 alt=2".
            return {"SET_INTERFACE", text("SET_INTERFACE (if=%u alt=%u)", index, value)};
        case 12:
            return {"SYNCH_FRAME", text("SYNCH_FRAME (ep=0x%02x)", index)};
        default:
            // Codes 2 and 4 land here too, along with everything above 12.
            return {text("STD_0x%02x", s.b_request),
                    text("STD 0x%02x (%u B)", s.b_request, length)};
    }
}

// The packet does not say which class its interface belongs to, so a name is picked from the
// request code and the direction bit together. A known code with the other direction breaks out of
// the switch and gets the general text at the end.
Described class_request(const UsbSetupPacket& s) {
    const bool in = (s.bm_request_type & 0x80) != 0;
    const unsigned value = s.w_value, index = s.w_index, length = s.w_length;
    const auto high = static_cast<std::uint8_t>(value >> 8);
    const unsigned low = value & 0xFF;
    switch (s.b_request) {
        case 0x01:
            if (!in) break;
            return {"HID_GET_REPORT",
                    text("HID GET_REPORT (%s #%u, %u B)", report_type_name(high), low, length)};
        case 0x09:
            if (in) break;
            return {"HID_SET_REPORT",
                    text("HID SET_REPORT (%s #%u, %u B)", report_type_name(high), low, length)};
        case 0x0A:
            if (in) break;
            // The high byte counts in steps of 4 ms: wValue 0x7D00 has 125 there and gives 500 ms.
            // The largest result is 1020 ms.
            return {"HID_SET_IDLE", text("HID SET_IDLE (dur=%u ms, if=%u)", high * 4u, index)};
        case 0x0B:
            if (in) break;
            // Zero is the boot protocol; every other value is shown as the report protocol.
            return {"HID_SET_PROTOCOL",
                    text("HID SET_PROTOCOL (%s, if=%u)", value == 0 ? "Boot" : "Report", index)};
        case 0x20:
            if (in) break;
            return {"CDC_SET_LINE_CODING", text("CDC SET_LINE_CODING (if=%u)", index)};
        case 0x21:
            if (!in) break;
            return {"CDC_GET_LINE_CODING", text("CDC GET_LINE_CODING (if=%u)", index)};
        case 0x22:
            if (in) break;
            // DTR is bit 0 and RTS is bit 1 of wValue: 0x0002 gives "DTR=0 RTS=1".
            return {"CDC_SET_CONTROL_LINE_STATE",
                    text("CDC SET_CTRL_LINE (DTR=%u RTS=%u)", value & 1u, (value >> 1) & 1u)};
        case 0xFE:
            if (!in) break;
            return {"MSC_GET_MAX_LUN", text("MSC GET_MAX_LUN (if=%u)", index)};
        case 0xFF:
            if (in) break;
            return {"MSC_BOT_RESET", text("MSC BOT_RESET (if=%u)", index)};
        default:
            break;
    }
    // Reached by unknown codes and by the direction mismatches above: code 0x20 sent as IN becomes
    // "CLASS_0x20". The raw value and index are shown because nothing has decoded them.
    return {text("CLASS_0x%02x", s.b_request),
            text("CLASS 0x%02x · val=0x%04x idx=0x%04x (%u B)", s.b_request, value, index, length)};
}

// Vendor codes have no common meaning, so the numbers are shown as they are. The 16-bit members
// are made unsigned because a variadic call would otherwise promote them to int, while %x and %u
// expect unsigned.
Described vendor_request(const UsbSetupPacket& s) {
    return {text("VENDOR_REQ(0x%02x)", s.b_request),
            text("VENDOR 0x%02x · val=0x%04x idx=0x%04x (%u B)", s.b_request, unsigned{s.w_value},
                 unsigned{s.w_index}, unsigned{s.w_length})};
}

// For type bits 3. The summary leaves out wValue and wIndex, which still appear in the field rows.
Described reserved_request(const UsbSetupPacket& s) {
    return {text("REQ_0x%02x", s.b_request),
            text("CTRL 0x%02x (%u B)", s.b_request, unsigned{s.w_length})};
}

// Takes the low five bits of bmRequestType, so 4 to 31 all read as reserved.
std::string_view recipient_name(std::uint8_t bits) {
    switch (bits) {
        case 0:
            return "Device";
        case 1:
            return "Interface";
        case 2:
            return "Endpoint";
        case 3:
            return "Other";
        default:
            return "Reserved";
    }
}

}  // namespace

// Splits bmRequestType into direction (bit 7), type (bits 6 and 5) and recipient (bits 4 to 0),
// then lets the type choose the function that names the request. For example, 0xA1 is IN, Class,
// Interface. Every packet gets a description, since each step has a fallback.
SetupDescription describe_setup_packet(const UsbSetupPacket& setup) {
    static constexpr std::string_view kTypes[] = {"Standard", "Class", "Vendor", "Reserved"};
    SetupDescription out;
    out.direction_text =
        (setup.bm_request_type & 0x80) ? "Device → Host (IN)" : "Host → Device (OUT)";
    // The mask keeps the result between 0 and 3, which is what makes it a valid index into the
    // four type names: 0xA1 shifted by 5 is 5, and masked it is 1.
    const unsigned type = (setup.bm_request_type >> 5) & 0x3;
    out.request_type = kTypes[type];
    out.recipient_text = recipient_name(setup.bm_request_type & 0x1F);

    Described described = type == 0   ? standard_request(setup)
                          : type == 1 ? class_request(setup)
                          : type == 2 ? vendor_request(setup)
                                      : reserved_request(setup);
    // The rows follow the field order of the packet. The three texts are printed with an explicit
    // length, so they need no terminating null.
    out.field_rows = {{
        {"bmRequestType",
         text("0x%02x (%.*s · %.*s · %.*s)", setup.bm_request_type,
              static_cast<int>(out.direction_text.size()), out.direction_text.data(),
              static_cast<int>(out.request_type.size()), out.request_type.data(),
              static_cast<int>(out.recipient_text.size()), out.recipient_text.data())},
        {"bRequest", text("0x%02x (%s)", setup.b_request, described.name.c_str())},
        {"wValue", text("0x%04x", unsigned{setup.w_value})},
        {"wIndex", text("0x%04x", unsigned{setup.w_index})},
        {"wLength", text("%u bytes", unsigned{setup.w_length})},
    }};
    // Moved only now because the bRequest row above still reads the name.
    out.request_name = std::move(described.name);
    out.summary_text = std::move(described.summary);
    return out;
}

}  // namespace korvane
