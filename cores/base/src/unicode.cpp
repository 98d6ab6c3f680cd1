#include "base/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "base/utf8.hpp"

namespace korvane::unicode {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kAlphanumeric[] = {
#include "unicode_tables.inc"
};

// The start of the code point that ends at `end` (end > begin).
std::size_t previous_start(std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t k = end - 1;
    while (k > begin && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && end - k < 4)
        --k;
    return k;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    const auto* it = std::upper_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), c,
                                      [](char32_t v, const Range& r) { return v < r.first; });
    return it != std::begin(kAlphanumeric) && c <= std::prev(it)->last;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const utf8::Decoded d = utf8::decode(text, begin);
        if (!d.valid || !is_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t k = previous_start(text, begin, end);
        const utf8::Decoded d = utf8::decode(text, k);
        if (!d.valid || k + d.length != end || !is_white_space(d.code_point)) break;
        end = k;
    }
    return text.substr(begin, end - begin);
}

}  // namespace korvane::unicode
