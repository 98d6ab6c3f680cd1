/*
 * Pins down the fixed values the interface is built on: the level of each notice, the colours of
 * the trace palettes and product themes, the choice between dark and light, and the codes of
 * language settings. Each test calls plain functions and compares their results with literals or
 * with the kit's defaults, with no fixture or shared state. A deliberate change of colour or code
 * therefore has to be made here too.
 */
#include <gtest/gtest.h>

#include "app/core/notices.hpp"
#include "app/core/product_theme.hpp"
#include "app/core/trace_palette.hpp"
#include "quarn/theme/theme.hpp"

namespace korvane {
namespace {

using quarn::Color32;

TEST(Notices, EachConstructorGivesItsLevel) {
    // Const, so that no call below can move the text out; the same string serves three calls and
    // their expected values.
    const std::string owned = "moved message";
    EXPECT_EQ(info_notice("T", "m"), (Notice{"T", "m", NoticeLevel::Info}));
    EXPECT_EQ(success_notice("T", "m"), (Notice{"T", "m", NoticeLevel::Success}));
    EXPECT_EQ(warning_notice("T", "m"), (Notice{"T", "m", NoticeLevel::Warning}));
    EXPECT_EQ(error_notice("T", "m"), (Notice{"T", "m", NoticeLevel::Error}));
    EXPECT_EQ(success_notice_owned("T", owned), (Notice{"T", owned, NoticeLevel::Success}));
    EXPECT_EQ(warning_notice_owned("T", owned), (Notice{"T", owned, NoticeLevel::Warning}));
    EXPECT_EQ(error_notice_owned("T", owned), (Notice{"T", owned, NoticeLevel::Error}));
}

TEST(TracePalette, DarkAndLightSets) {
    const TracePalette& dark = make_trace_palette(true);
    const TracePalette& light = make_trace_palette(false);
    // Some slots share a colour on purpose of the table: bulk equals ok in both sets, but dir_in
    // equals interrupt only in the dark one, so the two sets cannot be treated alike.
    EXPECT_EQ(dark.dir_in, dark.interrupt);
    EXPECT_EQ(dark.bulk, dark.ok);
    EXPECT_EQ(light.bulk, light.ok);
    EXPECT_NE(light.dir_in, light.interrupt);

    EXPECT_EQ(dark.dir_in, Color32::from_rgb(0x38, 0xBD, 0xF8));
    EXPECT_EQ(dark.error, Color32::from_rgb(0xF8, 0x5C, 0x72));
    EXPECT_EQ(dark.plot_bg, Color32::from_rgb(0x0A, 0x0D, 0x11));
    EXPECT_EQ(light.dir_out, Color32::from_rgb(0xB4, 0x60, 0x08));
    EXPECT_EQ(light.caution, Color32::from_rgb(0xB4, 0x66, 0x0A));

    // The translucent slots are stored premultiplied.
    EXPECT_EQ(dark.error_fill, Color32::from_premultiplied(23, 6, 9, 24));
    // In premultiplied form no channel may exceed the alpha, as in 16, 2, 5 under 18 here.
    // Changing the alpha alone would alter the colour, so the channels have to be scaled with it.
    EXPECT_EQ(light.error_fill, Color32::from_premultiplied(16, 2, 5, 18));
    EXPECT_EQ(dark.grid_fill, Color32::from_premultiplied(13, 14, 16, 22));
    EXPECT_EQ(light.grid_fill, Color32::from_premultiplied(7, 8, 10, 24));
    for (const TracePalette* set : {&dark, &light}) {
        // The fill slots are left out of this list, since they are the translucent ones checked
        // above.
        for (Color32 opaque : {set->dir_in, set->dir_out, set->control, set->bulk, set->interrupt,
                               set->isochronous, set->ok, set->error, set->caution, set->plot_bg})
            EXPECT_EQ(opaque.a, 255);
    }
}

TEST(ProductTheme, TheKitDefaultsWithTheProductColoursAndCompactDensity) {
    const quarn::Theme dark = product_theme(true);
    const quarn::Theme light = product_theme(false);
    EXPECT_EQ(dark.background, Color32::from_rgb(0x0D, 0x10, 0x14));
    EXPECT_EQ(dark.accent_strong, Color32::from_rgb(0x3E, 0xE0, 0x9A));
    EXPECT_EQ(dark.accent_soft, Color32::from_rgb(0x14, 0x2C, 0x24));
    EXPECT_EQ(dark.warning, Color32::from_rgb(0xF5, 0xB6, 0x42));
    EXPECT_EQ(light.surface_raised, Color32::from_rgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(light.accent, Color32::from_rgb(0x12, 0x84, 0x4E));
    EXPECT_EQ(light.text_muted, Color32::from_rgb(0x60, 0x6C, 0x7C));
    EXPECT_EQ(light.danger, Color32::from_rgb(0xCC, 0x22, 0x3A));
    EXPECT_TRUE(dark.dark);
    EXPECT_FALSE(light.dark);
    EXPECT_FALSE(dark.comfortable);
    EXPECT_FALSE(light.comfortable);
    // Compared with the kit's own default instead of a literal, so the product theme has to follow
    // the kit if that default changes.
    EXPECT_EQ(dark.reduce_motion, quarn::dark_theme_defaults().reduce_motion);
    for (const quarn::Theme* t : {&dark, &light}) {
        // An alpha of 255 means that these colours cover whatever lies beneath them, in both
        // themes.
        for (Color32 c : {t->background, t->surface, t->surface_raised, t->text, t->text_muted,
                          t->border, t->accent, t->accent_strong, t->on_accent, t->accent_soft,
                          t->hover, t->danger, t->success, t->warning})
            EXPECT_EQ(c.a, 255);
    }
}

TEST(ProductTheme, TheSettingChoosesThePalette) {
    using quarn::ThemePreference;
    // An explicit mode wins over the opposite system preference, which is why each is paired with
    // its contrary.
    EXPECT_TRUE(use_dark_palette(ThemeMode::Dark, ThemePreference::Light));
    EXPECT_FALSE(use_dark_palette(ThemeMode::Light, ThemePreference::Dark));
    // Only the System mode looks at the preference, and with none reported it falls back to dark.
    // The Light preference is what makes the out-of-range check below telling: it gives false, as
    // System does here.
    EXPECT_FALSE(use_dark_palette(ThemeMode::System, ThemePreference::Light));
    EXPECT_TRUE(use_dark_palette(ThemeMode::System, ThemePreference::Dark));
    EXPECT_TRUE(use_dark_palette(ThemeMode::System, std::nullopt));
    // A stored byte out of range behaves as "system".
    EXPECT_FALSE(use_dark_palette(static_cast<ThemeMode>(7), ThemePreference::Light));
}

TEST(LanguageSetting, ExactCaseSensitiveMatches) {
    // Code 0 stands both for "en" and for anything unmatched, so the result alone cannot tell them
    // apart. Matching does not fall back from a region to its language: "pt" gives 8 but "pt-BR"
    // gives 0. The Chinese variants work because they are listed in full, with "zh-TW" and
    // "zh-Hant" on 2 and the others on 1. Neither case nor a leading space is forgiven.
    const std::pair<const char*, quarn::LanguageCode> cases[] = {
        {"zh", 1},    {"zh-CN", 1}, {"zh-Hans", 1}, {"zh-TW", 2}, {"zh-Hant", 2},
        {"ja", 3},    {"ko", 4},    {"de", 5},      {"fr", 6},    {"es", 7},
        {"pt", 8},    {"ru", 9},    {"en", 0},      {"ZH", 0},    {"en-US", 0},
        {"zh-cn", 0}, {" zh", 0},   {"", 0},        {"pt-BR", 0}};
    for (const auto& [text, code] : cases)
        EXPECT_EQ(parse_language_setting(text), code) << text;
}

}  // namespace
}  // namespace korvane
