// Text pieces shared by the descriptor and class decoders: fixed-width hex,
// UTF-8 encoding and the lossy UTF-8 and UTF-16 decoders (every invalid
// sequence or unpaired surrogate becomes U+FFFD, nothing is dropped).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace korvane::detail {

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

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

inline constexpr char32_t kReplacement = 0xFFFD;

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
                append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
    }
    return out;
}

// Bytes read as UTF-8; each maximal invalid subpart becomes one U+FFFD.
inline std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b0 = bytes[i];
        if (b0 < 0x80) {
            out.push_back(static_cast<char>(b0));
            ++i;
            continue;
        }
        std::size_t need = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // accepted range of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            append_utf8(out, kReplacement);
            ++i;
            continue;
        }
        std::size_t k = 1;
        bool valid = true;
        for (; k <= need; ++k) {
            if (i + k >= n) {
                valid = false;
                break;
            }
            const std::uint8_t b = bytes[i + k];
            const std::uint8_t min = (k == 1) ? lo : 0x80;
            const std::uint8_t max = (k == 1) ? hi : 0xBF;
            if (b < min || b > max) {
                valid = false;
                break;
            }
        }
        if (!valid) {
            append_utf8(out, kReplacement);
            i += k;  // the lead byte and the continuation bytes that fitted
            continue;
        }
        out.append(reinterpret_cast<const char*>(bytes.data() + i), need + 1);
        i += need + 1;
    }
    return out;
}

}  // namespace korvane::detail
