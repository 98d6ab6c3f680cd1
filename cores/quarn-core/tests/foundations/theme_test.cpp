// The theme: palettes, the style rules, installing, and the theme that applies to a region.
#include <gtest/gtest.h>

#include <memory>

#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

using testing::fast;

// Checks how a theme turns into a style and how a context and its regions find the theme in force.
// theme_to_style writes colours, shadows, density and motion into a style; install_theme puts the
// result in a context and stores the theme with that style object, so a later install can tell by
// identity whether it still stands. apply_theme works from inside a region. current_theme prefers
// a theme attached to an enclosing scope, then the installed one, then one derived from the
// region's visuals. Values read inside a harness run are mostly captured and compared after it.
Theme light_compact() {
    Theme t = light_theme_defaults();
    t.comfortable = false;
    return t;
}

// The first argument is the weight of the second, and the rest goes to the third: 0.35 × 255 =
// 89.25 gives 89. The halves pin the rounding: 0.5 × 1 = 0.5 must give 1, where rounding halves to
// even would give 0. Weights outside 0 to 1 end at 255 and 0 and do not wrap around the byte.
TEST(ThemeBlend, RoundsHalvesAwayFromZeroAndClamps) {
    EXPECT_EQ(mix(0.35f, 255, 0), 89);
    EXPECT_EQ(mix(0.5f, 1, 0), 1);
    EXPECT_EQ(mix(0.5f, 3, 0), 2);
    EXPECT_EQ(mix(2.0f, 255, 0), 255);
    EXPECT_EQ(mix(-1.0f, 255, 0), 0);
    Color32 c = mix(0.5f, Color32::from_premultiplied(10, 20, 30, 40), Color32::black());
    EXPECT_EQ(c, Color32::from_rgb(5, 10, 15));  // alpha is always 255
}

TEST(ThemePalettes, DarkAndLightDefaults) {
    Theme d = dark_theme_defaults();
    Theme l = light_theme_defaults();
    EXPECT_EQ(d.background, Color32::from_rgb(0x0E, 0x0F, 0x14));
    EXPECT_EQ(d.warning, Color32::from_rgb(0xFB, 0xBF, 0x24));
    EXPECT_EQ(l.background, Color32::from_rgb(0xF8, 0xF9, 0xFC));
    EXPECT_EQ(l.warning, Color32::from_rgb(0xA4, 0x48, 0x00));
    EXPECT_TRUE(d.dark && d.comfortable && !d.reduce_motion);
    EXPECT_TRUE(!l.dark && l.comfortable && !l.reduce_motion);
}

// One row of the rule table: a theme and the values its style must get. The values that depend on
// the palette or density are written out as numbers; the colours are worked out from the theme in
// the loop.
struct StyleCase {
    const char* name;
    Theme theme;
    uint8_t shadow_alpha;
    uint8_t blur;
    float popup_offset;
    float h;
    float k;
    float height;
    Vec2 spacing;
    Vec2 padding;
};

TEST(ThemeToStyle, DensityAndPaletteRules) {
    // The two rows differ in both the dark and the comfortable flag, so they fix the numbers for
    // each pair and do not show which flag a number follows.
    const StyleCase cases[] = {
        {"dark comfortable", dark_theme_defaults(), 150, 36, 14, 0.14f, 0.14f, 28, {8, 8}, {10, 5}},
        {"light compact", light_compact(), 38, 30, 10, 0.06f, 0.07f, 24, {6, 4}, {8, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Theme& t = c.theme;
        // Both rows start from dark visuals, so the light row also shows that the rules replace
        // visuals of the other mode.
        Style s = Style::with_visuals(Visuals::dark());
        s.spacing.interact_size.x = 77;  // settings the rules do not name stay
        theme_to_style(t, s);
        const Visuals& v = s.visuals;
        EXPECT_EQ(v.dark_mode, t.dark);
        EXPECT_EQ(v.window_shadow.color, Color32::black_alpha(c.shadow_alpha));
        EXPECT_EQ(v.popup_shadow.color, Color32::black_alpha(c.shadow_alpha));
        EXPECT_EQ(v.window_shadow.blur, c.blur);
        EXPECT_EQ(v.popup_shadow.blur, c.blur);
        EXPECT_EQ(v.window_shadow.offset, Vec2(0, 10));
        EXPECT_EQ(v.popup_shadow.offset, Vec2(0, c.popup_offset));
        // h and k are the accent's share in the two hover fills. In the dark comfortable row both
        // are 0.14, so 14% accent goes over 86% surface or raised surface; the light compact row
        // uses 0.06 and 0.07.
        EXPECT_EQ(v.widgets.hovered.bg_fill, mix(c.h, t.accent, t.surface));
        EXPECT_EQ(v.widgets.hovered.weak_bg_fill, mix(c.k, t.accent, t.surface_raised));
        // Only the height comes from the density: the 77 set before the call stays, giving (77,
        // 28) for the first row and (77, 24) for the second.
        EXPECT_EQ(s.spacing.interact_size, Vec2(77, c.height));
        EXPECT_EQ(s.spacing.item_spacing, c.spacing);
        EXPECT_EQ(s.spacing.button_padding, c.padding);
        EXPECT_FLOAT_EQ(s.animation_time, 0.14f);

        EXPECT_EQ(v.panel_fill, t.background);
        EXPECT_EQ(v.window_fill, t.surface_raised);
        EXPECT_EQ(v.faint_bg_color, t.surface);
        EXPECT_EQ(v.override_text_color, t.text);
        EXPECT_EQ(v.weak_text_color, t.text_muted);
        EXPECT_EQ(v.selection.bg_fill, t.accent);
        EXPECT_EQ(v.selection.stroke, Stroke(1.0f, t.on_accent));
        EXPECT_EQ(v.text_cursor.stroke, Stroke(1.5f, t.accent_strong));
        EXPECT_EQ(v.window_corner_radius, CornerRadius::same(10));
        // Settings the theme has no colour for must equal the stock visuals of the theme's own
        // mode, not those the style held before the call.
        const Visuals base = t.dark ? Visuals::dark() : Visuals::light();
        EXPECT_EQ(v.widgets.noninteractive.bg_fill, base.widgets.noninteractive.bg_fill);
        EXPECT_EQ(v.widgets.noninteractive.bg_stroke, Stroke(1.0f, t.border));
        EXPECT_EQ(v.widgets.inactive.weak_bg_fill, mix(0.35f, t.hover, t.surface));
        EXPECT_EQ(v.widgets.inactive.bg_stroke, Stroke(1.0f, mix(0.55f, t.border, t.surface)));
        EXPECT_EQ(v.widgets.inactive.fg_stroke, Stroke(1.25f, t.text));
        EXPECT_EQ(v.widgets.active.bg_fill, t.accent_soft);
        EXPECT_EQ(v.widgets.open.bg_stroke, Stroke(1.0f, t.accent));
        EXPECT_EQ(v.text_cursor.on_duration, base.text_cursor.on_duration);
    }
}

// The scroll animation needs its speed changed as well as its durations: with infinite points per
// second, a distance of any length takes no time.
TEST(ThemeToStyle, ReduceMotionStopsEveryAnimation) {
    Theme t = dark_theme_defaults();
    t.reduce_motion = true;
    Style s;
    theme_to_style(t, s);
    EXPECT_EQ(s.animation_time, 0.0f);
    EXPECT_EQ(s.scroll_animation.min_duration, 0.0f);
    EXPECT_EQ(s.scroll_animation.max_duration, 0.0f);
    EXPECT_TRUE(std::isinf(s.scroll_animation.points_per_second));
}

// Compares addresses, not contents: a rebuilt style with equal values would fail here. The stored
// entry must point to the same object as the context, since that identity lets the second install
// see there is nothing to do.
TEST(InstallTheme, SameThemeTwiceKeepsTheStyleObject) {
    Harness h(fast());
    Context& ctx = h.ctx();
    install_theme(dark_theme_defaults(), ctx);
    const Style* first = ctx.style().get();
    install_theme(dark_theme_defaults(), ctx);
    EXPECT_EQ(ctx.style().get(), first);
    auto stored = load_theme(ctx);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->style.get(), first);
    EXPECT_EQ(stored->theme, dark_theme_defaults());
}

TEST(InstallTheme, RebuildsWhenTheStyleWasReplacedOrTheModeFlipped) {
    Harness h(fast());
    Context& ctx = h.ctx();
    const Theme dark = dark_theme_defaults();
    install_theme(dark, ctx);
    // A copy by value, because the context's style object is replaced further down and only its
    // contents can be compared then.
    Style expected = *ctx.style();

    // A style replaced elsewhere with equal contents is still another object.
    auto replaced = std::make_shared<Style>(*ctx.style());
    ctx.set_style(replaced);
    install_theme(dark, ctx);
    // The local shared pointer keeps the replaced style alive, so its address cannot be reused by
    // the rebuilt one and the inequality is reliable.
    EXPECT_NE(ctx.style().get(), replaced.get());
    EXPECT_EQ(load_theme(ctx)->style.get(), ctx.style().get());
    EXPECT_EQ(*ctx.style(), expected);

    // The runtime switched to light behind the theme's back: dark again.
    ctx.set_theme(ThemePreference::Light);
    const Style* light = ctx.style().get();
    install_theme(dark, ctx);
    EXPECT_NE(ctx.style().get(), light);
    // Installing a dark theme also moves the context's preference back to dark, so the style lands
    // in the mode being shown.
    EXPECT_EQ(ctx.theme(), ThemePreference::Dark);

    // Another theme replaces the pair.
    install_theme(light_theme_defaults(), ctx);
    EXPECT_EQ(ctx.theme(), ThemePreference::Light);
    EXPECT_EQ(load_theme(ctx)->theme, light_theme_defaults());
    EXPECT_EQ(ctx.style()->visuals.panel_fill, light_theme_defaults().background);
}

TEST(InstallTheme, ApplyThemeHandsTheRegionTheNewStyle) {
    Harness h(fast());
    // Without this flag the test would pass if the closure never ran, as its expectations would
    // simply be skipped.
    bool ran = false;
    h.run([&](Ui& ui) {
        ui.style_mut().spacing.indent = 99;  // the region owns a copy of its style
        apply_theme(light_theme_defaults(), ui);
        // The same object and not just equal contents: the region's edited copy, with its indent
        // of 99, has been dropped for the context's style.
        EXPECT_EQ(ui.style_handle().get(), ui.ctx().style().get());
        // Editing the region again copies; the context's style stays untouched.
        ui.style_mut().spacing.indent = 55;
        EXPECT_NE(ui.ctx().style()->spacing.indent, 55);
        ran = true;
    });
    EXPECT_TRUE(ran);
}

TEST(CurrentTheme, ScopedChildWinsOverTheInstalledTheme) {
    Harness h(fast());
    const Theme dark = dark_theme_defaults();
    const Theme light = light_theme_defaults();
    Theme outside, inside, nested, popup_body;
    int popup_result = 0;
    h.run([&](Ui& ui) {
        apply_theme(dark, ui);
        // The attached entry pairs the light theme with the region's dark style handle. A light
        // result inside the scope can therefore only come from the attached theme and not from the
        // style.
        UiBuilder b = attach_scoped_theme(UiBuilder{}, InstalledTheme{ui.style_handle(), light});
        ui.scope_builder(b, [&](Ui& child) {
            inside = current_theme(child);
            // A plain scope attaches nothing itself, so the lookup has to reach the enclosing
            // child's theme.
            child.scope([&](Ui& grandchild) { nested = current_theme(grandchild); });
        });
        // The popup call passes on what its body returns; the result starts at 0, so 7 shows that
        // the body ran.
        popup_result = show_scoped_popup(ui, light, [&](Ui& p) {
            popup_body = current_theme(p);
            return 7;
        });
        // Read after the scope and the popup have closed, to show that neither leaves its light
        // theme behind in the parent.
        outside = current_theme(ui);
        EXPECT_EQ(context_theme(ui.ctx()), dark);
    });
    EXPECT_EQ(outside, dark);
    EXPECT_EQ(inside, light);
    EXPECT_EQ(nested, light);
    EXPECT_EQ(popup_body, light);
    EXPECT_EQ(popup_result, 7);
}

TEST(CurrentTheme, NothingInstalledDerivesFromTheStyle) {
    Harness h(fast());
    Theme got, derived;
    h.run([&](Ui& ui) {
        got = current_theme(ui);
        derived = theme_from_visuals(ui.style());
    });
    EXPECT_EQ(got, derived);
    EXPECT_EQ(context_theme(h.ctx()), theme_from_visuals(*h.ctx().style()));
    EXPECT_FALSE(load_theme(h.ctx()));
    // An entry of another type under the key reads as no theme.
    h.ctx().memory().insert_temp(Id::make("quarn-theme"), 5);
    EXPECT_FALSE(load_theme(h.ctx()));
}

TEST(WindowChrome, FiveColoursOfTheInstalledStyle) {
    Harness h(fast());
    const Theme t = dark_theme_defaults();
    install_theme(t, h.ctx());
    WindowChromeColors c = window_chrome_colors(h.ctx());
    EXPECT_EQ(c, (WindowChromeColors{t.background, t.text, t.text_muted, t.accent, t.border}));
}

TEST(HoverAmount, EasesTowardTheHoverStateAndJumpsWithReducedMotion) {
    HarnessOptions o = fast();
    // With a frame step of 0 the clock moves only through advance_time, so the elapsed times below
    // are exact.
    o.dt = 0.0;
    Harness h(o);
    Theme t = dark_theme_defaults();
    Context& ctx = h.ctx();
    const Id id = Id::make("card");
    float v = 0;
    h.run([&](Ui&) { v = animate_hover_amount(t, ctx, id, false, 0.1f, 1); });
    EXPECT_EQ(v, 0.0f);
    h.advance_time(1.0);
    // The target flips in this frame, and the motion starts from here: the second spent at rest
    // does not count, so the amount is still 0.
    h.run([&](Ui&) { v = animate_hover_amount(t, ctx, id, true, 0.1f, 1); });
    EXPECT_EQ(v, 0.0f);
    h.advance_time(0.05);
    h.run([&](Ui&) { v = animate_hover_amount(t, ctx, id, true, 0.1f, 1); });
    // 0.05 s of 0.1 s is halfway, and the ease-out curve gives 1 − (1 − 0.5)³ = 0.875.
    EXPECT_NEAR(v, 0.875f, 1e-5);
    t.reduce_motion = true;
    // No time has passed since 0.875 was read, so reaching 0 at once is a jump, and a jump needs
    // no further repaint.
    h.run([&](Ui&) { v = animate_hover_amount(t, ctx, id, false, 0.1f, 1); });
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(h.last_output().repaint_after);
}

}  // namespace
}  // namespace quarn
