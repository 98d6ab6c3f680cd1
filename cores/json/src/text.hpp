// Text pieces shared by the writer and the reader: the two-character escapes
// and the UTF-8 sequence check (the writer replaces what is not UTF-8, the
// reader refuses it).
#pragma once

#include <cstddef>
#include <string_view>

namespace korvane::json::detail {

// Bytes written as a backslash and a letter, and their letters (the writer
// leaves the solidus as it is; the reader also accepts it escaped).
inline constexpr std::string_view kEscapedBytes = "\"\\\b\f\n\r\t/";
inline constexpr std::string_view kEscapeLetters = "\"\\bfnrt/";

// The length (2..4) of the well-formed multi-byte sequence that starts at p, or
// 0 when there is none; `bad` then receives the length of the maximal prefix of
// a sequence found there (at least 1), which one U+FFFD replaces.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end,
                                 std::size_t& bad) {
    const unsigned char lead = p[0];
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    std::size_t i = 1;
    for (; i <= need; ++i) {
        if (p + i >= end) break;
        const unsigned char c = p[i];
        if (i == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
    }
    if (i > need) return need + 1;
    bad = i;
    return 0;
}

}  // namespace korvane::json::detail
