// The progress bar.
#include "quarn/components/progress_bar.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/animation/describe.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn {

// Draws a rounded track with an accent fill for the given fraction, centred vertically in a box at
// least as tall as the bar; the widget is described before the visibility check, so a bar scrolled
// out of view still has its description.
Response progress_bar(const ProgressBarSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    const float width = spec.width > 0.0f ? spec.width : std::max(ui.available_width(), 0.0f);
    const float box = std::max(spec.box_height, kProgressBarHeight);
    auto [area, response] = ui.allocate_exact_size({width, box}, Sense::hover());
    const float top = area.center().y - kProgressBarHeight * 0.5f;
    const Rect rect({area.min.x, top}, {area.max.x, top + kProgressBarHeight});
    WidgetDescription description =
        always_enabled_description(WidgetKind::ProgressIndicator, spec.label);
    describe_widget(response, description);
    if (!ui.is_rect_visible(rect)) return response;

    // std::clamp would let NaN through, so a fraction that isn't finite counts as empty.
    const float fraction =
        std::isfinite(spec.fraction) ? std::clamp(spec.fraction, 0.0f, 1.0f) : 0.0f;
    const CornerRadius radius = CornerRadius::same(3);
    Painter& p = ui.painter();
    p.rect_filled(rect, radius, theme.border);
    if (fraction > 0.0f) {
        // A tiny fraction still fills one bar height, capped at the full width.
        const float filled =
            std::min(rect.width(), std::max(rect.width() * fraction, kProgressBarHeight));
        p.rect_filled(Rect(rect.min, {rect.min.x + filled, rect.max.y}), radius,
                      theme.accent_strong);
    }
    return response;
}

}  // namespace quarn
