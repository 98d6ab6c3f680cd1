// The switch checkbox.
#include "quarn/components/checkbox.hpp"

#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/animation/transition.hpp"
#include "quarn/components/tooltip.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {
constexpr Vec2 kTrack{32.0f, 18.0f};
constexpr float kLabelGap = 8.0f;
// Half the track height, so at either end the knob's centre coincides with the centre of the
// track's rounded end. With radius 7 that leaves a margin of 2 around the knob.
constexpr float kKnobInset = 9.0f;
constexpr float kKnobRadius = 7.0f;
constexpr float kKnobRadiusHeld = 6.0f;
constexpr float kLabelSize = 13.0f;
constexpr float kMarkSeconds = 0.16f;
constexpr float kHoverSeconds = 0.10f;
}  // namespace

// The toggled value goes out through spec.checked, although spec itself is const.
Response checkbox(const CheckboxSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    Context& ctx = ui.ctx();
    const bool label_shown = spec.show_label && !spec.label.empty();
    GalleyPtr label;
    float width = kTrack.x;
    if (label_shown) {
        label = ctx.layout_no_wrap(std::string(spec.label), FontId::proportional(kLabelSize),
                                   theme.text);
        width = label->size.x + kLabelGap + kTrack.x;
    }
    const float height = theme.comfortable ? 28.0f : 24.0f;
    // The allocated rectangle covers track, gap and label, so a click on the label toggles too.
    auto [rect, response] = ui.allocate_exact_size({width, height}, Sense::click());
    // The toggle comes before the description and the transitions, so both already use the new
    // value in this frame.
    if (response.primary_clicked()) {
        spec.checked = !spec.checked;
        response.mark_changed();
        consume_activation_keys(ui, response);
    }
    describe_widget(response, checkbox_description(ui, spec.label, spec.checked));

    if (ui.is_rect_visible(rect)) {
        // The two transitions use different salts on the response's id, which keeps the mark and
        // hover progress apart.
        const float t = transition(kMarkSeconds, TransitionEasing::EaseOutCubic, ctx,
                                   response.id.with("checked"), spec.checked ? 1.0f : 0.0f,
                                   theme.reduce_motion);
        const float h = transition(kHoverSeconds, TransitionEasing::EaseOutCubic, ctx,
                                   response.id.with("hover"), response.hovered ? 1.0f : 0.0f,
                                   theme.reduce_motion);
        const Color32 off = mix_colors(theme.surface, theme.border, theme.dark ? 0.72f : 0.85f);
        const Color32 track_color = mix_colors(off, theme.accent, t);
        // Centres the track in the row: with height 24 there are 3 units above and below, with 28
        // there are 5.
        const Rect track =
            Rect::from_min_size({rect.min.x, rect.center().y - kTrack.y * 0.5f}, kTrack);
        Painter& p = ui.painter();
        p.rect_filled(track, CornerRadius::same(9), track_color);
        if (h > 0.0f)
            p.rect_stroke(track.expand(1.0f), CornerRadius::same(10),
                          Stroke(1.0f, theme.accent.linear_multiply(0.35f * h)),
                          StrokeKind::Outside);
        // Blends the two end positions by t. For a track starting at x = 0 the knob centre goes
        // from 9 (off) through 16 at t = 0.5 to 23 (on).
        const float cx = (track.min.x + kKnobInset) * (1.0f - t) + (track.max.x - kKnobInset) * t;
        const float cy = track.center().y;
        const float radius = response.is_pointer_button_down_on ? kKnobRadiusHeld : kKnobRadius;
        // The shadow is painted first and half a unit lower, so the white knob covers all but its
        // lower edge.
        p.circle_filled({cx, cy + 0.5f}, radius, Color32::black_alpha(30));
        p.circle_filled({cx, cy}, radius, Color32::white());
        if (label_shown)
            p.galley({rect.min.x + kTrack.x + kLabelGap, cy - label->size.y * 0.5f}, label);
        // The radius grows with the expansion, 9 + 3 = 12, so the ring stays concentric with the
        // track; the hover ring does the same with 9 + 1.
        if (response.has_focus)
            p.rect_stroke(track.expand(3.0f), CornerRadius::same(12), Stroke(1.5f, theme.accent),
                          StrokeKind::Outside);
    }
    // When the caller turns the label off, its text is still offered as a tooltip.
    if (!spec.show_label) hover_text(response, spec.label);
    return response;
}

}  // namespace quarn
