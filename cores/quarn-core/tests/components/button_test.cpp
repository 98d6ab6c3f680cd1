// Buttons and icon buttons: colours, sizes, hover, pressed and disabled looks, content layout
// and their descriptions.
#include <gtest/gtest.h>

#include "quarn/animation/drawing.hpp"
#include "quarn/components/button.hpp"
#include "support.hpp"

namespace quarn {
namespace {

// A button description with the fields a test sets.
ButtonSpec spec(std::string_view label, ButtonVariant variant = ButtonVariant::Secondary) {
    // Fields not set here keep the defaults of ButtonSpec, so a test sets what it varies, such as
    // min_width or full_width, on the returned copy.
    ButtonSpec s;
    s.label = label;
    s.variant = variant;
    return s;
}

IconButtonSpec icon_spec(std::string_view label, IconKind icon,
                         IconButtonSize size = IconButtonSize::Density) {
    IconButtonSpec s;
    s.label = label;
    s.icon = icon;
    s.size = size;
    return s;
}

// Collects the unblurred rectangles that show any colour. A resting ghost has a transparent fill,
// so it gives an empty list whether or not a rectangle was recorded for it.
std::vector<RectShape> fills(const RecordingSink& sink) {
    std::vector<RectShape> out;
    for (const RectShape& r : sink.shapes_of<RectShape>())
        if (r.blur_width == 0.0f && r.fill.a != 0) out.push_back(r);
    return out;
}
// The counterpart of fills: a blur width above 0 marks a rectangle as a shadow, whatever its
// alpha. No rectangle can land in both lists.
std::vector<RectShape> shadows(const RecordingSink& sink) {
    std::vector<RectShape> out;
    for (const RectShape& r : sink.shapes_of<RectShape>())
        if (r.blur_width > 0.0f) out.push_back(r);
    return out;
}

// Checks button_colors directly, with no pass run. The literal colours belong to the default dark
// and light themes, so a change to those themes or to the colour mixing has to be followed here.
TEST(ButtonColors, PalettesOfTheVariants) {
    const Theme d = dark_theme_defaults();
    const Theme l = light_theme_defaults();
    ButtonColors primary = button_colors(d, ButtonVariant::Primary, false);
    EXPECT_EQ(primary.fill, Color32::from_rgb(79, 93, 240));
    EXPECT_EQ(primary.hover_fill, Color32::from_rgb(71, 84, 216));
    EXPECT_EQ(primary.text, d.on_accent);
    ButtonColors secondary = button_colors(d, ButtonVariant::Secondary, false);
    EXPECT_EQ(secondary.fill, Color32::from_rgb(35, 39, 51));
    EXPECT_EQ(secondary.hover_fill, Color32::from_rgb(50, 54, 66));
    EXPECT_EQ(button_colors(d, ButtonVariant::SoftDanger, false).fill,
              Color32::from_rgb(60, 43, 55));
    ButtonColors danger = button_colors(d, ButtonVariant::Danger, false);
    EXPECT_EQ(danger.fill, Color32::from_rgb(215, 42, 73));
    // The hover fill is derived from the resting fill by 0.08. The pressed look uses the same
    // amount but starts from the hover fill, as PressedShadeAndShadowByTheme checks.
    EXPECT_EQ(danger.hover_fill, shade_color(danger.fill, true, 0.08f));
    EXPECT_EQ(danger.text, Color32::white());
    EXPECT_EQ(button_colors(l, ButtonVariant::Primary, false).hover_fill,
              Color32::from_rgb(62, 76, 235));
    EXPECT_EQ(button_colors(l, ButtonVariant::Secondary, false).fill,
              Color32::from_rgb(237, 240, 246));
    EXPECT_EQ(button_colors(l, ButtonVariant::Secondary, false).hover_fill, l.hover);
    // Selected matters for Secondary and Ghost only.
    for (ButtonVariant v : {ButtonVariant::Secondary, ButtonVariant::Ghost})
        EXPECT_EQ(button_colors(d, v, true),
                  (ButtonColors{d.accent_soft, d.accent_soft, d.accent_strong}));
    // The whole struct is compared, so passing selected changes neither the fill, the hover fill
    // nor the text of a Primary button.
    EXPECT_EQ(button_colors(d, ButtonVariant::Primary, true), primary);
    EXPECT_EQ(button_colors(d, ButtonVariant::Ghost, false).fill, Color32::transparent());
}

// Checks the size tables without painting. The next test finds the same 28 high button and 12 wide
// insets in a laid out button.
TEST(ButtonMetrics, SizeTables) {
    EXPECT_EQ(button_metrics(ButtonSize::Density, true).height, 28.0f);
    EXPECT_EQ(button_metrics(ButtonSize::Density, true).side_inset, 12.0f);
    EXPECT_EQ(button_metrics(ButtonSize::Density, false).icon_box, 14.5f);
    EXPECT_EQ(button_metrics(ButtonSize::Large, false).corner_radius, 6);
    IconButtonMetrics four = icon_button_metrics(IconButtonSize::Large, true);
    EXPECT_EQ(four.size, Vec2(34, 34));
    EXPECT_EQ(four.corner_radius, 7);
    IconButtonMetrics three = icon_button_metrics(IconButtonSize::Wide, true);
    EXPECT_EQ(three.size, Vec2(30, 26));
    EXPECT_EQ(three.corner_radius, 6);
    EXPECT_EQ(icon_button_metrics(IconButtonSize::Density, false).size, Vec2(24, 24));
    // Half of the 14.5 icon box that button_metrics gives above for Density with the same flag.
    EXPECT_EQ(icon_button_metrics(IconButtonSize::Density, false).icon_half, 7.25f);
}

// Lays out three buttons in one pass and works back from the painted texts to the expected widths,
// so no label width is hard-coded.
TEST(Button, SizeFromContentInsetAndMinimumWidth) {
    test::Kit kit;
    Response plain, wide, icon_only;
    kit.run([&](Ui& ui) {
        plain = button(spec("Apply"), ui);
        ButtonSpec w = spec("Apply");
        w.min_width = 200;
        w.trailing_icon = IconKind::ChevronDown;
        wide = button(w, ui);
        ButtonSpec i = spec("");
        i.leading_icon = IconKind::Refresh;
        icon_only = button(i, ui);
    });
    auto texts = kit.sink().shapes_of<TextShape>();
    // Two texts for three buttons: the empty label paints none. texts[0] therefore belongs to
    // plain and texts[1] to wide, in drawing order.
    ASSERT_EQ(texts.size(), 2u);
    const float label_w = texts[0].galley->size.x;
    EXPECT_FLOAT_EQ(plain.rect.height(), 28.0f);
    // 24 is the side inset of 12 on both sides; a button without an icon or a hint adds nothing
    // else.
    EXPECT_FLOAT_EQ(plain.rect.width(), label_w + 24.0f);
    EXPECT_FLOAT_EQ(texts[0].pos.x, plain.rect.min.x + 12.0f);
    EXPECT_EQ(texts[0].galley->font.size, 13.0f);
    // The family of the Button text style (the kit's button family once fonts are installed).
    EXPECT_EQ(texts[0].galley->font.family,
              kit.ctx().style()->text_style_font(TextStyle::Button)->family);
    // min_width: the content is centred; the trailing icon ends at the side inset.
    EXPECT_FLOAT_EQ(wide.rect.width(), 200.0f);
    // Label, icon box of 16 and gap of 6 are centred as one block. With a label 40 wide the block
    // is 62, so the text starts 31 left of the centre, 69 from the left edge of the 200 wide
    // button.
    const float content = label_w + 16.0f + 6.0f;
    EXPECT_NEAR(texts[1].pos.x, wide.rect.center().x - content * 0.5f, 0.01);
    // An icon without a label: the box and the insets, no gap.
    EXPECT_EQ(icon_only.rect.size(), Vec2(16 + 24, 28));
}

// The first pass is needed to learn where the button lies before the pointer can be moved onto it.
// The passes after it follow the hover fade from no fill to the theme's hover colour.
TEST(Button, RestingGhostHasNoFillAndFadesToHover) {
    test::Kit kit;
    Response r;
    auto draw = [&](Ui& ui) { r = button(spec("Reset", ButtonVariant::Ghost), ui); };
    kit.run(draw);
    EXPECT_TRUE(fills(kit.sink()).empty());
    EXPECT_TRUE(shadows(kit.sink()).empty());
    kit.h().move_to(r.rect.center());
    kit.run(draw);  // the fade starts here
    // Two steps of 0.05 are taken: after the first the fill is visible but differs from the hover
    // colour, after the second it equals it. A longer fade would fail the second check.
    kit.h().advance_time(0.05);
    kit.run(draw);
    auto half = fills(kit.sink());
    // ASSERT_EQ leaves the test on a wrong count, so half[0] is not read from an empty vector.
    ASSERT_EQ(half.size(), 1u);
    EXPECT_NE(half[0].fill, kit.theme().hover);
    kit.h().advance_time(0.05);
    kit.run(draw);
    auto full = fills(kit.sink());
    // Still one fill although the pass before painted one too: the sink holds the shapes of the
    // latest pass, not a sum over all passes.
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].fill, kit.theme().hover);
    EXPECT_TRUE(shadows(kit.sink()).empty());
    EXPECT_FALSE(kit.run(draw).repaint_after.has_value());  // settled: idle
}

// Runs the same steps in both themes with a fresh kit, so no hover or press state carries over
// from the dark round to the light one.
TEST(Button, PressedShadeAndShadowByTheme) {
    for (bool dark : {true, false}) {
        test::Kit kit(dark ? dark_theme_defaults() : light_theme_defaults());
        const Theme t = kit.theme();
        Response r;
        auto draw = [&](Ui& ui) { r = button(spec("Open", ButtonVariant::Primary), ui); };
        kit.run(draw);
        auto sh = shadows(kit.sink());
        ASSERT_EQ(sh.size(), 1u);
        EXPECT_EQ(sh[0].fill, Color32::black_alpha(dark ? 64 : 13));
        EXPECT_EQ(sh[0].blur_width, dark ? 4.0f : 3.0f);
        // The shadow has the button's own size and is moved 1 point down; the blur is a separate
        // field and does not enlarge the rectangle.
        EXPECT_EQ(sh[0].rect, r.rect.translate({0, 1}));
        kit.h().move_to(r.rect.center());
        // No advance_time comes between the move and the next pass, yet the fill expected below is
        // the complete hover colour shaded by 0.08. The pressed look does not wait for the hover
        // fade.
        kit.h().press();
        kit.run(draw);
        auto f = fills(kit.sink());
        ASSERT_EQ(f.size(), 1u);
        const Color32 hover = button_colors(t, ButtonVariant::Primary, false).hover_fill;
        EXPECT_EQ(f[0].fill, shade_color(hover, dark, 0.08f));
        kit.h().release();
        kit.run(draw);
    }
}

// Puts the button in a disabled region, then hovers and presses it, to show that the resting look
// stays.
TEST(Button, DisabledPrimaryIsMutedWithoutShadowHoverOrShade) {
    test::Kit kit;
    Response r;
    auto draw = [&](Ui& ui) {
        ui.add_enabled_ui(
            false, [&](Ui& off) { r = button(spec("Export", ButtonVariant::Primary), off); });
    };
    kit.run(draw);
    kit.h().move_to(r.rect.center());
    kit.h().press();
    kit.run(draw);
    // 0.2 is longer than the 0.1 in which the ghost button's fade completes, so a hover fade
    // started by mistake would show in the fill by now.
    kit.h().advance_time(0.2);
    kit.run(draw);
    EXPECT_TRUE(shadows(kit.sink()).empty());
    auto f = fills(kit.sink());
    ASSERT_EQ(f.size(), 1u);
    // The resting accent, faded with the disabled region.
    EXPECT_EQ(f[0].fill, kit.theme().accent.gamma_multiply(0.5f));
    auto texts = kit.sink().shapes_of<TextShape>();
    ASSERT_EQ(texts.size(), 1u);
    // The galley's colour is the plain text_muted; the factor of 0.5 that the fill gets does not
    // appear in it.
    EXPECT_EQ(texts[0].galley->color, kit.theme().text_muted);
    EXPECT_FALSE(r.primary_clicked());
}

TEST(Button, FullWidthHintAndTrailingIconSitRight) {
    test::Kit kit;
    Response r;
    KeyboardShortcut up;
    up.modifiers.ctrl = true;
    up.key = Key::ArrowUp;
    kit.run([&](Ui& ui) {
        // full_width takes its width from this limit, which keeps the expected positions below
        // independent of the screen size.
        ui.set_max_width(400);
        ButtonSpec b = spec("Jump to Next Error");
        b.shortcut = up;
        b.trailing_icon = IconKind::ChevronRight;
        b.full_width = true;
        r = button(b, ui);
    });
    EXPECT_FLOAT_EQ(r.rect.width(), 400.0f);
    auto texts = kit.sink().shapes_of<TextShape>();
    // The label comes first and the shortcut hint second; the trailing icon adds no text.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 12.0f);
    EXPECT_TRUE(texts[1].galley->text.ends_with("\u2191")) << texts[1].galley->text;
    EXPECT_EQ(texts[1].galley->color, kit.theme().text.gamma_multiply(0.72f));
    // The icon's box ends at the side inset; the hint ends 6 before it.
    const float icon_left = 400.0f - 12.0f - 16.0f;
    // icon_left is 400 - 12 - 16 = 372, so the hint's right edge is expected at 366, whatever its
    // own width is.
    EXPECT_FLOAT_EQ(texts[1].pos.x + texts[1].galley->size.x, icon_left - 6.0f);
}

TEST(Button, LongLabelIsClippedBeforeTheHint) {
    test::Kit kit;
    Response r;
    kit.run([&](Ui& ui) {
        ui.set_max_width(160);
        ButtonSpec b = spec("Export Capture Report as a very long label");
        b.shortcut = KeyboardShortcut{{}, Key::F5};
        b.full_width = true;
        r = button(b, ui);
    });
    // The raw entries are read instead of shapes_of because the clip rectangle is stored beside
    // the shape, not in it.
    const auto& entries = kit.sink().entries();
    const TextShape* label = nullptr;
    const TextShape* hint = nullptr;
    Rect label_clip;
    for (const auto& e : entries)
        if (auto* t = std::get_if<TextShape>(&e.shape)) {
            // The first text is taken as the label and a later one as the hint, so this relies on
            // the label being painted before the hint.
            if (!label) {
                label = t;
                label_clip = e.clip;
            } else {
                hint = t;
            }
        }
    ASSERT_TRUE(label && hint);
    // The clip's right edge is checked, not the label's galley, which may be wider than the space
    // left. The 0.01 allows for float rounding.
    EXPECT_LE(label_clip.max.x, hint->pos.x - 6.0f + 0.01f);
    EXPECT_LE(hint->pos.x + hint->galley->size.x, 160.0f - 12.0f + 0.01f);
}

TEST(Button, DescriptionHasSelectedOnlyWhenActive) {
    test::Kit kit(dark_theme_defaults(), false);
    // Switched on before the pass, because the nodes are looked up by the responses' ids right
    // after it.
    kit.ctx().accessibility().set_active(true);
    Response plain, active, icon;
    kit.run([&](Ui& ui) {
        plain = button(spec("Paired"), ui);
        ButtonSpec a = spec("Raw URBs");
        a.selected = true;
        active = button(a, ui);
        icon = icon_button(icon_spec("Refresh adapters", IconKind::Refresh), ui);
    });
    const AccessRecorder& a = kit.ctx().accessibility();
    ASSERT_TRUE(a.node(plain.id) && a.node(active.id) && a.node(icon.id));
    EXPECT_EQ(a.node(plain.id)->info.kind, WidgetKind::Button);
    // selected is optional: a plain button leaves it empty instead of reporting false. The
    // comparison with true below fails for both an empty and a false value.
    EXPECT_FALSE(a.node(plain.id)->info.selected.has_value());
    EXPECT_EQ(a.node(active.id)->info.selected, true);
    EXPECT_EQ(a.node(icon.id)->info.label, "Refresh adapters");
    EXPECT_TRUE(a.node(icon.id)->info.enabled);
}

TEST(IconButton, GhostGlyphBrightensAndDotSitsTopRight) {
    test::Kit kit;
    Response r;
    auto draw = [&](Ui& ui) {
        IconButtonSpec s = icon_spec("Save", IconKind::Save, IconButtonSize::Large);
        s.indicator = Tone::Warning;
        r = icon_button(s, ui);
    };
    kit.run(draw);
    EXPECT_EQ(r.rect.size(), Vec2(34, 34));
    EXPECT_TRUE(fills(kit.sink()).empty());  // resting ghost
    auto circles = kit.sink().shapes_of<CircleShape>();
    ASSERT_GE(circles.size(), 2u);
    // Counted from the end, so circles painted earlier do not matter. The dot is the last one and
    // so lies over the ring, whose larger radius leaves a band of 1.25 in the surface colour
    // around it.
    const CircleShape& ring = circles[circles.size() - 2];
    const CircleShape& dot = circles.back();
    EXPECT_EQ(ring.radius, 4.0f);
    EXPECT_EQ(ring.fill, kit.theme().surface);
    EXPECT_EQ(dot.radius, 2.75f);
    EXPECT_EQ(dot.fill, kit.theme().warning);
    // Square 16.5 centred: right edge 25.25 + 0.5, top 8.75 + 0.5.
    EXPECT_FLOAT_EQ(dot.center.x, r.rect.center().x + 8.25f + 0.5f);
    // From the corner of the 34 by 34 box the dot's centre is at 25.75, 9.25: 17 + 8.25 + 0.5
    // across and 17 - 8.25 + 0.5 down.
    EXPECT_FLOAT_EQ(dot.center.y, r.rect.center().y - 8.25f + 0.5f);
    kit.h().move_to(r.rect.center());
    kit.run(draw);
    kit.h().advance_time(0.2);
    kit.run(draw);
    auto f = fills(kit.sink());
    // The indicator is made of circles, so the hover background is the one filled rectangle here.
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].fill, kit.theme().hover);
    EXPECT_EQ(f[0].corner_radius, CornerRadius::same(7));
}

}  // namespace
}  // namespace quarn
