#include <array>

#include "classes_text.hpp"
#include "usb/classes.hpp"

namespace korvane {
namespace {

using ByteSpan = std::span<const std::uint8_t>;

constexpr std::array<const char*, 8> kModifiers = {
    "Left Ctrl",  "Left Shift",  "Left Alt",  "Left Meta",
    "Right Ctrl", "Right Shift", "Right Alt", "Right Meta",
};

constexpr std::uint8_t kLastKeyboardUsage = 0xE7;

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
    if (p.size() != 8 || p[1] != 0) return false;
    for (std::size_t i = 2; i < 8; ++i) {
        if (p[i] > kLastKeyboardUsage) return false;
    }
    return true;
}

DecodedEvent keyboard_event(const UsbTransfer& transfer, ByteSpan p) {
    std::vector<std::string> keys;
    for (std::size_t i = 2; i < 8; ++i) {
        if (p[i] != 0) keys.push_back(hid_key_name(p[i]));
    }
    std::vector<std::string> modifiers;
    for (std::size_t bit = 0; bit < kModifiers.size(); ++bit) {
        if (p[0] & (1u << bit)) modifiers.emplace_back(kModifiers[bit]);
    }
    const bool active = !keys.empty() || !modifiers.empty();
    std::string summary = join(keys, " + ", "No active keys");
    const std::string modifier_text = join(modifiers, "+", "none");
    const std::string key_text = join(keys, ", ", "none");
    std::string detail = detail::concat_text({"modifiers=", modifier_text, " keys=", key_text});
    return new_decoded_event(transfer, kDecoderHid, active ? "Key Press" : "Key Release",
                             std::move(summary), std::move(detail), Severity::Info);
}

DecodedEvent mouse_event(const UsbTransfer& transfer, ByteSpan p) {
    const unsigned buttons = p[0] & 0x1F;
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

std::vector<DecodedEvent> decode_hid_report(const UsbTransfer& transfer, ByteSpan payload) {
    if (transfer.transfer_type != TransferType::Interrupt || payload.empty()) return {};
    std::vector<DecodedEvent> out;
    if (is_boot_keyboard_report(payload)) {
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

}  // namespace korvane
