/*
 * Classifies, trims and lower-cases Unicode text without consulting a locale. The string functions
 * decode UTF-8 and judge one code point at a time; letters, digits and case come from sorted
 * tables searched by bisection, with ASCII answered before the tables are touched.
 */
#include "base/unicode.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "base/utf8.hpp"

namespace korvane::unicode {
namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Must be ascending and free of overlaps, because is_alphanumeric looks at a single candidate
// range.
constexpr Range kAlphanumeric[] = {
#include "unicode_tables.inc"
};

// Every step-th code point from first to last is lower-cased by adding offset. A step of 2 covers
// alphabets where upper and lower case alternate; step must not be 0, since to_lower divides by
// it.
struct LowerRun {
    char32_t first;
    char32_t last;
    int32_t offset;
    uint32_t step;
};

constexpr LowerRun kLowerCase[] = {
#include "lower_case_table.inc"
};

// The start of the code point that ends at `end` (end > begin).
std::size_t previous_start(std::string_view text, std::size_t begin, std::size_t end) {
    // Walks back over at most three continuation bytes, as a UTF-8 sequence has at most four
    // bytes, and does not pass begin.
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
    // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61), so one range test serves both cases.
    if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    // Finds the first range that starts after c; only the range before it can contain c.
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
        // The character must end exactly at end. In "a \x80" the walk back lands on the space,
        // whose length of 1 does not reach the end, so the stray byte and the space before it
        // stay.
        if (!d.valid || k + d.length != end || !is_white_space(d.code_point)) break;
        end = k;
    }
    return text.substr(begin, end - begin);
}

char32_t to_lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    const auto* it = std::upper_bound(std::begin(kLowerCase), std::end(kLowerCase), c,
                                      [](char32_t v, const LowerRun& r) { return v < r.first; });
    if (it == std::begin(kLowerCase)) return c;
    const LowerRun& r = *std::prev(it);
    // Code points between the steps of a run are not upper case and pass through unchanged.
    if (c > r.last || (c - r.first) % r.step != 0) return c;
    return static_cast<char32_t>(static_cast<int64_t>(c) + r.offset);
}

// The text must not view out's own buffer, which is cleared before the text is read.
void lower_case_into(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 0x20 : b));
            ++pos;
            continue;
        }
        const utf8::Decoded d = utf8::decode(text, pos);
        utf8::append(out, d.valid ? to_lower(d.code_point) : utf8::kReplacement);
        pos += d.length;
    }
}

std::string lower_case(std::string_view text) {
    std::string out;
    lower_case_into(text, out);
    return out;
}

}  // namespace korvane::unicode
