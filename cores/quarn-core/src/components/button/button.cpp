// Buttons, icon buttons and their colours.
#include "quarn/components/button.hpp"

#include <algorithm>
#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/components/tooltip.hpp"

namespace quarn {

namespace {

// Draws text buttons and icon buttons and supplies the metrics and colours they share. Both
// controls look up metrics from size and density, allocate a rectangle, describe themselves, and
// then feed hover or focus into a transition that blends the fill. The text button must lay out
// its label and hint before allocating, because their widths decide its own, whereas the icon
// button has a fixed size. Painting goes from back to front: fill, contents, then the focus ring.
constexpr float kHoverSeconds = 0.10f;
constexpr float kHintSize = 11.0f;
constexpr float kLabelGap = 6.0f;
constexpr float kDotWidth = 13.0f;
constexpr float kDotRadius = 3.2f;

// These variants have a strongly coloured fill even at rest, so the disabled label, the indicator
// dot and the focus ring choose other colours for them.
bool is_filled_variant(ButtonVariant v) {
    return v == ButtonVariant::Primary || v == ButtonVariant::Danger;
}

// The label's family: the override font's, else the Button text style's, else proportional.
FontFamily label_family(const Style& style) {
    if (style.override_font_id) return style.override_font_id->family;
    if (auto f = style.text_style_font(TextStyle::Button)) return f->family;
    return FontFamily::proportional();
}

// The fill of this pass: the pressed shade or the hover mix.
Color32 current_fill(const Theme& theme, const ButtonColors& colors, bool pressed, float hover) {
    // Pressing starts from the full hover fill, so the shade does not depend on how far the hover
    // animation has come. It goes darker in a dark theme and lighter in a light one.
    if (pressed) return shade_color(colors.hover_fill, theme.dark, 0.08f);
    return mix_colors(colors.fill, colors.hover_fill, hover);
}

void paint_focus_ring(Painter& p, const Rect& rect, uint8_t radius, const Theme& theme,
                      ButtonVariant variant) {
    // An accent ring would vanish against an accent fill, so filled buttons use the text colour.
    const Color32 c = is_filled_variant(variant) ? theme.text : theme.accent;
    p.rect_stroke(rect.shrink(0.75f), CornerRadius::same(radius), Stroke(1.5f, c),
                  StrokeKind::Inside);
}

}  // namespace

ButtonMetrics button_metrics(ButtonSize size, bool comfortable) {
    switch (size) {
        case ButtonSize::Small:
            return {24.0f, 12.0f, 14.0f, 9.0f, 5};
        case ButtonSize::Medium:
            return {28.0f, 13.0f, 16.0f, 12.0f, 5};
        case ButtonSize::Large:
            return {34.0f, 13.5f, 17.0f, 15.0f, 6};
        // Density names no size of its own; it leaves the switch so the theme's comfortable flag
        // decides.
        case ButtonSize::Density:
            break;
    }
    return comfortable ? ButtonMetrics{28.0f, 13.0f, 16.0f, 12.0f, 5}
                       : ButtonMetrics{24.0f, 12.0f, 14.5f, 9.0f, 5};
}

IconButtonMetrics icon_button_metrics(IconButtonSize size, bool comfortable) {
    Vec2 s;
    float half = 0.0f;
    switch (size) {
        case IconButtonSize::Small:
            s = {24, 24}, half = 7.0f;
            break;
        case IconButtonSize::Medium:
            s = {28, 28}, half = 8.0f;
            break;
        case IconButtonSize::Wide:
            s = {30, 26}, half = 7.75f;
            break;
        case IconButtonSize::Large:
            s = {34, 34}, half = 8.25f;
            break;
        // The remaining size follows the theme's density, like ButtonSize::Density for text
        // buttons.
        default:
            s = comfortable ? Vec2{28, 28} : Vec2{24, 24};
            half = comfortable ? 8.0f : 7.25f;
            break;
    }
    // The corner follows the height, so only the 34-high Large size gets 7; Wide, at 26 high, gets
    // 6.
    return {s, half, static_cast<uint8_t>(s.y < 32.0f ? 6 : 7)};
}

// Selection changes only the Secondary and Ghost variants, and the others ignore the flag. A
// selected button uses the same colour for rest and hover, so hovering does not alter its fill.
ButtonColors button_colors(const Theme& t, ButtonVariant variant, bool selected) {
    switch (variant) {
        case ButtonVariant::Primary:
            return {t.accent, shade_color(t.accent, true, t.dark ? 0.10f : 0.08f), t.on_accent};
        case ButtonVariant::Secondary:
            if (selected) return {t.accent_soft, t.accent_soft, t.accent_strong};
            if (t.dark)
                return {mix_colors(t.surface_raised, t.hover, 0.72f),
                        mix_colors(t.hover, t.text, 0.06f), t.text};
            return {mix_colors(t.surface, t.hover, 0.35f), t.hover, t.text};
        case ButtonVariant::Ghost:
            if (selected) return {t.accent_soft, t.accent_soft, t.accent_strong};
            // A transparent resting fill lets the painting code skip the background until hover
            // gives it some alpha.
            return {Color32::transparent(), t.hover, t.text};
        case ButtonVariant::SoftDanger:
            return {mix_colors(t.surface_raised, t.danger, t.dark ? 0.14f : 0.08f),
                    mix_colors(t.surface_raised, t.danger, t.dark ? 0.22f : 0.14f), t.danger};
        case ButtonVariant::Danger: {
            const Color32 fill =
                t.dark ? mix_colors(t.danger, Color32::from_rgb(206, 24, 58), 0.8f) : t.danger;
            return {fill, shade_color(fill, true, 0.08f), Color32::white()};
        }
    }
    // Reached only by a value outside the enumeration. The call cannot recurse again, since the
    // Secondary case returns on each path.
    return button_colors(t, ButtonVariant::Secondary, selected);
}

Color32 indicator_color(const Theme& t, Tone tone) {
    return tone == Tone::Accent ? t.accent : tone_color(t, tone);
}

Response button(const ButtonSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    Context& ctx = ui.ctx();
    const ButtonMetrics m = button_metrics(spec.size, theme.comfortable);
    const ButtonColors colors = button_colors(theme, spec.variant, spec.selected);
    const bool enabled = ui.is_enabled();
    // A disabled filled button takes the muted text colour; other variants keep theirs here.
    const Color32 label_color =
        !enabled && is_filled_variant(spec.variant) ? theme.text_muted : colors.text;

    // The label and the hint stay null when there is nothing to show, and the layout and painting
    // below test for that.
    GalleyPtr label;
    float label_w = 0.0f;
    if (!spec.label.empty()) {
        label = ctx.layout_no_wrap(std::string(spec.label),
                                   FontId{m.font_size, label_family(ui.style())}, label_color);
        label_w = label->size.x;
    }
    GalleyPtr hint;
    float hint_w = 0.0f;
    if (spec.shortcut) {
        hint =
            ctx.layout_no_wrap(format_shortcut_text(ctx, *spec.shortcut),
                               FontId::proportional(kHintSize), label_color.gamma_multiply(0.72f));
        // The extra 12 reserves room between the hint and whatever comes before it, so hint_w is
        // wider than the text itself.
        hint_w = hint->size.x + 12.0f;
    }
    // Without a label there is nothing to separate, so an icon takes only its own box.
    const float gap = spec.label.empty() ? 0.0f : kLabelGap;
    const float icon_slot = m.icon_box + gap;
    const bool leading = has_icon(spec.leading_icon);
    const bool trailing = has_icon(spec.trailing_icon);
    const bool dot = spec.indicator != Tone::None;
    const float content_w = label_w + (dot ? kDotWidth : 0.0f) + (leading ? icon_slot : 0.0f) +
                            hint_w + (trailing ? icon_slot : 0.0f);
    // The button is never narrower than it is high. With a label of 40, an icon box of 16 plus a
    // gap of 6, and side insets of 12, the content needs 62 and the button 86, unless min_width
    // asks for more.
    const float width =
        spec.full_width
            ? std::max(ui.available_width(), m.height)
            : std::max(m.height, std::max(spec.min_width, content_w + 2.0f * m.side_inset));
    auto [rect, response] = ui.allocate_exact_size({width, m.height}, spec.sense);
    describe_widget(response, button_description(ui, spec.label, spec.selected));
    // An unseen button skips the animation and painting, but it can still be activated by key, so
    // the keys are consumed on this path too.
    if (!ui.is_rect_visible(rect)) {
        consume_activation_keys(ui, response);
        return response;
    }

    // Keyboard focus lights the button just as the pointer does; a disabled one stays unlit.
    const bool lit = enabled && (response.hovered || response.has_focus);
    const float h = transition(kHoverSeconds, TransitionEasing::EaseOutCubic, ctx,
                               response.id.with("hover"), lit ? 1.0f : 0.0f, theme.reduce_motion);
    Painter p = ui.painter().with_clip_rect(rect);
    const CornerRadius radius = CornerRadius::same(m.corner_radius);
    const Color32 fill =
        current_fill(theme, colors, enabled && response.is_pointer_button_down_on, h);
    if (fill.a != 0) {
        if (enabled && spec.variant != ButtonVariant::Ghost &&
            spec.variant != ButtonVariant::SoftDanger && rect.width() > 1.0f &&
            rect.height() > 1.0f) {
            const Shadow shadow = theme.dark ? Shadow{{0, 1}, 4, 0, Color32::black_alpha(64)}
                                             : Shadow{{0, 1}, 3, 0, Color32::black_alpha(13)};
            // The shadow reaches past the button's own clip.
            ui.painter().shadow(rect, radius, shadow);
        }
        p.rect_filled(rect, radius, fill);
    }

    const float cy = rect.center().y;
    // Contents are centred as a group, except that a full-width button with a hint or trailing
    // icon starts at the left so those can sit at the right. The lower bound keeps oversized
    // content from starting left of the inset.
    float x = spec.full_width && (hint || trailing)
                  ? rect.min.x + m.side_inset
                  : std::max(rect.min.x + m.side_inset, rect.center().x - content_w * 0.5f);
    if (dot) {
        const Color32 c =
            is_filled_variant(spec.variant) ? label_color : indicator_color(theme, spec.indicator);
        p.circle_filled({x + 3.5f, cy}, kDotRadius, c);
        // From here x is the running left edge: each part that is drawn moves it on by the width
        // counted in content_w.
        x += kDotWidth;
    }
    if (leading) {
        paint_icon(spec.leading_icon, p,
                   Rect::from_min_size({x, cy - m.icon_box * 0.5f}, Vec2::splat(m.icon_box)),
                   label_color);
        x += icon_slot;
    }
    float label_end = x;
    if (label) {
        // The label may use only what the hint, trailing icon and inset leave over. With a right
        // edge of 100, a hint_w of 42, no icon and an inset of 12, it is clipped at 46. The outer
        // max keeps the clip from turning inside out when there is no room.
        const float right_limit =
            std::max(x, rect.max.x - (hint_w + (trailing ? icon_slot : 0.0f) + m.side_inset));
        p.with_clip_rect(Rect({x, rect.min.y}, {right_limit, rect.max.y}))
            .galley({x, cy - label->size.y * 0.5f}, label);
        // Uses the visible width, so the parts after a clipped label are not pushed out by its
        // hidden text.
        label_end = x + std::min(label_w, right_limit - x);
    }
    const float content_right = rect.max.x - m.side_inset;
    float hint_right = content_right;
    if (trailing) {
        const float half = m.icon_box * 0.5f;
        // Full width pins the icon to the right inset; otherwise it also moves right as needed to
        // stay clear of the label.
        const float cx = spec.full_width ? content_right - half
                                         : std::max(label_end + half, content_right - half);
        const Rect box = Rect::from_center_size({cx, cy}, Vec2::splat(m.icon_box));
        paint_icon(spec.trailing_icon, p, box, label_color);
        // The hint now has to end 6 before the icon instead of at the inset.
        hint_right = box.min.x - 6.0f;
    }
    if (hint) {
        // The hint is aligned right but starts at least 6 after the label, so under pressure it
        // moves right and is cut by the button's clip instead of covering the label.
        const float hx = std::max(label_end + 6.0f, hint_right - hint->size.x);
        p.galley({hx, cy - hint->size.y * 0.5f}, hint);
    }
    // Drawn last so that the fill and contents cannot cover it, and inside the rectangle because p
    // clips there.
    if (response.has_focus) paint_focus_ring(p, rect, m.corner_radius, theme, spec.variant);
    consume_activation_keys(ui, response);
    return response;
}

Response icon_button(const IconButtonSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    Context& ctx = ui.ctx();
    const IconButtonMetrics m = icon_button_metrics(spec.size, theme.comfortable);
    auto [rect, response] = ui.allocate_exact_size(m.size, Sense::click());
    // Describing comes before the visibility test, so a scrolled-out icon button is still
    // reported.
    describe_widget(response, button_description(ui, spec.label, spec.selected));
    if (ui.is_rect_visible(rect)) {
        const bool enabled = ui.is_enabled();
        const bool lit = enabled && (response.hovered || response.has_focus);
        const float h =
            transition(kHoverSeconds, TransitionEasing::EaseOutCubic, ctx,
                       response.id.with("hover"), lit ? 1.0f : 0.0f, theme.reduce_motion);
        const bool pressed = enabled && response.is_pointer_button_down_on;
        const ButtonColors colors = button_colors(theme, spec.variant, spec.selected);
        // An unselected Ghost has no resting fill, so its icon brightens from muted to full text
        // colour along with the hover.
        const Color32 icon_color = spec.variant == ButtonVariant::Ghost && !spec.selected
                                       ? mix_colors(theme.text_muted, theme.text, h)
                                       : colors.text;
        Painter p = ui.painter().with_clip_rect(rect);
        const CornerRadius radius = CornerRadius::same(m.corner_radius);
        const Color32 fill = current_fill(theme, colors, pressed, h);
        if (fill.a != 0) p.rect_filled(rect, radius, fill);
        const Rect square = Rect::from_center_size(rect.center(), Vec2::splat(2.0f * m.icon_half));
        paint_icon(spec.icon, p, square, icon_color);
        if (spec.indicator != Tone::None) {
            // The dot sits at the icon's top right corner but stays 4 inside the button, so its
            // outer disc is not clipped. For a 28 by 28 button at the origin with an icon half of
            // 8, the centre is (22.5, 6.5).
            const Vec2 c{std::min(rect.max.x - 4.0f, square.max.x + 0.5f),
                         std::max(rect.min.y + 4.0f, square.min.y + 0.5f)};
            // The larger disc in the surface colour leaves a rim of 1.25 that separates the dot
            // from the icon beneath it.
            p.circle_filled(c, 4.0f, theme.surface);
            p.circle_filled(c, 2.75f, indicator_color(theme, spec.indicator));
        }
        if (response.has_focus) paint_focus_ring(p, rect, m.corner_radius, theme, spec.variant);
    }
    // An icon shows no words, so the label doubles as the hover text; an empty one adds none.
    if (!spec.label.empty()) hover_text(response, spec.label);
    return response;
}

}  // namespace quarn
