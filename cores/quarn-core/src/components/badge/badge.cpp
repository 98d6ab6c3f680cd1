// The badge.
#include "quarn/components/badge.hpp"

#include <string>

#include "quarn/animation/describe.hpp"

namespace quarn {

namespace {
// Draws a short tone-coloured text centred on a faint fill of the same colour, measuring the text
// first because its size fixes the space to allocate.
constexpr float kTextSize = 11.0f;
// The total for both sides: with the text centred, 7 remains left and right and 3 above and below.
constexpr Vec2 kPadding{14.0f, 6.0f};
constexpr uint8_t kRadius = 6;
constexpr uint8_t kFillAlpha = 20;
}  // namespace

Response badge(const BadgeSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    const Color32 color = tone_color(theme, spec.tone);
    GalleyPtr text =
        ui.ctx().layout_no_wrap(std::string(spec.text), FontId::proportional(kTextSize), color);
    auto [rect, response] = ui.allocate_exact_size(text->size + kPadding, Sense::hover());
    if (ui.is_rect_visible(rect)) {
        ui.painter().rect_filled(
            rect, CornerRadius::same(kRadius),
            Color32::from_rgba_unmultiplied(color.r, color.g, color.b, kFillAlpha));
        ui.painter().galley(rect.center() - text->size * 0.5f, text);
    }
    describe_widget(response, label_description(ui, spec.text));
    return response;
}

}  // namespace quarn
