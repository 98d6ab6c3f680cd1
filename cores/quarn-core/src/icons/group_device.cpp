// Kinds 195..212: gear, globe, time, sun and moon, devices, printer, cloud, power, battery.
#include <cmath>

#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// Draws the device, time, weather and power icons by mapping a kind to a fixed series of strokes
// and dots in the given frame. Most shapes are centred on x = 10, and parts are joined by giving
// them equal coordinates, not by any computed link. Outlines come from the point tables here, from
// shared point builders, or from literals in the switch. A kind that is not handled leaves the
// frame alone and returns false.
constexpr P clock_hands[] = {{10, 5.6f}, {10, 10}, {13, 11.8f}};
constexpr P laptop_base[] = {{4, 12.8f}, {16, 12.8f}, {18, 16.4f}, {2, 16.4f}};
constexpr P printer_paper[] = {{6, 7}, {6, 2.8f}, {14, 2.8f}, {14, 7}};
constexpr P printer_body[] = {{6, 14.4f}, {3.6f, 14.4f},  {3.6f, 7},
                              {16.4f, 7}, {16.4f, 14.4f}, {14, 14.4f}};
constexpr P upload_head[] = {{7.5f, 12.6f}, {10, 10}, {12.5f, 12.6f}};
constexpr P download_head[] = {{7.5f, 14.6f}, {10, 17.2f}, {12.5f, 14.6f}};
// The six points are symmetric under a half turn about (10, 10): (11.2, 2.2) pairs with (8.8,
// 17.8), for instance. Move a point and its partner together to keep the bolt balanced.
constexpr P zap[] = {{11.2f, 2.2f}, {4, 11.4f}, {9.6f, 11.4f},
                     {8.8f, 17.8f}, {16, 8.6f}, {10.4f, 8.6f}};

// Places eight spokes 45 degrees apart about the fixed centre (10, 10), from radius r0 out to r1.
// With 5.4 and 7.4 the first runs from (15.4, 10) to (17.4, 10), and k = 2 points straight down.
void radial_capsules(IconFrame& f, float r0, float r1) {
    for (int k = 0; k < 8; ++k) {
        const float a = static_cast<float>(k) * icon_pi / 4;
        const float c = std::cos(a);
        const float s = std::sin(a);
        paint_icon_capsule(f, 10 + r0 * c, 10 + r0 * s, 10 + r1 * c, 10 + r1 * s);
    }
}

}  // namespace

bool paint_device_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Settings:
            stroke_icon_polygon(f, gear_points(), 0.42f);
            stroke_icon_ring(f, 10, 10, 2.4f);
            return true;
        case IconKind::Globe:
            paint_icon_capsule(f, 2.8f, 10, 17.2f, 10);
            // The ellipse's vertical radius equals the ring's 7.2, so the meridian touches the
            // ring at y 2.8 and 17.2. The equator reaches it at the same two values of x.
            stroke_icon_closed_points(f, ellipse_points(f, {10, 10}, 3.4f, 7.2f, 18, 0, 18));
            stroke_icon_ring(f, 10, 10, 7.2f);
            return true;
        case IconKind::Clock:
            stroke_icon_polyline(f, clock_hands);
            stroke_icon_ring(f, 10, 10, 7.2f);
            return true;
        case IconKind::Timer:
            paint_icon_capsule(f, 8, 2.4f, 12, 2.4f);
            paint_icon_capsule(f, 10, 2.4f, 10, 4.4f);
            paint_icon_capsule(f, 10, 11.2f, 12.6f, 8.4f);
            paint_icon_capsule(f, 15, 5.2f, 16.2f, 6.4f);
            stroke_icon_ring(f, 10, 11.2f, 6.2f);
            return true;
        case IconKind::Calendar:
            stroke_icon_round_rect(f, 2.6f, 4, 17.4f, 17.2f, 2);
            paint_icon_capsule(f, 6.6f, 2.4f, 6.6f, 5.6f);
            paint_icon_capsule(f, 13.4f, 2.4f, 13.4f, 5.6f);
            paint_icon_capsule(f, 2.6f, 8.2f, 17.4f, 8.2f);
            // The lower row stops after two dots, as a month that ends mid-week. The explicit P is
            // needed because a range-for cannot deduce an element type from nested plain braces.
            for (P c :
                 {P{6.4f, 11.4f}, P{10, 11.4f}, P{13.6f, 11.4f}, P{6.4f, 14.4f}, P{10, 14.4f}})
                paint_icon_dot(f, c.x, c.y, 0.85f);
            return true;
        case IconKind::Sun:
            radial_capsules(f, 5.4f, 7.4f);
            stroke_icon_ring(f, 10, 10, 3.6f);
            return true;
        case IconKind::Moon:
            // Both arcs end at the same two tips, about (16.71, 11.06) and (9.14, 3.49). The
            // angles follow from the two centres and radii, so changing any of those means solving
            // for the intersections again.
            stroke_icon_arc(f, {10.2f, 10}, 6.6f, 0.1619f, 4.5505f, 18);
            stroke_icon_arc(f, {13.4f, 6.8f}, 5.4f, 0.9101f, 3.8023f, 14);
            return true;
        case IconKind::Monitor:
            stroke_icon_round_rect(f, 2.4f, 3.2f, 17.6f, 13.6f, 1.6f);
            paint_icon_capsule(f, 10, 13.6f, 10, 16.8f);
            paint_icon_capsule(f, 6.6f, 16.8f, 13.4f, 16.8f);
            return true;
        case IconKind::Laptop:
            stroke_icon_round_rect(f, 4, 3.6f, 16, 12.8f, 1.4f);
            stroke_icon_polygon(f, laptop_base, 0.45f);
            return true;
        case IconKind::Smartphone:
            stroke_icon_round_rect(f, 5.6f, 2.4f, 14.4f, 17.6f, 2);
            paint_icon_dot(f, 10, 14.8f, 0.9f);
            return true;
        case IconKind::Keyboard:
            stroke_icon_round_rect(f, 2, 4.6f, 18, 15.4f, 1.8f);
            paint_icon_capsule(f, 6.8f, 12.4f, 13.2f, 12.4f);
            for (float y : {7.8f, 10.1f})
                for (float x : {5.4f, 8.5f, 11.5f, 14.6f})
                    paint_icon_dot(f, x, y, 0.85f);
            return true;
        case IconKind::Printer:
            stroke_icon_polyline(f, printer_paper);
            // The body is left open between x 6 and 14 at y 14.4, where the sides of the output
            // sheet drawn next fill the gap.
            stroke_icon_polyline(f, printer_body);
            stroke_icon_round_rect_centred(f, 6, 11.6f, 14, 17.4f, 0.6f);
            paint_icon_dot(f, 13.8f, 9.6f, 0.8f);
            return true;
        case IconKind::Cloud:
            stroke_cloud_outline(f, false, 12);
            return true;
        case IconKind::CloudUpload:
            stroke_cloud_outline(f, true, 11);
            // The shaft stops 0.2 short of the arrow tip at (10, 10), and the download shaft
            // likewise ends at 17 before its tip at 17.2.
            paint_icon_capsule(f, 10, 17.2f, 10, 10.2f);
            stroke_icon_polyline(f, upload_head);
            return true;
        case IconKind::CloudDownload:
            stroke_cloud_outline(f, true, 11);
            paint_icon_capsule(f, 10, 10, 10, 17);
            stroke_icon_polyline(f, download_head);
            return true;
        case IconKind::Zap:
            stroke_icon_polygon(f, zap, 0.45f);
            return true;
        case IconKind::Power:
            paint_icon_capsule(f, 10, 2.4f, 10, 9.6f);
            // Begins 0.75 radians to the right of the top and goes round through the bottom to
            // 0.75 left of it. The 1.5 radian opening, about 86 degrees, leaves room for the
            // vertical bar.
            stroke_icon_arc(f, {10, 10.8f}, 6.4f, -icon_pi / 2 + 0.75f, 1.5f * icon_pi - 0.75f, 20);
            return true;
        case IconKind::Battery:
            stroke_icon_round_rect(f, 2, 6, 16, 14, 1.8f);
            paint_icon_capsule(f, 17.6f, 8.6f, 17.6f, 11.4f, 1.6f);
            // The charge is a fixed shape from x 4.2 to 10.6; no battery level is passed in.
            fill_icon_round_rect(f, 4.2f, 8.2f, 10.6f, 11.8f, 0.6f);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
