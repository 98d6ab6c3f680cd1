// pcapng export: every transfer row of a session becomes one enhanced packet
// block carrying a 64-byte Linux usbmon header and the row's payload, whatever
// link layer the session came from. All fields little-endian.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "base/huge_pages.hpp"
#include "export/export.hpp"
#include "export_pieces.hpp"
#include "payload_lookup.hpp"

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

// The 64-byte header at `h` (zeroed by the caller).
void write_usbmon_header(std::uint8_t* h, const UsbTransfer& t, std::uint64_t urb_id,
                         std::int64_t time_us, std::size_t payload_bytes) {
    const std::int64_t seconds = time_us / 1'000'000;
    std::uint8_t* at = h;
    put(at, urb_id, 8);
    *at++ = event_letter(t.event_type);
    *at++ = usbmon_transfer_code(t.transfer_type);
    *at++ = static_cast<std::uint8_t>((t.endpoint & 0x0F) |
                                      (t.direction == TransferDirection::In ? 0x80 : 0));
    *at++ = static_cast<std::uint8_t>(t.address.value_or(0));
    put(at, t.bus.value_or(0), 2);
    *at++ = t.setup ? 0 : '-';
    *at++ = payload_bytes == 0 ? '<' : 0;
    put(at, static_cast<std::uint64_t>(seconds), 8);
    put(at, static_cast<std::uint32_t>(time_us - seconds * 1'000'000), 4);
    put(at, static_cast<std::uint32_t>(t.status.value_or(0)), 4);
    put(at, static_cast<std::uint32_t>(t.actual_length), 4);
    put(at, static_cast<std::uint32_t>(payload_bytes), 4);
    if (t.setup) {
        *at++ = t.setup->bm_request_type;
        *at++ = t.setup->b_request;
        put(at, t.setup->w_value, 2);
        put(at, t.setup->w_index, 2);
        put(at, t.setup->w_length, 2);
    }
    // interval, start frame, transfer flags and descriptor count stay 0.
}

// The payload of a row; empty when the store has none.
std::span<const std::uint8_t> row_payload(const CaptureSession& session, std::size_t i) {
    if (const auto found = session.payloads.find(session.transfers[i].transfer.id);
        found != session.payloads.end()) {
        return found->second;
    }
    return {};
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
void append_packet_block(Bytes& out, const UsbTransfer& t, std::size_t i,
                         std::span<const std::uint8_t> payload) {
    const std::size_t data_bytes = kUsbmonHeaderBytes + payload.size();
    const std::size_t padded = padded_data_bytes(payload.size());
    const std::int64_t time_us = row_time_us(t.timestamp, i);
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
    write_usbmon_header(at, t, parse_urb_id(t.urb_id).value_or(i + 1), time_us, payload.size());
    if (!payload.empty()) std::memcpy(at + kUsbmonHeaderBytes, payload.data(), payload.size());
    at += padded;
    put(at, block_bytes, 4);
}

// The packet blocks of rows [first, last). The payloads of a chunk of rows are
// looked up one after another before any is used: each lookup is a few cache
// misses into the payload store, and lookups that do not wait on each other's
// results let the processor overlap them.
void append_packet_blocks(Bytes& out, const CaptureSession& session, std::size_t first,
                          std::size_t last) {
    constexpr std::size_t kChunkRows = payload_lookup::kBatch;
    std::array<const std::string*, kChunkRows> ids;
    std::array<std::span<const std::uint8_t>, kChunkRows> payloads;
    for (std::size_t start = first; start < last; start += kChunkRows) {
        const std::size_t n = std::min(kChunkRows, last - start);
        for (std::size_t k = 0; k < n; ++k)
            ids[k] = &session.transfers[start + k].transfer.id;
        payload_lookup::lookup(session.payloads, ids.data(), n, payloads.data());
        for (std::size_t k = 0; k < n; ++k)
            append_packet_block(out, session.transfers[start + k].transfer, start + k, payloads[k]);
    }
}

}  // namespace

Bytes build_pcapng_export(const CaptureSession& session) {
    // The payload of every row, then the exact size of the file.
    const auto& rows = session.transfers;
    std::vector<std::span<const std::uint8_t>> payloads(rows.size());
    std::size_t total = kLeadingBlocksBytes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        payloads[i] = row_payload(session, i);
        total += kPacketBlockOverhead + padded_data_bytes(payloads[i].size());
    }

    Bytes out;
    out.reserve(total);
    advise_huge_pages(out);
    append_leading_blocks(out);
    for (std::size_t i = 0; i < rows.size(); ++i)
        append_packet_block(out, rows[i].transfer, i, payloads[i]);
    return out;
}

bool write_pcapng_export(const CaptureSession& session, const ExportSink& sink,
                         WorkMonitor* monitor) {
    // Blocks of 2,048 rows: about a quarter of a mebibyte of small packets.
    constexpr std::size_t kBlockRows = 2048;
    return export_pieces::write_in_pieces<Bytes>(
        session.transfers.size(), kBlockRows, std::size_t{1} << 18, append_leading_blocks,
        [&](std::size_t first, std::size_t last, Bytes& out) {
            append_packet_blocks(out, session, first, last);
        },
        sink, monitor);
}

}  // namespace korvane
