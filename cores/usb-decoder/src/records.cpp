/*
 * Builds decoded events from a transfer and turns its raw numbers into display text: direction
 * words, endpoint labels, capture times and transfer types. The functions share no state and need
 * no order of calls. Input outside the known values gives a fallback result instead of an error.
 */
#include "usb/records.hpp"

#include <charconv>

#include "classes_text.hpp"
#include "usb/time_text.hpp"

namespace korvane {

DecodedEvent new_decoded_event(const UsbTransfer& transfer, std::string_view decoder,
                               std::string_view event, std::string summary, std::string detail,
                               Severity severity) {
    // The id is not filled in here; it stays as DecodedEvent initialises it.
    DecodedEvent out;
    // Copies of exactly their size (an assignment to an empty text leaves room).
    out.timestamp = std::string(transfer.timestamp);
    out.packet_id = std::string(transfer.id);
    out.device_key = std::string(transfer.device_key);
    out.decoder = std::string(decoder);
    out.event = std::string(event);
    out.summary = std::move(summary);
    out.detail = std::move(detail);
    // Events are kept for the session's life: no room beyond their texts
    // (texts joined from pieces grow with spare room).
    out.summary.shrink_to_fit();
    out.detail.shrink_to_fit();
    out.severity = severity;
    return out;
}

std::string_view direction_label(TransferDirection direction) {
    switch (direction) {
        case TransferDirection::In:
            return "IN";
        case TransferDirection::Out:
            return "OUT";
        case TransferDirection::Unknown:
            break;
    }
    return "UNK";
}

std::string numbered_text(std::string_view prefix, std::uint64_t n) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
    // run out of room.
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return detail::concat_text({prefix, std::string_view(digits, end)});
}

std::string format_endpoint_label(std::uint8_t endpoint, TransferDirection direction) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    // High half of the byte, then the low half, so there are two digits even for small numbers:
    // endpoint 2 with Out gives "0x02 OUT".
    out.push_back(kDigits[endpoint >> 4]);
    out.push_back(kDigits[endpoint & 0x0F]);
    out.push_back(' ');
    out.append(direction_label(direction));
    return out;
}

std::string format_capture_timestamp(std::int64_t seconds, std::int64_t microseconds) {
    if (microseconds < 0) microseconds = 0;
    if (microseconds > 999'999) microseconds = 999'999;
    const std::int64_t year = civil_from_seconds(seconds).year;
    // A year that does not fit four digits does not fail: the current time is written instead, so
    // such results differ from call to call.
    if (year < 0 || year > 9999) {
        return format_rfc3339(now_instant(), 6);
    }
    Instant instant{seconds, static_cast<std::uint32_t>(microseconds * 1000)};
    return format_rfc3339(instant, 6);
}

// These codes are not the type bits of an endpoint descriptor, where 0 is control, 1 isochronous,
// 2 bulk and 3 interrupt; the two must not be mixed.
TransferType transfer_type_from_link_code(std::uint8_t code) {
    switch (code) {
        case 0:
            return TransferType::Isochronous;
        case 1:
            return TransferType::Interrupt;
        case 2:
            return TransferType::Control;
        case 3:
            return TransferType::Bulk;
        default:
            return TransferType::Unknown;
    }
}

}  // namespace korvane
