// Small text builders shared by the comparison, the linter, the capture summary,
// the reproducer snippets and the example URB ids: fixed-point decimals and
// zero-padded lower-case hexadecimal appended to a growing text. Pure, any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvane::detail {

inline constexpr std::string_view kMiddleDot = "\xC2\xB7";   // U+00B7
inline constexpr std::string_view kEmDash = "\xE2\x80\x94";  // U+2014

// `value` with exactly `decimals` fraction digits (0..9), rounded as printf does.
inline void append_fixed(std::string& out, double value, int decimals) {
    char buf[400];  // the largest finite double needs 309 integer digits
    const int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) out.append(buf, n);
}

// `value` as at least `width` lower-case hex digits with leading zeros.
inline void append_hex(std::string& out, std::uint64_t value, int width) {
    char buf[24];
    const int n =
        std::snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(value));
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

// "0x" followed by append_hex.
inline void append_0x(std::string& out, std::uint64_t value, int width) {
    out.append("0x");
    append_hex(out, value, width);
}

}  // namespace korvane::detail
