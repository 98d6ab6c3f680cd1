// The spinner.
#include "quarn/spinner.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace quarn {

// Draws an open arc whose position and length follow from the input time alone, so nothing is
// stored between frames.
Response spinner(Ui& ui, float size) {
    // The negated comparison also catches NaN; infinity needs the second test.
    if (!(size > 0.0f) || !std::isfinite(size)) size = ui.style().spacing.interact_size.y;
    auto [rect, response] = ui.allocate_exact_size({size, size}, Sense::hover());
    // Returning here skips the repaint request below, so a hidden spinner asks for no further
    // frames.
    if (!ui.is_rect_visible(rect) || ui.is_sizing_pass()) return response;
    const double time = ui.ctx().input().time;
    const double turn = 2.0 * std::numbers::pi;
    const double phase = std::fmod(time / kSpinnerTurnSeconds, 1.0);
    const double start = phase * turn;
    // Between a quarter and three quarters of the circle, twice per turn.
    const double sweep = turn * (0.5 + 0.25 * std::sin(phase * 2.0 * turn));
    const float width = std::max(1.5f, size / 10.0f);
    // At size 20 the width is 2 and the radius 8, so the stroke reaches 9 of the 10 available.
    const float radius = size * 0.5f - width;
    constexpr int kPoints = 24;
    std::vector<Vec2> points;
    points.reserve(kPoints + 1);
    const Vec2 c = rect.center();
    // The inclusive bound gives 25 points for 24 segments, the last exactly at start + sweep.
    for (int i = 0; i <= kPoints; ++i) {
        const double a = start + sweep * i / kPoints;
        points.push_back({c.x + radius * static_cast<float>(std::cos(a)),
                          c.y + radius * static_cast<float>(std::sin(a))});
    }
    ui.painter().path(std::move(points), false, Color32::transparent(),
                      Stroke(width, ui.visuals().text_color()));
    ui.ctx().request_repaint();
    return response;
}

}  // namespace quarn
