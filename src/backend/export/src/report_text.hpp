// Number and word formatting shared by the export writers. Their own namespace:
// the domain's private helpers sit in korvane::detail, and an inline function of
// the same name with another body there would break the one-definition rule.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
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

}  // namespace korvane::report_text
