// Translation catalogs: static tables of texts under dotted keys ("menu.file", "search.clear"),
// English rows plus language tables, looked up in the active language with English fallback,
// and the template formatter that fills placeholders written as a name in braces.
//
// Invariants:
//   (1) Lookup never fails: a missing or untranslated row falls back to English, a key missing
//       everywhere gives the key itself. With English active no table is scanned.
//   (2) Lookups borrow static data (or the key) and allocate nothing; formatting allocates the
//       result text and the segment list only.
//   (3) Only the first table with the active code is consulted.
// Pure functions over static data; any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarn {

// ---- languages ------------------------------------------------------------------------------

// One of the ten UI languages; kNoLanguage means nothing stored or recognised.
using LanguageCode = std::uint8_t;
inline constexpr LanguageCode kEnglish = 0;
inline constexpr LanguageCode kSimplifiedChinese = 1;   // "zh-CN"
inline constexpr LanguageCode kTraditionalChinese = 2;  // "zh-Hant"
inline constexpr LanguageCode kJapanese = 3;
inline constexpr LanguageCode kKorean = 4;
inline constexpr LanguageCode kGerman = 5;
inline constexpr LanguageCode kFrench = 6;
inline constexpr LanguageCode kSpanish = 7;
inline constexpr LanguageCode kPortuguese = 8;
inline constexpr LanguageCode kRussian = 9;
inline constexpr LanguageCode kNoLanguage = 10;

// The canonical tag of a code ("en", "zh-CN", "zh-Hant", "ja", "ko", "de", "fr", "es", "pt",
// "ru"); empty for kNoLanguage and anything above it.
std::string_view language_tag(LanguageCode code);

// ---- catalog records ------------------------------------------------------------------------

// A key and its text in one table; an absent text means the row is not translated there.
struct CatalogRow {
    std::string_view key;
    std::optional<std::string_view> text;
};

// The rows of one language, in the key order of the English rows.
struct LanguageTable {
    std::span<const CatalogRow> rows;
    LanguageCode code = kNoLanguage;
};

// A catalog value: cheap to copy (two borrowed static sequences and a byte), built wherever a
// text is needed with the active language of the moment.
struct Catalog {
    std::span<const CatalogRow> default_rows;  // English
    std::span<const LanguageTable> tables;
    LanguageCode active = kEnglish;
};

// ---- lookup and formatting ------------------------------------------------------------------

// The text to show for `key` (invariant 1); borrows the catalog's static data or `key`.
std::string_view lookup_text(const Catalog& catalog, std::string_view key);

// One placeholder value: `{name}` in a template becomes `value`.
struct TemplateArg {
    std::string_view name;
    std::string_view value;
};

// format_template(lookup_text(catalog, key), args).
std::string format_text(const Catalog& catalog, std::string_view key,
                        std::span<const TemplateArg> args);
std::string format_text(const Catalog& catalog, std::string_view key,
                        std::initializer_list<TemplateArg> args);

// ---- templates ------------------------------------------------------------------------------

// The pieces of a template, borrowing its text.
struct TemplateLiteral {
    std::string_view text;  // a run without braces
};
struct TemplateChar {
    char c;  // "{{" gives '{', "}}" gives '}'
};
struct TemplatePlaceholder {
    std::string_view name;  // between the braces
    std::string_view raw;   // braces included
};
struct TemplateRaw {
    std::string_view text;  // a malformed brace run, shown as written
};
using TemplateSegment =
    std::variant<TemplateLiteral, TemplateChar, TemplatePlaceholder, TemplateRaw>;

// Splits a template into segments, left to right by bytes: "{{" and "}}" are escaped braces; a
// name (ASCII letter or '_' first, then letters, digits, '_') in braces is a placeholder; every
// other brace run is raw text.
std::vector<TemplateSegment> parse_template(std::string_view text);

// Fills each placeholder with the first argument of that name (values are not parsed again);
// a placeholder without an argument stays as written, braces included.
std::string format_template(std::string_view text, std::span<const TemplateArg> args);
std::string format_template(std::string_view text, std::initializer_list<TemplateArg> args);

}  // namespace quarn
