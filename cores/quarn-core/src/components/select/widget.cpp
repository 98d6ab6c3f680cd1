// The select's closed field: sizing, the choice shown, opening and closing the popup, and
// painting.
#include <algorithm>
#include <cmath>

#include "components/input_common.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/components/select.hpp"
#include "quarn/containers.hpp"
#include "quarn/i18n/language.hpp"

namespace quarn {

namespace {

// Shows the current choice in a clickable field and runs the option popup below it. select
// allocates the field, resolves its text and icon, toggles the popup on a click and hands the
// caller's choice to show_select_popup, which may change it. Whether the popup is open is kept in
// the context's memory under an id derived from the field's. Painting comes last, so the border
// and arrow follow the popup's state after this pass's clicks.
constexpr float kHoverSeconds = 0.10f;
constexpr uint8_t kEaseOut = static_cast<uint8_t>(TransitionEasing::EaseOutCubic);

// A 3-point halo outside the rectangle at alpha 44 and a 1.5-point line inside it.
void paint_focus_ring(Painter& p, const Rect& R, float r, Color32 c) {
    // The corner radius grows by 2 along with the expanded rectangle and is capped at 255.
    p.rect_stroke(R.expand(1.5f), detail::radius(std::min(r + 2.0f, 255.0f)),
                  Stroke(3.0f, detail::with_alpha(c, 44)), StrokeKind::Outside);
    p.rect_stroke(R, detail::radius(r), Stroke(1.5f, c), StrokeKind::Inside);
}

Frame popup_frame(const Theme& t) {
    Shadow shadow;
    if (t.dark) {
        shadow.offset = {0.0f, 18.0f};
        shadow.blur = 44;
        shadow.color = Color32::black_alpha(168);
    } else {
        shadow.offset = {0.0f, 14.0f};
        shadow.blur = 36;
        shadow.color = Color32::black_alpha(36);
    }
    return Frame::none()
        .with_fill(t.surface_raised)
        .with_stroke(Stroke(1.0f, t.border))
        .with_corner_radius(CornerRadius::same(10))
        .with_inner_margin(Margin::same(5.0f))
        .with_shadow(shadow);
}

void paint_field(Ui& ui, const Theme& t, const Response& resp, Id select_id, float r, float font,
                 bool is_open, bool chosen, std::string_view text, IconKind icon) {
    const Rect rect = resp.rect;
    const bool enabled = ui.is_enabled();
    Painter p = ui.painter_at(rect);
    detail::fade_disabled_to(p, ui, 0.45f);
    // The highlight eases towards 1 while the field is hovered or its popup is open, and towards 0
    // otherwise. A disabled field aims at 0 even under the pointer.
    const float amount =
        transition(kHoverSeconds, kEaseOut, ui.ctx(), select_id.with("hover"),
                   enabled && (is_open || resp.hovered) ? 1.0f : 0.0f, t.reduce_motion);
    const Color32 base = t.dark ? mix_colors(t.surface_raised, t.hover, 0.72f) : t.surface_raised;
    const Color32 fill = mix_colors(base, t.hover, 0.7f * amount);
    const bool active = resp.has_focus || is_open;
    const Stroke border = active ? Stroke(1.5f, t.accent)
                                 : Stroke(1.0f, mix_colors(base, t.border, t.dark ? 0.36f : 0.48f));
    if (enabled) {
        // Shadow and ring use the region's painter instead of p, because they reach outside the
        // field's rectangle.
        if (rect.width() > 1.0f && rect.height() > 1.0f) {
            Shadow s;
            s.offset = {0.0f, 1.0f};
            s.blur = t.dark ? 4 : 3;
            s.color = Color32::black_alpha(t.dark ? 64 : 13);
            ui.painter().shadow(rect, detail::radius(r), s);
        }
        if (active) paint_focus_ring(ui.painter(), rect, r, t.accent);
    }
    p.rect_filled(rect, detail::radius(r), fill);
    p.rect_stroke(rect, detail::radius(r), border, StrokeKind::Inside);

    float x0 = rect.min.x + 10.0f;
    const float cy = rect.center().y;
    const Color32 k = chosen ? t.text : t.text_muted;
    if (detail::has_icon(icon)) {
        detail::paint_icon_at(icon, p, {x0 + 7.0f, cy}, 7.5f, k);
        x0 += 21.0f;
    }
    if (!text.empty()) {
        GalleyPtr g = ui.ctx().layout_no_wrap(std::string(text), FontId::proportional(font), k);
        // Text that is too long is cut at the clip edge, 24 points before the right side, which
        // leaves room for the arrow. The max keeps the rectangle from turning inside out in a
        // narrow field with an icon.
        Painter clipped = p.with_clip_rect(
            Rect({x0, rect.min.y}, {std::max(x0, rect.max.x - 24.0f), rect.max.y}));
        clipped.galley({x0, cy - g->size.y * 0.5f}, g);
    }
    detail::paint_icon_at(detail::icon(is_open ? 4 : 5), p, {rect.max.x - 13.0f, cy}, 7.0f,
                          t.text_muted);
}

}  // namespace

// The returned response is the field's own, marked changed when a click or an arrow key in the
// popup altered the choice.
Response select(const SelectSpec& spec, Ui& ui, std::optional<size_t>& choice,
                std::span<const SelectOption> options) {
    Context& ctx = ui.ctx();
    const Theme t = current_theme(ui);
    // Both ids build on the region's id, so the same spec.id can serve in different regions.
    const Id S = ui.id().with(spec.id);
    const Id P = S.with("popup");
    // The popup is not run for a disabled field, so one left open has to be closed here or memory
    // would go on reporting it as open.
    if (!ui.is_enabled() && ctx.memory().is_popup_open(P)) ctx.memory().close_popup();

    const detail::FieldMetrics m = detail::field_metrics(spec.size, t.comfortable);
    const float W = spec.width.value_or(180.0f);
    const float w = detail::min_of(W, ui.available_width());
    // The field is never narrower than 72 points, even where less is available: 50 available
    // points still give 72.
    auto [rect, resp] = ui.allocate_exact_size({std::max(w, 72.0f), m.height}, Sense::click());

    const Catalog catalog = kit_catalog(ctx);
    // An index past the end, such as 5 with 3 options, shows the prompt like no choice at all. The
    // caller's value is left as it is.
    const bool chosen = choice && *choice < options.size();
    std::string_view text;
    IconKind icon = spec.icon;
    if (chosen) {
        const SelectOption& o = options[*choice];
        text = o.label;
        if (detail::has_icon(o.icon)) icon = o.icon;
    } else {
        text = spec.placeholder ? *spec.placeholder : lookup_text(catalog, "select.prompt");
    }
    describe_widget(resp, combo_box_description(ui, text));

    // Read before the toggle, so that a click which closes the popup is not taken for an opening.
    const bool was_open = ctx.memory().is_popup_open(P);
    bool just_opened = false;
    if (ui.is_enabled() && resp.primary_clicked()) {
        just_opened = !was_open;
        // Each opening by click starts with an empty query and thus the full list.
        if (just_opened && spec.search && spec.search->query) spec.search->query->clear();
        ctx.memory().toggle_popup(P);
    }

    const float max_w = std::max(ctx.screen_rect().width() - 24.0f, 140.0f);
    const float pw = spec.popup_width.value_or(std::max(w, 220.0f));
    // The screen leaves 24 points free: a requested width of 500 on a 400-point screen becomes
    // 376.
    const float popup_width = detail::min_of(pw, max_w);

    bool changed = false;
    if (ui.is_enabled()) {
        popup_below_widget(
            ui, P, resp, PopupCloseBehavior::CloseOnClickOutside,
            [&](Ui& popup) {
                // Built anew on each run. It points at the caller's spec and choice, so it must
                // not be kept beyond this call.
                SelectPopupData data;
                data.select_id = S;
                data.search = &spec.search;
                data.empty_text = spec.empty_text;
                data.clear_label = spec.clear_label;
                data.catalog = catalog;
                data.options = options;
                data.choice = &choice;
                data.just_opened = just_opened;
                data.theme = t;
                data.popup_width = popup_width;
                show_select_popup(data, popup);
                changed = data.changed;
            },
            popup_frame(t));
    }
    // Asked again because the click above or a row picked in the popup may have changed it since
    // was_open was read.
    const bool is_open = ctx.memory().is_popup_open(P);
    if (ui.is_rect_visible(rect))
        paint_field(ui, t, resp, S, m.radius, m.font, is_open, chosen, text, icon);
    if (changed) resp.mark_changed();
    return resp;
}

}  // namespace quarn
