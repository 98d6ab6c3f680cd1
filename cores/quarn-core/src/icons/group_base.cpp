// Kinds 0..29, which paint_icon draws itself: home, search, chevrons, arrows, the window's
// move, grip, maximize and restore signs, log in and out, compass.
#include "icons/primitives.hpp"

namespace quarn {

namespace {

using P = Vec2;

// The shapes share one coordinate space centred on (10, 10), with y growing downward: the roof's
// peak is at y 3 and the floor of the house at y 16.8. The points of a polyline are joined in
// order, so reordering them changes the drawing.
constexpr P home_roof[] = {{3, 9.2f}, {10, 3}, {17, 9.2f}};
// Runs down the left wall, around the door opening between x 8.6 and 11.4, and up the right wall.
// The top is left open for the roof, whose line passes x 5 at about y 7.4, just above the wall's
// start at 8.
constexpr P home_body[] = {{5, 8},      {5, 16.8f},     {8.6f, 16.8f}, {8.6f, 12},
                           {11.4f, 12}, {11.4f, 16.8f}, {15, 16.8f},   {15, 8}};

// The middle point is the tip, and both arms run 5 units across and 5 along, at 45 degrees. The
// right chevron mirrors x to 20 - x (7.2 becomes 12.8), the upward one swaps x and y, and the
// downward one mirrors that in y.
constexpr P chevron_left[] = {{12.2f, 5}, {7.2f, 10}, {12.2f, 15}};
constexpr P chevron_right[] = {{7.8f, 5}, {12.8f, 10}, {7.8f, 15}};
constexpr P chevron_up[] = {{5, 12.2f}, {10, 7.2f}, {15, 12.2f}};
constexpr P chevron_down[] = {{5, 7.8f}, {10, 12.8f}, {15, 7.8f}};

// Each pair is one chevron drawn twice, 5 units apart in x: the tips here are at 5.2 and 10.2. The
// right pair mirrors this one about x 10.
constexpr P chevrons_left_a[] = {{9.8f, 5.4f}, {5.2f, 10}, {9.8f, 14.6f}};
constexpr P chevrons_left_b[] = {{14.8f, 5.4f}, {10.2f, 10}, {14.8f, 14.6f}};
constexpr P chevrons_right_a[] = {{5.2f, 5.4f}, {9.8f, 10}, {5.2f, 14.6f}};
constexpr P chevrons_right_b[] = {{10.2f, 5.4f}, {14.8f, 10}, {10.2f, 14.6f}};
// The tips point away from each other, at y 4 and y 16, and a gap from 7.6 to 12.4 separates the
// open ends.
constexpr P chevrons_up[] = {{6.5f, 7.6f}, {10, 4}, {13.5f, 7.6f}};
constexpr P chevrons_down[] = {{6.5f, 12.4f}, {10, 16}, {13.5f, 12.4f}};

// ArrowRight, and the same drawing turned by quarter turns and mirrored.
constexpr P arrow_left_head[] = {{8.6f, 5.2f}, {3.8f, 10}, {8.6f, 14.8f}};
// The tip (16.2, 10) is also the end of the shaft that paint_base_icons draws for this arrow. The
// same holds for the other three straight heads, so a tip and its shaft must be moved together.
constexpr P arrow_right_head[] = {{11.4f, 5.2f}, {16.2f, 10}, {11.4f, 14.8f}};
constexpr P arrow_up_head[] = {{5.2f, 8.6f}, {10, 3.8f}, {14.8f, 8.6f}};
constexpr P arrow_down_head[] = {{5.2f, 11.4f}, {10, 16.2f}, {14.8f, 11.4f}};
// The corner (15.2, 4.8) is the tip, with arms of 7 units along the axes. The down-left head is
// its half turn, (20 - x, 20 - y).
constexpr P arrow_up_right_head[] = {{8.2f, 4.8f}, {15.2f, 4.8f}, {15.2f, 11.8f}};
constexpr P arrow_down_left_head[] = {{11.8f, 15.2f}, {4.8f, 15.2f}, {4.8f, 8.2f}};

// An arrow that runs down and turns right; CornerUpLeft is the same turned by a half turn.
constexpr P corner_down_right_shaft[] = {{4.6f, 3.4f}, {4.6f, 12.2f}, {15.8f, 12.2f}};
// The middle point repeats the last point of the shaft, which joins the two polylines at the tip.
constexpr P corner_down_right_head[] = {{11.8f, 8.2f}, {15.8f, 12.2f}, {11.8f, 16.2f}};
// Each point is (20 - x, 20 - y) of the right-turning shaft: (4.6, 3.4) becomes (15.4, 16.6).
constexpr P corner_up_left_shaft[] = {{15.4f, 16.6f}, {15.4f, 7.8f}, {4.2f, 7.8f}};
constexpr P corner_up_left_head[] = {{8.2f, 11.8f}, {4.2f, 7.8f}, {8.2f, 3.8f}};

// Starts on the top edge and ends on the right one, so the upper right corner stays open for the
// arrow.
constexpr P external_box[] = {
    {9.2f, 4.6f}, {3.6f, 4.6f}, {3.6f, 16.4f}, {15.4f, 16.4f}, {15.4f, 10.8f}};
constexpr P external_head[] = {{11.8f, 3.4f}, {16.6f, 3.4f}, {16.6f, 8.2f}};

// The four tips, 2.6 and 17.4 on each axis, are the ends of the two crossing bars drawn for Move.
constexpr P move_up[] = {{7.6f, 5}, {10, 2.6f}, {12.4f, 5}};
constexpr P move_down[] = {{7.6f, 15}, {10, 17.4f}, {12.4f, 15}};
constexpr P move_left[] = {{5, 7.6f}, {2.6f, 10}, {5, 12.4f}};
constexpr P move_right[] = {{15, 7.6f}, {17.4f, 10}, {15, 12.4f}};

// The corner of each head sits at the outer end of its diagonal, so the arrows point outward.
constexpr P maximize_ne[] = {{11.6f, 3.2f}, {16.8f, 3.2f}, {16.8f, 8.4f}};
constexpr P maximize_sw[] = {{8.4f, 16.8f}, {3.2f, 16.8f}, {3.2f, 11.6f}};
// Here the corners sit at the inner ends, (11.4, 8.6) and (8.6, 11.4), so the arrows point inward.
// The diagonals are the same as for Maximize; the heads alone tell the two signs apart.
constexpr P minimize_ne[] = {{16.6f, 8.6f}, {11.4f, 8.6f}, {11.4f, 3.4f}};
constexpr P minimize_sw[] = {{3.4f, 11.4f}, {8.6f, 11.4f}, {8.6f, 16.6f}};

// Four corner brackets with arms of 4.4 units, which leave each side open from 7.6 to 12.4.
constexpr P fullscreen_nw[] = {{3.2f, 7.6f}, {3.2f, 3.2f}, {7.6f, 3.2f}};
constexpr P fullscreen_ne[] = {{12.4f, 3.2f}, {16.8f, 3.2f}, {16.8f, 7.6f}};
constexpr P fullscreen_se[] = {{16.8f, 12.4f}, {16.8f, 16.8f}, {12.4f, 16.8f}};
constexpr P fullscreen_sw[] = {{7.6f, 16.8f}, {3.2f, 16.8f}, {3.2f, 12.4f}};

// Only the part of the rear window that shows: it starts on the front window's top edge, y 6.6,
// and ends on its right edge, x 13.4. Both windows measure 10.2 by 10.2, so moving one means
// recomputing these two end points.
constexpr P restore_back[] = {
    {6.6f, 6.6f}, {6.6f, 3.2f}, {16.8f, 3.2f}, {16.8f, 13.4f}, {13.4f, 13.4f}};

// A door frame on the right with an arrow going in; LogOut has the frame on the left and the
// arrow going out.
constexpr P log_in_door[] = {{12, 3.2f}, {16.6f, 3.2f}, {16.6f, 16.8f}, {12, 16.8f}};
constexpr P log_in_head[] = {{8.4f, 5.8f}, {12.6f, 10}, {8.4f, 14.2f}};
constexpr P log_out_door[] = {{8, 3.2f}, {3.4f, 3.2f}, {3.4f, 16.8f}, {8, 16.8f}};
// The door is mirrored from LogIn but the head is not, since both arrows point right. The tip at x
// 17 matches the end of the shaft.
constexpr P log_out_head[] = {{12.8f, 5.8f}, {17, 10}, {12.8f, 14.2f}};

// The long points lie on one diagonal through the centre and the short ones, 1.3 away from it on
// each axis, on the other. The tips are about 4.8 from the centre, well inside the ring of radius
// 7.2.
constexpr P compass_needle[] = {{13.4f, 6.6f}, {11.3f, 11.3f}, {6.6f, 13.4f}, {8.7f, 8.7f}};

void dots(IconFrame& f, std::span<const P> centres, float k) {
    for (P c : centres)
        paint_icon_dot(f, c.x, c.y, k);
}

}  // namespace

// Returns true after drawing the kind, and false with nothing drawn for a kind it has no case for.
// A new kind needs its own case here, or the default reports it as not drawn.
bool paint_base_icons(IconKind kind, IconFrame& f) {
    switch (kind) {
        case IconKind::Home:
            stroke_icon_polyline(f, home_roof);
            stroke_icon_polyline(f, home_body);
            return true;
        case IconKind::Search:
            stroke_icon_ring(f, 8.6f, 8.6f, 5.1f);
            // The handle begins just outside the ring: at 45 degrees the ring passes 8.6 + 5.1 *
            // 0.707, about 12.2, on both axes.
            paint_icon_capsule(f, 12.3f, 12.3f, 17, 17);
            return true;
        case IconKind::ChevronLeft:
            stroke_icon_polyline(f, chevron_left);
            return true;
        case IconKind::ChevronRight:
            stroke_icon_polyline(f, chevron_right);
            return true;
        case IconKind::ChevronUp:
            stroke_icon_polyline(f, chevron_up);
            return true;
        case IconKind::ChevronDown:
            stroke_icon_polyline(f, chevron_down);
            return true;
        case IconKind::ChevronsLeft:
            stroke_icon_polyline(f, chevrons_left_a);
            stroke_icon_polyline(f, chevrons_left_b);
            return true;
        case IconKind::ChevronsRight:
            stroke_icon_polyline(f, chevrons_right_a);
            stroke_icon_polyline(f, chevrons_right_b);
            return true;
        case IconKind::ChevronsUpDown:
            stroke_icon_polyline(f, chevrons_up);
            stroke_icon_polyline(f, chevrons_down);
            return true;
        case IconKind::ArrowLeft:
            paint_icon_capsule(f, 16.5f, 10, 3.8f, 10);
            stroke_icon_polyline(f, arrow_left_head);
            return true;
        case IconKind::ArrowRight:
            paint_icon_capsule(f, 3.5f, 10, 16.2f, 10);
            stroke_icon_polyline(f, arrow_right_head);
            return true;
        case IconKind::ArrowUp:
            paint_icon_capsule(f, 10, 16.5f, 10, 3.8f);
            stroke_icon_polyline(f, arrow_up_head);
            return true;
        case IconKind::ArrowDown:
            paint_icon_capsule(f, 10, 3.5f, 10, 16.2f);
            stroke_icon_polyline(f, arrow_down_head);
            return true;
        case IconKind::ArrowUpRight:
            paint_icon_capsule(f, 4.8f, 15.2f, 15.2f, 4.8f);
            stroke_icon_polyline(f, arrow_up_right_head);
            return true;
        case IconKind::ArrowDownLeft:
            paint_icon_capsule(f, 15.2f, 4.8f, 4.8f, 15.2f);
            stroke_icon_polyline(f, arrow_down_left_head);
            return true;
        case IconKind::CornerDownRight:
            stroke_icon_polyline(f, corner_down_right_shaft);
            stroke_icon_polyline(f, corner_down_right_head);
            return true;
        case IconKind::CornerUpLeft:
            stroke_icon_polyline(f, corner_up_left_shaft);
            stroke_icon_polyline(f, corner_up_left_head);
            return true;
        case IconKind::ExternalLink:
            stroke_icon_polyline_rounded(f, external_box, 1.6f);
            stroke_icon_polyline(f, external_head);
            // Ends 0.2 short of the head's corner on each axis.
            paint_icon_capsule(f, 9.6f, 10.4f, 16.4f, 3.6f);
            return true;
        case IconKind::MoreHorizontal: {
            // The braces around the case give this array its own scope. Without them the later
            // case labels would jump past its initialisation, and the other arrays named c would
            // clash with it.
            constexpr P c[] = {{5, 10}, {10, 10}, {15, 10}};
            dots(f, c, 1.25f);
            return true;
        }
        case IconKind::MoreVertical: {
            constexpr P c[] = {{10, 5}, {10, 10}, {10, 15}};
            dots(f, c, 1.25f);
            return true;
        }
        case IconKind::Move:
            paint_icon_capsule(f, 10, 2.6f, 10, 17.4f);
            paint_icon_capsule(f, 2.6f, 10, 17.4f, 10);
            stroke_icon_polyline(f, move_up);
            stroke_icon_polyline(f, move_down);
            stroke_icon_polyline(f, move_left);
            stroke_icon_polyline(f, move_right);
            return true;
        case IconKind::GripVertical: {
            // Two columns 4.8 apart and three rows 5 apart; the horizontal grip swaps x and y.
            constexpr P c[] = {{7.6f, 5},   {12.4f, 5}, {7.6f, 10},
                               {12.4f, 10}, {7.6f, 15}, {12.4f, 15}};
            dots(f, c, 1.05f);
            return true;
        }
        case IconKind::GripHorizontal: {
            constexpr P c[] = {{5, 7.6f},   {5, 12.4f}, {10, 7.6f},
                               {10, 12.4f}, {15, 7.6f}, {15, 12.4f}};
            dots(f, c, 1.05f);
            return true;
        }
        case IconKind::Maximize:
            stroke_icon_polyline(f, maximize_ne);
            stroke_icon_polyline(f, maximize_sw);
            paint_icon_capsule(f, 16.8f, 3.2f, 11.4f, 8.6f);
            paint_icon_capsule(f, 3.2f, 16.8f, 8.6f, 11.4f);
            return true;
        case IconKind::Minimize:
            stroke_icon_polyline(f, minimize_ne);
            stroke_icon_polyline(f, minimize_sw);
            paint_icon_capsule(f, 11.4f, 8.6f, 16.8f, 3.2f);
            paint_icon_capsule(f, 8.6f, 11.4f, 3.2f, 16.8f);
            return true;
        case IconKind::Fullscreen:
            stroke_icon_polyline(f, fullscreen_nw);
            stroke_icon_polyline(f, fullscreen_ne);
            stroke_icon_polyline(f, fullscreen_se);
            stroke_icon_polyline(f, fullscreen_sw);
            return true;
        case IconKind::Restore:
            // The four numbers are the left, top, right and bottom edges, not a width and height.
            stroke_icon_round_rect(f, 3.2f, 6.6f, 13.4f, 16.8f, 1.5f);
            stroke_icon_polyline(f, restore_back);
            return true;
        case IconKind::LogIn:
            stroke_icon_polyline(f, log_in_door);
            stroke_icon_polyline(f, log_in_head);
            paint_icon_capsule(f, 3, 10, 12.6f, 10);
            return true;
        case IconKind::LogOut:
            stroke_icon_polyline(f, log_out_door);
            stroke_icon_polyline(f, log_out_head);
            paint_icon_capsule(f, 7.8f, 10, 17, 10);
            return true;
        case IconKind::Compass:
            stroke_icon_ring(f, 10, 10, 7.2f);
            stroke_icon_polygon(f, compass_needle, 0.45f);
            return true;
        default:
            return false;
    }
}

}  // namespace quarn
