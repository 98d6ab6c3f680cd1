// Loading the report fonts: character assignment, codes, widths, subsets, tags.
#include "report/fonts.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include "carried_fonts/carried_fonts.hpp"
#include "report/sfnt.hpp"
#include "report/subset.hpp"

namespace pelmor {
namespace {

using korvane::carried_cjk_font;
using korvane::carried_latin_font;

// Divides the characters between two fonts, trying Latin first, and builds a subset program with
// codes, widths and metrics for each font that got any. Both faces are parsed before the split, so
// an unreadable font fails the load even if no character needs it. For each font, one walk over
// the sorted characters hands out codes and new glyph ids, and the same numbering then drives the
// subsetter, so the ids in `glyphs` match the program. Failures come back as ReportError values.
constexpr std::size_t kMaxCodes = 65535;

ReportError unsupported(const char* what) {
    return {ReportError::Unsupported{what}};
}

// Rounded half away from zero, saturating; not-a-number gives 0.
std::int64_t round_width(float value) {
    // This test comes first because a NaN fails both comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return 0;
    const float r = std::round(value);
    // The constant is 2^63 as a float, one more than the largest int64, so equality has to
    // saturate too.
    if (r >= 9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

// FNV-1a over the four bytes of each code point, high byte first. Only the characters count, and
// the map sorts them, so equal character sets give equal hashes.
std::uint64_t subset_hash(const std::map<char32_t, ReportGlyph>& glyphs) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const auto& entry : glyphs) {
        const std::uint32_t cp = entry.first;
        for (int shift = 24; shift >= 0; shift -= 8) {
            hash ^= (cp >> shift) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

korvane::Result<ReportFont, ReportError> load_one_font(const detail::CarriedFont& carried,
                                                       const detail::Face& face,
                                                       const std::set<char32_t>& characters) {
    ReportFont font;
    font.resource_name = carried.resource_name;
    // Converts font units to thousandths of an em: with 2048 units per em, an advance of 1024
    // becomes 500.
    const float scale = 1000.0f / float(face.units_per_em());
    detail::GlyphNumbering numbering;
    std::size_t code = 0;
    for (const char32_t c : characters) {
        const auto glyph = face.glyph_index(c);
        assert(glyph && "validated glyph coverage");
        ++code;
        // Checked before the cast to 16 bits below, where the 65536th character would wrap to code
        // 0.
        if (code > kMaxCodes)
            return korvane::make_error(unsupported("too many distinct report characters"));
        // The order of these calls decides the new glyph ids. The advance is still read with the
        // face's own glyph index, not with the new id.
        const std::uint16_t id = numbering.number(glyph.value_or(0));
        const float advance = float(face.advance(glyph.value_or(0)).value_or(0));
        font.glyphs.emplace(c, ReportGlyph{round_width(advance * scale), std::uint16_t(code), id});
    }

    // Must follow the loop, since the numbering is complete only once every character has been
    // seen.
    auto subset = detail::subset_font(face, numbering);
    if (!subset) return korvane::make_error(unsupported("could not subset bundled report font"));
    if (face.has_cff()) {
        // The subset is a whole font file, but the PDF embeds only its CFF table, so it is parsed
        // again to cut that table out.
        auto subset_face = detail::Face::parse(subset.value(), 0);
        if (!subset_face) return korvane::make_error(unsupported("invalid bundled report font"));
        auto cff = subset_face->table(detail::tag("CFF "));
        if (!cff) {
            return korvane::make_error(
                ReportError{ReportError::MissingStructure{"subset CFF program"}});
        }
        font.font_program.assign(cff->begin(), cff->end());
        font.is_cff = true;
    } else {
        font.font_program = std::move(subset.value());
        font.is_cff = false;
    }

    // The box and the vertical metrics come from the full face, so they do not vary with the
    // characters used.
    const auto box = face.bbox();
    font.bbox = {float(box.x_min) * scale, float(box.y_min) * scale, float(box.x_max) * scale,
                 float(box.y_max) * scale};
    // A local variable, because make_subset_tag divides its argument down while taking letters
    // from it.
    std::uint64_t state = subset_hash(font.glyphs);
    font.base_font_name = make_subset_tag(state, 6) + "+" + carried.font_name;
    font.ascent = float(face.ascender()) * scale;
    font.descent = float(face.descender()) * scale;
    font.cap_height = float(face.cap_height().value_or(face.ascender())) * scale;
    return font;
}

}  // namespace

// State 27 with count 3 gives "BBA": 27 % 26 is 1, the quotient 1 gives another B, and 0 gives A.
// What remains stays in `state`, so a further call continues with the next digits.
std::string make_subset_tag(std::uint64_t& state, std::size_t count) {
    std::string tag;
    for (std::size_t i = 0; i < count; ++i) {
        tag.push_back(char('A' + state % 26));
        state /= 26;
    }
    return tag;
}

namespace detail {

korvane::Result<ReportFonts, ReportError> load_report_fonts_from(const CarriedFont& latin,
                                                                 const CarriedFont& cjk,
                                                                 std::set<char32_t> characters) {
    auto latin_face = Face::parse(latin.bytes, 0);
    auto cjk_face = latin_face ? Face::parse(cjk.bytes, 0) : std::nullopt;
    if (!latin_face || !cjk_face) {
        return korvane::make_error(unsupported("invalid bundled report font"));
    }
    std::set<char32_t> latin_set, cjk_set;
    for (const char32_t c : characters) {
        if (latin_face->glyph_index(c)) {
            // Characters arrive in ascending order, so the end hint is right and each insertion
            // takes constant time.
            latin_set.insert(latin_set.end(), c);
        } else if (cjk_face->glyph_index(c)) {
            cjk_set.insert(cjk_set.end(), c);
        } else {
            // The lowest character that neither font covers ends the load and is named in the
            // error.
            return korvane::make_error(ReportError{ReportError::UncoveredCharacter{c}});
        }
    }
    ReportFonts fonts;
    const std::pair<const CarriedFont*, const Face*> order[] = {{&latin, &*latin_face},
                                                                {&cjk, &*cjk_face}};
    const std::set<char32_t>* sets[] = {&latin_set, &cjk_set};
    for (std::size_t i = 0; i < 2; ++i) {
        // A font without characters is left out, so an empty character set yields an empty list,
        // not an error.
        if (sets[i]->empty()) continue;
        auto font = load_one_font(*order[i].first, *order[i].second, *sets[i]);
        if (!font) return korvane::make_error(std::move(font).error());
        fonts.push_back(std::move(font).value());
    }
    return fonts;
}

}  // namespace detail

korvane::Result<ReportFonts, ReportError> load_report_fonts(std::set<char32_t> characters) {
    const detail::CarriedFont latin{carried_latin_font(), "Inter", "Latin"};
    const detail::CarriedFont cjk{carried_cjk_font(), "NotoSansCJKsc-Regular", "CJK"};
    return detail::load_report_fonts_from(latin, cjk, std::move(characters));
}

}  // namespace pelmor
