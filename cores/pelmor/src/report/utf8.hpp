// UTF-8 decoding of the report texts (through base/utf8.hpp) and UTF-16 encoding
// of Unicode scalar values.
//
// Invariants: (1) decoding never reads past the text and turns every malformed
// sequence (also surrogates and overlong forms) into U+FFFD, one per bad byte run:
// a lead byte and the continuation bytes after it, up to the length it announces;
// (2) encoding a scalar value gives its shortest UTF-16 form. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.hpp"

namespace pelmor::detail {

// Decodes the scalar value at text[pos] and advances pos past it.
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto d = korvane::utf8::decode(text, pos, korvane::utf8::BrokenRun::WholeSequence);
    pos += d.length;
    return d.code_point;
}

// Calls f(unit) for the UTF-16 code units of a scalar value: one, or a surrogate pair.
template <typename F>
void for_each_utf16_unit(char32_t c, F&& f) {
    if (c < 0x10000) {
        f(std::uint16_t(c));
    } else {
        f(std::uint16_t(0xD800 + ((c - 0x10000) >> 10)));
        f(std::uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
}

// Calls f(code_point) for every scalar value of a text.
template <typename F>
void for_each_code_point(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size())
        f(next_code_point(text, pos));
}

}  // namespace pelmor::detail
