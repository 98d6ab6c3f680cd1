// Characters that first appear after the atlas was built are rasterized into its spare rows
// in place: the fonts keep their addresses, and each glyph (its quad, advance and pixels) is
// the glyph a rebuild with the same characters bakes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/font_atlas.hpp"

namespace quarn::detail {
namespace {

FontDefinitions cjk_definitions() {
    FontDefinitions defs = FontDefinitions::builtin();
    defs.add_font("cjk", FontData{embedded_fonts::noto_sans_cjk(), 0, {}},
                  {{FontFamily::proportional(), FontPriority::Lowest}});
    defs.bake_sizes[FontFamily::proportional()] = {11.0f, 13.0f};
    return defs;
}

// A glyph's quad and advance, and its pixels as the texture holds them.
struct Baked {
    float x0, y0, x1, y1, advance;
    std::vector<unsigned char> pixels;
};

Baked baked(const ImFontAtlas& atlas, const ImFont* font, unsigned c) {
    const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
    if (!g) return {};
    Baked b{g->X0, g->Y0, g->X1, g->Y1, g->AdvanceX, {}};
    const int u0 = static_cast<int>(std::lround(g->U0 * atlas.TexWidth));
    const int u1 = static_cast<int>(std::lround(g->U1 * atlas.TexWidth));
    const int v0 = static_cast<int>(std::lround(g->V0 * atlas.TexHeight));
    const int v1 = static_cast<int>(std::lround(g->V1 * atlas.TexHeight));
    for (int y = v0; y < v1; ++y)
        for (int x = u0; x < u1; ++x)
            b.pixels.push_back(atlas.TexPixelsAlpha8[static_cast<size_t>(y) * atlas.TexWidth + x]);
    return b;
}

void built(FontAtlas& fonts, ImFontAtlas& atlas) {
    fonts.configure(cjk_definitions(), {13.0f}, true);
    ASSERT_EQ(fonts.update(&atlas, 1.0f), FontAtlas::Update::Rebuilt);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);  // as the window does for its renderer
}

TEST(FontAtlasInPlace, GlyphsAddedLaterAreTheGlyphsARebuildBakes) {
    const FontFamily prop = FontFamily::proportional();
    FontAtlas later_fonts;
    ImFontAtlas later;
    built(later_fonts, later);
    ImFont* small = later_fonts.font_for(prop, 11.0f);
    ImFont* large = later_fonts.font_for(prop, 13.0f);
    ASSERT_TRUE(small && large && small != large);

    // Greek and Cyrillic from the first face, CJK from the fallback face, noted by the font
    // that drew them; one character registered for every font.
    const std::vector<unsigned> drawn = {0x03A9, 0x0436, 0x9375, 0x76E4, 0x306E};
    for (unsigned c : drawn)
        later_fonts.note_missing(c, large);
    later_fonts.add_text("\xC4\x9F");  // U+011F
    EXPECT_TRUE(later_fonts.dirty());
    ASSERT_EQ(later_fonts.update(&later, 1.0f), FontAtlas::Update::GlyphsAdded);
    EXPECT_FALSE(later_fonts.dirty());
    EXPECT_EQ(later_fonts.font_for(prop, 11.0f), small) << "fonts keep their addresses";
    EXPECT_EQ(later_fonts.font_for(prop, 13.0f), large);
    const TextureRows rows = later_fonts.added_rows();
    ASSERT_FALSE(rows.empty());
    for (int y = rows.begin; y < rows.end; ++y)
        for (int x = 0; x < later.TexWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * later.TexWidth + x;
            ASSERT_EQ(later.TexPixelsRGBA32[at] >> 24, later.TexPixelsAlpha8[at])
                << "the RGBA copy the renderer uploads follows, at " << x << ", " << y;
        }

    FontAtlas fresh_fonts;
    ImFontAtlas fresh;
    fresh_fonts.configure(cjk_definitions(), {13.0f}, true);
    std::string all = "\xC4\x9F";
    for (unsigned c : drawn) {
        ImWchar w[2] = {static_cast<ImWchar>(c), 0};
        char utf8[8] = {};
        ImTextStrToUtf8(utf8, sizeof utf8, w, w + 1);
        all += utf8;
    }
    fresh_fonts.add_text(all);
    ASSERT_EQ(fresh_fonts.update(&fresh, 1.0f), FontAtlas::Update::Rebuilt);

    struct Case {
        float size;
        unsigned c;
    };
    std::vector<Case> cases = {{11.0f, 0x011F}, {13.0f, 0x011F}};
    for (unsigned c : drawn)
        cases.push_back({13.0f, c});
    for (const Case& k : cases) {
        const Baked a = baked(later, later_fonts.font_for(prop, k.size), k.c);
        const Baked b = baked(fresh, fresh_fonts.font_for(prop, k.size), k.c);
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << k.c << " at " << k.size);
        ASSERT_FALSE(b.pixels.empty());
        EXPECT_FLOAT_EQ(a.x0, b.x0);
        EXPECT_FLOAT_EQ(a.y0, b.y0);
        EXPECT_FLOAT_EQ(a.x1, b.x1);
        EXPECT_FLOAT_EQ(a.y1, b.y1);
        EXPECT_FLOAT_EQ(a.advance, b.advance);
        EXPECT_EQ(a.pixels, b.pixels);
    }
}

TEST(FontAtlasInPlace, CharactersBeyondTheSpareRowsRebuildTheAtlas) {
    FontAtlas fonts;
    ImFontAtlas atlas;
    built(fonts, atlas);
    std::string many;
    for (unsigned c = 0x4E00; c < 0x4E00 + 3000; ++c) {
        ImWchar w[2] = {static_cast<ImWchar>(c), 0};
        char utf8[8] = {};
        ImTextStrToUtf8(utf8, sizeof utf8, w, w + 1);
        many += utf8;
    }
    fonts.add_text(many);
    EXPECT_EQ(fonts.update(&atlas, 1.0f), FontAtlas::Update::Rebuilt);
    const ImFont* font = fonts.font_for(FontFamily::proportional(), 13.0f);
    EXPECT_TRUE(font->FindGlyphNoFallback(0x4E00));
    EXPECT_TRUE(font->FindGlyphNoFallback(0x4E00 + 2999));
    // After the rebuild, the spare rows take the next new character again.
    fonts.note_missing(0x0416, font);
    EXPECT_EQ(fonts.update(&atlas, 1.0f), FontAtlas::Update::GlyphsAdded);
    EXPECT_TRUE(font->FindGlyphNoFallback(0x0416));
}

}  // namespace
}  // namespace quarn::detail
