#include "base/terminal_text.hpp"

#include "base/utf8.hpp"

namespace korvane {

bool is_terminal_control(char32_t cp) {
    if (cp == '\n' || cp == '\t') return false;
    if (cp < 0x20 || cp == 0x7F) return true;
    if (cp >= 0x80 && cp <= 0x9F) return true;
    // Arabic letter mark, left-to-right and right-to-left marks, the embeddings
    // and overrides, the isolates.
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string terminal_safe(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const utf8::Decoded d = utf8::decode(text, at);
        if (!d.valid) {
            out.append(utf8::kReplacementText);
        } else if (is_terminal_control(d.code_point)) {
            out.append("\\u{");
            // Skips leading zero digits but stops at shift 0, so NUL still prints one digit, while
            // U+001B starts at shift 4 and gives 1b. Four digits are enough because the highest
            // control is U+2069.
            int shift = 12;
            while (shift > 0 && ((d.code_point >> shift) & 0xF) == 0)
                shift -= 4;
            for (; shift >= 0; shift -= 4)
                out.push_back(kHex[(d.code_point >> shift) & 0xF]);
            out.push_back('}');
        } else {
            out.append(text.substr(at, d.length));
        }
        at += d.length;
    }
    return out;
}

}  // namespace korvane
