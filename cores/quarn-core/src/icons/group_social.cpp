// Kinds 213..229: notifications, tags, marks, people, messages, flag, award, flame, light bulb.
#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// Open at the top: the first and last points, (5.2, 8.6) and (14.8, 8.6), are the ends of the dome
// that bell_arcs draws.
constexpr P bell_body[] = {{5.2f, 8.6f},   {5.2f, 12.4f},  {3.4f, 14.4f},
                           {16.6f, 14.4f}, {14.8f, 12.4f}, {14.8f, 8.6f}};
// The bell without its right side, which BellOff adds as a capsule under the strike-through.
constexpr P bell_off_body[] = {
    {5.2f, 8.6f}, {5.2f, 12.4f}, {3.4f, 14.4f}, {16.6f, 14.4f}, {14.8f, 12.4f}};
// The long sides run at about 45 degrees from the square corner at (3, 3), and the hole at (7, 7)
// lies on the line through that corner.
constexpr P tag[] = {{3, 3}, {10.2f, 3}, {17.2f, 10}, {10, 17.2f}, {3, 10.2f}};
// Tips 6.6 from the centre (9, 11) alternate with inner corners 1.6 away on both axes. The centre
// is left of and below (10, 10) to make room for the small plus.
constexpr P sparkle[] = {{9, 4.4f},  {10.6f, 9.4f}, {15.6f, 11}, {10.6f, 12.6f},
                         {9, 17.6f}, {7.4f, 12.6f}, {2.4f, 11},  {7.4f, 9.4f}};
// Outer and inner corners alternate, starting from the top tip. The two sides mirror about x 10,
// so a change to one corner needs the same change to its partner.
constexpr P star[] = {{10, 2.7f},  {12.2f, 7.4f}, {17.3f, 8.1f}, {13.6f, 11.6f}, {14.5f, 16.7f},
                      {10, 14.2f}, {5.5f, 16.7f}, {6.4f, 11.6f}, {2.7f, 8.1f},   {7.8f, 7.4f}};
constexpr P mail_flap[] = {{2.8f, 5.6f}, {10, 11}, {17.2f, 5.6f}};
// The shape mirrors about the diagonal from the tip to the notch at (9.2, 10.8), where x and y add
// up to 20; the fold in Send runs along that line.
constexpr P send[] = {{17.6f, 2.4f}, {12.2f, 17.6f}, {9.2f, 10.8f}, {2.4f, 7.8f}};
// The last three points before the closing edge form the tail, which points down to (4.6, 17).
constexpr P message[] = {{2.8f, 3.6f}, {17.2f, 3.6f}, {17.2f, 13.8f}, {8.6f, 13.8f},
                         {4.6f, 17},   {4.6f, 13.8f}, {2.8f, 13.8f}};
// The open ends are about 5.16 from the medal's centre (10, 7.6), just outside its radius of 5, so
// the ribbon meets the rim without entering it.
constexpr P award_ribbon[] = {{7, 11.8f}, {5.8f, 17.6f}, {10, 15.4f}, {14.2f, 17.6f}, {13, 11.8f}};
// The flame's outline, with a small tongue on its left, and its inner flame, sampled from
// cubic curves.
constexpr P flame_outer[] = {{10, 17.6f},      {8, 17.31f},      {6.44f, 16.52f}, {5.33f, 15.35f},
                             {4.68f, 13.94f},  {4.5f, 12.4f},    {4.81f, 10.79f}, {5.49f, 9.48f},
                             {6.4f, 8.4f},     {7, 9.59f},       {7.77f, 10.34f}, {8.7f, 10.6f},
                             {8.63f, 8.81f},   {8.87f, 7.05f},   {9.43f, 5.37f},  {10.27f, 3.81f},
                             {11.4f, 2.4f},    {12, 4.02f},      {12.87f, 5.53f}, {13.84f, 7.02f},
                             {14.73f, 8.61f},  {15.38f, 10.37f}, {15.6f, 12.4f},  {15.29f, 14.17f},
                             {14.51f, 15.61f}, {13.32f, 16.69f}, {11.8f, 17.37f}};
// The inner flame rests at y 15.6, which is 2 above the base of the outer one.
constexpr P flame_inner[] = {{10, 15.6f},    {9.07f, 15.44f},  {8.39f, 15},     {7.99f, 14.33f},
                             {7.9f, 13.5f},  {8.22f, 12.6f},   {8.77f, 11.8f},  {9.45f, 11},
                             {10.1f, 10.1f}, {11.08f, 10.97f}, {11.75f, 11.9f}, {12.12f, 12.83f},
                             {12.2f, 13.7f}, {11.98f, 14.5f},  {11.51f, 15.1f}, {10.84f, 15.47f}};
// The glass of the bulb: a circle about (10, 7.6) closed by its neck.
constexpr P bulb[] = {{6.86f, 11.99f},  {5.65f, 10.8f},  {4.87f, 9.3f},   {4.6f, 7.63f},
                      {4.86f, 5.95f},   {5.62f, 4.44f},  {6.82f, 3.24f},  {8.33f, 2.47f},
                      {10, 2.2f},       {11.67f, 2.47f}, {13.18f, 3.24f}, {14.38f, 4.44f},
                      {15.14f, 5.95f},  {15.4f, 7.63f},  {15.13f, 9.3f},  {14.35f, 10.8f},
                      {13.14f, 11.99f}, {12.2f, 14.6f},  {7.8f, 14.6f}};

void bell_arcs(IconFrame& f) {
    // The dome: radius 4.8 about (10, 8.6) puts its ends at x 5.2 and 14.8, on top of the bell's
    // sides.
    stroke_icon_arc(f, {10, 8.6f}, 4.8f, icon_pi, 2 * icon_pi, 14);
    // The clapper hangs from the rim at y 14.4 down to 16.6.
    stroke_icon_arc(f, {10, 14.4f}, 2.2f, 0, icon_pi, 8);
}

}  // namespace

// True means the icon was drawn in full; a kind without a case gives false and adds nothing to the
// frame.
bool paint_social_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Bell:
            bell_arcs(f);
            stroke_icon_polyline(f, bell_body);
            return true;
        case IconKind::BellOff:
            bell_arcs(f);
            // It runs from the last point of bell_off_body up to the end of the dome, so the
            // outline has no gap.
            paint_icon_capsule(f, 14.8f, 12.4f, 14.8f, 8.6f);
            paint_icon_capsule(f, 3.4f, 3.4f, 16.6f, 16.6f);
            stroke_icon_polyline(f, bell_off_body);
            return true;
        case IconKind::Tag:
            stroke_icon_polygon(f, tag, 1.2f);
            paint_icon_dot(f, 7, 7, 1.3f);
            return true;
        case IconKind::Hash:
            // Both uprights lean 1.8 to the left on their way down, and the lower crossbar is
            // moved 0.4 to the left of the upper one to follow the lean.
            paint_icon_capsule(f, 8.4f, 3, 6.6f, 17);
            paint_icon_capsule(f, 13.4f, 3, 11.6f, 17);
            paint_icon_capsule(f, 3.4f, 7.4f, 17, 7.4f);
            paint_icon_capsule(f, 3, 12.6f, 16.6f, 12.6f);
            return true;
        case IconKind::Sparkles:
            stroke_icon_polygon(f, sparkle, 0.45f);
            // A plus centred on (15.6, 4.4), clear of the large sparkle.
            paint_icon_capsule(f, 15.6f, 2.4f, 15.6f, 6.4f);
            paint_icon_capsule(f, 13.6f, 4.4f, 17.6f, 4.4f);
            return true;
        case IconKind::Star:
            stroke_icon_polygon(f, star, 0.55f);
            return true;
        case IconKind::Heart:
            // The left half in two curves and then the right half, which is the same with x
            // replaced by 20 minus x. The curves of a side meet at y 9.2 in almost the same
            // direction, so no corner shows; keep the control points on either side of that joint
            // in line.
            stroke_icon_bezier(f, {10, 6.3f}, {7.6f, 2.8f}, {2.4f, 4.4f}, {3.4f, 9.2f}, 14);
            stroke_icon_bezier(f, {3.4f, 9.2f}, {4.2f, 12.6f}, {8.2f, 14.8f}, {10, 16.3f}, 12);
            stroke_icon_bezier(f, {10, 6.3f}, {12.4f, 2.8f}, {17.6f, 4.4f}, {16.6f, 9.2f}, 14);
            stroke_icon_bezier(f, {16.6f, 9.2f}, {15.8f, 12.6f}, {11.8f, 14.8f}, {10, 16.3f}, 12);
            return true;
        case IconKind::User:
            // The shoulders peak at y 11, a gap of 1 below the head's lowest point at y 10.
            stroke_icon_arc(f, {10, 17.6f}, 6.6f, icon_pi, 2 * icon_pi, 16);
            stroke_icon_ring(f, 10, 6.6f, 3.4f);
            return true;
        case IconKind::Users:
            stroke_icon_arc(f, {7.2f, 17.4f}, 5.4f, icon_pi, 2 * icon_pi, 14);
            // The second person is drawn only where the first does not cover it: the right side of
            // the head here, and the outer part of the shoulder in the next call.
            stroke_icon_arc(f, {12.8f, 6.8f}, 3.2f, -1.2f, 1.2f, 8);
            stroke_icon_arc(f, {12.8f, 17.4f}, 5.4f, -1.1f, 0, 6);
            stroke_icon_ring(f, 7.2f, 6.8f, 3.2f);
            return true;
        case IconKind::UserPlus:
            stroke_icon_arc(f, {8, 17.6f}, 6, icon_pi, 2 * icon_pi, 14);
            paint_icon_capsule(f, 15.6f, 6.2f, 15.6f, 11.4f);
            paint_icon_capsule(f, 13, 8.8f, 18.2f, 8.8f);
            stroke_icon_ring(f, 8, 6.8f, 3.4f);
            return true;
        case IconKind::Mail:
            stroke_icon_round_rect(f, 2.2f, 4.4f, 17.8f, 15.6f, 1.8f);
            // The flap's ends stay 0.6 inside the envelope's sides, and its point at (10, 11) lies
            // just below the middle.
            stroke_icon_polyline(f, mail_flap);
            return true;
        case IconKind::Send:
            stroke_icon_polygon(f, send, 0.45f);
            paint_icon_capsule(f, 9.2f, 10.8f, 17.6f, 2.4f);
            return true;
        case IconKind::Message:
            stroke_icon_polygon(f, message, 1.2f);
            return true;
        case IconKind::Flag:
            paint_icon_capsule(f, 4, 2.6f, 4, 17.6f);
            paint_icon_capsule(f, 16.4f, 3.4f, 16.4f, 11.4f);
            // The upper and lower edges are the same wave, 8 apart, and both end on the pole at x
            // 4 and the capsule at x 16.4.
            stroke_icon_bezier(f, {4, 3.4f}, {8, 1.4f}, {12, 5.4f}, {16.4f, 3.4f}, 12);
            stroke_icon_bezier(f, {4, 11.4f}, {8, 9.4f}, {12, 13.4f}, {16.4f, 11.4f}, 12);
            return true;
        case IconKind::Award:
            stroke_icon_polyline_rounded(f, award_ribbon, 0.6f);
            stroke_icon_ring(f, 10, 7.6f, 5);
            return true;
        case IconKind::Flame:
            stroke_icon_polygon(f, flame_outer, 0.25f);
            stroke_icon_polygon(f, flame_inner, 0.25f);
            return true;
        case IconKind::Lightbulb:
            stroke_icon_polygon(f, bulb, 0.3f);
            // Two lines for the base, 1.8 apart and growing shorter, below the neck that ends at y
            // 14.6.
            paint_icon_capsule(f, 7.8f, 16.4f, 12.2f, 16.4f);
            paint_icon_capsule(f, 8.8f, 18.2f, 11.2f, 18.2f);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
