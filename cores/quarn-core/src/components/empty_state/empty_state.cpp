// The empty state.
#include "quarn/components/empty_state.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/animation/drawing.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {

// Shows a centred placeholder: an icon on two nested rounded tiles, a title, an optional
// description and a blank strip below. One of two size sets is chosen by the compact flag, and
// everything is stacked from the top down inside a frame with that set's margin.
struct Sizes {
    float inner;
    float outer;
    uint8_t outer_radius;
    uint8_t inner_radius;
    float icon;
    float title;
    Margin margin;
};

// The outer tile shows as a ring around the inner one, (58 - 44) / 2 = 7 points wide here and 4 in
// the compact set.
constexpr Sizes kNormal{44.0f, 58.0f, 17, 13, 20.0f, 16.5f, {18.0f, 18.0f, 30.0f, 30.0f}};
constexpr Sizes kCompact{36.0f, 44.0f, 13, 10, 17.0f, 14.0f, {18.0f, 18.0f, 16.0f, 16.0f}};
constexpr float kDescriptionSize = 12.0f;

}  // namespace

void empty_state(Ui& ui, const EmptyStateSpec& spec) {
    const Theme theme = current_theme(ui);
    const Sizes& s = spec.compact ? kCompact : kNormal;
    const bool horizontal_parent = ui.layout().is_horizontal();
    Frame::none().with_inner_margin(s.margin).show(ui, [&](Ui& frame) {
        // Fills the width only under a parent that is not horizontal. In a row, taking all the
        // width would leave nothing for the items after it.
        if (!horizontal_parent) frame.set_width(frame.available_width());
        frame.with_layout(Layout::top_down(Align::Center), [&](Ui& c) {
            c.set_item_spacing({c.item_spacing().x, 7.0f});
            auto [outer, tile] = c.allocate_exact_size(Vec2::splat(s.outer), Sense::hover());
            if (c.is_rect_visible(outer)) {
                const Color32 a = theme.accent;
                c.painter().rect_filled(
                    outer, CornerRadius::same(s.outer_radius),
                    Color32::from_rgba_unmultiplied(a.r, a.g, a.b, theme.dark ? 18 : 12));
                const Rect inner = Rect::from_center_size(outer.center(), Vec2::splat(s.inner));
                c.painter().rect_filled(
                    inner, CornerRadius::same(s.inner_radius),
                    mix_colors(theme.surface, theme.accent, theme.dark ? 0.16f : 0.1f));
                paint_icon(spec.icon, c.painter(),
                           Rect::from_center_size(inner.center(), Vec2::splat(s.icon)),
                           theme.accent_strong);
            }
            c.add_space(4.0f);
            c.label(spec.title, heading_font(s.title, c), theme.text);
            if (!spec.description.empty()) {
                float w = c.available_width();
                // Keeps the text between 80 and 360 points wide, and at 360 when the width is
                // unbounded. With 500 available, the box is 360 wide and starts 70 from the left
                // edge, which keeps it centred.
                w = std::isfinite(w) ? std::clamp(w, 80.0f, 360.0f) : 360.0f;
                const Rect avail = c.available_rect_before_wrap();
                const float x0 = avail.center().x - w * 0.5f;
                const Rect box({x0, avail.min.y}, {x0 + w, avail.max.y});
                c.scope_builder(
                    UiBuilder{}.with_max_rect(box).with_layout(Layout::top_down(Align::Center)),
                    [&](Ui& d) {
                        d.label(spec.description, FontId::proportional(kDescriptionSize),
                                theme.text_muted);
                    });
            }
            c.add_space(6.0f);
            // Reserves an empty strip one control high, so the block keeps the same bottom space
            // whether or not there is a description.
            c.allocate_exact_size({c.available_width(), c.style().spacing.interact_size.y},
                                  Sense::hover());
        });
    });
}

}  // namespace quarn
