// Language tags and POSIX locale names to language codes.
#include <string>

#include "base/utf8.hpp"
#include "quarn/i18n/language.hpp"

namespace quarn {

namespace {

// The White_Space characters of Unicode.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Works on whole decoded characters, so multi-byte spaces go too. Invalid UTF-8 at either end
// stops the trimming there.
std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        const auto d = korvane::utf8::decode(s, 0);
        if (!d.valid || !is_unicode_space(d.code_point)) break;
        s.remove_prefix(d.length);
    }
    while (!s.empty()) {
        // Step back to the start of the last character.
        size_t start = s.size() - 1;
        // Bytes of the form 10xxxxxx continue a character. U+3000 is E3 80 80, so start moves back
        // two bytes to E3; the limit holds the step to four bytes, the longest UTF-8 sequence.
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 &&
               s.size() - start < 4)
            --start;
        const auto d = korvane::utf8::decode(s, start);
        // The decoded character must end exactly at the end of s, or stray continuation bytes
        // after it would be cut off wrongly.
        if (!d.valid || start + d.length != s.size() || !is_unicode_space(d.code_point)) break;
        s.remove_suffix(d.length);
    }
    return s;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_alnum(char c) {
    return is_ascii_alpha(c) || (c >= '0' && c <= '9');
}

bool all_alpha(std::string_view s) {
    for (char c : s)
        if (!is_ascii_alpha(c)) return false;
    return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Expects lowercase subtags with "zh" at index 0. A script decides before any region is looked at:
// "zh-hant-cn" is Traditional, and "zh-yue-hk" skips "yue" and is Traditional through "hk".
LanguageCode parse_chinese(const std::vector<std::string_view>& subtags) {
    size_t i = 1;
    // Extended-language subtags ("yue") come before the script or region.
    for (int skipped = 0; skipped < 3 && i < subtags.size(); ++skipped, ++i)
        if (subtags[i].size() != 3 || !all_alpha(subtags[i])) break;
    if (i >= subtags.size()) return kSimplifiedChinese;
    const std::string_view next = subtags[i];
    // Four characters are a script. Another script made of letters, such as "latn", gives no
    // language, while one with a digit, such as "1996", is not taken as a script and gives
    // Simplified.
    if (next.size() == 4) {
        if (next == "hant") return kTraditionalChinese;
        if (next == "hans") return kSimplifiedChinese;
        return all_alpha(next) ? kNoLanguage : kSimplifiedChinese;
    }
    if (next.size() == 2)
        return next == "tw" || next == "hk" || next == "mo" ? kTraditionalChinese
                                                            : kSimplifiedChinese;
    return kSimplifiedChinese;
}

}  // namespace

// Returns at least one part, even for empty text, so front() on the result is valid. Two dashes in
// a row give an empty part. The parts view the text passed in.
std::vector<std::string_view> split_language_tag(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t dash = text.find('-', start);
        if (dash == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, dash - start));
        start = dash + 1;
    }
}

// For " zh_TW.UTF-8" trimming and the cut at the dot leave "zh_TW", lowering gives "zh-tw", and
// the parts "zh" and "tw" lead to Traditional Chinese.
LanguageCode parse_language_tag(std::string_view text) {
    std::string_view s = trim(text);
    const size_t cut = s.find_first_of("@.");
    if (cut != std::string_view::npos) s = trim(s.substr(0, cut));
    // Comes after the cut, so "C.UTF-8" matches too, and before the subtag checks, where neither
    // name would pass as a two-letter language.
    if (s == "c" || s == "C" || equals_ignoring_ascii_case(s, "posix")) return kEnglish;

    std::string lowered(s);
    for (char& c : lowered) {
        if (c == '_') c = '-';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // The subtags view lowered, which must stay alive and unchanged while they are used.
    const std::vector<std::string_view> subtags = split_language_tag(lowered);
    for (std::string_view tag : subtags) {
        // Checks the whole tag before the language is chosen, so "en-" is refused for its empty
        // last part, and empty input ends here as well.
        if (tag.empty() || tag.size() > 8) return kNoLanguage;
        for (char c : tag)
            if (!is_ascii_alnum(c)) return kNoLanguage;
    }
    const std::string_view first = subtags.front();
    // Outside Chinese, the later subtags do not affect the result: "pt-BR" gives Portuguese.
    if (first.size() != 2) return kNoLanguage;
    if (first == "en") return kEnglish;
    if (first == "ja") return kJapanese;
    if (first == "ko") return kKorean;
    if (first == "de") return kGerman;
    if (first == "fr") return kFrench;
    if (first == "es") return kSpanish;
    if (first == "pt") return kPortuguese;
    if (first == "ru") return kRussian;
    if (first == "zh") return parse_chinese(subtags);
    return kNoLanguage;
}

}  // namespace quarn
