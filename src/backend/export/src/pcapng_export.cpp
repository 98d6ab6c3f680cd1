// pcapng export: every transfer row of a session becomes one enhanced packet
// block carrying a 64-byte Linux usbmon header and the row's payload, whatever
// link layer the session came from. All fields little-endian.
#include <cstring>
#include <optional>

#include "export/export.hpp"

namespace korvane {
namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint16_t kLinkTypeUsbmon64 = 220;
constexpr std::uint32_t kSnapLength = 65535;
constexpr std::size_t kUsbmonHeaderBytes = 64;
constexpr std::size_t kReservePerRow = 128;

// Rows whose timestamp does not parse are placed from this instant, half a
// millisecond apart in row order.
constexpr std::int64_t kFallbackTimeUs = 1'730'000'000'000'000;
constexpr std::int64_t kFallbackStepUs = 500;

void put(std::uint8_t* at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void append(Bytes& out, std::uint64_t value, int width) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(width));
    put(out.data() + at, value, width);
}

// An unsigned 64-bit hexadecimal number: an optional "+", then digits only.
std::optional<std::uint64_t> parse_urb_id(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        if (value >> 60 != 0) return std::nullopt;  // a fifth nibble would overflow
        value = value << 4 | digit;
    }
    return value;
}

std::int64_t row_time_us(std::string_view timestamp, std::size_t index) {
    if (const auto instant = parse_rfc3339(timestamp)) {
        return instant->seconds * 1'000'000 +
               static_cast<std::int64_t>(instant->nanoseconds / 1000);
    }
    return kFallbackTimeUs + kFallbackStepUs * static_cast<std::int64_t>(index);
}

std::uint8_t event_letter(std::string_view event_type) {
    if (event_type == kEventSubmission) return 'S';
    if (event_type == kEventSubmitError) return 'E';
    return 'C';
}

std::uint8_t usbmon_transfer_code(TransferType type) {
    switch (type) {
        case TransferType::Isochronous:
            return 0;
        case TransferType::Interrupt:
            return 1;
        case TransferType::Control:
            return 2;
        case TransferType::Bulk:
        case TransferType::Unknown:
            break;
    }
    return 3;
}

void write_usbmon_header(std::uint8_t* h, const UsbTransfer& t, std::uint64_t urb_id,
                         std::int64_t time_us, std::size_t payload_bytes) {
    const std::int64_t seconds = time_us / 1'000'000;
    put(h, urb_id, 8);
    h[8] = event_letter(t.event_type);
    h[9] = usbmon_transfer_code(t.transfer_type);
    h[10] = static_cast<std::uint8_t>((t.endpoint & 0x0F) |
                                      (t.direction == TransferDirection::In ? 0x80 : 0));
    h[11] = static_cast<std::uint8_t>(t.address.value_or(0));
    put(h + 12, t.bus.value_or(0), 2);
    h[14] = t.setup ? 0 : '-';
    h[15] = payload_bytes == 0 ? '<' : 0;
    put(h + 16, static_cast<std::uint64_t>(seconds), 8);
    put(h + 24, static_cast<std::uint32_t>(time_us - seconds * 1'000'000), 4);
    put(h + 28, static_cast<std::uint32_t>(t.status.value_or(0)), 4);
    put(h + 32, static_cast<std::uint32_t>(t.actual_length), 4);
    put(h + 36, static_cast<std::uint32_t>(payload_bytes), 4);
    if (t.setup) {
        h[40] = t.setup->bm_request_type;
        h[41] = t.setup->b_request;
        put(h + 42, t.setup->w_value, 2);
        put(h + 44, t.setup->w_index, 2);
        put(h + 46, t.setup->w_length, 2);
    }
    // interval, start frame, transfer flags and descriptor count stay 0.
}

}  // namespace

Bytes build_pcapng_export(const CaptureSession& session) {
    Bytes out;
    out.reserve(kReservePerRow * session.transfers.size() + kReservePerRow);

    append(out, kSectionHeaderBlock, 4);
    append(out, 28, 4);
    append(out, 0x1A2B3C4D, 4);
    append(out, 1, 2);
    append(out, 0, 2);
    append(out, ~std::uint64_t{0}, 8);  // section length not given
    append(out, 28, 4);

    append(out, kInterfaceBlock, 4);
    append(out, 20, 4);
    append(out, kLinkTypeUsbmon64, 2);
    append(out, 0, 2);
    append(out, kSnapLength, 4);
    append(out, 20, 4);

    static const Bytes kNoPayload;
    for (std::size_t i = 0; i < session.transfers.size(); ++i) {
        const UsbTransfer& t = session.transfers[i].transfer;
        const auto found = session.payloads.find(t.id);
        const Bytes& payload = found == session.payloads.end() ? kNoPayload : found->second;
        const std::size_t n = payload.size();
        const std::size_t data_bytes = kUsbmonHeaderBytes + n;
        const std::size_t padded = (data_bytes + 3) & ~std::size_t{3};
        const std::int64_t time_us = row_time_us(t.timestamp, i);
        const std::uint64_t block_time = time_us > 0 ? static_cast<std::uint64_t>(time_us) : 0;
        const auto total = static_cast<std::uint32_t>(32 + padded);

        append(out, kEnhancedPacketBlock, 4);
        append(out, total, 4);
        append(out, 0, 4);  // interface id
        append(out, block_time >> 32, 4);
        append(out, block_time & 0xFFFFFFFFu, 4);
        append(out, static_cast<std::uint32_t>(data_bytes), 4);
        append(out, static_cast<std::uint32_t>(data_bytes), 4);
        const std::size_t header_at = out.size();
        out.resize(header_at + padded, 0);
        write_usbmon_header(out.data() + header_at, t, parse_urb_id(t.urb_id).value_or(i + 1),
                            time_us, n);
        if (n != 0) std::memcpy(out.data() + header_at + kUsbmonHeaderBytes, payload.data(), n);
        append(out, total, 4);
    }
    return out;
}

}  // namespace korvane
