// Catalog lookup with English fallback, and templates with braced placeholders.
#include <array>

#include "quarn/i18n/catalog.hpp"

namespace quarn {

namespace {

// Linear scan with a length check before any byte comparison (string_view equality).
const CatalogRow* find_row(std::span<const CatalogRow> rows, std::string_view key) {
    // With duplicate keys the first row wins. The result points into the caller's rows and is
    // valid only as long as they are.
    for (const CatalogRow& row : rows)
        if (row.key.size() == key.size() && row.key == key) return &row;
    return nullptr;
}

bool is_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// Accepts "user_1" but not "1st", "a b" or an empty name.
bool is_placeholder_name(std::string_view name) {
    if (name.empty() || !is_name_start(name.front())) return false;
    for (char c : name)
        if (!is_name_char(c)) return false;
    return true;
}

}  // namespace

std::string_view language_tag(LanguageCode code) {
    // Indexed by the numeric language code, so the order must match the code values. A code past
    // the end gives an empty tag, which store_language_selection takes as a reason to store
    // nothing.
    static constexpr std::array<std::string_view, 10> kTags = {
        "en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt", "ru"};
    return code < kTags.size() ? kTags[code] : std::string_view();
}

// Tries the active language's table, then the default rows, and at last returns the key itself, so
// a missing text shows up as its key. In that case the view is only valid as long as the caller's
// key.
std::string_view lookup_text(const Catalog& catalog, std::string_view key) {
    if (catalog.active != kEnglish) {
        for (const LanguageTable& table : catalog.tables) {
            if (table.code != catalog.active) continue;
            // A row that exists but has no text counts as missing and falls through to the default
            // rows.
            if (const CatalogRow* row = find_row(table.rows, key); row && row->text)
                return *row->text;
            break;  // invariant 3
        }
    }
    if (const CatalogRow* row = find_row(catalog.default_rows, key); row && row->text)
        return *row->text;
    return key;
}

std::string format_text(const Catalog& catalog, std::string_view key,
                        std::span<const TemplateArg> args) {
    return format_template(lookup_text(catalog, key), args);
}

std::string format_text(const Catalog& catalog, std::string_view key,
                        std::initializer_list<TemplateArg> args) {
    return format_text(catalog, key, std::span<const TemplateArg>(args.begin(), args.size()));
}

// Cuts the text into segments that view it, so the text must outlive the result. Malformed braces
// are no error: they become raw segments and come out as they were written.
std::vector<TemplateSegment> parse_template(std::string_view text) {
    std::vector<TemplateSegment> out;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // Doubled braces are tested before single ones, so "{{x}}" gives the character {, the
        // literal x and the character }, and no placeholder.
        if (c == '{' && i + 1 < n && text[i + 1] == '{') {
            out.emplace_back(TemplateChar{'{'});
            i += 2;
        } else if (c == '}' && i + 1 < n && text[i + 1] == '}') {
            out.emplace_back(TemplateChar{'}'});
            i += 2;
        } else if (c == '}') {
            out.emplace_back(TemplateRaw{text.substr(i, 1)});
            i += 1;
        } else if (c == '{') {
            if (i + 1 == n) {
                out.emplace_back(TemplateRaw{text.substr(i, 1)});
                break;
            }
            const size_t next = text.find_first_of("{}", i + 1);
            if (next == std::string_view::npos) {
                out.emplace_back(TemplateRaw{text.substr(i)});
                break;
            }
            // A second opening brace ends the first attempt: "{a{b}" gives raw "{a" and then
            // placeholder b. Parsing resumes on the new brace, which is past i, so the loop still
            // advances.
            if (text[next] == '{') {
                out.emplace_back(TemplateRaw{text.substr(i, next - i)});
                i = next;
                continue;
            }
            // For "{name}" at i = 0, next is 5: name takes 4 characters from 1, and raw takes all
            // 6. An invalid name such as "{0}" or "{}" is kept raw with its braces.
            const std::string_view name = text.substr(i + 1, next - i - 1);
            const std::string_view raw = text.substr(i, next - i + 1);
            if (is_placeholder_name(name))
                out.emplace_back(TemplatePlaceholder{name, raw});
            else
                out.emplace_back(TemplateRaw{raw});
            i = next + 1;
        } else {
            // The character at i is no brace here, so next lies beyond i and the literal is not
            // empty.
            size_t next = text.find_first_of("{}", i);
            if (next == std::string_view::npos) next = n;
            out.emplace_back(TemplateLiteral{text.substr(i, next - i)});
            i = next;
        }
    }
    return out;
}

// Values are appended as they are and not parsed again, so braces inside a value stay plain text.
// A placeholder without an argument is written back with its braces, and arguments that match no
// placeholder are ignored.
std::string format_template(std::string_view text, std::span<const TemplateArg> args) {
    std::string out;
    out.reserve(text.size());
    for (const TemplateSegment& segment : parse_template(text)) {
        if (const auto* lit = std::get_if<TemplateLiteral>(&segment)) {
            out += lit->text;
        } else if (const auto* ch = std::get_if<TemplateChar>(&segment)) {
            out += ch->c;
        } else if (const auto* raw = std::get_if<TemplateRaw>(&segment)) {
            out += raw->text;
        } else if (const auto* ph = std::get_if<TemplatePlaceholder>(&segment)) {
            const TemplateArg* found = nullptr;
            // The first argument with the name wins.
            for (const TemplateArg& arg : args) {
                if (arg.name == ph->name) {
                    found = &arg;
                    break;
                }
            }
            out += found ? found->value : ph->raw;
        }
    }
    return out;
}

std::string format_template(std::string_view text, std::initializer_list<TemplateArg> args) {
    return format_template(text, std::span<const TemplateArg>(args.begin(), args.size()));
}

}  // namespace quarn
