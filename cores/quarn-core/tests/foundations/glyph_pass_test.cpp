// Runtime text in any script the carried fonts hold is drawn as itself in the frame after it
// first appears, at every kit font, and that frame is asked for by the runtime itself: nobody
// has to move the pointer for a file name, a notice or a descriptor string to stop showing
// U+FFFD.
#include <gtest/gtest.h>

#include <vector>

#include "base/utf8.hpp"
#include "quarn/context.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/ui.hpp"

namespace quarn {
namespace {

struct Script {
    const char* name;
    std::string_view text;  // characters no catalog of the kit carries
};
constexpr Script kScripts[] = {
    {"Latin", "Tiếng Việt ỹ ẩ ộ ữ Ŋŋ"},      {"Greek", "Ωμέγα ψυχή ξενοδοχείο"},
    {"Cyrillic", "ключ Жёлтый щётка"},       {"Chinese", "鍵盤記錄 藍牙 麒麟饕餮"},
    {"Japanese", "鍵盤の記録 ヘッドセット"}, {"Korean", "키보드 기록 헤드셋"},
};

std::vector<FontId> kit_fonts() {
    std::vector<FontId> fonts;
    for (const FontFamily& family :
         {FontFamily::proportional(), FontFamily::monospace(), button_family(), emphasis_family()})
        for (float size : kit_font_sizes(family))
            fonts.push_back(FontId{size, family});
    return fonts;
}

std::vector<char32_t> characters(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto d = korvane::utf8::decode(text, i);
        if (d.code_point >= 0x80) out.push_back(d.code_point);  // ASCII is always baked
        i += d.length;
    }
    return out;
}

TEST(GlyphPass, NewTextIsDrawnAsItselfInTheFrameTheRuntimeAsksForNext) {
    testing::Harness h;
    install_fonts(h.ctx());
    h.run_frames(3, [](Ui&) {});
    const std::vector<FontId> fonts = kit_fonts();
    // The characters of each text that no frame has needed yet (the kit's catalogs hold some
    // of them): at least a few per script.
    std::vector<std::vector<char32_t>> fresh;
    for (const Script& s : kScripts) {
        fresh.emplace_back();
        for (char32_t c : characters(s.text))
            if (!h.ctx().font_has_glyph(FontId::proportional(12.5f), c)) fresh.back().push_back(c);
        ASSERT_GE(fresh.back().size(), 4u) << s.name << ": the case would show nothing";
    }

    bool shown = false;
    auto ui = [&](Ui& root) {
        if (!shown) return;
        // A text registered without being drawn (as the kit registers a catalog) leaves the
        // atlas wanting a rebuild before any of the new texts is laid out.
        root.ctx().register_glyph_text("ŧ");
        for (const FontId& font : fonts)
            for (const Script& s : kScripts)
                root.label(s.text, font);
    };
    h.run(ui);
    EXPECT_FALSE(h.last_output().repaint_after) << "an idle window presents nothing";

    shown = true;  // the texts appear, with no input at all
    h.run(ui);
    ASSERT_TRUE(h.last_output().repaint_after);
    EXPECT_EQ(*h.last_output().repaint_after, 0.0) << "the runtime asks for the next frame";
    EXPECT_TRUE(h.last_output().settling);

    h.run(ui);  // the frame it asked for
    EXPECT_TRUE(h.last_output().fonts_changed || !h.last_output().font_rows_added.empty());
    for (const FontId& font : fonts) {
        for (size_t i = 0; i < std::size(kScripts); ++i) {
            for (char32_t c : fresh[i])
                EXPECT_TRUE(h.ctx().font_has_glyph(font, c))
                    << kScripts[i].name << " U+" << std::hex << static_cast<uint32_t>(c) << " at "
                    << font.size;
        }
    }

    // Then the window comes to rest by itself.
    for (int i = 0; i <= kSettleFrames && h.last_output().repaint_after; ++i)
        h.run(ui);
    EXPECT_FALSE(h.last_output().repaint_after) << "the window never comes to rest";
}

TEST(GlyphPass, ACharacterNoCarriedFontHasIsAskedForOnce) {
    testing::Harness h;
    install_fonts(h.ctx());
    h.run_frames(3, [](Ui&) {});
    // U+0E01 (Thai): none of Inter, DejaVu Sans or Noto Sans CJK holds it.
    auto ui = [](Ui& root) { root.label("\u0E01", FontId::proportional(12.5f)); };
    h.run(ui);
    EXPECT_TRUE(h.last_output().repaint_after);
    for (int i = 0; i <= kSettleFrames + 1 && h.last_output().repaint_after; ++i)
        h.run(ui);
    EXPECT_FALSE(h.last_output().repaint_after) << "a glyph no font has is not asked for forever";
}

}  // namespace
}  // namespace quarn
