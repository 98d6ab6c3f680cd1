// The icon frame, corner rounding, drawing primitives and point generators.
#include "icons/primitives.hpp"

#include <algorithm>
#include <cmath>

#include "base/saturate.hpp"

namespace quarn {

namespace {

// Invariant 2: the stroke every icon path is drawn with.
Stroke path_stroke(const IconFrame& f) {
    // Writing the test as !(width > 0) also turns a NaN width into no stroke.
    if (!(f.stroke.width > 0.0f) || f.stroke.color == Color32::transparent()) return Stroke();
    return f.stroke;
}

// Call this after corner rounding: the fillet radii are in grid units, and mapped points would
// make the rounding depend on the icon's size.
void map_in_place(const IconFrame& f, std::vector<Vec2>& points) {
    for (Vec2& p : points)
        p = f.map(p);
}

// Takes pixel points and passes them on by move. The path gets either a fill or a stroke, not
// both; fewer than three points enclose nothing and are dropped.
void add_closed(IconFrame& f, std::vector<Vec2> pixel_points, bool filled) {
    if (pixel_points.size() < 3) return;
    if (filled)
        f.painter.path(std::move(pixel_points), true, f.fill, Stroke());
    else
        f.painter.path(std::move(pixel_points), true, Color32::transparent(), path_stroke(f));
}

// Taking the minimum and maximum of the mapped corners gives an ordered rectangle even when the
// caller swaps them.
Rect mapped_rect(const IconFrame& f, float x0, float y0, float x1, float y1) {
    Vec2 a = f.map({x0, y0});
    Vec2 b = f.map({x1, y1});
    return Rect(a.min(b), a.max(b));
}

}  // namespace

bool make_icon_frame(const Painter& painter, Rect rect, Color32 color, IconFrame& out) {
    const float w = rect.width();
    const float h = rect.height();
    // A NaN side gives way to the other one; if both are NaN the result stays NaN and the next
    // test rejects it.
    float side = std::isnan(w) ? h : std::isnan(h) ? w : std::min(w, h);
    if (!std::isfinite(side) || !(side > 0.0f)) return false;
    out.painter = painter;
    out.origin = rect.center() - Vec2::splat(side * 0.5f);
    // By now `out` has been partly overwritten, so a caller may use it only after a true result.
    if (!out.origin.is_finite()) return false;
    out.unit = side / 20.0f;
    // 1.42 grid units is also the default capsule width, which makes straight bars and stroked
    // paths match. In a 24 pixel square the unit is 1.2 and the stroke 1.704 pixels.
    out.stroke = Stroke(1.42f * out.unit, color);
    out.fill = color;
    return true;
}

// ---- corner rounding ----------------------------------------------------------------------------

std::vector<Vec2> round_polyline_corners(std::span<const Vec2> points, float r, bool closed) {
    const size_t n = points.size();
    // A NaN radius fails the comparison as well and gives the plain copy.
    if (n < 3 || !(r > 0.02f)) return std::vector<Vec2>(points.begin(), points.end());
    std::vector<Vec2> out;
    out.reserve(n * 6);
    for (size_t i = 0; i < n; ++i) {
        const Vec2 p = points[i];
        if (!closed && (i == 0 || i + 1 == n)) {
            out.push_back(p);
            continue;
        }
        // Adding n before subtracting keeps the unsigned index from wrapping below zero; for i = 0
        // it selects the last point, as a closed list needs.
        const Vec2 prev = points[(i + n - 1) % n];
        const Vec2 next = points[(i + 1) % n];
        const Vec2 u = prev - p;
        const Vec2 v = next - p;
        const float lu = u.length();
        const float lv = v.length();
        // A point that coincides with a neighbour has no edge direction, and dividing by its
        // length would give NaN, so it is kept unrounded.
        if (lu < 0.0001f || lv < 0.0001f) {
            out.push_back(p);
            continue;
        }
        const Vec2 uh = u / lu;
        const Vec2 vh = v / lv;
        // c is the cosine of the angle between the two edges. Rounding error can push it slightly
        // past 1, where the acos below would return NaN.
        const float c = std::clamp(uh.x * vh.x + uh.y * vh.y, -1.0f, 1.0f);
        // Edges within about 5 degrees of a straight line or of a full reversal keep their corner.
        // This also keeps the divisor in the tangent below away from zero.
        if (std::fabs(c) > 0.996f) {
            out.push_back(p);
            continue;
        }
        // h is half the angle between the edges; its sine and tangent follow from
        // cos 2h = c without evaluating the angle itself.
        const float s = std::sqrt(std::max(0.0f, (1.0f - c) * 0.5f));
        const float t = s / std::sqrt(std::max(0.0f, (1.0f + c) * 0.5f));
        if (std::fabs(t) < 0.0001f || std::fabs(s) < 0.0001f) {
            out.push_back(p);
            continue;
        }
        // The tangent points lie r / tan h from the corner. At a right angle tan h is 1, so r =
        // 0.38 puts them 0.38 along each edge.
        const float along = r / t;
        // With at most 45 % taken from either end, two neighbouring fillets cannot overlap and a
        // tenth of the edge stays straight.
        const float d = std::isnan(along) ? 0.45f * lu : std::min({along, 0.45f * lu, 0.45f * lv});
        // When the edge length was the limit, the radius shrinks with it: a right angle with an
        // edge of 0.5 gives d = 0.225 and a radius of 0.225, whatever larger r was asked for.
        const float rho = t * d;
        if (rho < 0.03f) {
            out.push_back(p);
            continue;
        }
        // The sum of two unit vectors points along the bisector, on which the fillet's centre lies
        // at rho / sin h from the corner.
        const Vec2 b = uh + vh;
        const float lb = b.length();
        if (lb < 0.0001f) {
            out.push_back(p);
            continue;
        }
        const Vec2 m = p + (b / lb) * (rho / s);
        const Vec2 t1 = p + uh * d;
        const Vec2 t2 = p + vh * d;
        // The fillet turns from t1 to t2 about m by pi - 2h, the short way round; its six points
        // are t1 - m turned in five equal steps.
        const Vec2 e1 = t1 - m;
        const Vec2 e2 = t2 - m;
        // A right angle turns by pi / 2, hence five steps of 18 degrees.
        const float turn = icon_pi - std::acos(c);
        // The sign of the cross product tells on which side t2 lies seen from t1; a positive one
        // means clockwise on screen.
        const float sweep = e1.x * e2.y - e1.y * e2.x >= 0.0f ? turn : -turn;
        const float step_c = std::cos(sweep / 5.0f);
        const float step_s = std::sin(sweep / 5.0f);
        Vec2 e = e1;
        out.push_back(t1);
        // Each pass turns the previous offset by one step, so sine and cosine are computed once
        // per corner. The last point is stored as t2 itself, free of the error that builds up in
        // the turning.
        for (int k = 1; k < 5; ++k) {
            e = {e.x * step_c - e.y * step_s, e.x * step_s + e.y * step_c};
            out.push_back(m + e);
        }
        out.push_back(t2);
    }
    return out;
}

// ---- primitives --------------------------------------------------------------------------------

void stroke_icon_polyline(IconFrame& f, std::span<const Vec2> points) {
    stroke_icon_polyline_rounded(f, points, 0.38f);
}

void stroke_icon_polyline_rounded(IconFrame& f, std::span<const Vec2> points, float radius) {
    if (points.size() < 2) return;
    std::vector<Vec2> pts = round_polyline_corners(points, radius, false);
    map_in_place(f, pts);
    stroke_icon_points(f, std::move(pts));
}

void stroke_icon_polygon(IconFrame& f, std::span<const Vec2> points, float radius) {
    if (points.size() < 3) return;
    std::vector<Vec2> pts = round_polyline_corners(points, radius, true);
    map_in_place(f, pts);
    add_closed(f, std::move(pts), false);
}

void fill_icon_polygon(IconFrame& f, std::span<const Vec2> points, float radius) {
    if (points.size() < 3) return;
    std::vector<Vec2> pts = round_polyline_corners(points, radius, true);
    map_in_place(f, pts);
    add_closed(f, std::move(pts), true);
}

void paint_icon_capsule(IconFrame& f, float x1, float y1, float x2, float y2, float width) {
    const Vec2 a = f.map({x1, y1});
    const Vec2 b = f.map({x2, y2});
    // The floor keeps a bar at least 0.9 pixels wide. It takes over below a unit of about 0.63,
    // that is, icons smaller than about 12.7 pixels, where path strokes go on thinning.
    const float half = std::max(width * 0.5f * f.unit, 0.45f);
    // Ends that coincide give no direction to normalise, so the capsule becomes a disc.
    if ((b - a).length() < 0.001f) {
        f.painter.circle_filled(a, half, f.fill);
        return;
    }
    // Seven points about b from the direction d turned back a quarter, then seven about a from
    // d turned on a quarter, in steps of a twelfth of a turn (the angle grows clockwise).
    static constexpr float step_cos[7] = {1.0f, 0.8660254f, 0.5f, 0.0f, -0.5f, -0.8660254f, -1.0f};
    static constexpr float step_sin[7] = {0.0f, 0.5f, 0.8660254f, 1.0f, 0.8660254f, 0.5f, 0.0f};
    const Vec2 d = (b - a).normalized();
    // For a bar pointing right, d = (1, 0), this is (0, -half), the point above b. Step 3 gives
    // (half, 0), the tip beyond b, and step 6 gives (0, half) below it.
    const Vec2 e0{d.y * half, -d.x * half};  // at angle theta - pi / 2
    std::vector<Vec2> pts(14);
    for (int k = 0; k <= 6; ++k) {
        const Vec2 e{e0.x * step_cos[k] - e0.y * step_sin[k],
                     e0.x * step_sin[k] + e0.y * step_cos[k]};
        pts[static_cast<size_t>(k)] = b + e;
        // The cap at a is the cap at b mirrored through the middle of the bar. Index k + 7
        // continues the outline where the first cap ended, so the 14 points go round once without
        // crossing.
        pts[static_cast<size_t>(k) + 7] = a - e;
    }
    f.painter.path(std::move(pts), true, f.fill, Stroke());
}

uint8_t icon_corner_radius(const IconFrame& f, float radius) {
    // The clamp keeps the narrowing to eight bits from wrapping. A radius of 1.6 at unit 1.2 is
    // 1.92 and becomes 2 pixels.
    return static_cast<uint8_t>(std::clamp(korvane::saturate_round<int>(radius * f.unit), 0, 127));
}

void stroke_icon_round_rect(IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
    f.painter.rect_stroke(mapped_rect(f, x0, y0, x1, y1),
                          CornerRadius::same(icon_corner_radius(f, radius)), f.stroke,
                          StrokeKind::Inside);
}

void stroke_icon_round_rect_centred(IconFrame& f, float x0, float y0, float x1, float y1,
                                    float radius) {
    f.painter.rect_stroke(mapped_rect(f, x0, y0, x1, y1),
                          CornerRadius::same(icon_corner_radius(f, radius)), f.stroke,
                          StrokeKind::Middle);
}

void fill_icon_round_rect(IconFrame& f, float x0, float y0, float x1, float y1, float radius) {
    f.painter.rect_filled(mapped_rect(f, x0, y0, x1, y1),
                          CornerRadius::same(icon_corner_radius(f, radius)), f.fill);
}

void stroke_icon_points(IconFrame& f, std::vector<Vec2> pixel_points) {
    if (pixel_points.size() < 2) return;
    // The ends are copied before the vector is moved into the path call, since the caps still need
    // them afterwards.
    const Vec2 first = pixel_points.front();
    const Vec2 last = pixel_points.back();
    f.painter.path(std::move(pixel_points), false, Color32::transparent(), path_stroke(f));
    // The caps overlap the stroke's ends; in a translucent colour that overlap would be blended
    // twice and show. They use the fill colour, which make_icon_frame sets equal to the stroke
    // colour.
    if (f.fill.a == 255) {
        const float r = f.stroke.width * 0.5f;
        f.painter.circle_filled(first, r, f.fill);
        f.painter.circle_filled(last, r, f.fill);
    }
}

void paint_icon_dot(IconFrame& f, float x, float y, float k) {
    f.painter.circle_filled(f.map({x, y}), std::max(k * f.unit, 0.75f), f.fill);
}

void stroke_icon_ring(IconFrame& f, float x, float y, float k) {
    f.painter.circle_stroke(f.map({x, y}), k * f.unit, f.stroke);
}

// ---- point generators
// ----------------------------------------------------------------------------

std::vector<Vec2> arc_points(const IconFrame& f, Vec2 centre, float r, float a0, float a1, int n,
                             int i0, int i1) {
    return ellipse_arc_points(f, centre, r, r, a0, a1, n, i0, i1);
}

std::vector<Vec2> ellipse_arc_points(const IconFrame& f, Vec2 centre, float rx, float ry, float a0,
                                     float a1, int n, int i0, int i1) {
    std::vector<Vec2> out;
    // An empty index range returns nothing; without this test the count cast to size_t below could
    // come from a negative number. Both ends are included, and n must not be zero because it
    // divides the index.
    if (i1 < i0) return out;
    out.reserve(static_cast<size_t>(i1 - i0 + 1));
    const float fn = static_cast<float>(n);
    for (int i = i0; i <= i1; ++i) {
        const float t = static_cast<float>(i) / fn;
        // Blending this way gives exactly a0 at t = 0 and a1 at t = 1, so adjoining pieces meet.
        // An a1 smaller than a0 simply sweeps the other way.
        const float a = t * a1 + (1.0f - t) * a0;
        out.push_back(f.map({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)}));
    }
    return out;
}

std::vector<Vec2> bezier_points(const IconFrame& f, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n,
                                int i0, int i1) {
    std::vector<Vec2> out;
    if (i1 < i0) return out;
    out.reserve(static_cast<size_t>(i1 - i0 + 1));
    const float fn = static_cast<float>(n);
    for (int i = i0; i <= i1; ++i) {
        const float t = static_cast<float>(i) / fn;
        const float u = 1.0f - t;
        const Vec2 p =
            p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
        out.push_back(f.map(p));
    }
    return out;
}

std::vector<Vec2> ellipse_points(const IconFrame& f, Vec2 centre, float rx, float ry, int n, int i0,
                                 int i1) {
    std::vector<Vec2> out;
    // The end index is excluded here, unlike in the arc and Bezier generators, so i0 == i1 is
    // already empty.
    if (i1 <= i0) return out;
    out.reserve(static_cast<size_t>(i1 - i0));
    const float fn = static_cast<float>(n);
    for (int i = i0; i < i1; ++i) {
        const float a = static_cast<float>(i) / fn * 2.0f * icon_pi;
        out.push_back(f.map({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)}));
    }
    return out;
}

// ---- composite shapes
// -------------------------------------------------------------------------------

void stroke_icon_arc(IconFrame& f, Vec2 centre, float r, float a0, float a1, int n) {
    // n counts segments, so n = 12 produces 13 points.
    stroke_icon_points(f, arc_points(f, centre, r, a0, a1, n, 0, n));
}

void stroke_icon_ellipse_arc(IconFrame& f, Vec2 centre, float rx, float ry, float a0, float a1,
                             int n) {
    stroke_icon_points(f, ellipse_arc_points(f, centre, rx, ry, a0, a1, n, 0, n));
}

void stroke_icon_bezier(IconFrame& f, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n) {
    stroke_icon_points(f, bezier_points(f, p0, p1, p2, p3, n, 0, n));
}

void stroke_icon_closed_points(IconFrame& f, std::vector<Vec2> pixel_points) {
    add_closed(f, std::move(pixel_points), false);
}

std::vector<Vec2> cloud_outline_points(bool open, float y) {
    std::vector<Vec2> pts;
    pts.reserve(39);
    if (open) pts.push_back({6.6f, y + 3.2f});
    // The outline is three arcs running clockwise. The left one goes from the bottom at (5.8, y +
    // 3.2) up to about (6.04, y - 3.19).
    for (int i = 0; i <= 11; ++i) {
        const float a = icon_pi / 2.0f + static_cast<float>(i) / 11.0f * 3.2170033f;
        pts.push_back({5.8f + 3.2f * std::cos(a), y + 3.2f * std::sin(a)});
    }
    // k = 0 would repeat the left arc's last point, about (6.04, y - 3.19), so counting starts at
    // 1; the right arc skips its first point for the same reason. Changing a radius or centre
    // breaks these joins unless the angles are worked out again.
    for (int k = 1; k <= 14; ++k) {
        const float a = 3.2795f + static_cast<float>(k) / 14.0f * 3.0036855f;
        pts.push_back({10.3f + 4.3f * std::cos(a), y - 2.6f + 4.3f * std::sin(a)});
    }
    for (int l = 1; l <= 11; ++l) {
        const float a = -1.5363f + static_cast<float>(l) / 11.0f * 3.1070962f;
        pts.push_back({14.5f + 2.9f * std::cos(a), y + 0.3f + 2.9f * std::sin(a)});
    }
    // The open form ends at x = 13.4 and starts at 6.6, leaving a gap of 6.8 units in the flat
    // bottom edge.
    if (open) pts.push_back({13.4f, y + 3.2f});
    return pts;
}

void stroke_cloud_outline(IconFrame& f, bool open, float y) {
    const std::vector<Vec2> pts = cloud_outline_points(open, y);
    if (open) {
        std::vector<Vec2> rounded = round_polyline_corners(pts, 0.35f, false);
        map_in_place(f, rounded);
        stroke_icon_points(f, std::move(rounded));
    } else {
        stroke_icon_polygon(f, pts, 0.35f);
    }
}

namespace {

// Appends unmapped grid points, with both k0 and k1 included; callers narrow the range to leave
// out a point that a neighbouring arc already supplies.
void circle_points(std::vector<Vec2>& out, Vec2 c, float r, float a0, float step, int k0, int k1) {
    for (int k = k0; k <= k1; ++k) {
        const float a = a0 + static_cast<float>(k) * step;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

}  // namespace

std::vector<Vec2> paperclip_points() {
    std::vector<Vec2> pts;
    pts.reserve(26);
    // Only the two bends are sampled; the straight wires are the edges between these groups, all
    // at 45 degrees. From here the first wire runs to about (11.0, 4.83), where the larger half
    // circle begins.
    pts.push_back({5.3462677f, 10.488909f});
    circle_points(pts, {12.735534f, 6.5644665f}, 2.45f, -3.0f * icon_pi / 4.0f, icon_pi / 12.0f, 0,
                  12);
    circle_points(pts, {6.5306716f, 14.5017395f}, 1.225f, icon_pi / 4.0f, icon_pi / 10.0f, 0, 10);
    pts.push_back({12.169848f, 7.1301517f});
    return pts;
}

std::vector<Vec2> palette_points() {
    std::vector<Vec2> pts;
    pts.reserve(43);
    circle_points(pts, {10, 10}, 7.2f, icon_pi / 2.0f, 1.5f * icon_pi / 20.0f, 0, 20);
    // Starts at 1 because k = 0 would be (17.2, 10), where the big arc ended.
    circle_points(pts, {15, 10}, 2.2f, 0.0f, icon_pi / 2.0f / 7.0f, 1, 7);
    circle_points(pts, {13.4f, 13.8f}, 1.6f, -icon_pi / 2.0f, -icon_pi / 2.0f / 7.0f, 0, 7);
    // Stops at 6 because k = 7 would be (10, 17.2), the first point of the list, which closing the
    // path reaches anyway.
    circle_points(pts, {10, 15.4f}, 1.8f, 0.0f, icon_pi / 2.0f / 7.0f, 0, 6);
    return pts;
}

std::vector<Vec2> droplet_points() {
    std::vector<Vec2> pts;
    pts.reserve(18);
    pts.push_back({10, 2.6f});
    // From -30 to 210 degrees in steps of 15. The tip is 9.6 above the centre, twice the radius,
    // so its tangents touch the circle at exactly these two angles and the sides run into the arc
    // without a kink.
    circle_points(pts, {10, 12.2f}, 4.8f, -icon_pi / 6.0f, 4.0f * icon_pi / 3.0f / 16.0f, 0, 16);
    return pts;
}

std::vector<Vec2> gear_points() {
    // One tooth as pairs of angle offset and radius: up from the root circle at 5.45 to the tip at
    // 7.35 and back down. The tip spans 0.29 radians and the foot 0.43, which slants the flanks.
    constexpr float offsets[4][2] = {
        {-0.215f, 5.45f}, {-0.145f, 7.35f}, {0.145f, 7.35f}, {0.215f, 5.45f}};
    std::vector<Vec2> pts;
    pts.reserve(32);
    for (int j = 0; j < 8; ++j) {
        const float base = static_cast<float>(j) * icon_pi / 4.0f;
        for (const auto& o : offsets)
            pts.push_back({10 + o[1] * std::cos(base + o[0]), 10 + o[1] * std::sin(base + o[0])});
    }
    return pts;
}

std::vector<Vec2> eye_points() {
    auto bezier = [](Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float t) {
        const float u = 1.0f - t;
        return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) +
               p3 * (t * t * t);
    };
    std::vector<Vec2> pts;
    pts.reserve(32);
    // k stops at 15, so t = 1 is left out: the corner (17.8, 10) comes from the lower lid's first
    // point, and the closing edge leads back to (2.2, 10).
    for (int k = 0; k < 16; ++k)
        pts.push_back(bezier({2.2f, 10}, {6, 3.8f}, {14, 3.8f}, {17.8f, 10}, k / 16.0f));
    for (int k = 0; k < 16; ++k)
        pts.push_back(bezier({17.8f, 10}, {14, 16.2f}, {6, 16.2f}, {2.2f, 10}, k / 16.0f));
    return pts;
}

}  // namespace quarn
