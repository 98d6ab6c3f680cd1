// The kit's fonts: faces and family order, text-style families, heading_font, and the baked
// atlas (every catalog character at every kit size, U+FFFD for characters ImGui cannot hold).
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "base/utf8.hpp"
#include "quarn/context.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/i18n/language.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn {
namespace {

using Names = std::vector<std::string>;

using testing::no_atlas;

TEST(Fonts, InstallGivesEveryFamilyItsFacesInOrder) {
    Context ctx(no_atlas());
    install_fonts(ctx);
    // The face names are compared as ordered lists, so swapping two faces fails just as a missing
    // one does. The CJK face stands last in all four families.
    const auto& families = ctx.font_definitions().families;
    EXPECT_EQ(families.at(FontFamily::proportional()),
              (Names{"quarn-inter-regular", "DejaVuSans", "quarn-cjk"}));
    EXPECT_EQ(families.at(FontFamily::monospace()), (Names{"DejaVuSansMono", "quarn-cjk"}));
    EXPECT_EQ(families.at(emphasis_family()),
              (Names{"quarn-inter-emphasis", "quarn-ui-fallback-DejaVuSans", "quarn-cjk"}));
    EXPECT_EQ(families.at(button_family()),
              (Names{"quarn-inter-button", "quarn-ui-fallback-DejaVuSans", "quarn-cjk"}));
    // The four families checked above must be the whole set; a family added to install_fonts has
    // to be added here as well.
    EXPECT_EQ(families.size(), 4u);

    const auto& data = ctx.font_definitions().font_data;
    // The fallback copy borrows the toolkit's bytes; nothing is copied.
    EXPECT_EQ(data.at("quarn-ui-fallback-DejaVuSans"), data.at("DejaVuSans"));
    // Comparing addresses, not contents, shows that the font data points at the embedded bytes and
    // holds no copy of them.
    EXPECT_EQ(data.at("quarn-cjk").bytes.data(), embedded_fonts::noto_sans_cjk().data());
    EXPECT_EQ(data.at("quarn-inter-button").bytes.data(), embedded_fonts::inter_medium().data());
}

TEST(Fonts, InterWeightsKeepTheirCoordinates) {
    struct Case {
        float weight;
        std::span<const uint8_t> face;
    };
    // Each weight has its own embedded face, and the weight is passed on as the "wght" coordinate
    // too. The optical size "opsz" stays at 14 for all three.
    for (const Case& c : {Case{400.0f, embedded_fonts::inter_regular()},
                          Case{500.0f, embedded_fonts::inter_medium()},
                          Case{600.0f, embedded_fonts::inter_semibold()}}) {
        const FontData d = make_font_data(c.weight);
        EXPECT_EQ(d.bytes.data(), c.face.data()) << c.weight;
        EXPECT_EQ(d.face_index, 0);
        using Coords = std::vector<std::pair<std::string, float>>;
        EXPECT_EQ(d.coordinates, (Coords{{"wght", c.weight}, {"opsz", 14.0f}}));
    }
}

TEST(Fonts, TextStylesTakeKitFamiliesAndKeepSizes) {
    Context ctx(no_atlas());
    install_fonts(ctx);
    const Style& s = *ctx.style();
    EXPECT_EQ(s.text_style_font(TextStyle::Button), (FontId{12.5f, button_family()}));
    // Only the family changes here. Heading keeps its 18 and Button its 12.5, while Body stays
    // with the proportional family.
    EXPECT_EQ(s.text_style_font(TextStyle::Heading), (FontId{18.0f, emphasis_family()}));
    EXPECT_EQ(s.text_style_font(TextStyle::Body), FontId::proportional(12.5f));
    // heading_font takes the family from the Heading style and the size from its argument, so 13.5
    // comes out although the style says 18.
    EXPECT_EQ(heading_font(13.5f, s), (FontId{13.5f, emphasis_family()}));
}

TEST(Fonts, MissingHeadingStaysMissingAndHeadingFontFallsBack) {
    Style s;
    s.text_styles = {{TextStyle::Body, FontId::monospace(12.0f)},
                     {TextStyle::Small, FontId::proportional(9.0f)}};
    // The style has neither Heading nor Button. Assigning families changes entries that exist and
    // must not add missing ones.
    assign_text_style_families(s);
    EXPECT_FALSE(s.text_style_font(TextStyle::Heading));
    EXPECT_FALSE(s.text_style_font(TextStyle::Button));
    EXPECT_EQ(heading_font(15.5f, s), FontId::monospace(15.5f));  // the Body family

    s.text_styles.clear();
    // With no Body style left either, the last resort is the proportional family at the requested
    // size.
    EXPECT_EQ(heading_font(15.5f, s), FontId::proportional(15.5f));

    // The override supplies the family, but its size of 11 gives way to the requested 22.
    s.override_font_id = FontId{11.0f, button_family()};
    EXPECT_EQ(heading_font(22.0f, s), (FontId{22.0f, button_family()}));
}

// One atlas for the tests below: building it takes a noticeable part of a second.
class FontAtlasTest : public ::testing::Test {
  protected:
    // The fonts must be installed before the first frame, since that frame builds the atlas from
    // whatever is installed. The harness is shared by the suite, so glyphs baked by one test
    // remain for those that run later.
    static void SetUpTestSuite() {
        harness_ = new testing::Harness();
        install_fonts(harness_->ctx());
        harness_->run([](Ui&) {});
    }
    // The suite owns the harness through a raw pointer, so it is deleted here once, after the last
    // test.
    static void TearDownTestSuite() {
        delete harness_;
        harness_ = nullptr;
    }
    static Context& ctx() { return harness_->ctx(); }
    static testing::Harness* harness_;
};
testing::Harness* FontAtlasTest::harness_ = nullptr;

// Gathers views of every text in the kit's catalog, without copying. A default row must have a
// text, as it is read unchecked; a language row may be untranslated and is then skipped.
std::vector<std::string_view> catalog_texts() {
    std::vector<std::string_view> out;
    // The language passed here does not limit the walk, which reads the default rows and every
    // language table whichever language is active.
    for (const Catalog& c : {kit_catalog(kEnglish)}) {
        for (const CatalogRow& r : c.default_rows)
            out.push_back(*r.text);
        for (const LanguageTable& t : c.tables)
            for (const CatalogRow& r : t.rows)
                if (r.text) out.push_back(*r.text);
    }
    return out;
}

TEST_F(FontAtlasTest, EveryCatalogCharacterHasAGlyphAtEveryKitSize) {
    ASSERT_TRUE(ctx().fonts_loaded());
    // A set, because the same characters recur in many texts and each needs one lookup per font.
    std::set<char32_t> chars;
    for (std::string_view text : catalog_texts()) {
        for (size_t i = 0; i < text.size();) {
            const auto d = korvane::utf8::decode(text, i);
            ASSERT_TRUE(d.valid) << text;
            if (d.code_point != ' ') chars.insert(d.code_point);
            i += d.length;
        }
    }
    // Guards against a walk that found almost nothing, in which case the glyph checks below would
    // pass without testing much.
    ASSERT_GT(chars.size(), 200u);  // Latin and the Chinese, Japanese and Korean rows
    // Monospace is left out of this check; the three families here must cover every catalog
    // character.
    for (const FontFamily& family :
         {FontFamily::proportional(), button_family(), emphasis_family()}) {
        for (float size : kit_font_sizes(family)) {
            int missing = 0;
            for (char32_t c : chars) {
                if (!ctx().font_has_glyph(FontId{size, family}, c)) {
                    // Names the first five missing characters and merely counts the rest, so a
                    // lost face does not flood the log.
                    if (++missing <= 5)
                        ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c)
                                      << " missing at " << size;
                }
            }
            EXPECT_EQ(missing, 0);
        }
    }
}

TEST_F(FontAtlasTest, EachFamilyIsBakedAtItsKitSizes) {
    for (const FontFamily& family : {FontFamily::proportional(), FontFamily::monospace(),
                                     button_family(), emphasis_family()}) {
        for (float size : kit_font_sizes(family)) {
            float scale = 0.0f;
            ASSERT_NE(ctx().imgui_font(FontId{size, family}, &scale), nullptr);
            // A scale of 1 means the font was baked at exactly this size. Anything else would mean
            // another size is being stretched or shrunk to fit.
            EXPECT_FLOAT_EQ(scale, 1.0f) << size;
        }
    }
    // A size between two bake sizes is drawn from the next larger one, scaled down.
    float scale = 0.0f;
    ctx().imgui_font(FontId::proportional(12.25f), &scale);
    EXPECT_FLOAT_EQ(scale, 12.25f / 12.5f);
}

TEST_F(FontAtlasTest, CharactersAboveTheBasicPlaneShowTheReplacementCharacter) {
    const FontId font = FontId::proportional(13.0f);
    // The camera sign lies above U+FFFF, so the laid-out text itself holds U+FFFD in its place,
    // not just the drawn glyph.
    auto g = ctx().layout_no_wrap("Cam\U0001F4F7", font, Color32::white());
    EXPECT_EQ(g->text, "Cam\uFFFD");
    EXPECT_TRUE(ctx().font_has_glyph(font, 0xFFFD));
    // A broken sequence too, and U+24E2D never turns into U+4E2D (its low 16 bits).
    EXPECT_EQ(ctx().layout_no_wrap("a\xE4\xB8z", font, Color32::white())->text, "a\uFFFDz");
    EXPECT_EQ(ctx().layout_no_wrap("\U00024E2D", font, Color32::white())->text, "\uFFFD");
    EXPECT_EQ(ctx().layout_no_wrap("设备 ok", font, Color32::white())->text, "设备 ok");
}

TEST_F(FontAtlasTest, ElisionNeverSplitsASequence) {
    const FontId font = FontId::proportional(12.5f);
    const std::string text = "描述符📷Überprüfung 捕获设备数据";
    // The expected text is taken from the layout, where the camera sign has already become U+FFFD.
    // Comparing with the input would fail from that point on.
    const std::string shown = ctx().layout_no_wrap(text, font, Color32::white())->text;
    // Steps of 3 from width 0 up move the cut through characters of one, two and three bytes, so a
    // cut inside a sequence would show up as invalid UTF-8.
    for (float width = 0.0f; width < 260.0f; width += 3.0f) {
        const std::string fit = ctx().fit_text_with_ellipsis(text, font, width);
        ASSERT_TRUE(korvane::utf8::is_valid(fit)) << width;
        if (fit == shown) continue;
        ASSERT_GE(fit.size(), 3u);
        // The ellipsis takes three bytes in UTF-8. It is present even at width 0, and what stands
        // before it must be an unchanged beginning of the laid-out text.
        EXPECT_EQ(fit.substr(fit.size() - 3), "\u2026");
        EXPECT_EQ(shown.compare(0, fit.size() - 3, fit, 0, fit.size() - 3), 0) << fit;
    }
}

// A character is added to each font that lays it out, at the next frame, in place (the
// fonts keep the glyphs they had); a font that draws it later gets it the frame after that.
TEST_F(FontAtlasTest, AMissingCharacterIsBakedAtTheNextFrame) {
    const FontId font = FontId::proportional(13.0f);
    const FontId button{13.5f, button_family()};
    // Relies on no earlier test having laid out this letter in this font, since the atlas is
    // shared. A test that draws it at this size would break the precondition.
    ASSERT_FALSE(ctx().font_has_glyph(font, U'Ж'));
    ctx().layout_no_wrap("Ж", font, Color32::white());
    harness_->run([](Ui&) {});
    EXPECT_FALSE(harness_->last_output().fonts_changed) << "no rebuild for one character";
    EXPECT_FALSE(harness_->last_output().font_rows_added.empty());
    EXPECT_TRUE(ctx().font_has_glyph(font, U'Ж'));
    EXPECT_TRUE(ctx().font_has_glyph(font, U'A'));

    // Baking the letter for the proportional font did nothing for the button font. Glyphs are
    // added per font, so it has to be laid out there as well.
    ASSERT_FALSE(ctx().font_has_glyph(button, U'Ж'));
    ctx().layout_no_wrap("Ж", button, Color32::white());
    harness_->run([](Ui&) {});
    EXPECT_TRUE(ctx().font_has_glyph(button, U'Ж'));
}

// A program's own catalog, given after install_fonts, is baked as the kit's: its English rows
// and its language tables, in every family.
TEST(Fonts, ARegisteredCatalogIsBakedLikeTheKitsOwn) {
    static constexpr std::array<CatalogRow, 1> kEnglishRows = {{{"sample.capture", "Ж"}}};
    static constexpr std::array<CatalogRow, 1> kChineseRows = {{{"sample.capture", "抓"}}};
    static constexpr std::array<LanguageTable, 1> kTables = {{{kChineseRows, kSimplifiedChinese}}};
    // Uses its own harness and not the shared atlas, so the extra glyphs do not reach the other
    // tests.
    testing::Harness harness;
    install_fonts(harness.ctx());
    // English is the active language, yet the Chinese row's character must be baked too, so
    // switching language later finds its glyphs ready.
    register_catalog_glyphs(harness.ctx(), Catalog{kEnglishRows, kTables, kEnglish});
    harness.run([](Ui&) {});
    for (const FontFamily& family : {FontFamily::proportional(), button_family()}) {
        const FontId font{kit_font_sizes(family).front(), family};
        EXPECT_TRUE(harness.ctx().font_has_glyph(font, U'Ж'));
        EXPECT_TRUE(harness.ctx().font_has_glyph(font, U'抓'));
    }
}

}  // namespace
}  // namespace quarn
