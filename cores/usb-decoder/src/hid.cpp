/*
 * Turns interrupt payloads into keyboard, mouse or plain report events. A payload does not name
 * its own layout, so the decoder chooses by length, by content and by a pointer flag from its
 * caller. HidPointerEndpoints answers the question behind that flag: it learns mouse endpoints
 * from configuration descriptors and then looks transfers up by device key and endpoint address. A
 * device's descriptor must be learned before its transfers can be recognised as pointer traffic.
 */
#include <algorithm>
#include <array>
#include <charconv>

#include "classes_text.hpp"
#include "usb/classes.hpp"

namespace korvane {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

// The index is the bit number in byte 0 of a keyboard report, so the order must not change: 0x02
// sets bit 1, Left Shift.
constexpr std::array<const char*, 8> kModifiers = {
    "Left Ctrl",  "Left Shift",  "Left Alt",  "Left Meta",
    "Right Ctrl", "Right Shift", "Right Alt", "Right Meta",
};

constexpr std::uint8_t kLastKeyboardUsage = 0xE7;

// A boot mouse report is buttons, x and y, then optional wheel and vendor
// bytes, 8 bytes at most.
constexpr std::size_t kShortestMouseReport = 3;
constexpr std::size_t kLongestBootMouseReport = 8;
// Compared as text with the descriptor's "Protocol" field, so it must keep the same spelling,
// prefix and digit count.
constexpr std::string_view kInterfaceProtocolMouse = "0x02";

std::string join(const std::vector<std::string>& parts, std::string_view separator,
                 std::string_view when_empty) {
    if (parts.empty()) return std::string(when_empty);
    std::string out = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

bool is_boot_keyboard_report(ByteSpan p) {
    // In the boot layout byte 0 holds the modifiers, byte 1 is reserved and bytes 2 to 7 are key
    // slots. A nonzero reserved byte or a usage above 0xE7 rules the layout out.
    if (p.size() != 8 || p[1] != 0) return false;
    for (std::size_t i = 2; i < 8; ++i) {
        if (p[i] > kLastKeyboardUsage) return false;
    }
    return true;
}

// Needs the 8 bytes that is_boot_keyboard_report has checked. The report 02 00 04 00 00 00 00 00
// gives the summary "A" and the detail "modifiers=Left Shift keys=A".
DecodedEvent keyboard_event(const UsbTransfer& transfer, ByteSpan p) {
    std::vector<std::string> keys;
    for (std::size_t i = 2; i < 8; ++i) {
        // Zero marks an empty slot, and it can stand between used ones, so the loop goes through
        // all six.
        if (p[i] != 0) keys.push_back(hid_key_name(p[i]));
    }
    std::vector<std::string> modifiers;
    for (std::size_t bit = 0; bit < kModifiers.size(); ++bit) {
        if (p[0] & (1u << bit)) modifiers.emplace_back(kModifiers[bit]);
    }
    // The report tells what is down now, not what changed. With one of two keys let go it still
    // counts as active; "Key Release" needs no keys and no modifiers.
    const bool active = !keys.empty() || !modifiers.empty();
    std::string summary = join(keys, " + ", "No active keys");
    const std::string modifier_text = join(modifiers, "+", "none");
    const std::string key_text = join(keys, ", ", "none");
    std::string detail = detail::concat_text({"modifiers=", modifier_text, " keys=", key_text});
    return new_decoded_event(transfer, kDecoderHid, active ? "Key Press" : "Key Release",
                             std::move(summary), std::move(detail), Severity::Info);
}

// Reads bytes 0 to 2 without a check, so callers must pass at least three.
DecodedEvent mouse_event(const UsbTransfer& transfer, ByteSpan p) {
    // Keeps the five low button bits; the upper three affect neither the summary nor the choice of
    // title.
    const unsigned buttons = p[0] & 0x1F;
    // Movement is a signed byte: 0xFF means -1, not 255.
    const int x = static_cast<std::int8_t>(p[1]);
    const int y = static_cast<std::int8_t>(p[2]);
    const int wheel = p.size() > 3 ? static_cast<std::int8_t>(p[3]) : 0;
    std::string summary = "buttons=0x" + detail::hex_digits(buttons, 2) +
                          " x=" + std::to_string(x) + " y=" + std::to_string(y) +
                          " wheel=" + std::to_string(wheel);
    return new_decoded_event(transfer, kDecoderHid,
                             buttons != 0 ? "Button Click" : "Mouse Movement", std::move(summary),
                             "HID mouse-style interrupt report", Severity::Info);
}

}  // namespace

std::string hid_key_name(std::uint8_t usage) {
    if (usage >= 0x04 && usage <= 0x1D)
        return std::string(1, static_cast<char>('A' + usage - 0x04));
    // The digit keys run from 1 to 9 with 0 after them, so 0 needs its own case at 0x27.
    if (usage >= 0x1E && usage <= 0x26)
        return std::string(1, static_cast<char>('1' + usage - 0x1E));
    switch (usage) {
        case 0x27:
            return "0";
        case 0x28:
            return "Enter";
        case 0x29:
            return "Escape";
        case 0x2A:
            return "Backspace";
        case 0x2B:
            return "Tab";
        case 0x2C:
            return "Space";
        default:
            return "Usage 0x" + detail::hex_digits(usage, 2);
    }
}

std::vector<DecodedEvent> decode_hid_report(const UsbTransfer& transfer, ByteSpan payload,
                                            bool pointer) {
    if (transfer.transfer_type != TransferType::Interrupt || payload.empty()) return {};
    std::vector<DecodedEvent> out;
    // The pointer flag is tested first because a mouse report can look like a keyboard one: 01 00
    // 05 00 00 00 00 00 passes the keyboard check too. Without the flag, 3 to 5 bytes are taken
    // for a mouse by length alone. Other payloads, including pointer reports under 3 or over 8
    // bytes, get the plain event.
    if (pointer && payload.size() >= kShortestMouseReport &&
        payload.size() <= kLongestBootMouseReport) {
        out.push_back(mouse_event(transfer, payload));
    } else if (!pointer && is_boot_keyboard_report(payload)) {
        out.push_back(keyboard_event(transfer, payload));
    } else if (payload.size() >= 3 && payload.size() <= 5) {
        out.push_back(mouse_event(transfer, payload));
    } else {
        const std::string length = std::to_string(payload.size());
        out.push_back(new_decoded_event(
            transfer, kDecoderHid, "Interrupt Report",
            length + " bytes (report 0x" + detail::hex_digits(payload[0], 2) + ")",
            "Interrupt transfer payload (" + length + " bytes)", Severity::Info));
    }
    return out;
}

void HidPointerEndpoints::learn(const UsbDescriptorNode& node) {
    if (node.kind != "configuration-descriptor") return;
    const bool has_interfaces =
        std::any_of(node.children.begin(), node.children.end(),
                    [](const UsbDescriptorNode& c) { return c.kind == "interface-descriptor"; });
    if (!has_interfaces) return;  // a 9-byte header read before the whole descriptor
    // Drops the device's earlier endpoints so that a configuration read again neither doubles them
    // nor leaves old ones behind. This comes after the interface check, so a header-only read does
    // not wipe what was learned.
    std::erase_if(entries_, [&](const Entry& e) { return e.device_key == node.device_key; });
    for (const UsbDescriptorNode& interface : node.children) {
        if (interface.kind != "interface-descriptor") continue;
        const auto cls = interface.fields.find("Class");
        const auto protocol = interface.fields.find("Protocol");
        if (cls == interface.fields.end() || cls->second != "HID" ||
            protocol == interface.fields.end() || protocol->second != kInterfaceProtocolMouse)
            continue;
        for (const UsbDescriptorNode& endpoint : interface.children) {
            if (endpoint.kind != "endpoint-descriptor") continue;
            const auto label = endpoint.fields.find("Endpoint");
            if (label == endpoint.fields.end()) continue;
            // The label is "0x81 IN": the address byte in two hex digits.
            const std::string& text = label->second;
            unsigned address = 0;
            // The length test keeps characters 2 and 3 within the text. Parsing starts after "0x"
            // because from_chars does not accept that prefix.
            if (text.size() < 4 ||
                std::from_chars(text.data() + 2, text.data() + 4, address, 16).ec != std::errc{})
                continue;
            // Bit 7 marks the IN direction. OUT endpoints carry no reports from the device and are
            // left out.
            if ((address & 0x80) == 0) continue;
            // The mask keeps the direction bit and the four-bit endpoint number, the form
            // is_pointer compares with.
            entries_.push_back({node.device_key, static_cast<std::uint8_t>(address & 0x8F)});
        }
    }
}

bool HidPointerEndpoints::is_pointer(const UsbTransfer& transfer) const {
    if (entries_.empty() || transfer.direction != TransferDirection::In) return false;
    // Sets the direction bit so that an IN transfer stored with the bare number still matches:
    // 0x01 becomes 0x81.
    const std::uint8_t endpoint = transfer.endpoint | 0x80;
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.endpoint == endpoint && e.device_key == transfer.device_key;
    });
}

}  // namespace korvane
