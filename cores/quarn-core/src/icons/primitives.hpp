// The drawing primitives of the icon painter and the group painters built on them.
//
// A glyph is designed on a 20 x 20 unit grid, (0, 0) top left, y down; angles in radians, 0
// along +x, growing clockwise on screen. `IconFrame` maps the grid onto the target square:
// pixel = origin + unit * grid point. Polylines and polygons are corner-rounded in grid units
// before the mapping, so fillets scale with the icon.
//
// Invariants:
//   (1) Open paths get round caps (two filled circles of half the stroke width) only when the
//       fill colour is opaque; a translucent open path ends square.
//   (2) A path stroke of width <= 0 or of a fully transparent colour is no stroke (width 0).
//   (3) Corner radii of rounded rectangles are whole pixels in 0..127.
#pragma once

#include <span>
#include <vector>

#include "quarn/icons/icons.hpp"

namespace quarn {

// The drawing context of one paint_icon call; built on the stack and dropped with it. The
// painter is a handle onto the caller's sink (copying it copies the handle).
struct IconFrame {
    Painter painter;
    Vec2 origin;  // pixel position of grid point (0, 0)
    Stroke stroke;
    float unit = 1.0f;  // pixels per grid unit
    Color32 fill;

    Vec2 map(Vec2 grid) const { return origin + grid * unit; }
};

// The frame of a square of `side` pixels centred in `rect`; false when the rect's smaller
// side is not a finite number above zero.
bool make_icon_frame(const Painter& painter, Rect rect, Color32 color, IconFrame& out);

// ---- corner rounding ----------------------------------------------------------------------------

// Replaces the corners of a grid point list by circular fillets of radius `r` (grid units),
// six points per corner from the tangent point on the incoming edge to the one on the outgoing
// edge. Closed lists round every point; open lists keep their first and last point. Fewer than
// 3 points or r <= 0.02: a plain copy. A fillet never takes more than 45 % of an edge.
std::vector<Vec2> round_polyline_corners(std::span<const Vec2> points, float r, bool closed);

// ---- primitives (grid units unless said otherwise)
// ------------------------------------------------

// Open path, corners rounded with 0.38, frame stroke, round caps (invariant 1).
void stroke_icon_polyline(IconFrame& f, std::span<const Vec2> points);
// The same with corner radius `radius`.
void stroke_icon_polyline_rounded(IconFrame& f, std::span<const Vec2> points, float radius);
// Closed path, every corner rounded, frame stroke, no fill.
void stroke_icon_polygon(IconFrame& f, std::span<const Vec2> points, float radius);
// Closed path, every corner rounded, filled with the fill colour, no stroke.
void fill_icon_polygon(IconFrame& f, std::span<const Vec2> points, float radius);
// A filled stadium from (x1, y1) to (x2, y2), half width max(width / 2 * unit, 0.45) px.
void paint_icon_capsule(IconFrame& f, float x1, float y1, float x2, float y2, float width = 1.42f);
// Rounded rectangle with the frame stroke inside its edge, no fill.
void stroke_icon_round_rect(IconFrame& f, float x0, float y0, float x1, float y1, float radius);
// Rounded rectangle with the frame stroke centred on its edge (parts of a drawing).
void stroke_icon_round_rect_centred(IconFrame& f, float x0, float y0, float x1, float y1,
                                    float radius);
// Rounded rectangle filled with the fill colour, no stroke.
void fill_icon_round_rect(IconFrame& f, float x0, float y0, float x1, float y1, float radius);
// Open path of pixel points as given (no rounding), frame stroke, round caps.
void stroke_icon_points(IconFrame& f, std::vector<Vec2> pixel_points);
// Filled circle of radius max(k * unit, 0.75) px.
void paint_icon_dot(IconFrame& f, float x, float y, float k);
// Stroked circle of radius k * unit px, no fill.
void stroke_icon_ring(IconFrame& f, float x, float y, float k);
// The pixel corner radius of a grid radius: round(radius * unit) in 0..127 (invariant 3).
uint8_t icon_corner_radius(const IconFrame& f, float radius);

// ---- point generators (pixel points, no rounding)
// ------------------------------------------------

// For i = i0..i1: t = i / n, a = t * a1 + (1 - t) * a0, centre + r (cos a, sin a).
std::vector<Vec2> arc_points(const IconFrame& f, Vec2 centre, float r, float a0, float a1, int n,
                             int i0, int i1);
std::vector<Vec2> ellipse_arc_points(const IconFrame& f, Vec2 centre, float rx, float ry, float a0,
                                     float a1, int n, int i0, int i1);
// For i = i0..i1: the cubic Bezier p0 p1 p2 p3 at t = i / n.
std::vector<Vec2> bezier_points(const IconFrame& f, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n,
                                int i0, int i1);
// For i = i0 .. i1 - 1: a = i / n * 2 pi; with 0, n the whole ellipse, first point not repeated.
std::vector<Vec2> ellipse_points(const IconFrame& f, Vec2 centre, float rx, float ry, int n, int i0,
                                 int i1);

// ---- shapes built from several primitives ------------------------------------------------------

// Shorthands the groups use: a whole arc (i = 0..n) stroked as an open path, and a closed
// stroked path of pixel points.
void stroke_icon_arc(IconFrame& f, Vec2 centre, float r, float a0, float a1, int n);
void stroke_icon_ellipse_arc(IconFrame& f, Vec2 centre, float rx, float ry, float a0, float a1,
                             int n);
void stroke_icon_bezier(IconFrame& f, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int n);
void stroke_icon_closed_points(IconFrame& f, std::vector<Vec2> pixel_points);
// The cloud outline about height y: closed (37 points, rounding 0.35) or open at the bottom
// (39 points) for the arrows of CloudUpload and CloudDownload.
void stroke_cloud_outline(IconFrame& f, bool open, float y);

// ---- computed outlines (grid points before corner rounding)
// ----------------------------------------

std::vector<Vec2> cloud_outline_points(bool open, float y);  // 37 closed, 39 open
std::vector<Vec2> paperclip_points();                        // 26, open
std::vector<Vec2> palette_points();                          // 43, closed
std::vector<Vec2> droplet_points();                          // 18, closed
std::vector<Vec2> gear_points();                             // 32, closed (Settings)
std::vector<Vec2> eye_points();                              // 32, closed

// ---- groups
// ----------------------------------------------------------------------------------------

// Each draws `kind` and returns true when it lies in its range, else draws nothing.
bool paint_base_icons(IconKind kind, IconFrame& f);    // 0..29
bool paint_layout_icons(IconKind kind, IconFrame& f);  // 30..49
bool paint_file_icons(IconKind kind, IconFrame& f);    // 50..73
bool paint_edit_icons(IconKind kind, IconFrame& f);    // 74..99
bool paint_media_icons(IconKind kind, IconFrame& f);   // 100..130
bool paint_status_icons(IconKind kind, IconFrame& f);  // 131..152
bool paint_tech_icons(IconKind kind, IconFrame& f);    // 153..176
bool paint_data_icons(IconKind kind, IconFrame& f);    // 177..194
bool paint_device_icons(IconKind kind, IconFrame& f);  // 195..212
bool paint_social_icons(IconKind kind, IconFrame& f);  // 213..229

inline constexpr float icon_pi = 3.14159265358979f;

}  // namespace quarn
