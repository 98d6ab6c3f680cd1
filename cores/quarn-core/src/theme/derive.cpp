// A theme derived from the runtime's style, and an installed theme brought in line with
// changes made to the style after it was installed. Nothing here allocates.
#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {

// Success has no counterpart among the visuals read below, so a theme derived from a style takes
// one of these two by mode. They are the same colours as the success entries of the built-in
// palettes.
constexpr Color32 kSuccessDark = Color32::from_rgb(52, 211, 153);
constexpr Color32 kSuccessLight = Color32::from_rgb(10, 114, 72);

// The sum is formed in unsigned, so 200 + 100 gives 300 and clamps to 255; in a byte it would wrap
// to 44.
uint8_t saturating_add(unsigned a, unsigned b) {
    return static_cast<uint8_t>(std::min(a + b, 255u));
}

// The runtime's blend of a premultiplied colour over a base: per byte top + base × (255 − top
// alpha) / 255 rounded, saturating at 255.
Color32 overlay(Color32 top, Color32 base) {
    // An opaque top gives 0 and hides the base entirely; a top of all zeros gives 255 and returns
    // the base unchanged.
    const unsigned keep = 255u - top.a;
    auto ch = [keep](uint8_t t, uint8_t b) {
        return saturating_add(t, (static_cast<unsigned>(b) * keep + 127u) / 255u);
    };
    return {ch(top.r, base.r), ch(top.g, base.g), ch(top.b, base.b), ch(top.a, base.a)};
}

// Every byte times the factor: trunc(byte × factor + 0.5), clamped.
Color32 scale(Color32 c, float factor) {
    auto ch = [factor](uint8_t b) {
        float v = static_cast<float>(b) * factor + 0.5f;
        // Written as a negated test so that NaN also ends as 0; casting NaN to a byte would be
        // undefined.
        if (!(v > 0.0f)) return uint8_t{0};
        return v >= 255.0f ? uint8_t{255} : static_cast<uint8_t>(v);
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// The accent's share in accent_soft. Deriving and refreshing both read it here, so the two paths
// weight the accent alike.
float soft_factor(bool dark) {
    return dark ? 0.14f : 0.08f;
}

bool reduce_motion_of(const Style& s) {
    return s.animation_time <= 0.0f;
}

}  // namespace

Theme theme_from_visuals(const Style& style) {
    const Visuals& v = style.visuals;
    Theme t;
    t.background = v.panel_fill;
    t.surface = overlay(v.faint_bg_color, v.panel_fill);
    t.surface_raised = v.window_fill;
    t.text = v.text_color();
    t.text_muted = v.weak_text_color;
    t.border = v.widgets.noninteractive.bg_stroke.color;
    t.accent = v.selection.bg_fill;
    t.accent_strong = v.hyperlink_color;
    t.on_accent = v.selection.stroke.color;
    // Needs accent and surface, so it follows both. In dark mode an opaque accent byte of 100
    // scales to 14 and its alpha to 36; over a surface byte of 50 that gives 14 + 43 = 57.
    t.accent_soft = overlay(scale(t.accent, soft_factor(v.dark_mode)), t.surface);
    t.hover = v.widgets.hovered.weak_bg_fill;
    t.danger = v.error_fg_color;
    t.success = v.dark_mode ? kSuccessDark : kSuccessLight;
    t.warning = v.warn_fg_color;
    t.reduce_motion = reduce_motion_of(style);
    t.dark = v.dark_mode;
    // 28 is the height theme_to_style writes for a comfortable theme, against 24 for a compact
    // one, so density survives the round trip.
    t.comfortable = style.spacing.interact_size.y >= 28.0f;
    return t;
}

// Compares the two styles field by field and takes over just what differs, so stored colours that
// were never edited in the style stay exact. On this path success, dark and comfortable keep their
// stored values.
Theme refresh_theme_from_visuals(const Theme& stored, const Style& installed,
                                 const Style& current) {
    if (&installed == &current) return stored;
    const Visuals& a = installed.visuals;
    const Visuals& b = current.visuals;
    // A change of mode drops the stored theme whole, its success colour and density included.
    if (a.dark_mode != b.dark_mode) return theme_from_visuals(current);

    Theme t = stored;
    const bool panel_changed = a.panel_fill != b.panel_fill;
    if (panel_changed) t.background = b.panel_fill;
    // The surface is the faint colour laid over the panel, so a new panel shows through unless the
    // faint colour is opaque.
    const bool surface_changed =
        a.faint_bg_color != b.faint_bg_color || (panel_changed && b.faint_bg_color.a != 255);
    if (surface_changed) t.surface = overlay(b.faint_bg_color, b.panel_fill);
    if (a.window_fill != b.window_fill) t.surface_raised = b.window_fill;
    if (a.text_color() != b.text_color()) t.text = b.text_color();
    if (a.weak_text_color != b.weak_text_color) t.text_muted = b.weak_text_color;
    if (a.widgets.noninteractive.bg_stroke.color != b.widgets.noninteractive.bg_stroke.color)
        t.border = b.widgets.noninteractive.bg_stroke.color;
    if (a.hyperlink_color != b.hyperlink_color) t.accent_strong = b.hyperlink_color;
    if (a.selection.stroke.color != b.selection.stroke.color)
        t.on_accent = b.selection.stroke.color;
    if (a.widgets.hovered.weak_bg_fill != b.widgets.hovered.weak_bg_fill)
        t.hover = b.widgets.hovered.weak_bg_fill;
    if (a.error_fg_color != b.error_fg_color) t.danger = b.error_fg_color;
    if (a.warn_fg_color != b.warn_fg_color) t.warning = b.warn_fg_color;
    // accent_soft depends on both accent and surface, so a change to either recomputes it, from
    // the t.surface settled above.
    if (surface_changed || a.selection.bg_fill != b.selection.bg_fill) {
        t.accent = b.selection.bg_fill;
        const float r = soft_factor(t.dark);
        // A direct weighted mean in place of scale and overlay: dark, accent 100 and surface 50
        // give 14 + 43 = 57.
        auto ch = [r](uint8_t accent, uint8_t surface) {
            float v = static_cast<float>(accent) * r + static_cast<float>(surface) * (1.0f - r);
            return static_cast<uint8_t>(std::clamp(korvane::saturate_round<int>(v), 0, 255));
        };
        t.accent_soft = Color32::from_rgb(ch(t.accent.r, t.surface.r), ch(t.accent.g, t.surface.g),
                                          ch(t.accent.b, t.surface.b));
    }
    if (installed.animation_time != current.animation_time)
        t.reduce_motion = reduce_motion_of(current);
    return t;
}

}  // namespace quarn
