// The empty state.
#include <gtest/gtest.h>

#include "quarn/animation/drawing.hpp"
#include "quarn/components/empty_state.hpp"
#include "support.hpp"

namespace quarn {
namespace {

TEST(EmptyState, TilesTitleDescriptionAndTheClosingRow) {
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "normal");
        test::Kit kit;
        const Theme t = kit.theme();
        Response block;
        kit.run([&](Ui& ui) {
            ui.set_max_width(600);
            block = ui.scope([&](Ui& s) {
                          empty_state(s, {"Ready to capture live USB traffic",
                                          "Start a live capture or drop a capture file here.",
                                          IconKind::Activity, compact});
                      }).response;
        });
        const float outer = compact ? 44.0f : 58.0f;
        const float inner = compact ? 36.0f : 44.0f;
        const float margin_y = compact ? 16.0f : 30.0f;
        auto rects = kit.sink().shapes_of<RectShape>();
        ASSERT_GE(rects.size(), 2u);
        EXPECT_EQ(rects[0].rect.size(), Vec2::splat(outer));
        // The block is 600 wide, so its centre lies at 300 whatever the size of the tile.
        EXPECT_FLOAT_EQ(rects[0].rect.center().x, 300.0f);  // spans the width, centred
        EXPECT_FLOAT_EQ(rects[0].rect.min.y, margin_y);
        EXPECT_EQ(rects[0].fill,
                  Color32::from_rgba_unmultiplied(t.accent.r, t.accent.g, t.accent.b, 18));
        EXPECT_EQ(rects[0].corner_radius, CornerRadius::same(compact ? 13 : 17));
        // Both tiles share one centre, which leaves a rim of (58 - 44) / 2 = 7 around the inner
        // one, or 4 when compact.
        EXPECT_EQ(rects[1].rect,
                  Rect::from_center_size(rects[0].rect.center(), Vec2::splat(inner)));
        EXPECT_EQ(rects[1].fill, mix_colors(t.surface, t.accent, 0.16f));
        auto texts = kit.sink().shapes_of<TextShape>();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].galley->font.size, compact ? 14.0f : 16.5f);
        // The title starts 11 below the outer tile: at 30 + 58 + 11 = 99 normally and at 16 + 44 +
        // 11 = 71 when compact.
        EXPECT_FLOAT_EQ(texts[0].pos.y, margin_y + outer + 7.0f + 4.0f);
        EXPECT_NEAR(texts[0].pos.x + texts[0].galley->size.x * 0.5f, 300.0f, 0.01);
        EXPECT_EQ(texts[1].galley->color, t.text_muted);
        // The description is held to 360 even though 600 is available, so a longer text has to
        // wrap instead of widening.
        EXPECT_LE(texts[1].galley->size.x, 360.0f);
        // The description, then 7 of spacing, 6 of space and one empty interaction row.
        const float desc_bottom = texts[1].pos.y + texts[1].galley->size.y;
        // The bottom margin equals the top one, so the block ends 71 below the description
        // normally and 57 when compact. The empty row takes its 28 even though nothing is drawn in
        // it.
        EXPECT_FLOAT_EQ(block.rect.max.y, desc_bottom + 7.0f + 6.0f + 28.0f + margin_y);
        EXPECT_FLOAT_EQ(block.rect.width(), 600.0f);
    }
}

// An empty description must drop out completely, with no text shape and no spacing of its own. The
// block is drawn inside a horizontal row to check that its parts still stack downwards there.
TEST(EmptyState, NoDescriptionEndsWithTheSpaceAndTheEmptyRow) {
    test::Kit kit(light_theme_defaults());
    Response in_row;
    kit.run([&](Ui& ui) {
        ui.horizontal([&](Ui& row) {
            in_row = row.scope([&](Ui& s) {
                            empty_state(s, {"No descriptors", "", IconKind::ListTree, true});
                        })
                         .response;
        });
    });
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    const float title_bottom = texts[0].pos.y + texts[0].galley->size.y;
    // The closing room now counts from the title's bottom: 7 + 6 + 28 + 16 = 57, the same as below
    // a description in the compact form.
    EXPECT_FLOAT_EQ(in_row.rect.max.y, title_bottom + 7.0f + 6.0f + 28.0f + 16.0f);
    auto rects = kit.sink().shapes_of<RectShape>();
    ASSERT_GE(rects.size(), 1u);
    const Color32 a = kit.theme().accent;
    // The light theme tints the outer tile more faintly, with an alpha of 12 where the test above
    // expects 18 on the kit's default theme.
    EXPECT_EQ(rects[0].fill, Color32::from_rgba_unmultiplied(a.r, a.g, a.b, 12));
}

}  // namespace
}  // namespace quarn
