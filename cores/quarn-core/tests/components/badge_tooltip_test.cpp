// The badge and the hover tooltip.
#include <gtest/gtest.h>

#include "quarn/components/badge.hpp"
#include "quarn/components/tooltip.hpp"
#include "support.hpp"

namespace quarn {
namespace {

TEST(Badge, SizeFillAndTextPerTone) {
    test::Kit kit;
    const Theme t = kit.theme();
    struct Case {
        Tone tone;
        Color32 color;
    };
    const Case cases[] = {{Tone::Neutral, t.text_muted},
                          {Tone::Accent, t.accent_strong},
                          {Tone::Success, t.success},
                          {Tone::Warning, t.warning},
                          {Tone::Danger, t.danger}};
    for (const Case& c : cases) {
        Response empty, full;
        kit.run([&](Ui& ui) {
            empty = badge({"", c.tone}, ui);
            full = badge({"ARMED", c.tone}, ui);
        });
        // An empty text: 14 wide, the 11-point line height + 6 high.
        EXPECT_EQ(empty.rect.size(), Vec2(14, 17));
        auto texts = kit.sink().shapes_of<TextShape>();
        ASSERT_FALSE(texts.empty());  // an empty text paints nothing
        const TextShape& text = texts.back();
        const Vec2 text_size = text.galley->size;
        EXPECT_GT(text_size.x, 20.0f);
        EXPECT_EQ(full.rect.size(), text_size + Vec2(14, 6));
        EXPECT_EQ(text.galley->color, c.color);
        EXPECT_EQ(text.pos, full.rect.center() - text_size * 0.5f);
        auto rects = kit.sink().shapes_of<RectShape>();
        ASSERT_EQ(rects.size(), 2u);
        EXPECT_EQ(rects[1].rect, full.rect);
        EXPECT_EQ(rects[1].corner_radius, CornerRadius::same(6));
        EXPECT_EQ(rects[1].fill,
                  Color32::from_rgba_unmultiplied(c.color.r, c.color.g, c.color.b, 20));
        EXPECT_TRUE(rects[1].stroke.is_empty());
        EXPECT_FALSE(full.sense.senses_click());
    }
}

TEST(Badge, DescribedAsLabel) {
    test::Kit kit(dark_theme_defaults(), false);
    kit.ctx().accessibility().set_active(true);
    Response r;
    kit.run([&](Ui& ui) { r = badge({"3 errors", Tone::Danger}, ui); });
    const AccessNode* node = kit.ctx().accessibility().node(r.id);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->info.kind, WidgetKind::Label);
    EXPECT_EQ(node->info.label, "3 errors");
    EXPECT_FALSE(node->info.selected.has_value());
}

// The runtime's tooltip area records its state the first time it is shown.
bool tooltip_shown(Context& ctx) {
    return ctx.area_state(Id::make("quarn-tooltip")).has_value();
}

TEST(HoverText, ShowsAfterTheKitDelayOnlyWhileHovered) {
    test::Kit kit(dark_theme_defaults(), false);
    kit.record = false;
    Response r;
    auto draw = [&](Ui& ui) {
        auto [rect, resp] = ui.allocate_exact_size({120, 30}, Sense::hover());
        r = hover_text(resp, "Full message text");
    };
    kit.run(draw);
    EXPECT_FALSE(tooltip_shown(kit.ctx()));
    kit.h().move_to({100, 15});
    kit.run(draw);  // the pointer's move, which asks for the frame that settles it
    const FrameOutput& first = kit.run(draw);
    EXPECT_TRUE(r.hovered);
    // Not yet: a repaint is asked for the moment the delay ends.
    ASSERT_TRUE(first.repaint_after.has_value());
    EXPECT_GT(*first.repaint_after, 0.40);  // less the frame that settled the move
    EXPECT_LE(*first.repaint_after, 0.45);
    kit.h().advance_time(0.40);
    kit.run(draw);
    EXPECT_FALSE(tooltip_shown(kit.ctx()));
    kit.h().advance_time(0.05);
    kit.run(draw);
    EXPECT_TRUE(tooltip_shown(kit.ctx()));
    // Never hovered: nothing is shown and nothing is asked.
    test::Kit idle(dark_theme_defaults(), false);
    idle.record = false;
    idle.run(draw);
    const FrameOutput& out = idle.run(draw);
    EXPECT_FALSE(r.hovered);
    EXPECT_FALSE(out.repaint_after.has_value());
}

}  // namespace
}  // namespace quarn
