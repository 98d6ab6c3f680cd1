// Colour arithmetic, card colours, interaction outlines, the gradient mesh, activation keys,
// shortcut texts and the window state.
#include <gtest/gtest.h>

#include "quarn/animation/drawing.hpp"
#include "quarn/testing/harness.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

using testing::fast;

// The blue channels 30 and 131 have an odd sum, so half way falls on 80.5 and tests the rounding.
// Red (10 and 250) and green (200 and 0) meet at whole numbers, 130 and 100.
constexpr Color32 kA = Color32::from_rgb(10, 200, 30);
constexpr Color32 kB = Color32::from_rgb(250, 0, 131);

TEST(MixColors, ClampsRoundsAndKeepsOpacity) {
    // Amounts outside 0 to 1 are clamped: -1 gives the first colour unchanged and 2 gives the
    // second.
    EXPECT_EQ(mix_colors(kA, kB, -1.0f), kA);
    EXPECT_EQ(mix_colors(kA, kB, 2.0f), kB);
    EXPECT_EQ(mix_colors(kA, kB, 0.5f), Color32::from_rgb(130, 100, 81));  // 80.5 away from 0
    EXPECT_EQ(mix_colors(kA, kB, 0.3f).a, 255);
    EXPECT_EQ(mix_colors(Color32::transparent(), Color32::transparent(), 0.5f),
              Color32::transparent());
    // Half way to transparent: alpha 128 and the channels premultiplied by it.
    EXPECT_EQ(mix_colors(Color32::white(), Color32::transparent(), 0.5f),
              Color32::from_premultiplied(64, 64, 64, 128));
}

TEST(ShadeColor, TowardBlackOrWhite) {
    // The flag picks the direction: false goes toward white, true toward black. From black, 255 *
    // 0.08 = 20.4 gives 20.
    EXPECT_EQ(shade_color(Color32::black(), false, 0.08f), Color32::from_rgb(20, 20, 20));
    // 255 * 0.92 = 234.6, which rounds to 235.
    EXPECT_EQ(shade_color(Color32::white(), true, 0.08f), Color32::from_rgb(235, 235, 235));
    // A colour with alpha 0 has nothing to shade. The leftover channel values of 9 must not show
    // up in the result.
    EXPECT_EQ(shade_color(Color32::from_premultiplied(9, 9, 9, 0), false, 0.5f),
              Color32::transparent());
    // An amount above 1 is clamped, so 2.0 ends at plain white and does not overflow the channels.
    EXPECT_EQ(shade_color(Color32::from_rgb(100, 100, 100), false, 2.0f), Color32::white());
}

TEST(CardColors, SelectedHoveredAndResting) {
    const Theme t = dark_theme_defaults();
    // The hover amount is 0 here, yet the selected mixes come out in full: selection does not
    // depend on hovering.
    CardColors selected = card_colors(t, true, false, true, 0.0f);
    EXPECT_EQ(selected.fill, mix_colors(t.surface_raised, t.accent_soft, 0.65f));
    EXPECT_EQ(selected.outline, mix_colors(t.border, t.accent, 0.78f));
    CardColors hovered = card_colors(t, false, true, false, 1.0f);
    EXPECT_EQ(hovered.fill, mix_colors(t.surface, t.surface_raised, 0.65f));
    EXPECT_EQ(hovered.outline, mix_colors(t.border, t.accent, 0.45f));
    // Same flags as the hovered card but with hover amount 0. The fill is the plain surface, and
    // the outline is a faint step from surface toward border.
    CardColors outlined = card_colors(t, false, true, false, 0.0f);
    EXPECT_EQ(outlined.fill, t.surface);
    EXPECT_EQ(outlined.outline, mix_colors(t.surface, t.border, 0.42f));
    // Not always outlined: the outline fades with the hover amount, gone at rest.
    EXPECT_EQ(card_colors(t, false, false, false, 0.0f).outline, Color32::transparent());
    // A hover amount that is not a number counts as rest and must not reach the colour arithmetic.
    EXPECT_EQ(card_colors(t, false, false, false, NAN).outline, Color32::transparent());
    Color32 half = card_colors(t, false, false, false, 0.5f).outline;
    // The hover amount acts twice. It scales the mix toward the accent, 0.45 * 0.5 = 0.225, and
    // then fades the whole outline by 0.5.
    EXPECT_EQ(half, mix_colors(t.border, t.accent, 0.225f).gamma_multiply(0.5f));
    EXPECT_EQ(card_colors(light_theme_defaults(), false, true, false, 0.0f).outline,
              mix_colors(light_theme_defaults().surface, light_theme_defaults().border, 0.34f));
}

// Runs `paint` once in a region whose painter records its shapes.
template <class F>
RecordingSink record(F paint) {
    Harness h(fast());
    RecordingSink sink;
    h.run([&](Ui& ui) {
        // The replacement painter keeps the region's own clip rect. Without it, the test that
        // paints outside the clip would record shapes that a real region drops.
        ui.painter() = Painter(&sink, ui.clip_rect());
        paint(ui);
    });
    return sink;
}

TEST(InteractionState, RingOutsideAndOutlineInside) {
    const Theme t = dark_theme_defaults();
    const Rect r({10, 10}, {110, 40});
    RecordingSink sink = record([&](Ui& ui) {
        // The corner radii are picked to test the ring's growth at both ends of the byte range:
        // the outer ring adds 2 to each, and 254 and 255 must stop at 255 and not wrap round.
        paint_interaction_state(ui, r, CornerRadius{6, 254, 0, 255}, t, true, t.accent);
    });
    auto rects = sink.shapes_of<RectShape>();
    ASSERT_EQ(rects.size(), 2u);
    // The ring comes first, on the rect grown by 1.5 and stroked outward, so it does not cover the
    // widget. The outline follows on the rect itself, stroked inward.
    EXPECT_EQ(rects[0].rect, r.expand(1.5f));
    EXPECT_EQ(rects[0].corner_radius, (CornerRadius{8, 255, 2, 255}));
    EXPECT_EQ(rects[0].stroke, Stroke(2.5f, Color32::from_rgba_unmultiplied(0x4F, 0x5D, 0xF0, 36)));
    EXPECT_EQ(rects[0].stroke_kind, StrokeKind::Outside);
    EXPECT_EQ(rects[0].fill, Color32::transparent());
    EXPECT_EQ(rects[1].rect, r);
    EXPECT_EQ(rects[1].stroke, Stroke(1.0f, t.accent.gamma_multiply(0.42f)));
    EXPECT_EQ(rects[1].stroke_kind, StrokeKind::Inside);

    // Light ring alpha; and nothing at all for a rect outside the region's clip.
    RecordingSink light = record([&](Ui& ui) {
        // Without an accent the inner outline is left out, so this call adds the ring alone. The
        // next call lies outside the clip and adds nothing, which is why one shape is expected.
        paint_interaction_state(ui, r, {}, light_theme_defaults(), true, std::nullopt);
        paint_interaction_state(ui, Rect({5000, 5000}, {5100, 5100}), {}, t, true, t.accent);
    });
    auto lr = light.shapes_of<RectShape>();
    ASSERT_EQ(lr.size(), 1u);
    EXPECT_EQ(lr[0].stroke.color.a, 26);
}

TEST(GradientRect, PlainFillTinyRectAndMesh) {
    const Color32 top = Color32::from_rgb(0, 0, 0);
    const Color32 bottom = Color32::from_rgb(200, 100, 50);
    const Rect r({0, 0}, {100, 60});
    RecordingSink sink = record([&](Ui& ui) {
        // Equal colours need no mesh and become one plain rect. The rect half a unit high draws
        // nothing. The third call makes the mesh, so one rect and one mesh are expected in all.
        paint_gradient_rect(ui.painter(), r, CornerRadius::same(8), top, top);
        paint_gradient_rect(ui.painter(), Rect({0, 0}, {100, 0.5f}), {}, top, bottom);
        paint_gradient_rect(ui.painter(), r, CornerRadius::same(8), top, bottom);
    });
    ASSERT_EQ(sink.shapes_of<RectShape>().size(), 1u);
    auto meshes = sink.shapes_of<MeshShape>();
    ASSERT_EQ(meshes.size(), 1u);
    const MeshShape& m = meshes[0];
    // 9 + 31 + 9 samples, none closer than 0.05 to the previous one.
    ASSERT_EQ(m.vertices.size(), 2u * 49u);
    // Each sample row has a left and a right vertex. The 48 strips between 49 rows are two
    // triangles each, so six indices per strip.
    EXPECT_EQ(m.indices.size(), 6u * 48u);
    EXPECT_EQ(m.vertices.front().pos, Vec2(8, 0));  // the top row starts at the corner's end
    EXPECT_EQ(m.vertices[1].pos, Vec2(92, 0));
    EXPECT_EQ(m.vertices.front().color, top);
    EXPECT_EQ(m.vertices.back().color, bottom);
    EXPECT_EQ(m.vertices.back().pos, Vec2(92, 60));
    // Stepping by two compares the left vertices of neighbouring rows, so every row must lie at
    // least 0.05 below the one before.
    for (size_t i = 2; i < m.vertices.size(); i += 2)
        EXPECT_GE(m.vertices[i].pos.y, m.vertices[i - 2].pos.y + 0.05f);
    // Half way down the colour is the smooth step's half.
    const Vertex& mid = m.vertices[2 * 24];
    // Row 24 is the middle of rows 0 to 48, and two vertices per row put its left one at index 48.
    // At y = 30 the edge is straight, so x is 0 there, unlike the 8 of the top row.
    EXPECT_NEAR(mid.pos.y, 30.0f, 1e-3);
    EXPECT_EQ(mid.color, Color32::from_rgb(100, 50, 25));
    EXPECT_EQ(mid.pos.x, 0.0f);
}

TEST(ActivationKeys, ConsumedOnlyForTheFocusedClickedWidget) {
    Harness h(fast());
    Response focused_widget;
    // Both flags start at the opposite of the expected value, so the test cannot pass if the last
    // frame does not set them.
    bool enter_left_after_focused = true;
    bool enter_left_after_other = false;
    auto draw = [&](Ui& ui) {
        auto [rect, other] = ui.allocate_exact_size({100, 24}, Sense::click());
        auto [rect2, r] = ui.allocate_exact_size({100, 24}, Sense::click());
        focused_widget = r;
        // The unfocused widget goes first and must leave Enter in the input. If the focused one
        // went first, the key would be gone and this check would show nothing.
        consume_activation_keys(ui, other);
        enter_left_after_other = ui.ctx().input().key_pressed(Key::Enter);
        consume_activation_keys(ui, r);
        enter_left_after_focused = ui.ctx().input().key_pressed(Key::Enter);
    };
    // The first frame lays the widgets out, because the click needs the second widget's rect. The
    // click then gives it focus, and the tap has to precede the run that reads the key.
    h.run(draw);
    h.click_at(focused_widget.rect.center(), draw);
    h.tap_key(Key::Enter);
    h.run(draw);
    EXPECT_TRUE(focused_widget.keyboard_activated);
    EXPECT_TRUE(enter_left_after_other);
    EXPECT_FALSE(enter_left_after_focused);
}

TEST(ShortcutText, ArrowsAsArrowGlyphs) {
    Harness h(fast());
    Modifiers ctrl;
    ctrl.ctrl = true;
    Modifiers shift;
    shift.shift = true;
    // A shortcut without modifiers has no leading plus sign, as the bare up arrow and F5 show.
    const std::pair<KeyboardShortcut, const char*> cases[] = {
        {{ctrl, Key::ArrowDown}, "Ctrl+\u2193"},
        {{shift, Key::ArrowLeft}, "Shift+\u2190"},
        {{ctrl, Key::ArrowRight}, "Ctrl+\u2192"},
        {{{}, Key::ArrowUp}, "\u2191"},
        {{ctrl, Key::S}, "Ctrl+S"},
        {{ctrl, Key::Comma}, "Ctrl+,"},
        {{{}, Key::F5}, "F5"},
    };
    for (const auto& [shortcut, want] : cases)
        EXPECT_EQ(format_shortcut_text(h.ctx(), shortcut), want);
    // For keys that are not arrows the text must agree with format_shortcut; only the arrow names
    // are exchanged for glyphs.
    EXPECT_EQ(format_shortcut_text(h.ctx(), {ctrl, Key::S}), format_shortcut({ctrl, Key::S}));
}

TEST(WindowState, UnsetUntilReported) {
    // A bare context is used so that the first frame runs with a viewport in which neither flag
    // has been set.
    Context ctx(ContextOptions{2, {13.0f}, false});
    RawInput in;
    WindowStateFlags seen;
    ctx.run(in, [&](Ui& ui) { seen = window_state(ui.ctx()); });
    // Unset is kept apart from false: the optional is empty, while is_maximized reads the empty
    // value as not maximized.
    EXPECT_FALSE(seen.maximized);
    EXPECT_FALSE(seen.fullscreen);
    EXPECT_FALSE(seen.is_maximized());
    in.viewport.maximized = true;
    in.viewport.fullscreen = false;
    ctx.run(in, [&](Ui& ui) { seen = window_state(ui.ctx()); });
    EXPECT_TRUE(seen.is_maximized());
    // This compares against a present false. An empty optional would fail here, although it passed
    // the first frame's checks.
    EXPECT_EQ(seen.fullscreen, false);
}

}  // namespace
}  // namespace quarn
