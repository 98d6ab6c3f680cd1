// The tab strip: measuring, widths, the two looks, badges and the keys.
#include "quarn/components/tabs.hpp"

#include <algorithm>

#include "components/input_common.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {

// Draws a strip of tabs and changes the caller's selected index on a click or key. tabs measures
// all labels and badges first, because each tab's width depends on the total, then walks the items
// once to handle clicks and paint. The loop also notes which tab has focus, and read_tab_key uses
// that afterwards to find the next enabled tab. Tab ids come from the item's position, so the loop
// and the key handling address the same tab.
constexpr float kBadgeFont = 10.5f;

struct StripMetrics {
    float height;
    float font;
};

// Size 0 follows the theme's density: comfortable equals the default case, compact equals size 1.
// The other sizes ignore the density.
StripMetrics strip_metrics(uint8_t size, bool comfortable, bool pill) {
    switch (size) {
        case 0:
            if (pill) return comfortable ? StripMetrics{28.0f, 13.0f} : StripMetrics{24.0f, 12.0f};
            return comfortable ? StripMetrics{34.0f, 13.0f} : StripMetrics{30.0f, 13.0f};
        case 1:
            return pill ? StripMetrics{24.0f, 12.0f} : StripMetrics{30.0f, 13.0f};
        case 3:
            return pill ? StripMetrics{34.0f, 13.5f} : StripMetrics{38.0f, 13.0f};
        default:
            return pill ? StripMetrics{28.0f, 13.0f} : StripMetrics{34.0f, 13.0f};
    }
}

// Takes the same rectangle and id as an enabled tab but interacts through a disabled child.
// Nothing is allocated, as the strip has already taken the space.
Response allocate_disabled_tab(Ui& ui, const Rect& rect, Id id) {
    auto child = ui.new_child(UiBuilder{}.with_disabled());
    return child->interact(rect, id, Sense::click());
}

}  // namespace

std::vector<MeasuredTab> measure_tabs(Context& ctx, std::span<const TabItem> items, float font_size,
                                      float icon_size) {
    std::vector<MeasuredTab> out;
    out.reserve(items.size());
    const FontId font = FontId::proportional(font_size);
    for (const TabItem& item : items) {
        MeasuredTab m;
        m.label = measure_text(ctx, item.label, font);
        if (item.badge_text)
            m.badge = measure_text(ctx, *item.badge_text, FontId::proportional(kBadgeFont));
        // With a 40-point label, a 15-point icon and an 8-point badge text this gives 20 + 40 + 20
        // + 26 = 106. Short labels are raised to 52. The galleys are kept so that painting need
        // not lay them out again.
        m.natural_width = std::max(20.0f + m.label->size.x +
                                       (detail::has_icon(item.icon) ? icon_size + 5.0f : 0.0f) +
                                       (m.badge ? m.badge->size.x + 18.0f : 0.0f),
                                   52.0f);
        out.push_back(std::move(m));
    }
    return out;
}

// Returns the tab to move to without selecting it. E holds the enabled indices in ascending order:
// with 0, 2, 3 and current 3, Right wraps to 0, and Left from 0 wraps to 3.
std::optional<size_t> read_tab_key(Context& ctx, std::span<const size_t> E,
                                   std::optional<size_t> current) {
    // No key is consumed when every tab is disabled.
    if (E.empty()) return std::nullopt;
    size_t p = 0;
    if (current) {
        auto it = std::find(E.begin(), E.end(), *current);
        // A current tab missing from E, such as a disabled one, leaves p at 0, so the arrows step
        // from the first enabled tab.
        if (it != E.end()) p = static_cast<size_t>(it - E.begin());
    }
    const size_t n = E.size();
    InputState& in = ctx.input();
    if (in.consume_key(Modifiers::none(), Key::ArrowRight)) return E[(p + 1) % n];
    if (in.consume_key(Modifiers::none(), Key::ArrowLeft)) return E[(p + n - 1) % n];
    if (in.consume_key(Modifiers::none(), Key::Home)) return E[0];
    if (in.consume_key(Modifiers::none(), Key::End)) return E[n - 1];
    return std::nullopt;
}

Response tabs(const TabsSpec& spec, Ui& ui) {
    Context& ctx = ui.ctx();
    const Theme t = current_theme(ui);
    const Id T = ui.id().with(spec.id);
    const std::span<const TabItem> items = spec.items;
    // Nothing can be selected here, and the code below relies on at least one item and a valid
    // pointer.
    if (items.empty() || spec.selected == nullptr)
        return ui.allocate_exact_size({0.0f, 0.0f}, Sense::hover()).second;
    size_t& selected = *spec.selected;
    // Brings an index left over from a longer list back into range. This correction is not
    // reported as a change.
    selected = std::min(selected, items.size() - 1);

    const StripMetrics m = strip_metrics(spec.size, t.comfortable, spec.pill);
    const float s = m.height > 24.0f ? 15.0f : 13.5f;
    const float pad = spec.pill ? 2.0f : 0.0f;
    const float g = spec.pill ? 2.0f : 4.0f;
    const std::vector<MeasuredTab> measured = measure_tabs(ctx, items, m.font, s);
    float N = 0.0f;
    for (const MeasuredTab& mt : measured)
        N += mt.natural_width;
    const float count = static_cast<float>(items.size());
    // The width the strip would like to have. Three flat tabs of 200 points in total need 200 + 4
    // * 2 = 208.
    const float Wn = N + g * (count - 1.0f) + 2.0f * pad;
    // A full-width strip takes the available space, at least 120 points; otherwise it stops at its
    // natural width and shrinks when space is short.
    const float width = spec.full_width ? std::max(ui.available_width(), 120.0f)
                                        : std::min(Wn, std::max(ui.available_width(), 80.0f));
    auto [strip, result] = ui.allocate_exact_size({width, m.height}, Sense::hover());

    if (ui.is_rect_visible(strip)) {
        if (spec.pill)
            ui.painter().rect(strip, CornerRadius::same(6), t.surface, Stroke(1.0f, t.border),
                              StrokeKind::Inside);
        else
            ui.painter().hline(strip.min.x, strip.max.x, strip.max.y - 0.5f,
                               Stroke(1.0f, t.border));
    }

    const float inner = std::max(width - 2.0f * pad - g * (count - 1.0f), 1.0f);
    // Tabs are only ever shrunk, all by the same factor: 200 natural points with 100 left after
    // gaps and padding give 0.5, so a 52-point tab becomes 26. Full-width tabs ignore this and
    // share the inner width equally.
    const float scale = Wn <= width ? 1.0f : inner / std::max(N, 1.0f);
    bool any_focus = false;
    std::optional<size_t> current;
    bool changed = false;
    float x = strip.min.x + pad;
    for (size_t i = 0; i < items.size(); ++i) {
        const TabItem& item = items[i];
        const MeasuredTab& mt = measured[i];
        const float tw = spec.full_width ? inner / count : mt.natural_width * scale;
        const Rect tab({x, strip.min.y + pad}, {x + tw, strip.max.y - pad});
        x += tw + g;
        const Id id = T.with(static_cast<uint64_t>(i));
        const bool enabled = ui.is_enabled() && item.enabled;
        Response resp =
            enabled ? ui.interact(tab, id, Sense::click()) : allocate_disabled_tab(ui, tab, id);
        describe_widget(resp, radio_description(ui, item.enabled, item.label, selected == i));
        if (resp.has_focus) {
            any_focus = true;
            current = i;
        }
        if (enabled && resp.primary_clicked()) {
            ctx.request_focus(id);
            // The response was taken before the focus request, so it is updated by hand to get the
            // focus ring drawn in this pass.
            resp.has_focus = true;
            if (selected != i) {
                selected = i;
                changed = true;
            }
            consume_activation_keys(ui, resp);
            any_focus = true;
            // Makes the clicked tab the starting point for a key read in the same pass.
            current = i;
        }

        Painter p = ui.painter_at(tab);
        // Dims a tab that is disabled on its own, not the tabs of a disabled region.
        if (ui.is_enabled() && !item.enabled) p.multiply_opacity(0.45f);
        // Read after the click was handled, so a clicked tab is already painted as chosen.
        const bool chosen = selected == i;
        const bool hovered = resp.hovered;
        const Color32 warm = mix_colors(t.text_muted, t.text, 0.72f);
        Color32 k = t.text_muted;
        if (spec.pill) {
            if (chosen) {
                p.rect(tab, CornerRadius::same(4), t.surface_raised, Stroke(1.0f, t.border),
                       StrokeKind::Inside);
                k = t.text;
            } else if (enabled && hovered) {
                p.rect_filled(tab, CornerRadius::same(4), t.accent_soft.linear_multiply(0.45f));
                k = warm;
            }
        } else {
            if (chosen) {
                Painter bar = ui.painter();
                if (ui.is_enabled() && !item.enabled) bar.multiply_opacity(0.45f);
                bar.rect_filled(
                    Rect({tab.min.x + 6.0f, strip.max.y - 2.0f}, {tab.max.x - 6.0f, strip.max.y}),
                    CornerRadius::same(1), t.accent);
                k = t.text;
            } else if (enabled && hovered) {
                p.rect_filled(Rect({tab.min.x + 2.0f, tab.min.y + 3.0f},
                                   {tab.max.x - 2.0f, tab.max.y - 4.0f}),
                              CornerRadius::same(6), t.accent_soft.linear_multiply(0.55f));
                k = warm;
            }
        }

        const bool with_icon = detail::has_icon(item.icon);
        // The badge is at least 18 points wide, more than its 16-point height, so a single digit
        // does not make it a narrow upright shape.
        const float badge_w = mt.badge ? std::max(mt.badge->size.x + 10.0f, 18.0f) : 0.0f;
        const float c =
            (with_icon ? s + 5.0f : 0.0f) + mt.label->size.x + (mt.badge ? badge_w + 6.0f : 0.0f);
        // The content is centred but starts no closer than 8 points to the left edge: 60 points in
        // a 100-point tab start at 20, while in a 50-point tab they start at 8 and overflow to the
        // right.
        float cx = std::max(tab.center().x - c * 0.5f, tab.min.x + 8.0f);
        const float cy = tab.center().y;
        if (with_icon) {
            paint_icon(item.icon, p, Rect({cx, cy - s * 0.5f}, {cx + s, cy + s * 0.5f}),
                       chosen ? t.accent_strong : k);
            cx += s + 5.0f;
        }
        paint_galley(p, {cx, cy - mt.label->size.y * 0.5f}, mt.label, k);
        if (mt.badge) {
            const Rect pill({cx + mt.label->size.x + 6.0f, cy - 8.0f},
                            {cx + mt.label->size.x + 6.0f + badge_w, cy + 8.0f});
            // A badge that would come within 4 points of the right edge is dropped whole instead
            // of being cut through.
            if (pill.max.x <= tab.max.x - 4.0f) {
                p.rect_filled(pill, CornerRadius::same(8), chosen ? t.accent_soft : t.background);
                paint_galley(p, pill.center() - mt.badge->size * 0.5f, mt.badge,
                             chosen ? t.accent_strong : t.text_muted);
            }
        }
        if (resp.has_focus)
            ui.painter().rect_stroke(tab.shrink(1.0f), CornerRadius::same(5),
                                     Stroke(1.5f, t.accent), StrokeKind::Inside);
        result = result.union_with(resp);
    }

    // Keys, once a tab has focus or was clicked in this pass.
    if (any_focus) {
        // Filled in item order, which gives read_tab_key the ascending indices it needs for its
        // steps and for Home and End.
        std::vector<size_t> E;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].enabled) E.push_back(i);
        if (auto next = read_tab_key(ctx, E, current)) {
            // Focus moves along with the selection, so the next arrow key continues from the new
            // tab.
            ctx.request_focus(T.with(static_cast<uint64_t>(*next)));
            if (selected != *next) {
                selected = *next;
                changed = true;
            }
        }
    }
    // Marked once for the whole strip, whether a click or a key moved the selection.
    if (changed) result.mark_changed();
    return result;
}

}  // namespace quarn
