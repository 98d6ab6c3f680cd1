// Kinds 30..49: window layouts and panels, lists, tables, layers, zoom, crosshair, pins.
#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// The window frame that the panel kinds share.
void window_frame(IconFrame& f) {
    // The panel cases repeat these edges, x 2.4 and 17.6 and y 3.2 and 16.8, as the end points of
    // their dividers. Change a number here and those capsules stop short of the border or cross it
    // until they are changed too.
    stroke_icon_round_rect(f, 2.4f, 3.2f, 17.6f, 16.8f, 2);
}

// Each chevron is listed end, tip, end. The tips at 5.2 and 14.8 mirror each other about the
// divider at x 10, and the open ends stay 2.8 clear of it.
constexpr P resize_h_left[] = {{7.2f, 8}, {5.2f, 10}, {7.2f, 12}};
constexpr P resize_h_right[] = {{12.8f, 8}, {14.8f, 10}, {12.8f, 12}};
// The horizontal pair with x and y swapped: {7.2, 8} becomes {8, 7.2}.
constexpr P resize_v_up[] = {{8, 7.2f}, {10, 5.2f}, {12, 7.2f}};
constexpr P resize_v_down[] = {{8, 12.8f}, {10, 14.8f}, {12, 12.8f}};
// The trunk and the lowest branch in one stroke; ListTree adds the middle branch as a capsule that
// ends at the same x, 8.6.
constexpr P tree_elbow[] = {{5, 4.8f}, {5, 14.8f}, {8.6f, 14.8f}};
// A closed rhombus about (10, 7), so the top sheet is seen whole.
constexpr P layers_top[] = {{10, 3.2f}, {17, 7}, {10, 10.8f}, {3, 7}};
// The lower sheets are open lines, because only their front edges show below the sheet above.
constexpr P layers_mid[] = {{3, 10.4f}, {10, 14.2f}, {17, 10.4f}};
constexpr P layers_low[] = {{3, 13.6f}, {10, 17.2f}, {17, 13.6f}};
// Symmetric about x 10: the x values of facing corners add up to 20, as in 12.2 and 7.8.
constexpr P pin_head[] = {{7, 3.2f},      {13, 3.2f},    {12.2f, 8},
                          {14.8f, 10.8f}, {5.2f, 10.8f}, {7.8f, 8}};

void pin(IconFrame& f) {
    stroke_icon_polygon(f, pin_head, 0.45f);
    // The needle starts in the middle of the head's bottom edge, which lies at y 10.8.
    paint_icon_capsule(f, 10, 10.8f, 10, 16.8f);
}

void magnifier(IconFrame& f) {
    stroke_icon_ring(f, 8.6f, 8.6f, 5.2f);
    // (12.4, 12.4) is about 5.37 from the ring's centre, just outside its radius of 5.2, so the
    // handle meets the rim and leaves the inside free for the zoom signs.
    paint_icon_capsule(f, 12.4f, 12.4f, 17, 17);
}

}  // namespace

// Draws the icon and returns true, or returns false with the frame untouched when the kind has no
// case here, so the result tells a caller whether to look elsewhere.
bool paint_layout_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::LayoutGrid:
            // Four cells of 6 by 6 with a gap of 2, centred on (10, 10).
            stroke_icon_round_rect(f, 3, 3, 9, 9, 1.2f);
            stroke_icon_round_rect(f, 11, 3, 17, 9, 1.2f);
            stroke_icon_round_rect(f, 3, 11, 9, 17, 1.2f);
            stroke_icon_round_rect(f, 11, 11, 17, 17, 1.2f);
            return true;
        case IconKind::PanelLeft:
            window_frame(f);
            paint_icon_capsule(f, 7.4f, 3.2f, 7.4f, 16.8f);
            paint_icon_capsule(f, 4.4f, 7, 5.6f, 7);
            paint_icon_capsule(f, 4.4f, 9.8f, 5.6f, 9.8f);
            return true;
        case IconKind::PanelRight:
            window_frame(f);
            // PanelLeft mirrored: each x is 20 minus its partner, so 7.4 becomes 12.6 and the tick
            // from 4.4 to 5.6 becomes 14.4 to 15.6.
            paint_icon_capsule(f, 12.6f, 3.2f, 12.6f, 16.8f);
            paint_icon_capsule(f, 14.4f, 7, 15.6f, 7);
            paint_icon_capsule(f, 14.4f, 9.8f, 15.6f, 9.8f);
            return true;
        case IconKind::PanelTop:
            window_frame(f);
            paint_icon_capsule(f, 2.4f, 7.6f, 17.6f, 7.6f);
            return true;
        case IconKind::PanelBottom:
            window_frame(f);
            paint_icon_capsule(f, 2.4f, 12.4f, 17.6f, 12.4f);
            return true;
        case IconKind::PanelResizeHorizontal:
            window_frame(f);
            paint_icon_capsule(f, 10, 3.2f, 10, 16.8f);
            stroke_icon_polyline(f, resize_h_left);
            stroke_icon_polyline(f, resize_h_right);
            return true;
        case IconKind::PanelResizeVertical:
            window_frame(f);
            paint_icon_capsule(f, 2.4f, 10, 17.6f, 10);
            stroke_icon_polyline(f, resize_v_up);
            stroke_icon_polyline(f, resize_v_down);
            return true;
        case IconKind::Columns:
            window_frame(f);
            paint_icon_capsule(f, 7.5f, 3.2f, 7.5f, 16.8f);
            paint_icon_capsule(f, 12.5f, 3.2f, 12.5f, 16.8f);
            return true;
        case IconKind::Rows:
            window_frame(f);
            paint_icon_capsule(f, 2.4f, 7.7f, 17.6f, 7.7f);
            paint_icon_capsule(f, 2.4f, 12.3f, 17.6f, 12.3f);
            return true;
        case IconKind::List:
            // Rows 4.5 apart about y 10; dot and line take the same y, so they stay level.
            for (float y : {5.5f, 10.0f, 14.5f}) {
                paint_icon_dot(f, 4.2f, y, 0.95f);
                paint_icon_capsule(f, 7.4f, y, 16.6f, y);
            }
            return true;
        case IconKind::ListTree:
            paint_icon_capsule(f, 3.5f, 4.8f, 11.5f, 4.8f);
            stroke_icon_polyline(f, tree_elbow);
            paint_icon_capsule(f, 5, 9.8f, 8.6f, 9.8f);
            paint_icon_capsule(f, 10.6f, 9.8f, 16.6f, 9.8f);
            paint_icon_capsule(f, 10.6f, 14.8f, 16.6f, 14.8f);
            return true;
        case IconKind::Kanban:
            // This frame and Table's are 0.1 narrower on each side than window_frame, so a change
            // to the shared frame does not reach them.
            stroke_icon_round_rect(f, 2.5f, 3.2f, 17.5f, 16.8f, 2);
            paint_icon_capsule(f, 6.4f, 6.4f, 6.4f, 13.4f, 1.95f);
            paint_icon_capsule(f, 10, 6.4f, 10, 10.6f, 1.95f);
            paint_icon_capsule(f, 13.6f, 6.4f, 13.6f, 14, 1.95f);
            return true;
        case IconKind::Table:
            stroke_icon_round_rect(f, 2.5f, 3.2f, 17.5f, 16.8f, 2);
            paint_icon_capsule(f, 2.5f, 7.5f, 17.5f, 7.5f);
            paint_icon_capsule(f, 2.5f, 12, 17.5f, 12);
            // The column line starts at the header line, y 7.5, and leaves the header undivided.
            paint_icon_capsule(f, 8, 7.5f, 8, 16.8f);
            return true;
        case IconKind::Layers:
            stroke_icon_polygon(f, layers_top, 0.45f);
            stroke_icon_polyline(f, layers_mid);
            stroke_icon_polyline(f, layers_low);
            return true;
        case IconKind::ZoomIn:
            magnifier(f);
            paint_icon_capsule(f, 8.6f, 6.2f, 8.6f, 11);
            // The same bar as in ZoomOut, centred in the lens at (8.6, 8.6), so the two icons
            // differ only by the upright.
            paint_icon_capsule(f, 6.2f, 8.6f, 11, 8.6f);
            return true;
        case IconKind::ZoomOut:
            magnifier(f);
            paint_icon_capsule(f, 6.2f, 8.6f, 11, 8.6f);
            return true;
        case IconKind::Crosshair:
            stroke_icon_ring(f, 10, 10, 6.5f);
            // Each tick crosses the ring: this one runs from 7.5 to 3.8 away from the centre, past
            // the radius of 6.5, and leaves the middle open.
            paint_icon_capsule(f, 10, 2.5f, 10, 6.2f);
            paint_icon_capsule(f, 10, 13.8f, 10, 17.5f);
            paint_icon_capsule(f, 2.5f, 10, 6.2f, 10);
            paint_icon_capsule(f, 13.8f, 10, 17.5f, 10);
            return true;
        case IconKind::Pin:
            pin(f);
            return true;
        case IconKind::PinOff:
            pin(f);
            paint_icon_capsule(f, 3.4f, 3.4f, 16.6f, 16.6f);
            return true;
        case IconKind::AppWindow:
            stroke_icon_round_rect(f, 2.4f, 3.4f, 17.6f, 16.6f, 2);
            paint_icon_capsule(f, 2.4f, 7.4f, 17.6f, 7.4f);
            // The dots sit at y 5.4, halfway between the top edge at 3.4 and the title line at
            // 7.4.
            paint_icon_dot(f, 5, 5.4f, 0.75f);
            paint_icon_dot(f, 7.4f, 5.4f, 0.75f);
            paint_icon_dot(f, 9.8f, 5.4f, 0.75f);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
