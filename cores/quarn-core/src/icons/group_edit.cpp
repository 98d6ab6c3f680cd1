// Kinds 74..99: plus and minus, close, undo and redo, copy, delete and edit tools, split frames,
// filter, sort arrows, refresh, text alignment, colour.
#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// Paints the editing, column, alignment and colour icons, with a switch that turns a kind into
// strokes on the frame. Local helpers hold what several icons share: the frame around the split
// and column kinds, and the four rows of the alignment kinds. The other shapes combine point
// tables with literal bars and arcs, and they connect only because their end coordinates agree.
// Nothing is kept between calls, and a kind outside the switch yields false without painting.
constexpr P undo_head[] = {{7, 4.2f}, {3.2f, 8}, {7, 11.8f}};
constexpr P redo_head[] = {{13, 4.2f}, {16.8f, 8}, {13, 11.8f}};
// Left open so that the covered part of the rear sheet is not drawn: it starts on the front
// sheet's top edge at (13, 7) and ends on its left edge at (7, 13). Moving the front sheet means
// moving both ends.
constexpr P copy_back[] = {{13, 7}, {13, 3.4f}, {3.4f, 3.4f}, {3.4f, 13}, {7, 13}};
constexpr P copy_plus_back[] = {
    {12.8f, 6.8f}, {12.8f, 3.2f}, {3.2f, 3.2f}, {3.2f, 12.8f}, {6.8f, 12.8f}};
constexpr P trash_handle[] = {{7.5f, 5.5f}, {7.5f, 3.4f}, {12.5f, 3.4f}, {12.5f, 5.5f}};
constexpr P trash_bin[] = {{5.2f, 5.5f}, {6, 16.8f}, {14, 16.8f}, {14.8f, 5.5f}};
constexpr P pencil_outline[] = {
    {12.8f, 3.4f}, {16.6f, 7.2f}, {7.2f, 16.6f}, {3.4f, 16.6f}, {3.4f, 12.8f}};
constexpr P eraser_outline[] = {
    {11.6f, 3.4f}, {16.8f, 8.6f}, {9.8f, 15.6f}, {5.4f, 15.6f}, {3, 13.2f}};
constexpr P merge_left[] = {{5.4f, 7.6f}, {7.8f, 10}, {5.4f, 12.4f}};
constexpr P merge_right[] = {{14.6f, 7.6f}, {12.2f, 10}, {14.6f, 12.4f}};
constexpr P funnel[] = {{3, 4},         {17, 4},       {11.6f, 10.2f},
                        {11.6f, 16.2f}, {8.4f, 14.6f}, {8.4f, 10.2f}};
constexpr P sort_up_head[] = {{3.8f, 6.8f}, {6.5f, 4}, {9.2f, 6.8f}};
constexpr P sort_down_head[] = {{10.8f, 13.2f}, {13.5f, 16}, {16.2f, 13.2f}};
constexpr P refresh_head[] = {{15.3f, 2.7f}, {15.3f, 6.4f}, {11.6f, 6.4f}};
constexpr P letter_t_bar[] = {{4.2f, 6.4f}, {4.2f, 4}, {15.8f, 4}, {15.8f, 6.4f}};

// The frame that the split and column kinds share.
void split_frame(IconFrame& f) {
    // The top and bottom edges at y 4.2 and 15.8 are repeated as literals in the dividers of the
    // kinds that use this frame, so change them together.
    stroke_icon_round_rect(f, 2.4f, 4.2f, 17.6f, 15.8f, 1.4f);
}

// Rows 1 and 3 have the full width, 3.4 to 16.6; the caller sets only the left and right ends of
// rows 2 and 4. The rows are 3.6 apart.
void alignment(IconFrame& f, float x0_2, float x1_2, float x0_4, float x1_4) {
    paint_icon_capsule(f, 3.4f, 4.6f, 16.6f, 4.6f);
    paint_icon_capsule(f, x0_2, 8.2f, x1_2, 8.2f);
    paint_icon_capsule(f, 3.4f, 11.8f, 16.6f, 11.8f);
    paint_icon_capsule(f, x0_4, 15.4f, x1_4, 15.4f);
}

}  // namespace

bool paint_edit_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Plus:
            paint_icon_capsule(f, 10, 4, 10, 16);
            paint_icon_capsule(f, 4, 10, 16, 10);
            return true;
        case IconKind::Minus:
            paint_icon_capsule(f, 4, 10, 16, 10);
            return true;
        case IconKind::Close:
            paint_icon_capsule(f, 5, 5, 15, 15);
            paint_icon_capsule(f, 15, 5, 5, 15);
            return true;
        case IconKind::Undo:
            stroke_icon_polyline(f, undo_head);
            paint_icon_capsule(f, 3.2f, 8, 12, 8);
            // Continues the upper bar from (12, 8), bulges right through (16, 12) and comes back
            // at (12, 16), where the lower bar takes over.
            stroke_icon_arc(f, {12, 12}, 4, -icon_pi / 2, icon_pi / 2, 10);
            paint_icon_capsule(f, 8.5f, 16, 12, 16);
            return true;
        case IconKind::Redo:
            stroke_icon_polyline(f, redo_head);
            paint_icon_capsule(f, 16.8f, 8, 8, 8);
            // The end angle is below the start, so the sweep runs backwards from (8, 8) through
            // the left side at (4, 12) to (8, 16). Ending at +pi/2 would reach the same point but
            // bulge right, across the icon.
            stroke_icon_arc(f, {8, 12}, 4, -icon_pi / 2, -3 * icon_pi / 2, 10);
            paint_icon_capsule(f, 8, 16, 11.5f, 16);
            return true;
        case IconKind::Copy:
            stroke_icon_round_rect(f, 7, 7, 16.6f, 16.8f, 2);
            stroke_icon_polyline(f, copy_back);
            return true;
        case IconKind::CopyPlus:
            stroke_icon_round_rect(f, 6.8f, 6.8f, 16.8f, 16.8f, 2);
            stroke_icon_polyline(f, copy_plus_back);
            // The plus is centred at 11.8, the middle of the front sheet, which spans 6.8 to 16.8.
            paint_icon_capsule(f, 11.8f, 9.6f, 11.8f, 14);
            paint_icon_capsule(f, 9.6f, 11.8f, 14, 11.8f);
            return true;
        case IconKind::Trash:
            paint_icon_capsule(f, 3.5f, 5.5f, 16.5f, 5.5f);
            stroke_icon_polyline(f, trash_handle);
            stroke_icon_polyline(f, trash_bin);
            // The two slats lean inwards by 0.3 on their way down, following the taper of the bin.
            paint_icon_capsule(f, 8.5f, 8.5f, 8.8f, 14);
            paint_icon_capsule(f, 11.5f, 8.5f, 11.2f, 14);
            return true;
        case IconKind::Pencil:
            stroke_icon_polygon(f, pencil_outline, 0.45f);
            // Marks off the end of the pencil, parallel to the short edge from (12.8, 3.4) to
            // (16.6, 7.2) and shifted by (-2, 2). That shift keeps both ends on the long sides.
            paint_icon_capsule(f, 10.8f, 5.4f, 14.6f, 9.2f);
            return true;
        case IconKind::Scissors:
            stroke_icon_ring(f, 5.6f, 5.8f, 2.2f);
            stroke_icon_ring(f, 5.6f, 14.2f, 2.2f);
            // The blade starts on the handle ring, not at its centre: (7.3, 7.2) is 1.7 and 1.4
            // away from (5.6, 5.8), about 2.2 in distance. The second blade mirrors it about y =
            // 10.
            paint_icon_capsule(f, 7.3f, 7.2f, 16.4f, 14.6f);
            paint_icon_capsule(f, 7.3f, 12.8f, 16.4f, 5.4f);
            return true;
        case IconKind::Eraser:
            stroke_icon_polygon(f, eraser_outline, 0.45f);
            paint_icon_capsule(f, 7.4f, 7.6f, 12.6f, 12.8f);
            paint_icon_capsule(f, 9.8f, 15.6f, 16.8f, 15.6f);
            return true;
        case IconKind::Wand:
            paint_icon_capsule(f, 3.4f, 16.6f, 13.6f, 6.4f);
            paint_icon_capsule(f, 11.4f, 8.6f, 12.8f, 10);
            // The six bars from here on form three plus-shaped sparkles, centred at (15, 4.6),
            // (7.8, 4.6) and (15.4, 11.8). The first has arms of 1.6 and the others 1.2.
            paint_icon_capsule(f, 15, 3, 15, 6.2f);
            paint_icon_capsule(f, 13.4f, 4.6f, 16.6f, 4.6f);
            paint_icon_capsule(f, 7.8f, 3.4f, 7.8f, 5.8f);
            paint_icon_capsule(f, 6.6f, 4.6f, 9, 4.6f);
            paint_icon_capsule(f, 15.4f, 10.6f, 15.4f, 13);
            paint_icon_capsule(f, 14.2f, 11.8f, 16.6f, 11.8f);
            return true;
        case IconKind::Dice:
            stroke_icon_round_rect(f, 3.2f, 3.2f, 16.8f, 16.8f, 2.5f);
            paint_icon_dot(f, 6.6f, 6.6f, 1.05f);
            paint_icon_dot(f, 13.4f, 6.6f, 1.05f);
            paint_icon_dot(f, 10, 10, 1.05f);
            paint_icon_dot(f, 6.6f, 13.4f, 1.05f);
            paint_icon_dot(f, 13.4f, 13.4f, 1.05f);
            return true;
        case IconKind::Split:
            split_frame(f);
            // Three dashes of 3.2 with gaps of 2.6 make the cut line. It runs past the frame at
            // both ends, whereas the solid divider of Merge stops at the edges.
            paint_icon_capsule(f, 10, 2.6f, 10, 5.8f);
            paint_icon_capsule(f, 10, 8.4f, 10, 11.6f);
            paint_icon_capsule(f, 10, 14.2f, 10, 17.4f);
            return true;
        case IconKind::Merge:
            split_frame(f);
            paint_icon_capsule(f, 10, 4.2f, 10, 15.8f);
            stroke_icon_polyline(f, merge_left);
            stroke_icon_polyline(f, merge_right);
            return true;
        case IconKind::ColumnPlus:
            split_frame(f);
            paint_icon_capsule(f, 5.6f, 4.2f, 5.6f, 15.8f);
            // The plus sits in the middle of the wide column: halfway between the divider at 5.6
            // and the frame's right edge at 17.6 is 11.6.
            paint_icon_capsule(f, 11.6f, 7.2f, 11.6f, 12.8f);
            paint_icon_capsule(f, 8.8f, 10, 14.4f, 10);
            return true;
        case IconKind::ColumnMinus:
            split_frame(f);
            paint_icon_capsule(f, 5.6f, 4.2f, 5.6f, 15.8f);
            paint_icon_capsule(f, 8.8f, 10, 14.4f, 10);
            return true;
        case IconKind::Filter:
            stroke_icon_polygon(f, funnel, 0.45f);
            return true;
        case IconKind::ArrowUpDown:
            paint_icon_capsule(f, 6.5f, 4, 6.5f, 16);
            stroke_icon_polyline(f, sort_up_head);
            paint_icon_capsule(f, 13.5f, 4, 13.5f, 16);
            stroke_icon_polyline(f, sort_down_head);
            return true;
        case IconKind::Refresh:
            // Leaves about 1.14 radians open at the right. The arc ends near (15.2, 6.26), close
            // to the arrowhead's corner at (15.3, 6.4), so a new end angle needs a new head.
            stroke_icon_arc(f, {10, 10}, 6.4f, 0.52f, 5.66f, 20);
            stroke_icon_polyline(f, refresh_head);
            return true;
        case IconKind::AlignLeft:
            alignment(f, 3.4f, 12.4f, 3.4f, 11.2f);
            return true;
        case IconKind::AlignCenter:
            // Centred rows need ends that add up to 20: 5.6 + 14.4 and 6.2 + 13.8. The left and
            // right variants instead keep one end at the margin, 3.4 or 16.6.
            alignment(f, 5.6f, 14.4f, 6.2f, 13.8f);
            return true;
        case IconKind::AlignRight:
            alignment(f, 7.6f, 16.6f, 8.8f, 16.6f);
            return true;
        case IconKind::Text:
            stroke_icon_polyline(f, letter_t_bar);
            paint_icon_capsule(f, 10, 4, 10, 16.2f);
            paint_icon_capsule(f, 7.2f, 16.2f, 12.8f, 16.2f);
            return true;
        case IconKind::Palette:
            stroke_icon_polygon(f, palette_points(), 0.15f);
            // The paint wells are literals while the outline comes from palette_points(), so a
            // change in that outline does not move them.
            paint_icon_dot(f, 6.4f, 10.6f, 1.05f);
            paint_icon_dot(f, 7.4f, 6.8f, 1.05f);
            paint_icon_dot(f, 11.2f, 5.8f, 1.05f);
            paint_icon_dot(f, 14, 8.2f, 1.05f);
            return true;
        case IconKind::Droplet:
            stroke_icon_polygon(f, droplet_points(), 0.45f);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
