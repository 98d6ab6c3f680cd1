// UTF-8: one code point decoded or encoded, any bytes made valid text, and the places where
// text may be cut (every cut of shown text goes through boundaries or prefix_within, so no
// cut splits a character).
//
// Invariants: (1) decoding never reads past the text; (2) a valid sequence is a
// well-formed one (no overlong forms, no surrogates, nothing above U+10FFFF);
// (3) a broken run decodes as U+FFFD with a length of 1 to 4, so a loop that
// steps by the length always moves on. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

// How many bytes of a broken sequence one U+FFFD stands for.
enum class BrokenRun : std::uint8_t {
    // Its maximal subpart: the lead byte and the continuation bytes that could
    // still have begun a well-formed sequence. "\xED\xA0\x80" (a surrogate) is
    // three runs, "\xE2\x82" before an ASCII byte one.
    MaximalSubpart,
    // The lead byte and the continuation bytes after it, up to the length the
    // lead announces, whatever they encode. "\xED\xA0\x80" is one run.
    WholeSequence,
};

struct Decoded {
    char32_t code_point = kReplacement;  // U+FFFD when not valid
    std::uint8_t length = 1;             // bytes taken, 1..4
    bool valid = false;
};

// The code point that starts at text[pos] (pos < text.size()).
constexpr Decoded decode(std::string_view text, std::size_t pos,
                         BrokenRun rule = BrokenRun::MaximalSubpart) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) return {lead, 1, true};
    std::uint8_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // no overlong forms
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // no overlong forms
        if (lead == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    bool in_range = true;
    std::uint8_t k = 1;
    for (; k <= need && pos + k < text.size(); ++k) {
        const unsigned char b = byte(pos + k);
        if ((b & 0xC0) != 0x80) break;
        if (k == 1 && (b < lo || b > hi)) {
            if (rule == BrokenRun::MaximalSubpart) break;
            in_range = false;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (k <= need || !in_range) return {kReplacement, k, false};
    return {cp, static_cast<std::uint8_t>(need + 1), true};
}

// Appends the shortest UTF-8 form of a code point (at most U+10FFFF).
inline void append(std::string& out, char32_t cp) {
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

// Whether all of the text is well-formed UTF-8. ASCII runs are passed eight
// bytes at a time.
constexpr bool is_valid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (pos + 8 <= text.size()) {
            unsigned char any = 0;
            for (std::size_t k = 0; k < 8; ++k)
                any |= static_cast<unsigned char>(text[pos + k]);
            if (any < 0x80) {
                pos += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded d = decode(text, pos);
        if (!d.valid) return false;
        pos += d.length;
    }
    return true;
}

// The bytes as valid text: well-formed sequences copied as they are, each
// maximal subpart of a broken one replaced by one U+FFFD.
inline std::string make_valid(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded d = decode(bytes, pos);
        if (!d.valid) {
            out.append(bytes.substr(run, pos - run));
            out.append(kReplacementText);
            run = pos + d.length;
        }
        pos += d.length;
    }
    out.append(bytes.substr(run));
    return out;
}

// The byte offset of every character start, in order, and the text's size last: the places
// where the text may be cut. A broken run counts as one character, as decode measures it.
inline std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> cuts;
    cuts.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size(); pos += decode(text, pos).length)
        cuts.push_back(pos);
    cuts.push_back(text.size());
    return cuts;
}

// The longest prefix of whole characters at most `max_bytes` long.
constexpr std::string_view prefix_within(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t next = end + decode(text, end).length;
        if (next > max_bytes) break;
        end = next;
    }
    return text.substr(0, end);
}

}  // namespace korvane::utf8
