// Kinds 153..176: command key, terminal and code, bug, chips and drives, USB and plugs, radio
// and networks, version-control graphs, binary, QR code, webhook.
#include <cmath>

#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// The tables in this block hold unmapped grid points in drawing order; the stroke and fill calls
// first round the corners and then map to pixels, so pixel values must not be put here.
constexpr P terminal_prompt[] = {{5.6f, 7.4f}, {8.4f, 10}, {5.6f, 12.6f}};
constexpr P code_left[] = {{6.4f, 5.6f}, {2.4f, 10}, {6.4f, 14.4f}};
constexpr P code_right[] = {{13.6f, 5.6f}, {17.6f, 10}, {13.6f, 14.4f}};
// The two braces mirror each other about x = 10: each pair of x values adds up to 20, as 8.4 +
// 11.6 and 4.6 + 15.4 do. Change a point in one table and the same point in the other has to
// follow.
constexpr P brace_left[] = {{8.4f, 3},     {7.2f, 3},  {6.2f, 4},  {6.2f, 8.4f}, {4.6f, 10},
                            {6.2f, 11.6f}, {6.2f, 16}, {7.2f, 17}, {8.4f, 17}};
constexpr P brace_right[] = {{11.6f, 3},     {12.8f, 3},  {13.8f, 4},  {13.8f, 8.4f}, {15.4f, 10},
                             {13.8f, 11.6f}, {13.8f, 16}, {12.8f, 17}, {11.6f, 17}};
constexpr P bracket_left[] = {{7.6f, 3.2f}, {4.8f, 3.2f}, {4.8f, 16.8f}, {7.6f, 16.8f}};
constexpr P bracket_right[] = {{12.4f, 3.2f}, {15.2f, 3.2f}, {15.2f, 16.8f}, {12.4f, 16.8f}};
// The feet at y = 10.8 lie just below 10.4, the top edge of the box drawn in the HardDrive case,
// so the strokes of lid and box overlap instead of leaving a gap.
constexpr P drive_top[] = {{2.8f, 10.8f}, {5.6f, 4.4f}, {14.4f, 4.4f}, {17.2f, 10.8f}};
constexpr P usb_head[] = {{10, 2.6f}, {8.2f, 5.2f}, {11.8f, 5.2f}};
// Both side arms start on the stem at x = 10. This one ends at (5.6, 7.4), under the dot of radius
// 1.25 about (5.6, 6.6); the right arm ends at (14.4, 6.2), inside the small filled square.
constexpr P usb_left[] = {{10, 12.2f}, {5.6f, 9.6f}, {5.6f, 7.4f}};
constexpr P usb_right[] = {{10, 10.4f}, {14.4f, 7.8f}, {14.4f, 6.2f}};
// The outer ends stand on the top edges (y = 13.4) of the two lower boxes at their middles: (2.8 +
// 7.6) / 2 = 5.2 and (12.4 + 17.2) / 2 = 14.8.
constexpr P network_fork[] = {{5.2f, 13.4f}, {5.2f, 10}, {14.8f, 10}, {14.8f, 13.4f}};
constexpr P binary_one_top[] = {{11.6f, 4}, {13.4f, 2.8f}, {13.4f, 8.4f}};
constexpr P binary_one_bottom[] = {{4.6f, 12.8f}, {6.4f, 11.6f}, {6.4f, 17.2f}};
constexpr P qr_data[] = {{11.8f, 11.8f}, {14.4f, 11.8f}, {14.4f, 14.4f}, {17, 14.4f}};
// Three hooks, each a stem ending in a loop about one node; the same drawing turned by thirds
// of a turn about (10, 10.9).
constexpr P webhook_0[] = {{6, 14.6f},      {8.3f, 8.3f},    {7.64f, 7.52f},  {7.32f, 6.54f},
                           {7.39f, 5.52f},  {7.83f, 4.6f},   {8.58f, 3.9f},   {9.54f, 3.54f},
                           {10.57f, 3.56f}, {11.51f, 3.96f}, {12.23f, 4.68f}, {12.64f, 5.63f},
                           {12.66f, 6.65f}, {12.3f, 7.61f}};
// Worked from the first point of webhook_0: (6, 14.6) lies (-4, 3.7) from the pivot; a turn of 120
// degrees gives (-1.20, -5.31), hence (8.8, 5.59). An edit to one hook has to be turned and
// repeated in the other two, or the figure loses its symmetry.
constexpr P webhook_1[] = {{8.8f, 5.59f},    {13.1f, 10.73f},  {14.11f, 10.55f}, {15.11f, 10.76f},
                           {15.96f, 11.33f}, {16.55f, 12.17f}, {16.77f, 13.17f}, {16.6f, 14.18f},
                           {16.07f, 15.06f}, {15.25f, 15.68f}, {14.27f, 15.94f}, {13.25f, 15.82f},
                           {12.35f, 15.33f}, {11.7f, 14.54f}};
constexpr P webhook_2[] = {{15.2f, 12.51f}, {8.6f, 13.67f},  {8.25f, 14.63f}, {7.57f, 15.4f},
                           {6.65f, 15.85f}, {5.63f, 15.93f}, {4.65f, 15.63f}, {3.85f, 14.98f},
                           {3.36f, 14.08f}, {3.24f, 13.06f}, {3.5f, 12.07f},  {4.11f, 11.25f},
                           {4.99f, 10.72f}, {6, 10.55f}};

// A three-quarter loop of the command sign about the corner (cx, cy), open toward the centre
// square; `a` is the angle of the loop's start.
void command_loop(IconFrame& f, float cx, float cy, float a) {
    // The angle falls by 270 degrees, so the loop runs anticlockwise on screen. With centre (5.2,
    // 5.2) and a = 0 it leaves (7.6, 5.2), passes the top and the left side and ends at (5.2,
    // 7.6).
    stroke_icon_arc(f, {cx, cy}, 2.4f, a, a - 1.5f * icon_pi, 12);
}

}  // namespace

bool paint_tech_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Command:
            // The corners of this square, at 7.6 and 12.4, are where the eight straight pieces
            // below end; radius 0 keeps them sharp.
            stroke_icon_round_rect_centred(f, 7.6f, 7.6f, 12.4f, 12.4f, 0);
            command_loop(f, 5.2f, 5.2f, 0);
            // Each further loop starts a quarter turn later than the one before, which turns its
            // open quarter toward the square. Here the ends are (14.8, 7.6) and (12.4, 5.2).
            command_loop(f, 14.8f, 5.2f, icon_pi / 2);
            command_loop(f, 14.8f, 14.8f, icon_pi);
            command_loop(f, 5.2f, 14.8f, 1.5f * icon_pi);
            // The loops stop 2.4 units short of the square, so two capsules per corner carry their
            // ends on to it. Moving a loop centre or changing its radius means moving these ends
            // too.
            paint_icon_capsule(f, 7.6f, 5.2f, 7.6f, 7.6f);
            paint_icon_capsule(f, 5.2f, 7.6f, 7.6f, 7.6f);
            paint_icon_capsule(f, 12.4f, 5.2f, 12.4f, 7.6f);
            paint_icon_capsule(f, 14.8f, 7.6f, 12.4f, 7.6f);
            paint_icon_capsule(f, 14.8f, 12.4f, 12.4f, 12.4f);
            paint_icon_capsule(f, 12.4f, 14.8f, 12.4f, 12.4f);
            paint_icon_capsule(f, 7.6f, 14.8f, 7.6f, 12.4f);
            paint_icon_capsule(f, 5.2f, 12.4f, 7.6f, 12.4f);
            return true;
        case IconKind::Terminal:
            // The outer frame keeps its stroke inside the given edges, so nothing is painted
            // beyond 2.4 and 17.6; the centred variant would reach half a stroke further out.
            stroke_icon_round_rect(f, 2.4f, 3.4f, 17.6f, 16.6f, 2);
            stroke_icon_polyline(f, terminal_prompt);
            paint_icon_capsule(f, 10, 12.6f, 14.4f, 12.6f);
            return true;
        case IconKind::Code:
            stroke_icon_polyline(f, code_left);
            stroke_icon_polyline(f, code_right);
            paint_icon_capsule(f, 11.6f, 4, 8.4f, 16);
            return true;
        case IconKind::Braces:
            stroke_icon_polyline(f, brace_left);
            stroke_icon_polyline(f, brace_right);
            return true;
        case IconKind::Brackets:
            stroke_icon_polyline(f, bracket_left);
            stroke_icon_polyline(f, bracket_right);
            return true;
        case IconKind::Bug:
            // With y pointing down, the angles from pi to 2 pi run over the top, so the head is an
            // upper half circle from (7.4, 7) to (12.6, 7), level with the top edge of the body.
            stroke_icon_arc(f, {10, 7}, 2.6f, icon_pi, 2 * icon_pi, 10);
            paint_icon_capsule(f, 7.2f, 2.6f, 8.4f, 4.4f);
            paint_icon_capsule(f, 12.8f, 2.6f, 11.6f, 4.4f);
            paint_icon_capsule(f, 6.2f, 10.2f, 13.8f, 10.2f);
            paint_icon_capsule(f, 10, 10.2f, 10, 16.8f);
            paint_icon_capsule(f, 6.2f, 9, 3.2f, 7.6f);
            paint_icon_capsule(f, 6.2f, 12.4f, 2.8f, 12.4f);
            paint_icon_capsule(f, 6.6f, 15, 3.4f, 16.8f);
            paint_icon_capsule(f, 13.8f, 9, 16.8f, 7.6f);
            paint_icon_capsule(f, 13.8f, 12.4f, 17.2f, 12.4f);
            paint_icon_capsule(f, 13.4f, 15, 16.6f, 16.8f);
            // Radius 3.8 is half the body's width of 7.6, so both ends come out nearly
            // semicircular; the radius is rounded to whole pixels, hence not exactly so.
            stroke_icon_round_rect_centred(f, 6.2f, 7, 13.8f, 17.2f, 3.8f);
            return true;
        case IconKind::Cpu:
            stroke_icon_round_rect(f, 4.4f, 4.4f, 15.6f, 15.6f, 1.6f);
            stroke_icon_round_rect_centred(f, 7.8f, 7.8f, 12.2f, 12.2f, 0.6f);
            // 7.8 and 12.2 lie evenly about the centre line, so the same number serves as x for
            // the top and bottom pins and as y for the side pins. Two passes give eight pins, each
            // touching the package edge at 4.4 or 15.6.
            for (float c : {7.8f, 12.2f}) {
                paint_icon_capsule(f, c, 2, c, 4.4f);
                paint_icon_capsule(f, c, 15.6f, c, 18);
                paint_icon_capsule(f, 2, c, 4.4f, c);
                paint_icon_capsule(f, 15.6f, c, 18, c);
            }
            return true;
        case IconKind::MemoryStick:
            stroke_icon_round_rect(f, 2.4f, 5.4f, 17.6f, 13.6f, 1.4f);
            stroke_icon_round_rect_centred(f, 5, 8, 8.6f, 11.2f, 0.4f);
            stroke_icon_round_rect_centred(f, 11.4f, 8, 15, 11.2f, 0.4f);
            // The contacts are 3.2 apart, symmetric about x = 10, and hang from the board's lower
            // edge at y = 13.6.
            for (float x : {5.2f, 8.4f, 11.6f, 14.8f})
                paint_icon_capsule(f, x, 13.6f, x, 16.2f);
            return true;
        case IconKind::HardDrive:
            stroke_icon_polyline(f, drive_top);
            stroke_icon_round_rect(f, 2.6f, 10.4f, 17.4f, 16.6f, 1.6f);
            paint_icon_dot(f, 6, 13.5f, 0.9f);
            paint_icon_dot(f, 9, 13.5f, 0.9f);
            return true;
        case IconKind::Database:
            // The lid is a closed path of 18 points in steps of 20 degrees; the generator leaves
            // out the repeated first point because closing the path supplies that edge.
            stroke_icon_closed_points(f, ellipse_points(f, {10, 5.2f}, 6.2f, 2.2f, 18, 0, 18));
            paint_icon_capsule(f, 3.8f, 5.2f, 3.8f, 14.8f);
            paint_icon_capsule(f, 16.2f, 5.2f, 16.2f, 14.8f);
            // Angles 0 to pi give the lower half of an ellipse on this downward y axis: from
            // (16.2, 10) through (10, 12.2) to (3.8, 10). The ends meet the side walls because 10
            // ± 6.2 are the x values of those walls.
            stroke_icon_ellipse_arc(f, {10, 10}, 6.2f, 2.2f, 0, icon_pi, 12);
            stroke_icon_ellipse_arc(f, {10, 14.8f}, 6.2f, 2.2f, 0, icon_pi, 12);
            return true;
        case IconKind::Server:
            stroke_icon_round_rect(f, 2.6f, 2.8f, 17.4f, 9.2f, 1.6f);
            stroke_icon_round_rect(f, 2.6f, 10.8f, 17.4f, 17.2f, 1.6f);
            paint_icon_capsule(f, 9.4f, 6, 14.2f, 6);
            paint_icon_capsule(f, 9.4f, 14, 14.2f, 14);
            paint_icon_dot(f, 5.8f, 6, 0.95f);
            paint_icon_dot(f, 5.8f, 14, 0.95f);
            return true;
        case IconKind::Usb:
            // The stem begins at 14.3, the top of the ring below (15.8 - 1.5), and ends at 4.2,
            // inside the filled arrow head.
            paint_icon_capsule(f, 10, 14.3f, 10, 4.2f);
            fill_icon_polygon(f, usb_head, 0.55f);
            stroke_icon_polyline(f, usb_left);
            stroke_icon_polyline(f, usb_right);
            fill_icon_round_rect(f, 13.2f, 4.4f, 15.6f, 6.6f, 0.4f);
            stroke_icon_ring(f, 10, 15.8f, 1.5f);
            paint_icon_dot(f, 5.6f, 6.6f, 1.25f);
            return true;
        case IconKind::Plug:
            paint_icon_capsule(f, 7.6f, 2.6f, 7.6f, 6.2f);
            paint_icon_capsule(f, 12.4f, 2.6f, 12.4f, 6.2f);
            paint_icon_capsule(f, 4.6f, 6.2f, 15.4f, 6.2f);
            paint_icon_capsule(f, 5.2f, 6.2f, 5.2f, 10);
            paint_icon_capsule(f, 14.8f, 6.2f, 14.8f, 10);
            // This lower half circle continues the two side walls, from (14.8, 10) through (10,
            // 14.8) to (5.2, 10); the cord starts at its lowest point.
            stroke_icon_arc(f, {10, 10}, 4.8f, 0, icon_pi, 12);
            paint_icon_capsule(f, 10, 14.8f, 10, 17.6f);
            return true;
        case IconKind::Cable:
            // Two connectors at opposite corners, joined by a cable with two bends.
            stroke_icon_round_rect_centred(f, 3.2f, 2.6f, 6.8f, 6.4f, 0.6f);
            stroke_icon_round_rect_centred(f, 13.2f, 13.6f, 16.8f, 17.4f, 0.6f);
            paint_icon_capsule(f, 5, 6.4f, 5, 8.2f);
            // The angle falls from pi to pi / 2, taking the cable from (5, 8.2) to (8, 11.2), so
            // it leaves the vertical piece and enters the horizontal one without a kink.
            stroke_icon_arc(f, {8, 8.2f}, 3, icon_pi, icon_pi / 2, 8);
            paint_icon_capsule(f, 8, 11.2f, 12, 11.2f);
            // The second bend picks up at (12, 11.2), where the horizontal piece ends, and turns
            // down to (15, 14.2), within the lower connector.
            stroke_icon_arc(f, {12, 14.2f}, 3, -icon_pi / 2, 0, 8);
            paint_icon_capsule(f, 15, 14.2f, 15, 13.6f);
            return true;
        case IconKind::Wifi:
        case IconKind::WifiOff:
            // Straight up is -pi / 2 here, so each arc opens 0.8 radians to either side of it,
            // about 92 degrees in all. The three share the dot's centre, and the largest reaches
            // up to y = 6.2.
            for (float r : {3.0f, 6.0f, 9.0f})
                stroke_icon_arc(f, {10, 15.2f}, r, -icon_pi / 2 - 0.8f, -icon_pi / 2 + 0.8f, 12);
            // Both kinds share the arcs and the dot; only the struck-out one gets the diagonal.
            if (kind == IconKind::WifiOff) paint_icon_capsule(f, 3.4f, 3.4f, 16.6f, 16.6f);
            paint_icon_dot(f, 10, 15.2f, 1.1f);
            return true;
        case IconKind::Broadcast:
            // The left pair is centred on the angle pi and the right pair on 0, each spanning 0.75
            // radians either way, so the gaps above and below the dot are equal.
            stroke_icon_arc(f, {10, 10}, 3.6f, icon_pi - 0.75f, icon_pi + 0.75f, 8);
            stroke_icon_arc(f, {10, 10}, 6.8f, icon_pi - 0.75f, icon_pi + 0.75f, 12);
            stroke_icon_arc(f, {10, 10}, 3.6f, -0.75f, 0.75f, 8);
            stroke_icon_arc(f, {10, 10}, 6.8f, -0.75f, 0.75f, 12);
            paint_icon_dot(f, 10, 10, 1.4f);
            return true;
        case IconKind::Network:
            stroke_icon_round_rect_centred(f, 7.6f, 2.6f, 12.4f, 6.6f, 0.8f);
            stroke_icon_round_rect_centred(f, 2.8f, 13.4f, 7.6f, 17.4f, 0.8f);
            stroke_icon_round_rect_centred(f, 12.4f, 13.4f, 17.2f, 17.4f, 0.8f);
            paint_icon_capsule(f, 10, 6.6f, 10, 10);
            stroke_icon_polyline(f, network_fork);
            return true;
        case IconKind::Branch:
            paint_icon_capsule(f, 6, 6.7f, 6, 13.3f);
            // The curve starts 0.1 below the upper right ring, whose lowest point is 5.4 + 2 =
            // 7.4. Its end (7.6, 14.2) is (1.6, -1.2) from the lower ring's centre, a distance of
            // exactly 2, so it stops on that ring and leaves the inside hollow.
            stroke_icon_bezier(f, {14, 7.5f}, {14, 11}, {10.5f, 12.6f}, {7.6f, 14.2f}, 12);
            stroke_icon_ring(f, 6, 4.6f, 2);
            stroke_icon_ring(f, 6, 15.4f, 2);
            stroke_icon_ring(f, 14, 5.4f, 2);
            return true;
        case IconKind::Commit:
            paint_icon_capsule(f, 2.4f, 10, 7, 10);
            paint_icon_capsule(f, 13, 10, 17.6f, 10);
            stroke_icon_ring(f, 10, 10, 3);
            return true;
        case IconKind::BranchMerge:
            paint_icon_capsule(f, 6, 6.7f, 6, 13.3f);
            // The side line leaves from the same point as the trunk, heading straight down, and
            // arrives level at x = 11.9, 0.1 short of the ring's left side at 14 - 2 = 12.
            stroke_icon_bezier(f, {6, 6.7f}, {6, 9.6f}, {8.6f, 10.6f}, {11.9f, 10.6f}, 12);
            stroke_icon_ring(f, 6, 4.6f, 2);
            stroke_icon_ring(f, 6, 15.4f, 2);
            stroke_icon_ring(f, 14, 10.6f, 2);
            return true;
        case IconKind::Binary:
            // A radius of 2 is half the width of 4, which makes the zero a stadium. Zeros and ones
            // sit crosswise: 0 1 above, 1 0 below.
            stroke_icon_round_rect_centred(f, 3.8f, 2.8f, 7.8f, 8.4f, 2);
            stroke_icon_round_rect_centred(f, 12.2f, 11.6f, 16.2f, 17.2f, 2);
            stroke_icon_polyline(f, binary_one_top);
            stroke_icon_polyline(f, binary_one_bottom);
            paint_icon_capsule(f, 11.6f, 8.4f, 15.2f, 8.4f);
            paint_icon_capsule(f, 4.6f, 17.2f, 8.2f, 17.2f);
            return true;
        case IconKind::QrCode:
            stroke_icon_round_rect_centred(f, 3, 3, 8.4f, 8.4f, 1);
            stroke_icon_round_rect_centred(f, 11.6f, 3, 17, 8.4f, 1);
            stroke_icon_round_rect_centred(f, 3, 11.6f, 8.4f, 17, 1);
            stroke_icon_polyline(f, qr_data);
            paint_icon_dot(f, 5.7f, 5.7f, 0.9f);
            paint_icon_dot(f, 14.3f, 5.7f, 0.9f);
            paint_icon_dot(f, 5.7f, 14.3f, 0.9f);
            // The fourth corner has no square; this dot and the stepped line fill it.
            paint_icon_dot(f, 12.2f, 16.6f, 0.9f);
            return true;
        case IconKind::Webhook:
            // The radius is smaller than the usual 0.38 so that the rounded path stays closer to
            // the listed points of the loop and its stem.
            stroke_icon_polyline_rounded(f, webhook_0, 0.15f);
            stroke_icon_polyline_rounded(f, webhook_1, 0.15f);
            stroke_icon_polyline_rounded(f, webhook_2, 0.15f);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
