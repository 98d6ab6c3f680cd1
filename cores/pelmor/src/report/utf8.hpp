// UTF-8 decoding and encoding of Unicode scalar values (base/utf8.hpp).
//
// Invariants: (1) decoding never reads past the text and turns every malformed
// sequence (also surrogates and overlong forms) into U+FFFD, one per bad byte run:
// a lead byte and the continuation bytes after it, up to the length it announces;
// (2) encoding a scalar value gives its shortest form. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace pelmor::detail {

inline constexpr char32_t kReplacementCharacter = korvane::utf8::kReplacement;

// Decodes the scalar value at text[pos] and advances pos past it.
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
    const auto d = korvane::utf8::decode(text, pos, korvane::utf8::BrokenRun::WholeSequence);
    pos += d.length;
    return d.code_point;
}

inline void append_utf8(std::string& out, char32_t cp) {
    korvane::utf8::append(out, cp);
}

// Calls f(code_point) for every scalar value of a text.
template <typename F>
void for_each_code_point(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size())
        f(next_code_point(text, pos));
}

}  // namespace pelmor::detail
