// The divider and the vertical separator.
#include "quarn/components/divider.hpp"

#include "quarn/theme/theme.hpp"

namespace quarn {

// Draws thin separator lines in the theme's border colour, a horizontal one across the available
// width and a vertical one of fixed size.
void divider(Ui& ui) {
    const Theme theme = current_theme(ui);
    auto [rect, response] = ui.allocate_exact_size({ui.available_width(), 1.0f}, Sense::hover());
    const float y = rect.center().y;
    ui.painter().hline(rect.min.x, rect.max.x, y,
                       Stroke(1.0f, theme.border.linear_multiply(0.55f)));
}

// The line is 16 points tall, as 1 point is left free at each end. The space is taken even when
// nothing is painted.
Response vertical_separator(Ui& ui) {
    const Theme theme = current_theme(ui);
    auto [rect, response] = ui.allocate_exact_size({13.0f, 18.0f}, Sense::hover());
    if (ui.is_rect_visible(rect)) {
        const float x = rect.center().x;
        ui.painter().vline(x, rect.min.y + 1.0f, rect.max.y - 1.0f, Stroke(1.0f, theme.border));
    }
    return response;
}

}  // namespace quarn
