/*
 * Checks which font each character goes to, and the subset, codes and widths that result. The
 * first tests load the carried fonts, whose real coverage decides between Latin and CJK. The
 * fixture at the end passes fonts built in memory to load_report_fonts_from, so that rounding,
 * shared glyphs, the code limit and a broken file can be provoked with chosen values.
 */
#include <gtest/gtest.h>

#include "carried_fonts/carried_fonts.hpp"
#include "fixtures.hpp"
#include "report/fonts.hpp"
#include "report/sfnt.hpp"

namespace pelmor {
namespace {

using korvane::carried_cjk_font;

std::set<char32_t> chars_of(const std::u32string& s) {
    return {s.begin(), s.end()};
}

// Null when no font has that resource name, which is normal: a font that no character needs is
// left out of the list.
const ReportFont* font_named(const ReportFonts& fonts, const std::string& name) {
    for (const auto& f : fonts) {
        if (f.resource_name == name) return &f;
    }
    return nullptr;
}

TEST(SubsetTag, LettersFromTheCharacterHash) {
    // Letters come from the base-26 digits, lowest first: this value modulo 26 is 19, which is T
    // when A is 0. The state is changed in place and ends up divided by 26 once per letter.
    std::uint64_t state = 0xaac70929cb2350b5ull;
    EXPECT_EQ(make_subset_tag(state, 6), "TVIMYO");
    EXPECT_EQ(state, 0xaac70929cb2350b5ull / 308915776ull);  // 26^6
    // The set a, b, c hashes to the state above, so the full load must end in the same tag. A set
    // holding only a space gives another tag for the same font.
    auto abc = load_report_fonts(chars_of(U"abc"));
    ASSERT_TRUE(abc.ok());
    EXPECT_EQ(abc->at(0).base_font_name, "TVIMYO+Inter");
    auto space = load_report_fonts(chars_of(U" "));
    ASSERT_TRUE(space.ok());
    EXPECT_EQ(space->at(0).base_font_name, "XRVGYJ+Inter");
}

TEST(LoadReportFonts, AsciiReportUsesOnlyTheLatinFont) {
    auto fonts = load_report_fonts(chars_of(U" BA!~"));
    ASSERT_TRUE(fonts.ok());
    ASSERT_EQ(fonts->size(), 1u);
    const auto& latin = fonts->at(0);
    EXPECT_EQ(latin.resource_name, "Latin");
    EXPECT_FALSE(latin.is_cff);
    EXPECT_EQ(latin.glyphs.size(), 5u);
    // Codes follow code-point order: space, !, A, B, ~.
    EXPECT_EQ(latin.glyphs.at(U' ').code, 1);
    EXPECT_EQ(latin.glyphs.at(U'A').code, 3);
    EXPECT_EQ(latin.glyphs.at(U'B').code, 4);
    EXPECT_EQ(latin.glyphs.at(U'~').code, 5);
    // Id 0 is .notdef in the subset, so the first character's glyph gets 1.
    EXPECT_EQ(latin.glyphs.at(U' ').glyph_id, 1);
    EXPECT_GT(latin.glyphs.at(U'A').width, 500);
    EXPECT_LT(latin.bbox[1], 0);
    EXPECT_GT(latin.ascent, 0);
    EXPECT_LT(latin.descent, 0);
    EXPECT_GT(latin.cap_height, 600);
    // The program is a TrueType subset: .notdef plus the five glyphs.
    auto subset = detail::Face::parse(latin.font_program, 0);
    ASSERT_TRUE(subset);
    EXPECT_EQ(subset->glyph_count(), 6);
}

TEST(LoadReportFonts, CjkCharactersGoToTheCjkFontAndLatinWinsWhereBothCover) {
    // Only U+3000 and U+4E2D may reach the CJK font; the bullet, ellipsis and arrow stay in Latin.
    // Codes start again at 1 in each font.
    const std::u32string text = U"A\u2022\u2026\u2192\u3000\u4E2D";
    auto fonts = load_report_fonts(chars_of(text));
    ASSERT_TRUE(fonts.ok());
    ASSERT_EQ(fonts->size(), 2u);
    const auto* latin = font_named(*fonts, "Latin");
    const auto* cjk = font_named(*fonts, "CJK");
    ASSERT_TRUE(latin && cjk);
    EXPECT_EQ(&fonts->at(0), latin);
    for (const char32_t c : {U'A', U'\u2022', U'\u2026', U'\u2192'})
        EXPECT_TRUE(latin->glyphs.count(c));
    EXPECT_EQ(cjk->glyphs.size(), 2u);
    EXPECT_EQ(cjk->glyphs.at(U'\u3000').code, 1);
    EXPECT_EQ(cjk->glyphs.at(U'\u4E2D').code, 2);
    EXPECT_EQ(cjk->glyphs.at(U'\u4E2D').width, 1000);
    EXPECT_TRUE(cjk->is_cff);
    EXPECT_EQ(cjk->font_program.at(0), 1);  // a bare CFF table, version 1
    EXPECT_NE(cjk->base_font_name.find("+NotoSansCJKsc-Regular"), std::string::npos);
}

TEST(LoadReportFonts, UncoveredCharacterNamesTheSmallest) {
    // The lowest uncovered code point is reported: U+05D0 comes before U+1F600. A tab counts as
    // uncovered here, so texts must be sanitised before their characters are collected.
    const struct {
        std::u32string text;
        char32_t expected;
    } cases[] = {{U"a\u05D0\U0001F600", 0x05D0}, {U"\uFFFD", 0xFFFD}, {U"x\t", 0x09}};
    for (const auto& c : cases) {
        auto fonts = load_report_fonts(chars_of(c.text));
        ASSERT_FALSE(fonts.ok());
        EXPECT_EQ(fonts.error(), (ReportError{ReportError::UncoveredCharacter{c.expected}}));
    }
}

TEST(LoadReportFonts, AllPrintableAsciiIsLatin) {
    std::set<char32_t> ascii;
    for (char32_t c = 0x20; c < 0x7F; ++c)
        ascii.insert(c);
    auto fonts = load_report_fonts(ascii);
    ASSERT_TRUE(fonts.ok());
    EXPECT_EQ(fonts->size(), 1u);
    EXPECT_EQ(fonts->at(0).glyphs.size(), 95u);
}

// Small fonts built in memory for what the carried fonts cannot show.
class SyntheticFonts : public ::testing::Test {
  protected:
    // Loads chars from the given Latin font and a CJK font that covers only U+4E00. Each call
    // replaces both byte vectors, which are members so that the font files outlive the call.
    korvane::Result<ReportFonts, ReportError> load(const testing::TestFont& latin,
                                                   std::set<char32_t> chars) {
        latin_bytes = testing::build_test_font(latin);
        testing::TestFont cjk;
        cjk.cmap = {{U'\u4E00', 1}};
        cjk_bytes = testing::build_test_font(cjk);
        return detail::load_report_fonts_from({latin_bytes, "Test", "Latin"},
                                              {cjk_bytes, "TestCJK", "CJK"}, std::move(chars));
    }
    std::vector<std::uint8_t> latin_bytes, cjk_bytes;
};

TEST_F(SyntheticFonts, SharedGlyphsRoundingAndMissingAdvances) {
    testing::TestFont font;
    // Widths are scaled to 1000 units per em, here by half: 1200 gives 600, and 501 gives the
    // 250.5 that tests rounding.
    font.units_per_em = 2000;
    font.glyph_count = 4;
    font.advances = {1000, 501, 1200};  // glyph 3 repeats the last advance
    font.cmap = {{U'a', 2}, {U'b', 1}, {U'c', 1}, {U'd', 3}};
    auto fonts = load(font, {U'a', U'b', U'c', U'd'});
    ASSERT_TRUE(fonts.ok());
    const auto& g = fonts->at(0).glyphs;
    // Glyph ids in first-met order over a, b, c, d: glyph 2 -> 1, glyph 1 -> 2, glyph 3 -> 3.
    EXPECT_EQ(g.at(U'a'), (ReportGlyph{600, 1, 1}));
    EXPECT_EQ(g.at(U'b'), (ReportGlyph{251, 2, 2}));  // 250.5 rounds away from zero
    EXPECT_EQ(g.at(U'c'), (ReportGlyph{251, 3, 2}));  // same glyph: same id, own code
    EXPECT_EQ(g.at(U'd'), (ReportGlyph{600, 4, 3}));
    EXPECT_EQ(fonts->at(0).base_font_name.substr(6), "+Test");

    font.advances = {};  // no horizontal metrics at all
    auto zero = load(font, {U'a'});
    ASSERT_TRUE(zero.ok());
    EXPECT_EQ(zero->at(0).glyphs.at(U'a').width, 0);
}

TEST_F(SyntheticFonts, AtMost65535CharactersPerFont) {
    testing::TestFont font;
    font.glyph_count = 2;
    std::set<char32_t> chars;
    // These are 65536 characters, one more than the 16-bit codes 1 to 65535 can number. They share
    // glyph 1, so the number of glyphs cannot be what stops the load.
    for (char32_t c = 0x10000; c < 0x10000 + 65536; ++c) {
        font.cmap.emplace(c, 1);
        chars.insert(c);
    }
    auto too_many = load(font, chars);
    ASSERT_FALSE(too_many.ok());
    EXPECT_EQ(too_many.error(),
              (ReportError{ReportError::Unsupported{"too many distinct report characters"}}));
    // The load above worked on a copy, so the set is still whole; without its last member it holds
    // exactly 65535.
    chars.erase(std::prev(chars.end()));
    auto fits = load(font, chars);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits->at(0).glyphs.rbegin()->second.code, 65535);
}

TEST_F(SyntheticFonts, BrokenFontFileIsReportedAsInvalid) {
    testing::TestFont font;
    font.cmap = {{U'a', 1}};
    latin_bytes = testing::build_test_font(font);
    // Cuts the file inside its table directory, which takes 12 + 7 × 16 = 124 bytes. The CJK font
    // is left intact, so the error must come from the Latin one.
    latin_bytes.resize(40);
    auto fonts = detail::load_report_fonts_from({latin_bytes, "Test", "Latin"},
                                                {carried_cjk_font(), "CJK", "CJK"}, {U'a'});
    ASSERT_FALSE(fonts.ok());
    EXPECT_EQ(format_report_error(fonts.error()),
              "unsupported operation: invalid bundled report font");
}

}  // namespace
}  // namespace pelmor
