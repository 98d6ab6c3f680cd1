// The note editor's glyphs: the text editor draws its characters through ImGui itself, and
// still gets a glyph for every one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/core/product_catalog.hpp"
#include "base/utf8.hpp"
#include "quarn/components/text_field.hpp"
#include "quarn/context.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/testing/harness.hpp"

namespace korvane {
namespace {

// The text editor draws its characters through ImGui itself: characters no
// catalog text holds (typed or pasted into a note) still get their glyphs, as
// a label drawing the same text does.
TEST(EditorGlyphs, TheTextEditorGetsTheGlyphsOfWhatItShows) {
    quarn::testing::Harness harness;
    install_product_fonts(harness.ctx());
    std::string note = "\u6d4b\u8bd5\u8bb0\u5f55 \u03b1\u03b2\u03b3 \u2713 \u00e9";
    auto draw = [&](quarn::Ui& ui) {
        quarn::TextAreaSpec area;
        area.id = quarn::Id::make("glyph-note");
        area.text = &note;
        quarn::text_area(quarn::text_area_rows(area, 3), ui);
    };
    harness.run_frames(3, draw);
    quarn::Context& ctx = harness.ctx();
    ASSERT_TRUE(ctx.fonts_loaded());
    const quarn::FontId font = quarn::FontId::proportional(13.0f);
    for (std::size_t i = 0; i < note.size();) {
        const auto d = utf8::decode(note, i);
        if (d.code_point > 0x7F) {
            EXPECT_TRUE(ctx.font_has_glyph(font, d.code_point))
                << "U+" << std::hex << static_cast<std::uint32_t>(d.code_point);
        }
        i += d.length;
    }
}

}  // namespace
}  // namespace korvane
