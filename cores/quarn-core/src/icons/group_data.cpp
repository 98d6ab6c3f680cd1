// Kinds 177..194: activity and trend lines, charts, gauge, money, commerce.
#include <cmath>

#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// Draws the chart, money and commerce icons into a frame, choosing the strokes by icon kind.
// Constant point tables hold the multi-segment shapes, while straight bars, arcs and dots are
// literals inside the switch, so a table and the literals that meet it must be changed together.
// Coordinates are laid out around (10, 10) with y growing downwards, so angles run from right (0)
// through down (pi/2) and left to up. Two local helpers compute pie slices and coin stacks from a
// few numbers. The boolean result tells whether the kind belongs to this group.
constexpr P activity[] = {{2.4f, 10}, {5.6f, 10}, {7.8f, 4}, {12.2f, 16}, {14.4f, 10}, {17.6f, 10}};
constexpr P trend_up[] = {{2.4f, 14.6f}, {7.6f, 9.4f}, {10.8f, 12.6f}, {17.2f, 6.2f}};
constexpr P trend_up_head[] = {{12.8f, 6.2f}, {17.2f, 6.2f}, {17.2f, 10.6f}};
constexpr P trend_down[] = {{2.4f, 5.4f}, {7.6f, 10.6f}, {10.8f, 7.4f}, {17.2f, 13.8f}};
constexpr P trend_down_head[] = {{12.8f, 13.8f}, {17.2f, 13.8f}, {17.2f, 9.4f}};
constexpr P chart_axes[] = {{3, 2.8f}, {3, 17}, {17.2f, 17}};
constexpr P chart_line[] = {{6.4f, 12.8f}, {9.6f, 8.6f}, {12.4f, 11.2f}, {16.4f, 5.8f}};
constexpr P receipt[] = {{4.6f, 2.6f}, {15.4f, 2.6f}, {15.4f, 17.4f}, {13.6f, 16},  {11.8f, 17.4f},
                         {10, 16},     {8.2f, 17.4f}, {6.4f, 16},     {4.6f, 17.4f}};
constexpr P wallet_flap[] = {{4.4f, 5.4f}, {13, 2.8f}, {14.2f, 5.4f}};
constexpr P briefcase_handle[] = {{7.4f, 6}, {7.4f, 3.6f}, {12.6f, 3.6f}, {12.6f, 6}};
constexpr P package_box[] = {{10, 2.4f},  {16.8f, 6}, {16.8f, 14},
                             {10, 17.6f}, {3.2f, 14}, {3.2f, 6}};
constexpr P package_lid[] = {{3.2f, 6}, {10, 9.6f}, {16.8f, 6}};
constexpr P scale_left[] = {{4.4f, 5}, {2, 11}, {6.8f, 11}};
constexpr P scale_right[] = {{15.6f, 5}, {13.2f, 11}, {18, 11}};
constexpr P bag[] = {{4, 6.4f}, {16, 6.4f}, {16.8f, 17}, {3.2f, 17}};

// A pie slice about `c`: the centre, then the arc from a0 to a1 in n steps.
std::vector<Vec2> slice_points(Vec2 c, float r, float a0, float a1, int n) {
    // Yields n + 2 points: the centre plus n + 1 arc points, so n = 18 gives 20. n must be
    // positive, because n = 0 would divide zero by zero and put a NaN point on the arc.
    std::vector<Vec2> pts;
    pts.reserve(static_cast<size_t>(n) + 2);
    pts.push_back(c);
    for (int i = 0; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // Blending the two angles makes the ends land on a0 at t = 0 and on a1 at t = 1, with no
        // error building up from repeated addition.
        const float a = t * a1 + (1 - t) * a0;
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

// A stack of coins seen from the side: its top face, two sides and the rims below it.
void coin_stack(IconFrame& f, float cx, float top, float bottom, int rims) {
    constexpr float rx = 3.8f;
    constexpr float ry = 1.6f;
    stroke_icon_closed_points(f, ellipse_points(f, {cx, top}, rx, ry, 18, 0, 18));
    paint_icon_capsule(f, cx - rx, top, cx - rx, bottom);
    paint_icon_capsule(f, cx + rx, top, cx + rx, bottom);
    // Starts at 1 because the top face is already drawn, and the last rim lands on `bottom`. For
    // top 4.4, bottom 14 and three rims, y is 7.6, 10.8 and 14. The half turn from 0 to pi traces
    // the lower, front half of the ellipse; zero rims would skip the loop.
    for (int i = 1; i <= rims; ++i) {
        const float y = top + (bottom - top) * static_cast<float>(i) / static_cast<float>(rims);
        stroke_icon_ellipse_arc(f, {cx, y}, rx, ry, 0, icon_pi, 12);
    }
}

}  // namespace

// False comes only from the default branch, which paints nothing, so the frame is untouched for a
// kind outside this group.
bool paint_data_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Activity:
            stroke_icon_polyline(f, activity);
            return true;
        case IconKind::TrendingUp:
            stroke_icon_polyline(f, trend_up);
            stroke_icon_polyline(f, trend_up_head);
            return true;
        case IconKind::TrendingDown:
            stroke_icon_polyline(f, trend_down);
            stroke_icon_polyline(f, trend_down_head);
            return true;
        case IconKind::BarChart:
            stroke_icon_polyline(f, chart_axes);
            // The bars share the base y 13.6, so the second y alone sets their lengths: 2.6, 8.2
            // and 5.2.
            paint_icon_capsule(f, 7.4f, 13.6f, 7.4f, 11, 1.95f);
            paint_icon_capsule(f, 11.4f, 13.6f, 11.4f, 5.4f, 1.95f);
            paint_icon_capsule(f, 15.4f, 13.6f, 15.4f, 8.4f, 1.95f);
            return true;
        case IconKind::LineChart:
            stroke_icon_polyline(f, chart_axes);
            stroke_icon_polyline(f, chart_line);
            return true;
        case IconKind::PieChart:
            // The large slice sweeps three quarters of a turn, from right through down and left to
            // up, leaving the upper right quarter empty. The second slice fills that quarter, with
            // its centre moved by (1.6, -1.6) so that a gap shows between them.
            stroke_icon_polygon(f, slice_points({9.4f, 10.6f}, 6.8f, 0, 1.5f * icon_pi, 18), 0.3f);
            stroke_icon_polygon(f, slice_points({11, 9}, 6.4f, -icon_pi / 2, 0, 8), 0.3f);
            return true;
        case IconKind::Gauge:
            stroke_icon_arc(f, {10, 12.6f}, 7.2f, icon_pi, 2 * icon_pi, 16);
            // The ticks lie 0.6 radians in from either end of the dial and at its top. They run
            // from radius 4.6 to 5.6, inside the 7.2 arc; the top one goes from (10, 8) to (10,
            // 7).
            for (float a : {icon_pi + 0.6f, 1.5f * icon_pi, 2 * icon_pi - 0.6f})
                paint_icon_capsule(f, 10 + 4.6f * std::cos(a), 12.6f + 4.6f * std::sin(a),
                                   10 + 5.6f * std::cos(a), 12.6f + 5.6f * std::sin(a));
            paint_icon_capsule(f, 10, 12.6f, 13.4f, 8.8f);
            paint_icon_dot(f, 10, 12.6f, 1.3f);
            return true;
        case IconKind::Percent:
            paint_icon_capsule(f, 15.4f, 4.6f, 4.6f, 15.4f);
            stroke_icon_ring(f, 6, 6, 2.1f);
            stroke_icon_ring(f, 14, 14, 2.1f);
            return true;
        case IconKind::Dollar:
            paint_icon_capsule(f, 10, 2.4f, 10, 17.6f);
            paint_icon_capsule(f, 8.6f, 4.8f, 14, 4.8f);
            paint_icon_capsule(f, 8.6f, 10, 11.4f, 10);
            paint_icon_capsule(f, 11.4f, 15.2f, 6, 15.2f);
            // The arcs join the three bars into an S. This one bulges left from (8.6, 10) to (8.6,
            // 4.8), and the next bulges right from (11.4, 10) to (11.4, 15.2). Those are bar ends,
            // so moving a centre or radius opens the curve.
            stroke_icon_arc(f, {8.6f, 7.4f}, 2.6f, icon_pi / 2, 1.5f * icon_pi, 10);
            stroke_icon_arc(f, {11.4f, 12.6f}, 2.6f, -icon_pi / 2, icon_pi / 2, 10);
            return true;
        case IconKind::Coins:
            coin_stack(f, 6.2f, 4.4f, 14, 3);
            coin_stack(f, 13.8f, 9.6f, 16, 2);
            return true;
        case IconKind::CreditCard:
            stroke_icon_round_rect(f, 2.2f, 4.4f, 17.8f, 15.6f, 1.8f);
            paint_icon_capsule(f, 2.2f, 8.2f, 17.8f, 8.2f);
            paint_icon_capsule(f, 5.2f, 12.4f, 8, 12.4f);
            paint_icon_capsule(f, 9.6f, 12.4f, 11.2f, 12.4f);
            return true;
        case IconKind::Receipt:
            stroke_icon_polygon(f, receipt, 0.45f);
            paint_icon_capsule(f, 7.2f, 6.4f, 12.8f, 6.4f);
            paint_icon_capsule(f, 7.2f, 9.4f, 12.8f, 9.4f);
            paint_icon_capsule(f, 7.2f, 12.4f, 10.8f, 12.4f);
            return true;
        case IconKind::Wallet:
            stroke_icon_round_rect(f, 2.6f, 5.4f, 17.4f, 16.6f, 2);
            stroke_icon_polyline(f, wallet_flap);
            stroke_icon_round_rect_centred(f, 12, 8.8f, 17.4f, 13.2f, 1.2f);
            paint_icon_dot(f, 14.4f, 11, 0.9f);
            return true;
        case IconKind::Calculator:
            stroke_icon_round_rect(f, 4, 2.4f, 16, 17.6f, 2);
            stroke_icon_round_rect_centred(f, 6.8f, 5, 13.2f, 7.8f, 0.5f);
            for (float y : {11.0f, 14.4f})
                for (float x : {7.2f, 10.0f, 12.8f})
                    paint_icon_dot(f, x, y, 0.9f);
            return true;
        case IconKind::Scale:
            paint_icon_capsule(f, 10, 3, 10, 16.6f);
            paint_icon_capsule(f, 6.4f, 16.6f, 13.6f, 16.6f);
            paint_icon_capsule(f, 4.4f, 5, 15.6f, 5);
            stroke_icon_polygon(f, scale_left, 0.45f);
            stroke_icon_polygon(f, scale_right, 0.45f);
            // A pan's rim is the base of its triangle: centre 4.4 with radius 2.4 spans x 2 to
            // 6.8, matching scale_left.
            stroke_icon_arc(f, {4.4f, 11}, 2.4f, 0, icon_pi, 10);
            stroke_icon_arc(f, {15.6f, 11}, 2.4f, 0, icon_pi, 10);
            return true;
        case IconKind::Briefcase:
            stroke_icon_round_rect(f, 2.6f, 6, 17.4f, 16.6f, 1.8f);
            stroke_icon_polyline(f, briefcase_handle);
            paint_icon_capsule(f, 2.6f, 10.6f, 17.4f, 10.6f);
            paint_icon_dot(f, 10, 10.6f, 1.1f);
            return true;
        case IconKind::Package:
            stroke_icon_polygon(f, package_box, 0.45f);
            stroke_icon_polyline(f, package_lid);
            paint_icon_capsule(f, 10, 9.6f, 10, 17.6f);
            // Runs between the midpoints of two opposite edges of the top face: (3.2, 6) to (10,
            // 2.4) gives (6.6, 4.2), and (10, 9.6) to (16.8, 6) gives (13.4, 7.8).
            paint_icon_capsule(f, 6.6f, 4.2f, 13.4f, 7.8f);
            return true;
        case IconKind::ShoppingBag:
            stroke_icon_polygon(f, bag, 0.6f);
            stroke_icon_arc(f, {10, 6.4f}, 3, icon_pi, 2 * icon_pi, 10);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
