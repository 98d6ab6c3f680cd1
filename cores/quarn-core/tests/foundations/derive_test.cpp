// A theme derived from the runtime's style, and installed themes refreshed against a style that
// changed after they were installed.
#include <gtest/gtest.h>

#include <memory>

#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {
namespace {

using testing::Harness;
using testing::HarnessOptions;

using testing::fast;

// The installed dark theme as seen from a child whose style was edited by `edit`.
template <class F>
Theme seen_from_edited_child(const Theme& installed, F edit) {
    Harness h(fast());
    Theme seen;
    h.run([&](Ui& ui) {
        // The theme goes in before the child exists, so the edit below counts as a change made
        // after installation, which is what a refresh has to notice.
        apply_theme(installed, ui);
        // The scope confines the edited style to the child; the theme is read there because the
        // parent still has the unedited style.
        ui.scope([&](Ui& child) {
            edit(child.style_mut());
            seen = current_theme(child);
        });
    });
    return seen;
}

TEST(ThemeFromVisuals, DarkToLightWithNothingInstalled) {
    Harness h(fast());
    Context& ctx = h.ctx();
    Theme dark = context_theme(ctx);
    EXPECT_TRUE(dark.dark);
    EXPECT_EQ(dark.success, Color32::from_rgb(52, 211, 153));
    // The new preference shows in the next context_theme call without a frame in between.
    ctx.set_theme(ThemePreference::Light);
    Theme light = context_theme(ctx);
    EXPECT_FALSE(light.dark);
    EXPECT_EQ(light.success, Color32::from_rgb(10, 114, 72));
    // Light: the selection (144, 209, 255) scaled by 0.08 is (12, 17, 20, 20); the surface is
    // the panel 248 with the faint (5, 5, 5, 0) added, 253, of which 235/255 shows: 233.
    EXPECT_EQ(light.surface, Color32::from_rgb(253, 253, 253));
    // Adding the scaled selection to the dimmed surface, 233 + 12, 233 + 17 and 233 + 20, gives
    // 245, 250 and 253.
    EXPECT_EQ(light.accent_soft, Color32::from_rgb(245, 250, 253));
    // Dark: the selection (0, 92, 128) by 0.14 is (0, 13, 18, 36) over the surface 32, of
    // which 219/255 shows: 27.
    EXPECT_EQ(dark.surface, Color32::from_rgb(32, 32, 32));
    // The same sum for dark: 27 + 0, 27 + 13 and 27 + 18 give 27, 40 and 45.
    EXPECT_EQ(dark.accent_soft, Color32::from_rgb(27, 40, 45));
}

TEST(ThemeFromVisuals, SourcesOfEveryField) {
    Style s = Style::with_visuals(Visuals::light());
    // An override takes precedence over the widget text colour; the last check clears it to reach
    // the fallback.
    s.visuals.override_text_color = Color32::from_rgb(1, 2, 3);
    // A zero animation time is what turns reduce_motion on.
    s.animation_time = 0.0f;
    Theme t = theme_from_visuals(s);
    EXPECT_EQ(t.background, s.visuals.panel_fill);
    EXPECT_EQ(t.surface_raised, s.visuals.window_fill);
    EXPECT_EQ(t.text, Color32::from_rgb(1, 2, 3));
    EXPECT_EQ(t.text_muted, s.visuals.weak_text_color);
    EXPECT_EQ(t.border, s.visuals.widgets.noninteractive.bg_stroke.color);
    EXPECT_EQ(t.accent, s.visuals.selection.bg_fill);
    EXPECT_EQ(t.accent_strong, s.visuals.hyperlink_color);
    EXPECT_EQ(t.on_accent, s.visuals.selection.stroke.color);
    EXPECT_EQ(t.hover, s.visuals.widgets.hovered.weak_bg_fill);
    EXPECT_EQ(t.danger, s.visuals.error_fg_color);
    EXPECT_EQ(t.warning, s.visuals.warn_fg_color);
    EXPECT_TRUE(t.reduce_motion);
    s.visuals.override_text_color.reset();
    EXPECT_EQ(theme_from_visuals(s).text, s.visuals.widgets.noninteractive.fg_stroke.color);
}

TEST(ThemeFromVisuals, DensityFromTheInteractionHeight) {
    // The limit is inclusive: 28.0 is already comfortable, 27.9 is not.
    const std::pair<float, bool> cases[] = {{27.9f, false}, {28.0f, true}, {24.0f, false}};
    for (auto [height, comfortable] : cases) {
        Style s;
        s.spacing.interact_size.y = height;
        EXPECT_EQ(theme_from_visuals(s).comfortable, comfortable) << height;
    }
}

TEST(RefreshTheme, ChangedWarningChangesOnlyWarning) {
    const Theme dark = dark_theme_defaults();
    Theme seen = seen_from_edited_child(
        dark, [](Style& s) { s.visuals.warn_fg_color = Color32::from_rgb(1, 2, 3); });
    // Expecting a copy of the installed theme with one field changed, and comparing whole themes,
    // also catches a refresh that touches any other field.
    Theme expected = dark;
    expected.warning = Color32::from_rgb(1, 2, 3);
    EXPECT_EQ(seen, expected);
}

// An additive faint colour, such as the light (5, 5, 5, 0), lets the panel show through, so the
// surface would move with it. An opaque one hides the panel and the surface stays.
TEST(RefreshTheme, PanelFillOverAnOpaqueFaintColourChangesOnlyTheBackground) {
    const Theme dark = dark_theme_defaults();
    Theme seen = seen_from_edited_child(
        dark, [](Style& s) { s.visuals.panel_fill = Color32::from_rgb(9, 9, 9); });
    Theme expected = dark;
    expected.background = Color32::from_rgb(9, 9, 9);
    EXPECT_EQ(seen, expected);
}

TEST(RefreshTheme, NewSelectionFillBlendsTheSoftAccentAgain) {
    const Theme dark = dark_theme_defaults();
    Theme seen = seen_from_edited_child(
        dark, [](Style& s) { s.visuals.selection.bg_fill = Color32::from_rgb(200, 100, 0); });
    // The red channel of the blend below: 0.14 × 200 + 0.86 × 21 = 46.06, so 46. Green is 14 +
    // 19.78, so 34, and blue is 0 + 25.8, so 26.
    EXPECT_EQ(seen.accent, Color32::from_rgb(200, 100, 0));
    // 0.14 × accent + 0.86 × surface (#15171E), rounded.
    EXPECT_EQ(seen.accent_soft, Color32::from_rgb(46, 34, 26));
    EXPECT_EQ(seen.surface, dark.surface);
}

TEST(RefreshTheme, FlippedDarkModeDerivesEverythingAnew) {
    const Theme dark = dark_theme_defaults();
    Style edited;
    Theme seen = seen_from_edited_child(dark, [&](Style& s) {
        s.visuals.dark_mode = false;
        // Copied after the flip, so the expected theme is derived from exactly the style the child
        // had.
        edited = s;
    });
    EXPECT_EQ(seen, theme_from_visuals(edited));
    // This is the success colour of the light derivation, so the installed dark value was not
    // kept.
    EXPECT_EQ(seen.success, Color32::from_rgb(10, 114, 72));
}

TEST(RefreshTheme, AnimationTimeDecidesReduceMotionAndOtherFlagsStay) {
    const Theme dark = dark_theme_defaults();
    Theme seen = seen_from_edited_child(dark, [](Style& s) {
        s.animation_time = 0.0f;
        s.spacing.interact_size.y = 10;  // density is never refreshed
    });
    // A height of 10 would derive as not comfortable, yet the expected theme keeps the installed
    // flag; only reduce_motion follows the style.
    Theme expected = dark;
    expected.reduce_motion = true;
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace quarn
