// Number and word formatting shared by the export writers, and the texts of a
// stored row formatted into room the caller reuses (no heap text per row).
// Their own namespace: the domain's private helpers sit in korvane::detail, and
// an inline function of the same name with another body there would break the
// one-definition rule.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/session.hpp"

namespace korvane::report_text {

inline void append_u64(std::string& out, std::uint64_t value) {
    char buf[20];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

inline void append_i64(std::string& out, std::int64_t value) {
    char buf[21];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// Fixed notation with exactly `decimals` digits after the point, rounded from
// the exact binary value (ties to even).
inline void append_fixed(std::string& out, double value, int decimals) {
    char buf[400];  // room for the largest double in fixed notation
    const auto result =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, result.ptr);
}

// The two lower-case hex digits of every byte value, back to back.
inline constexpr char kHexPairs[] =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f"
    "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f"
    "808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"
    "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf"
    "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedf"
    "e0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// The bytes as hex pairs with nothing between them at `at`; past the last digit.
inline char* put_hex(char* at, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        std::memcpy(at, kHexPairs + 2 * b, 2);
        at += 2;
    }
    return at;
}

// The bytes as blank-separated hex pairs (format_hex_bytes), appended.
inline void append_spaced_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t start = out.size();
    out.resize(start + bytes.size() * 3 - 1, ' ');
    char* at = out.data() + start;
    for (const std::uint8_t b : bytes) {
        std::memcpy(at, kHexPairs + 2 * b, 2);
        at += 3;
    }
}

inline std::string fixed_text(double value, int decimals) {
    std::string out;
    append_fixed(out, value, decimals);
    return out;
}

// "Idle", "Starting", "Running", "Paused", "Stopped", "Finished", "Failed".
inline std::string_view capture_phase_title(CaptureStatus status) {
    switch (status) {
        case CaptureStatus::Idle:
            return "Idle";
        case CaptureStatus::Starting:
            return "Starting";
        case CaptureStatus::Running:
            return "Running";
        case CaptureStatus::Paused:
            return "Paused";
        case CaptureStatus::Stopped:
            return "Stopped";
        case CaptureStatus::Finished:
            return "Finished";
        case CaptureStatus::Failed:
            break;
    }
    return "Failed";
}

inline constexpr std::string_view kEmDash = "\xE2\x80\x94";  // U+2014

// A completion status in decimal, or the em dash when absent.
inline std::string status_or_dash(const std::optional<std::int32_t>& status) {
    if (!status) return std::string(kEmDash);
    std::string out;
    append_i64(out, *status);
    return out;
}

// ---- texts of a stored row -----------------------------------------------------------

// Room for the endpoint label of a row: the label formatted from the endpoint
// and direction ("0x81 IN", at most 8 bytes), or the one the row keeps as read.
struct LabelRoom {
    char text[8];
    std::string kept;
};

// format_endpoint_label of the row's endpoint and direction, or the label it
// keeps: what rows.endpoint_label(i) gives, in `room`.
inline std::string_view endpoint_label(const TransferTable& rows, std::size_t i, LabelRoom& room) {
    const TransferRow& row = rows[i];
    if (row.has(TransferRow::kExceptions)) {
        room.kept = rows.endpoint_label(i);
        return room.kept;
    }
    const std::string_view direction = direction_label(row.direction());
    room.text[0] = '0';
    room.text[1] = 'x';
    std::memcpy(room.text + 2, kHexPairs + 2 * row.endpoint, 2);
    room.text[4] = ' ';
    std::memcpy(room.text + 5, direction.data(), direction.size());
    return {room.text, 5 + direction.size()};
}

// The length of "packet-4294967295".
inline constexpr std::size_t kRowIdRoom = kRowIdPrefix.size() + 10;

// "packet-{n}" at `at`; past its last byte.
inline char* put_row_id(char* at, std::uint32_t n) {
    std::memcpy(at, kRowIdPrefix.data(), kRowIdPrefix.size());
    return std::to_chars(at + kRowIdPrefix.size(), at + kRowIdRoom, n).ptr;
}

}  // namespace korvane::report_text
