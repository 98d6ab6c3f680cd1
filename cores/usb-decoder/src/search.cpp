#include "usb/search.hpp"

#include <algorithm>

#include "classes_text.hpp"

namespace korvane {
namespace {

// The trimmed, lower-cased needle of a text condition, or none when the
// condition is absent or blank.
std::optional<std::string> needle_of(const std::optional<std::string>& condition) {
    const auto trimmed = trimmed_condition(condition);
    if (!trimmed) return std::nullopt;
    return ascii_lowercase(*trimmed);
}

}  // namespace

std::optional<std::string_view> trimmed_condition(const std::optional<std::string>& condition) {
    if (!condition) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*condition);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool endpoint_needle_matches(std::string_view needle, const UsbTransfer& transfer) {
    return needle == ascii_lowercase(transfer.endpoint_label) ||
           needle == "0x" + detail::hex_digits(transfer.endpoint, 2) ||
           needle == std::to_string(transfer.endpoint);
}

bool direction_condition_holds(std::optional<TransferDirection> direction,
                               const UsbTransfer& transfer) {
    const bool tested = direction == TransferDirection::In || direction == TransferDirection::Out;
    return !tested || *direction == transfer.direction;
}

bool transfer_type_condition_holds(std::optional<TransferType> type, const UsbTransfer& transfer) {
    const bool tested =
        type && static_cast<std::uint8_t>(*type) < static_cast<std::uint8_t>(TransferType::Unknown);
    return !tested || *type == transfer.transfer_type;
}

std::string transfer_search_text(const UsbTransfer& transfer) {
    std::string text = transfer.id;
    text.push_back(' ');
    text.append(transfer.device_key);
    text.push_back(' ');
    text.append(direction_title(transfer.direction));
    text.push_back(' ');
    text.append(transfer_type_title(transfer.transfer_type));
    text.push_back(' ');
    text.append(transfer.endpoint_label);
    text.push_back(' ');
    if (transfer.status) text.append(std::to_string(*transfer.status));
    return ascii_lowercase(text);
}

bool find_byte_pattern(std::span<const std::uint8_t> payload, const HexPattern& pattern) {
    if (pattern.is_empty()) return true;
    const std::vector<std::uint8_t>* bytes = pattern.bytes();
    if (bytes == nullptr || bytes->size() > payload.size()) return false;
    return std::search(payload.begin(), payload.end(), bytes->begin(), bytes->end()) !=
           payload.end();
}

bool matches_packet_filter(const UsbTransfer& transfer, const PacketFilter& filter,
                           std::optional<std::span<const std::uint8_t>> payload) {
    if (filter.device_key && !filter.device_key->empty() &&
        *filter.device_key != transfer.device_key) {
        return false;
    }
    if (const auto needle = needle_of(filter.endpoint)) {
        if (!endpoint_needle_matches(*needle, transfer)) return false;
    }
    if (!direction_condition_holds(filter.direction, transfer)) return false;
    if (!transfer_type_condition_holds(filter.transfer_type, transfer)) return false;
    if (const auto needle = needle_of(filter.text)) {
        if (!contains_bytes(transfer_search_text(transfer), *needle)) {
            const std::string printable =
                payload ? ascii_lowercase(format_ascii_bytes(*payload)) : std::string();
            if (!contains_bytes(printable, *needle)) return false;
        }
    }
    if (filter.hex && !trim_unicode_whitespace(*filter.hex).empty()) {
        const HexPattern pattern = parse_hex_bytes(*filter.hex);
        if (pattern.is_invalid()) return false;
        if (!pattern.is_empty() && !(payload && find_byte_pattern(*payload, pattern))) {
            return false;
        }
    }
    return true;
}

}  // namespace korvane
