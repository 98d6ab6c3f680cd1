// The segmented control: natural widths, keys, track, segments and their pills.
#include "quarn/components/segmented_control.hpp"

#include <algorithm>
#include <vector>

#include "components/input_common.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {

// Draws a row of mutually exclusive segments and writes the selected index to the caller's choice.
// Natural widths are measured first and scaled to the space available. Arrow keys, Home and End
// are applied before the segments are drawn, so a key shows its effect in the same pass, while
// clicks are handled as each segment is reached. Focus and the selection animation are tied to ids
// built from the segment's index. A choice past the end matches no segment.
constexpr float kSelectionSeconds = 0.16f;
constexpr uint8_t kEaseOut = static_cast<uint8_t>(TransitionEasing::EaseOutCubic);

struct SegmentMetrics {
    float height;
    float font;
    float radius;
};

// Only size 0 follows the theme's comfortable setting. Values not listed, 2 included, get the
// 28-point metrics.
SegmentMetrics segment_metrics(uint8_t size, bool comfortable) {
    switch (size) {
        case 0:
            return comfortable ? SegmentMetrics{28.0f, 12.5f, 5.0f}
                               : SegmentMetrics{24.0f, 12.0f, 5.0f};
        case 1:
            return {24.0f, 12.0f, 5.0f};
        case 3:
            return {34.0f, 12.5f, 6.0f};
        default:
            return {28.0f, 12.5f, 5.0f};
    }
}

// Natural widths: the label's width plus 38 with an icon, plus 22 without.
std::vector<float> measure_segments(Context& ctx, std::span<const SegmentItem> items,
                                    const FontId& font) {
    std::vector<float> widths;
    widths.reserve(items.size());
    for (const SegmentItem& item : items)
        widths.push_back(measure_text(ctx, item.label, font)->size.x +
                         (detail::has_icon(item.icon) ? 38.0f : 22.0f));
    return widths;
}

// Maps positions in the keyboard order to item indices. With item 1 of three disabled the list is
// {0, 2}, so Right from item 0 goes to item 2. A disabled Ui gives an empty list, which switches
// the keys off.
std::vector<size_t> enabled_segment_indices(const Ui& ui, std::span<const SegmentItem> items) {
    std::vector<size_t> out;
    if (!ui.is_enabled()) return out;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].enabled) out.push_back(i);
    return out;
}

// Right, Left, Home or End (without modifiers, the first that can be consumed) as the new
// position in the enabled list.
std::optional<size_t> read_segment_key(Context& ctx, size_t p, size_t count) {
    // count must not be zero; the caller checks that the list isn't empty. Left adds count before
    // subtracting because size_t can't go negative: p = 0 of 3 gives (0 + 3 - 1) % 3 = 2.
    InputState& in = ctx.input();
    if (in.consume_key(Modifiers::none(), Key::ArrowRight)) return (p + 1) % count;
    if (in.consume_key(Modifiers::none(), Key::ArrowLeft)) return (p + count - 1) % count;
    if (in.consume_key(Modifiers::none(), Key::Home)) return 0;
    if (in.consume_key(Modifiers::none(), Key::End)) return count - 1;
    return std::nullopt;
}

Id segment_id(Id group, size_t i) {
    // The key handler and the drawing loop must build the same id, or focus would never be matched
    // to a segment.
    return group.with("seg").with(static_cast<uint64_t>(i));
}

void focus_segment(Context& ctx, Id group, size_t i) {
    ctx.request_focus(segment_id(group, i));
}

Response allocate_disabled_segment(Ui& ui, const Rect& rect, Id id) {
    // The segment still goes through interact under its usual id, so it has a response to describe
    // and merge, but in a disabled child.
    auto child = ui.new_child(UiBuilder{}.with_disabled());
    return child->interact(rect, id, Sense::click());
}

}  // namespace

Response segmented_control(const SegmentedSpec& spec, Ui& ui, size_t& choice,
                           std::span<const SegmentItem> items) {
    Context& ctx = ui.ctx();
    const Theme t = current_theme(ui);
    const Id C = ui.id().with(spec.id);
    const Id G = C.with("segments");
    const SegmentMetrics m = segment_metrics(spec.size, t.comfortable);
    const FontId font = FontId::proportional(m.font);

    const std::vector<float> natural = measure_segments(ctx, items, font);
    // The 4 is the 2-point inset on both sides, taken off again by the shrink and by N below.
    float T = 4.0f;
    for (float n : natural)
        T += n;
    const float W = spec.width.value_or(T);
    const float w = std::max(detail::min_of(ui.available_width(), W), 4.0f);
    auto [rect, control] = ui.allocate_exact_size({w, m.height}, Sense::hover());
    // Replaces the allocation's response with one under the control's own id.
    control = ui.interact(rect, C, Sense::hover());

    // Keys, while a segment of this control holds the focus.
    const std::vector<size_t> E = enabled_segment_indices(ui, items);
    bool key_changed = false;
    if (auto focused = ctx.focused(); focused && !E.empty()) {
        for (size_t p = 0; p < E.size(); ++p) {
            if (*focused != segment_id(G, E[p])) continue;
            if (auto next = read_segment_key(ctx, p, E.size())) {
                const size_t chosen = E[*next];
                // With a single enabled segment that is already chosen, a key leads back to it and
                // isn't reported as a change.
                key_changed = chosen != choice;
                choice = chosen;
                focus_segment(ctx, G, chosen);
            }
            break;
        }
    }

    // Track.
    const float r = m.radius;
    ui.painter().rect_filled(rect, detail::radius(r + 1.0f),
                             t.dark ? mix_colors(t.background, t.surface, 0.48f) : t.surface);

    // Segments.
    const Rect inner = rect.shrink(2.0f);
    const float I = inner.width();
    const float N = T - 4.0f;
    Response result = control;
    float x = inner.min.x;
    for (size_t i = 0; i < items.size(); ++i) {
        const SegmentItem& item = items[i];
        // Shares the inner width in proportion to the natural widths. Widths of 50 and 70 give T =
        // 124; at a control width of 244 the inner width is 240, so the segments get 100 and 140.
        // N is zero when there are no items.
        const float sw = N > 0.0f ? natural[i] * I / N : 0.0f;
        const Rect seg({x, inner.min.y}, {x + sw, inner.max.y});
        x += sw;
        const Id id = segment_id(G, i);
        Response resp = item.enabled && ui.is_enabled() ? ui.interact(seg, id, Sense::click())
                                                        : allocate_disabled_segment(ui, seg, id);
        if (resp.primary_clicked() && resp.enabled) {
            const bool pointer_click = resp.clicked[0];
            // A pointer click gives up the focus unless the spec keeps it; other activation takes
            // the focus, so the arrow keys go on working.
            if (!spec.keep_focus && pointer_click) {
                ctx.surrender_focus(id);
            } else if (!ctx.has_focus(id)) {
                ctx.request_focus(id);
            }
            // Clicking the chosen segment again can still move the focus, but it doesn't count as
            // a change.
            if (choice != i) {
                choice = i;
                resp.mark_changed();
            }
            resp.has_focus = ctx.has_focus(id);
            if (resp.has_focus) consume_activation_keys(ui, resp);
        }
        // Read again because the click handling may just have moved the focus.
        resp.has_focus = ctx.has_focus(id) && resp.enabled;
        describe_widget(resp, radio_description(ui, item.enabled, item.label, choice == i));

        const float amount = transition(kSelectionSeconds, kEaseOut, ctx, id.with("selection"),
                                        choice == i ? 1.0f : 0.0f, t.reduce_motion);
        Painter p = ui.painter_at(seg);
        // Dims a single disabled item only; when the whole Ui is disabled this extra fading isn't
        // applied.
        if (!item.enabled && ui.is_enabled()) p.multiply_opacity(0.45f);
        if (amount > 0.0f) {
            // Clipped to the whole track, because the shadow sits 1 point lower than the segment
            // and its blur spreads, and the segment's own painter would cut it off.
            Painter shadow = ui.painter_at(rect);
            shadow.multiply_opacity(amount);
            shadow.add(RectShape{seg.translate({0.0f, 1.0f}), detail::radius(r - 1.0f),
                                 Color32::black_alpha(t.dark ? 64 : 13), Stroke(),
                                 StrokeKind::Inside, t.dark ? 4.0f : 3.0f});
            Painter pill = p;
            pill.multiply_opacity(amount);
            pill.rect_filled(
                seg, detail::radius(r - 1.0f),
                t.dark ? mix_colors(t.surface_raised, t.hover, 0.65f) : t.surface_raised);
        }
        const Color32 k = choice == i || !resp.enabled ? t.text : t.text_muted;
        // A 28-point control leaves 24 inside and gets a 15-point icon; a 24-point one leaves 20
        // and gets 13.5.
        const float s = seg.height() > 21.0f ? 15.0f : 13.5f;
        const bool with_icon = detail::has_icon(item.icon);
        const float q = with_icon ? s + 6.0f : 0.0f;
        // Eight points stay free beside the label. A segment of 90 with a 15-point icon leaves 90
        // - 21 - 8 = 61. The floor at zero covers segments narrower than that.
        const FittedText label =
            fit_text_with_ellipsis(ctx, item.label, font, std::max(sw - q - 8.0f, 0.0f));
        const float cy = seg.center().y;
        // Icon, gap and label are centred as one group, using the width after shortening.
        const float L = seg.center().x - (label.galley->size.x + q) * 0.5f;
        if (with_icon)
            paint_icon(item.icon, p, Rect::from_center_size({L + s * 0.5f, cy}, {s, s}), k);
        paint_galley(p, {L + q, cy - label.galley->size.y * 0.5f}, label.galley, k);
        if (resp.has_focus)
            p.rect_stroke(seg.shrink(0.75f), CornerRadius::same(5), Stroke(1.5f, t.accent),
                          StrokeKind::Inside);
        result = result.union_with(resp);
    }
    // The key was handled before any segment response existed, so its change is marked on the
    // merged result.
    if (key_changed) result.mark_changed();
    return result;
}

}  // namespace quarn
