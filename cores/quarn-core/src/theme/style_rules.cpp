// theme_to_style: the runtime style written from a theme. The dark or light built-in visuals
// are the base; the theme's colours go into the visual settings and the five widget states;
// density picks the spacing; reduce_motion turns every animation off.
#include <limits>

#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {

// Gives the interactive states one corner radius; a caller chooses the fills, strokes and
// expansion.
WidgetVisuals widget_state(Color32 fill, Color32 weak_fill, Stroke outline, Stroke foreground,
                           float expansion) {
    WidgetVisuals w;
    w.bg_fill = fill;
    w.weak_bg_fill = weak_fill;
    w.bg_stroke = outline;
    w.corner_radius = CornerRadius::same(6);
    w.fg_stroke = foreground;
    w.expansion = expansion;
    return w;
}

}  // namespace

// Overwrites the style in place. The visuals are replaced as a whole, while spacing, interaction
// and scrolling change field by field.
void theme_to_style(const Theme& t, Style& style) {
    // Starting from the built-in set, not from style.visuals, means earlier edits to the visuals
    // are lost and whatever is not assigned below has its built-in value.
    const Visuals base = t.dark ? Visuals::dark() : Visuals::light();
    Visuals v = base;

    v.override_text_color = t.text;
    v.weak_text_color = t.text_muted;
    v.text_edit_bg_color = t.surface_raised;
    v.panel_fill = t.background;
    v.window_fill = t.surface_raised;
    v.extreme_bg_color = t.surface_raised;
    // theme_from_visuals lays this colour over panel_fill to find the surface again; an opaque
    // surface comes back unchanged.
    v.faint_bg_color = t.surface;
    v.window_stroke = Stroke(1.0f, t.border);
    v.window_corner_radius = CornerRadius::same(10);
    v.menu_corner_radius = CornerRadius::same(10);
    const Color32 shadow = Color32::black_alpha(t.dark ? 150 : 38);
    const uint8_t blur = t.dark ? 36 : 30;
    v.window_shadow = Shadow{{0.0f, 10.0f}, blur, 0, shadow};
    v.popup_shadow = Shadow{{0.0f, t.dark ? 14.0f : 10.0f}, blur, 0, shadow};
    v.selection = Selection{t.accent, Stroke(1.0f, t.on_accent)};
    v.hyperlink_color = t.accent_strong;
    v.warn_fg_color = t.warning;
    v.error_fg_color = t.danger;
    v.text_cursor.stroke = Stroke(1.5f, t.accent_strong);  // blink timing stays the base's
    v.slider_trailing_fill = true;
    v.interact_cursor.reset();
    v.text_selection_range_stroke = Stroke(1.5f, t.accent_strong);
    v.text_preedit_range_stroke = Stroke(1.0f, t.text_muted);
    v.numeric_color_space = NumericColorSpace::GammaByte;

    // Accent shares of the two hovered fills: h over the surface, k over the raised surface. With
    // the dark palette the red byte of the first is 0.14 × 79 + 0.86 × 21 = 29.12, so 29.
    const float h = t.dark ? 0.14f : 0.06f;
    const float k = t.dark ? 0.14f : 0.07f;
    v.widgets.noninteractive.bg_stroke = Stroke(1.0f, t.border);
    v.widgets.noninteractive.fg_stroke = Stroke(1.0f, t.text);
    // The first argument of mix is the weight of the first colour, so the idle weak fill is 35%
    // hover: for the dark palette's red, 0.35 × 38 + 0.65 × 21 = 26.95, so 27. Expansion is the
    // one value taken from the built-in state.
    v.widgets.inactive = widget_state(t.surface, mix(0.35f, t.hover, t.surface),
                                      Stroke(1.0f, mix(0.55f, t.border, t.surface)),
                                      Stroke(1.25f, t.text), base.widgets.inactive.expansion);
    // The weak fill here is a blend of accent and raised surface, not t.hover. theme_from_visuals
    // reads this field as hover, so a theme derived afresh gets the blend, while a refresh keeps
    // the stored hover until the field changes.
    v.widgets.hovered = widget_state(
        mix(h, t.accent, t.surface), mix(k, t.accent, t.surface_raised),
        Stroke(1.0f, mix(0.55f, t.accent, t.border)), Stroke(1.5f, t.accent_strong), 0.0f);
    // One value serves both active and open, so a widget whose popup is open looks the same as a
    // pressed one.
    const WidgetVisuals pressed = widget_state(t.accent_soft, t.accent_soft, Stroke(1.0f, t.accent),
                                               Stroke(1.5f, t.accent_strong), 0.0f);
    v.widgets.active = pressed;
    v.widgets.open = pressed;
    style.visuals = v;

    // A reference into the caller's style: spacing fields not named below keep the values they
    // had.
    Spacing& s = style.spacing;
    s.item_spacing = t.comfortable ? Vec2{8.0f, 8.0f} : Vec2{6.0f, 4.0f};
    s.button_padding = t.comfortable ? Vec2{10.0f, 5.0f} : Vec2{8.0f, 3.0f};
    // Sets the height alone and leaves the width. The comfortable value must stay at or above the
    // 28 that theme_from_visuals tests for.
    s.interact_size.y = t.comfortable ? 28.0f : 24.0f;
    s.icon_width = t.comfortable ? 16.0f : 14.0f;
    s.icon_width_inner = t.comfortable ? 10.0f : 8.0f;
    s.icon_spacing = t.comfortable ? 8.0f : 6.0f;
    s.menu_margin = Margin::same(5.0f);
    s.slider_rail_height = 3.0f;
    style.interaction.tooltip_delay = 0.45f;

    ScrollStyle& sc = s.scroll;
    sc.floating = true;
    sc.bar_width = 10.0f;
    sc.handle_min_length = 12.0f;
    sc.bar_inner_margin = 4.0f;
    sc.bar_outer_margin = 0.0f;
    sc.floating_width = 2.0f;
    sc.floating_allocated_width = 6.0f;
    sc.dormant_background_opacity = 1.0f;
    sc.active_background_opacity = 1.0f;
    sc.interact_background_opacity = 0.6f;
    sc.dormant_handle_opacity = 1.0f;
    sc.active_handle_opacity = 1.0f;
    sc.interact_handle_opacity = 0.6f;
    sc.foreground_color = false;

    // reduce_motion is read back as animation_time <= 0, so the still case must write 0 and the
    // other a positive time. The scroll animation is set in both branches, so switching back
    // restores it.
    if (t.reduce_motion) {
        style.animation_time = 0.0f;
        style.scroll_animation =
            ScrollAnimation{std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
    } else {
        style.animation_time = 0.14f;
        style.scroll_animation = ScrollAnimation{1000.0f, 0.1f, 0.3f};
    }
}

}  // namespace quarn
