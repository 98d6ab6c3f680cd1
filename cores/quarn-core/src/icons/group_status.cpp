// Kinds 131..152: check, the circled status signs, warning, eye, locks, shields, key,
// fingerprint, badge, loader, hourglass.
#include <cmath>

#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

constexpr P check[] = {{4, 10.2f}, {8, 14.2f}, {16, 6}};
// A smaller tick for use inside the ring: its farthest point is about 4.2 from the centre, against
// a radius of 7.2.
constexpr P circled_check[] = {{6.6f, 10.2f}, {9, 12.6f}, {13.6f, 7.8f}};
constexpr P warning[] = {{10, 2.6f}, {18, 16.6f}, {2, 16.6f}};
// The hook of the question mark, sampled from a circle about (10, 7.8).
constexpr P question_hook[] = {{7.66f, 6.67f},  {8.27f, 5.86f},  {9.15f, 5.34f},  {10.16f, 5.2f},
                               {11.14f, 5.46f}, {11.95f, 6.08f}, {12.46f, 6.96f}, {12.59f, 7.96f},
                               {12.33f, 8.95f}, {11.72f, 9.75f}, {10, 11.2f},     {10, 12}};
// Five points down the right side and five back up the left, counting the top and bottom points,
// mirrored about x 10.
constexpr P shield[] = {{10, 2.4f},  {16.2f, 4.6f}, {16.2f, 9.8f}, {15, 13},     {12.6f, 15.6f},
                        {10, 17.4f}, {7.4f, 15.6f}, {5, 13},       {3.8f, 9.8f}, {3.8f, 4.6f}};
constexpr P shield_check[] = {{7.2f, 10}, {9.2f, 12}, {12.8f, 8.2f}};
constexpr P badge_check[] = {{7, 10.2f}, {9, 12.2f}, {13, 8.2f}};
// The ridges of a fingertip: an inner loop and a wider one, sampled about (10, 11.2).
constexpr P fingerprint_inner[] = {{7.4f, 16.6f},  {7.4f, 11.2f},  {7.6f, 10.2f}, {8.16f, 9.36f},
                                   {9, 8.8f},      {10, 8.6f},     {11, 8.8f},    {11.84f, 9.36f},
                                   {12.4f, 10.2f}, {12.6f, 11.2f}, {12.6f, 14}};
// The right end stops at y 12.6; Fingerprint continues this ridge below a gap with a short capsule
// from y 15.
constexpr P fingerprint_middle[] = {{4.6f, 15},    {4.8f, 11.2f},  {5.2f, 9.2f},  {6.3f, 7.5f},
                                    {8, 6.4f},     {10, 6},        {12, 6.4f},    {13.7f, 7.5f},
                                    {14.8f, 9.2f}, {15.2f, 11.2f}, {15.1f, 12.6f}};
// The waist is at x 8.9 here and 11.1 on the right, so the sides never touch and a neck 2.2 wide
// stays open.
constexpr P hourglass_left[] = {
    {6.2f, 2.8f}, {6.2f, 5.8f}, {8.9f, 10}, {6.2f, 14.2f}, {6.2f, 17.2f}};
constexpr P hourglass_right[] = {
    {13.8f, 2.8f}, {13.8f, 5.8f}, {11.1f, 10}, {13.8f, 14.2f}, {13.8f, 17.2f}};

void circled(IconFrame& f) {
    // Signs drawn inside this ring have to fit its radius of 7.2 about (10, 10).
    stroke_icon_ring(f, 10, 10, 7.2f);
}

// A rosette: sixteen points alternating between two radii about (10, 10).
std::vector<Vec2> rosette_points() {
    std::vector<Vec2> pts;
    pts.reserve(16);
    for (int k = 0; k < 16; ++k) {
        // Subtracting pi / 2 puts the first point at the top: k = 0 gives (10, 2.4).
        const float a = static_cast<float>(k) * icon_pi / 8 - icon_pi / 2;
        // Even k are the tips and odd k the dents, so k = 1 lies at about (12.33, 4.36). The count
        // must stay even, or two tips would meet where the outline closes.
        const float r = k % 2 ? 6.1f : 7.6f;
        pts.push_back({10 + r * std::cos(a), 10 + r * std::sin(a)});
    }
    // The first point is not repeated at the end, because the polygon call closes the outline.
    return pts;
}

}  // namespace

// A kind without a case falls to the default and returns false, and the frame is left as it was;
// each other path draws and returns true.
bool paint_status_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Check:
            stroke_icon_polyline(f, check);
            return true;
        case IconKind::Info:
            // The stem is below the dot here, and AlertCircle turns the order round: stem from y 6
            // to 10.6, dot at 13.6.
            paint_icon_capsule(f, 10, 9.4f, 10, 14);
            circled(f);
            paint_icon_dot(f, 10, 6.6f, 0.9f);
            return true;
        case IconKind::Warning:
            stroke_icon_polygon(f, warning, 1.45f);
            // The mark is placed low in the triangle, where there is width for it; the dot at y 14
            // is 2.6 above the base.
            paint_icon_capsule(f, 10, 7.6f, 10, 11.4f);
            paint_icon_dot(f, 10, 14, 0.9f);
            return true;
        case IconKind::AlertCircle:
            paint_icon_capsule(f, 10, 6, 10, 10.6f);
            circled(f);
            paint_icon_dot(f, 10, 13.6f, 0.9f);
            return true;
        case IconKind::Eye:
            stroke_icon_polygon(f, eye_points(), 0.45f);
            stroke_icon_ring(f, 10, 10, 2.35f);
            return true;
        case IconKind::EyeOff:
            // The outline is in two parts with openings where the strike-through passes. This part
            // runs over the upper right to (14.7, 13.3), the other from (5.3, 6.7) round the lower
            // left to (12, 14.6). The diagonal goes through both openings, so moving it means
            // cutting the curves again.
            stroke_icon_bezier(f, {8, 5.4f}, {11.6f, 4.4f}, {15.4f, 6.2f}, {17.6f, 10}, 12);
            stroke_icon_bezier(f, {17.6f, 10}, {16.8f, 11.4f}, {15.8f, 12.5f}, {14.7f, 13.3f}, 8);
            stroke_icon_bezier(f, {5.3f, 6.7f}, {4.2f, 7.5f}, {3.2f, 8.6f}, {2.4f, 10}, 8);
            stroke_icon_bezier(f, {2.4f, 10}, {4.6f, 13.8f}, {8.4f, 15.6f}, {12, 14.6f}, 12);
            // Only the lower left of the iris: the angles run from about (10.5, 12.3) to (7.9,
            // 8.9), and both ends stop before the diagonal.
            stroke_icon_arc(f, {10, 10}, 2.35f, 1.3352f, 3.6128f, 8);
            paint_icon_capsule(f, 3.4f, 3.4f, 16.6f, 16.6f);
            return true;
        case IconKind::Lock:
            stroke_icon_round_rect(f, 4.5f, 9.2f, 15.5f, 16.8f, 2);
            // The shackle's half circle ends at x 6.7 and 13.3, and the two capsules carry it down
            // to the body's top edge at y 9.2.
            stroke_icon_arc(f, {10, 7}, 3.3f, icon_pi, 2 * icon_pi, 10);
            paint_icon_capsule(f, 6.7f, 7, 6.7f, 9.2f);
            paint_icon_capsule(f, 13.3f, 7, 13.3f, 9.2f);
            paint_icon_dot(f, 10, 13, 1);
            return true;
        case IconKind::Unlock:
            // The shackle lifted out of the body on its right leg.
            stroke_icon_round_rect(f, 4.5f, 9.2f, 15.5f, 16.8f, 2);
            // The arc is 1.4 higher than in Lock. The left leg is longer to still reach the body,
            // and the right end hangs free at (13.3, 5.6).
            stroke_icon_arc(f, {10, 5.6f}, 3.3f, icon_pi, 2 * icon_pi, 10);
            paint_icon_capsule(f, 6.7f, 5.6f, 6.7f, 9.2f);
            paint_icon_dot(f, 10, 13, 1);
            return true;
        case IconKind::CheckCircle:
            stroke_icon_polyline(f, circled_check);
            circled(f);
            return true;
        case IconKind::XCircle:
            paint_icon_capsule(f, 7.4f, 7.4f, 12.6f, 12.6f);
            paint_icon_capsule(f, 12.6f, 7.4f, 7.4f, 12.6f);
            circled(f);
            return true;
        case IconKind::HelpCircle:
            // The last two points of the hook leave the circle and bring the stroke back to x 10,
            // above the dot.
            stroke_icon_polyline_rounded(f, question_hook, 0.15f);
            circled(f);
            paint_icon_dot(f, 10, 14.5f, 0.9f);
            return true;
        case IconKind::MinusCircle:
            paint_icon_capsule(f, 6.6f, 10, 13.4f, 10);
            circled(f);
            return true;
        case IconKind::PlusCircle:
            paint_icon_capsule(f, 10, 6.6f, 10, 13.4f);
            paint_icon_capsule(f, 6.6f, 10, 13.4f, 10);
            circled(f);
            return true;
        case IconKind::Ban:
            // The ends are about 7.21 from the centre, so the bar stops on the ring and does not
            // stick out.
            paint_icon_capsule(f, 4.9f, 4.9f, 15.1f, 15.1f);
            circled(f);
            return true;
        case IconKind::Shield:
            stroke_icon_polygon(f, shield, 1.2f);
            return true;
        case IconKind::ShieldCheck:
            stroke_icon_polygon(f, shield, 1.2f);
            stroke_icon_polyline(f, shield_check);
            return true;
        case IconKind::ShieldAlert:
            stroke_icon_polygon(f, shield, 1.2f);
            // The mark stays in the upper and middle part of the shield, since the sides close in
            // below y 13.
            paint_icon_capsule(f, 10, 6.6f, 10, 10.4f);
            paint_icon_dot(f, 10, 13.2f, 0.85f);
            return true;
        case IconKind::Key:
            // The shaft starts on the ring, about 3.39 from its centre, and follows the line where
            // x and y add up to 20. The two teeth begin on that line, at (14.2, 5.8) and (12, 8),
            // and leave it at a right angle.
            paint_icon_capsule(f, 9.2f, 10.8f, 16.6f, 3.4f);
            paint_icon_capsule(f, 14.2f, 5.8f, 16.4f, 8);
            paint_icon_capsule(f, 12, 8, 13.8f, 9.8f);
            stroke_icon_ring(f, 6.8f, 13.2f, 3.4f);
            return true;
        case IconKind::Fingerprint:
            // The outermost ridge is an upper half circle cut short by 0.55 radians, about 32
            // degrees, at each end, so it arches over the others without closing round them.
            stroke_icon_arc(f, {10, 11.2f}, 7.6f, icon_pi + 0.55f, 2 * icon_pi - 0.55f, 14);
            stroke_icon_polyline_rounded(f, fingerprint_inner, 0.15f);
            stroke_icon_polyline_rounded(f, fingerprint_middle, 0.15f);
            paint_icon_capsule(f, 10, 11.4f, 10, 17.2f);
            paint_icon_capsule(f, 14.8f, 15, 14.2f, 17);
            return true;
        case IconKind::BadgeCheck:
            stroke_icon_polygon(f, rosette_points(), 0.8f);
            stroke_icon_polyline(f, badge_check);
            return true;
        case IconKind::Loader:
            // Eight equal spokes at 45 degree steps, each from radius 4 to 7.2; k = 1 runs from
            // about (12.83, 12.83) to (15.09, 15.09). The centre stays empty.
            for (int k = 0; k < 8; ++k) {
                const float a = static_cast<float>(k) * icon_pi / 4;
                const float c = std::cos(a);
                const float s = std::sin(a);
                paint_icon_capsule(f, 10 + 4 * c, 10 + 4 * s, 10 + 7.2f * c, 10 + 7.2f * s);
            }
            return true;
        case IconKind::Hourglass:
            // The caps lie at y 2.8 and 17.2, where the glass sides begin and end, and reach 1.6
            // past them on each side.
            paint_icon_capsule(f, 4.6f, 2.8f, 15.4f, 2.8f);
            paint_icon_capsule(f, 4.6f, 17.2f, 15.4f, 17.2f);
            stroke_icon_polyline(f, hourglass_left);
            stroke_icon_polyline(f, hourglass_right);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
