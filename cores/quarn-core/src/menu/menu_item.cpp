// Menu rows, the menu popup and menu bar styles, and the width a menu bar needs.
#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/menu/menu.hpp"

namespace quarn {

namespace {

// Draws single menu rows and sets the style values of popups and bar headings. menu_item chooses
// which Ui handles the interaction, and draw_row lays out the texts, reports the width, allocates
// and registers the row, and then paints it. Width and registration feed the menu's navigation
// record, so they come before the visibility check. The popup values live in one function, used
// alone on an existing style or on top of the whole theme.
constexpr float kLabelSize = 13.0f;
constexpr float kShortcutSize = 12.0f;
constexpr float kMinRowWidth = 200.0f;
constexpr float kRowExtra = 64.0f;  // icon column, gaps and the right margin
constexpr float kLabelX = 30.0f;
constexpr float kIconCentreX = 15.0f;
constexpr float kIconSide = 16.0f;
constexpr float kShortcutRight = 9.0f;
constexpr IconKind kCheck = static_cast<IconKind>(131);

Color32 attention_label(const Theme& t) {
    return t.dark ? Color32::from_rgb(251, 146, 60) : Color32::from_rgb(194, 65, 12);
}

// A row in `ui`, whose interaction runs in `interact_ui` (a disabled child for a disabled row,
// so the row keeps the id an enabled row takes).
Response draw_row(Ui& ui, Ui& interact_ui, const MenuItemSpec& spec) {
    Context& ctx = ui.ctx();
    const Theme t = current_theme(ui);
    const bool enabled = interact_ui.is_enabled();
    Color32 label_color = t.text;
    Color32 shortcut_color = t.text_muted;
    // Disabled wins over danger, and danger over attention; a disabled row also fades its shortcut
    // to the label's colour.
    if (!enabled) {
        label_color = t.text_muted.gamma_multiply(0.5f);
        shortcut_color = label_color;
    } else if (spec.danger) {
        label_color = t.danger;
    } else if (spec.attention) {
        label_color = attention_label(t);
    }
    GalleyPtr label = ctx.layout_no_wrap(spec.label, FontId::proportional(kLabelSize), label_color);
    GalleyPtr shortcut;
    float shortcut_w = 0.0f;
    if (spec.shortcut) {
        shortcut = ctx.layout_no_wrap(format_shortcut_text(ctx, *spec.shortcut),
                                      FontId::proportional(kShortcutSize), shortcut_color);
        shortcut_w = shortcut->size.x;
    }
    // A 90 wide label with a 40 wide shortcut gives 90 + 40 + 64 = 194, raised to 200; a 150 wide
    // label gives 254.
    const float natural = std::max(kMinRowWidth, label->size.x + shortcut_w + kRowExtra);
    // Records the natural width, not the stretched one below. Otherwise a menu once widened would
    // keep reporting that width and could not shrink.
    record_menu_row_width(ui, natural);
    float width = std::max(natural, ui.min_rect().width());
    if (std::isnan(width)) width = natural;

    // Space and id come from ui even for a disabled row; only the click sense goes through
    // interact_ui.
    auto [rect, placed] = ui.allocate_exact_size({width, kMenuRowHeight}, Sense::hover());
    Response r = &interact_ui == &ui ? ui.interact(rect, placed.id, Sense::click())
                                     : interact_ui.interact(rect, placed.id, Sense::click());
    // Registered before the visibility check, so the keyboard can also step to rows that are
    // scrolled out of view.
    register_menu_item(ui, r);
    WidgetDescription d = button_description(interact_ui, spec.label, false);
    d.selected = spec.checked;
    describe_widget(r, d);
    if (!ui.is_rect_visible(rect)) return r;

    const bool focused = ctx.has_focus(r.id);
    // Focus counts like hovering, so keyboard and pointer share one highlight and its fade.
    const float h = animate_hover_amount(t, ctx, r.id.with("menu-row-hover"),
                                         (r.enabled && r.hovered) || focused, 0.10f,
                                         static_cast<uint8_t>(TransitionEasing::EaseOutCubic));
    Painter& p = ui.painter();
    if (h > 0.0f) {
        const Rect fill(rect.min + Vec2{4.0f, 1.0f}, rect.max - Vec2{4.0f, 1.0f});
        Color32 c;
        // The attention tint scales its alpha with the fade: h = 0.5 gives 17 and h = 1 gives 34.
        // At h = 0.01 it rounds to 0 and nothing is filled.
        if (spec.attention)
            c = Color32::from_rgba_unmultiplied(
                245, 158, 11,
                static_cast<uint8_t>(std::clamp(korvane::saturate_round<int>(34.0f * h), 0, 255)));
        else
            c = t.accent_soft.gamma_multiply(h);
        if (c.a) p.rect_filled(fill, CornerRadius::same(6), c);
    }
    if (focused)
        p.rect_stroke(rect.shrink(0.5f), CornerRadius::same(4), Stroke(1.0f, t.accent),
                      StrokeKind::Inside);
    const float cy = rect.center().y;
    const Rect icon =
        Rect::from_center_size({rect.min.x + kIconCentreX, cy}, {kIconSide, kIconSide});
    // The check mark takes the icon's place, so a checked row does not show its own icon.
    if (spec.checked)
        paint_icon(kCheck, p, icon, label_color);
    else if (spec.icon != kNoMenuIcon)
        paint_icon(spec.icon, p, icon, label_color);
    p.galley({rect.min.x + kLabelX, cy - label->size.y * 0.5f}, label);
    // Aligned to the right edge: in a row ending at x = 200, a 40 wide shortcut starts at 200 - 9
    // - 40 = 151.
    if (shortcut)
        p.galley({rect.max.x - kShortcutRight - shortcut->size.x, cy - shortcut->size.y * 0.5f},
                 shortcut);
    return r;
}

void clear_outlines(WidgetsVisuals& w) {
    for (WidgetVisuals* s : {&w.inactive, &w.hovered, &w.active, &w.open})
        s->bg_stroke = Stroke(0.0f, Color32::transparent());
}

}  // namespace

Response menu_item(MenuItemSpec spec, Ui& ui) {
    // A disabled child is needed only when the row alone is disabled; under a disabled ui the row
    // is disabled already.
    if (spec.enabled || !ui.is_enabled()) return draw_row(ui, ui, spec);
    auto disabled = ui.new_child(UiBuilder{}.with_disabled());
    return draw_row(ui, *disabled, spec);
}

// Overwrites only the values named here and keeps the rest of the style, so a popup body can apply
// it to a style that is already set up.
void apply_menu_popup_values(const Theme& t, Style& style) {
    Visuals& v = style.visuals;
    clear_outlines(v.widgets);
    v.widgets.inactive.weak_bg_fill = Color32::transparent();
    v.widgets.hovered.weak_bg_fill = t.accent_soft;
    v.widgets.hovered.corner_radius = CornerRadius::same(6);
    v.widgets.open.weak_bg_fill = t.accent_soft;
    v.window_stroke = Stroke(1.0f, t.border);
    v.popup_shadow = t.dark ? Shadow{{0.0f, 14.0f}, 34, 0, Color32::black_alpha(145)}
                            : Shadow{{0.0f, 10.0f}, 28, 0, Color32::black_alpha(38)};
    v.window_fill = t.surface_raised;
    v.menu_corner_radius = CornerRadius::same(10);
    Spacing& s = style.spacing;
    s.item_spacing.y = 2.0f;
    s.button_padding = {8.0f, 4.0f};
    s.interact_size.y = kMenuRowHeight;
    s.menu_margin = Margin::same(6.0f);
    s.menu_width = kMenuMinWidth;
}

void menu_style(const Theme& theme, Style& style) {
    // The theme goes first; in the other order it could overwrite the popup values.
    theme_to_style(theme, style);
    apply_menu_popup_values(theme, style);
}

void menu_button_style(const Theme& t, Style& style) {
    WidgetsVisuals& w = style.visuals.widgets;
    clear_outlines(w);
    w.inactive.weak_bg_fill = Color32::transparent();
    w.hovered.weak_bg_fill = t.hover;
    w.open.weak_bg_fill = t.accent_soft;
    for (WidgetVisuals* s : {&w.inactive, &w.hovered, &w.active, &w.open})
        s->corner_radius = CornerRadius::same(5);
    style.spacing.item_spacing.x = 1.0f;
    // measure_menu_bar_width counts on this horizontal padding and on the 1 point item spacing, so
    // they must change together.
    style.spacing.button_padding = {7.0f, 3.0f};
    style.spacing.interact_size.y = 26.0f;
}

float measure_menu_bar_width(const Ui& ui, std::span<const std::string_view> labels) {
    // Also protects the sum below, where size() - 1 on an empty list would wrap to a huge unsigned
    // number.
    if (labels.empty()) return 0.0f;
    const FontId font =
        ui.style().text_style_font(TextStyle::Button).value_or(FontId::proportional(14.0f));
    float width = 0.0f;
    for (std::string_view label : labels)
        width += ui.ctx().layout_no_wrap(std::string(label), font, Color32::white())->size.x;
    // Each label adds 7 of padding on both sides, with a gap of 1 between neighbours. Labels 30,
    // 40 and 50 wide need 120 + 42 + 2 = 164.
    return width + 14.0f * static_cast<float>(labels.size()) +
           static_cast<float>(labels.size() - 1);
}

}  // namespace quarn
