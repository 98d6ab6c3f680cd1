// Breadcrumbs.
#include "quarn/components/breadcrumbs.hpp"

#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {
// Lays out a row of path segments separated by chevrons and returns the index of the one clicked
// in this pass, or nothing. Segments before the last act as buttons, while the last marks the
// current place and only senses hover. Each segment is measured, allocated, described and checked
// for a click before it is painted, so the painting can use the fresh response.
constexpr float kSegmentHeight = 22.0f;
constexpr float kTextSize = 12.5f;
constexpr float kIconBox = 15.0f;
constexpr float kChevronBox = 13.0f;
}  // namespace

std::optional<size_t> breadcrumbs(const BreadcrumbsSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    // The layout follows the parent's direction, so the first segment sits at the right in a
    // right-to-left interface.
    const Layout layout = ui.layout().prefer_right_to_left() ? Layout::right_to_left(Align::Center)
                                                             : Layout::left_to_right(Align::Center);
    std::optional<size_t> clicked;
    ui.scope_builder(
        UiBuilder{}.with_id_salt(spec.id.with(ui.id())).with_layout(layout), [&](Ui& row) {
            row.set_min_height(kSegmentHeight);
            row.set_item_spacing({4.0f, row.item_spacing().y});
            const bool enabled = row.is_enabled();
            if (has_icon(spec.icon)) {
                auto [box, r] = row.allocate_exact_size(Vec2::splat(kIconBox), Sense::hover());
                paint_icon(spec.icon, row.painter(), box, theme.text_muted);
                row.add_space(2.0f);
            }
            const Color32 chevron = mix_colors(theme.text_muted, theme.border, 0.45f);
            for (size_t i = 0; i < spec.segments.size(); ++i) {
                const std::string_view text = spec.segments[i];
                const bool last = i + 1 == spec.segments.size();
                GalleyPtr g = row.ctx().layout_no_wrap(std::string(text),
                                                       FontId::proportional(kTextSize), theme.text);
                // The extra 10 leaves 5 on each side, since the text is centred below.
                auto [rect, r] = row.allocate_exact_size({g->size.x + 10.0f, kSegmentHeight},
                                                         last ? Sense::hover() : Sense::click());
                if (last) {
                    WidgetDescription d = label_description(row, text);
                    d.enabled = false;  // the current place is never a control
                    describe_widget(r, d);
                } else {
                    describe_widget(r, button_description(row, text));
                    if (enabled && r.primary_clicked()) {
                        clicked = i;
                        // Done only for an accepted click, so the key press that triggered it is
                        // not handled again.
                        consume_activation_keys(row, r);
                    }
                }
                // Only painting depends on visibility; clicks and descriptions were dealt with
                // above, so a scrolled-out segment still takes part.
                if (row.is_rect_visible(rect)) {
                    const bool lit = !last && enabled && r.hovered;
                    if (lit) {
                        row.painter().rect_filled(rect, CornerRadius::same(5), theme.accent_soft);
                        row.ctx().set_cursor_icon(CursorIcon::PointingHand);
                    }
                    row.painter().galley(rect.center() - g->size * 0.5f, g,
                                         last || lit ? theme.text : theme.text_muted);
                    if (r.has_focus)
                        row.painter().rect_stroke(rect, CornerRadius::same(5),
                                                  Stroke(1.25f, theme.accent), StrokeKind::Inside);
                }
                // Chevrons go between segments only: three segments get two, and a single one gets
                // none.
                if (!last) {
                    auto [box, cr] =
                        row.allocate_exact_size(Vec2::splat(kChevronBox), Sense::hover());
                    paint_icon(IconKind::ChevronRight, row.painter(), box, chevron);
                }
            }
        });
    return clicked;
}

}  // namespace quarn
