// pcapng export: every transfer row of a session becomes one enhanced packet
// block carrying a 64-byte Linux usbmon header and the row's payload, whatever
// link layer the session came from. All fields little-endian. A block is made
// from the row's numbers and its own payload bytes; only a row that keeps a
// text as read (its URB id, a length past 32 bits) is read through its texts.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "base/huge_pages.hpp"
#include "export/export.hpp"
#include "export_pieces.hpp"

namespace korvane {
namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint16_t kLinkTypeUsbmon64 = 220;
constexpr std::uint32_t kSnapLength = 65535;
constexpr std::size_t kUsbmonHeaderBytes = 64;
constexpr std::size_t kLeadingBlocksBytes = 28 + 20;
// Type, length, interface, two timestamp words, two lengths, trailing length.
constexpr std::size_t kPacketBlockOverhead = 32;

// Rows whose timestamp does not parse are placed from this instant, half a
// millisecond apart in row order.
constexpr std::int64_t kFallbackTimeUs = 1'730'000'000'000'000;
constexpr std::int64_t kFallbackStepUs = 500;

// Writes `value` little-endian at `at` and moves past it.
void put(std::uint8_t*& at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t padded_data_bytes(std::size_t payload_bytes) {
    return (kUsbmonHeaderBytes + payload_bytes + 3) & ~std::size_t{3};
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

std::int64_t row_time_us(const TransferRow& row, std::size_t index) {
    if (const auto time = row.time()) return *time;
    return kFallbackTimeUs + kFallbackStepUs * static_cast<std::int64_t>(index);
}

std::uint8_t event_letter(UrbEventKind kind) {
    if (kind == UrbEventKind::Submission) return 'S';
    if (kind == UrbEventKind::SubmitError) return 'E';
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

// The URB id of row i: its number, or the text it keeps read as a number; the
// 1-based position when that text is none.
std::uint64_t row_urb_id(const TransferTable& rows, std::size_t i) {
    // A row without side texts has its URB id's number (the common case, inline).
    if (!rows[i].has(TransferRow::kExceptions)) return rows[i].urb_id;
    if (const auto number = rows.urb_number(i)) return *number;
    return parse_urb_id(rows.urb_id(i)).value_or(i + 1);
}

// The 64-byte header of row i at `h` (zeroed by the caller).
void write_usbmon_header(std::uint8_t* h, const TransferTable& rows, std::size_t i,
                         std::int64_t time_us, std::size_t payload_bytes) {
    const TransferRow& row = rows[i];
    const RowDevice& device = rows.device(row.device);
    // A length past 32 bits is kept beside the row; its low 32 bits are written.
    const std::uint64_t actual_length =
        row.has(TransferRow::kExceptions) ? rows.actual_length(i) : row.actual_length;
    const std::int64_t seconds = time_us / 1'000'000;
    std::uint8_t* at = h;
    put(at, row_urb_id(rows, i), 8);
    *at++ = event_letter(row.event_kind());
    *at++ = usbmon_transfer_code(row.transfer_type());
    *at++ = static_cast<std::uint8_t>((row.endpoint & 0x0F) |
                                      (row.direction() == TransferDirection::In ? 0x80 : 0));
    *at++ = static_cast<std::uint8_t>(device.address.value_or(0));
    put(at, device.bus.value_or(0), 2);
    *at++ = row.has(TransferRow::kHasSetup) ? 0 : '-';
    *at++ = payload_bytes == 0 ? '<' : 0;
    put(at, static_cast<std::uint64_t>(seconds), 8);
    put(at, static_cast<std::uint32_t>(time_us - seconds * 1'000'000), 4);
    put(at, static_cast<std::uint32_t>(row.status().value_or(0)), 4);
    put(at, static_cast<std::uint32_t>(actual_length), 4);
    put(at, static_cast<std::uint32_t>(payload_bytes), 4);
    if (row.has(TransferRow::kHasSetup)) {
        const UsbSetupPacket& setup = row.setup_packet;
        *at++ = setup.bm_request_type;
        *at++ = setup.b_request;
        put(at, setup.w_value, 2);
        put(at, setup.w_index, 2);
        put(at, setup.w_length, 2);
    }
    // interval, start frame, transfer flags and descriptor count stay 0.
}

// `n` zeroed bytes at the end of `out`, to be filled in.
std::uint8_t* claim(Bytes& out, std::size_t n) {
    out.resize(out.size() + n);
    return out.data() + out.size() - n;
}

// The section header and interface blocks.
void append_leading_blocks(Bytes& out) {
    std::uint8_t* at = claim(out, kLeadingBlocksBytes);
    put(at, kSectionHeaderBlock, 4);
    put(at, 28, 4);
    put(at, 0x1A2B3C4D, 4);
    put(at, 1, 2);
    put(at, 0, 2);
    put(at, ~std::uint64_t{0}, 8);  // section length not given
    put(at, 28, 4);

    put(at, kInterfaceBlock, 4);
    put(at, 20, 4);
    put(at, kLinkTypeUsbmon64, 2);
    put(at, 0, 2);
    put(at, kSnapLength, 4);
    put(at, 20, 4);
}

// The packet block of row `i` with its payload.
void append_packet_block(Bytes& out, const TransferTable& rows, std::size_t i) {
    const std::span<const std::uint8_t> payload = rows.payload(i);
    const std::size_t data_bytes = kUsbmonHeaderBytes + payload.size();
    const std::size_t padded = padded_data_bytes(payload.size());
    const std::int64_t time_us = row_time_us(rows[i], i);
    const std::uint64_t block_time = time_us > 0 ? static_cast<std::uint64_t>(time_us) : 0;
    const auto block_bytes = static_cast<std::uint32_t>(kPacketBlockOverhead + padded);

    // Zeroed: padding and unused header fields stay 0.
    std::uint8_t* at = claim(out, kPacketBlockOverhead + padded);
    put(at, kEnhancedPacketBlock, 4);
    put(at, block_bytes, 4);
    put(at, 0, 4);  // interface id
    put(at, block_time >> 32, 4);
    put(at, block_time & 0xFFFFFFFFu, 4);
    put(at, static_cast<std::uint32_t>(data_bytes), 4);
    put(at, static_cast<std::uint32_t>(data_bytes), 4);
    write_usbmon_header(at, rows, i, time_us, payload.size());
    if (!payload.empty()) std::memcpy(at + kUsbmonHeaderBytes, payload.data(), payload.size());
    at += padded;
    put(at, block_bytes, 4);
}

// The packet blocks of rows [first, last).
void append_packet_blocks(Bytes& out, const TransferTable& rows, std::size_t first,
                          std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
        append_packet_block(out, rows, i);
}

}  // namespace

Bytes build_pcapng_export(const CaptureSession& session) {
    // The exact size of the file first.
    const TransferTable& rows = session.transfers;
    std::size_t total = kLeadingBlocksBytes;
    for (const TransferRow& row : rows)
        total += kPacketBlockOverhead + padded_data_bytes(row.payload.size);

    Bytes out;
    out.reserve(total);
    advise_huge_pages(out);
    append_leading_blocks(out);
    append_packet_blocks(out, rows, 0, rows.size());
    return out;
}

bool write_pcapng_export(const CaptureSession& session, const ExportSink& sink,
                         WorkMonitor* monitor) {
    // Blocks of 2,048 rows: about a quarter of a mebibyte of small packets.
    constexpr std::size_t kBlockRows = 2048;
    return export_pieces::write_in_pieces<Bytes>(
        session.transfers.size(), kBlockRows, std::size_t{1} << 18, append_leading_blocks,
        [&](std::size_t first, std::size_t last, Bytes& out) {
            append_packet_blocks(out, session.transfers, first, last);
        },
        sink, monitor);
}

}  // namespace korvane
