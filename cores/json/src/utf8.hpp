// UTF-8 sequence checks shared by the writer (which replaces what is not
// UTF-8) and the reader (which refuses it).
#pragma once

#include <cstddef>

namespace korvane::json::detail {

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
