// Text pieces shared by the descriptor and class decoders: fixed-width hex and
// the lossy UTF-16 decoder (every unpaired surrogate becomes U+FFFD, nothing is
// dropped; lossy UTF-8 is utf8::make_valid).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace korvane::detail {

// The pieces joined, in a text of exactly their size (a text grown by appends,
// or reserved while it is short, gets more room than it needs).
inline std::string concat_text(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::string out(size, '\0');
    char* at = out.data();
    for (const std::string_view piece : pieces) {
        std::copy(piece.begin(), piece.end(), at);
        at += piece.size();
    }
    return out;
}

// `width` lower-case hex digits of `value`, zero-padded (no prefix).
inline std::string hex_digits(std::uint64_t value, int width) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value != 0; --i, value >>= 4) {
        out[static_cast<std::size_t>(i)] = kDigits[value & 0x0F];
    }
    return out;
}

// "0x" and two lower-case hex digits.
inline std::string hex_pair(std::uint8_t value) {
    return "0x" + hex_digits(value, 2);
}

// UTF-16 little-endian code units (pairs of bytes; an odd last byte is
// ignored) to UTF-8, unpaired surrogates replaced.
inline std::string utf16le_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char32_t {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        utf8::append(out, (u >= 0xD800 && u <= 0xDFFF) ? utf8::kReplacement : u);
    }
    return out;
}

}  // namespace korvane::detail
