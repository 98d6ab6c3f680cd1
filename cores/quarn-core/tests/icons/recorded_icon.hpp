// Paints icons into a recording sink and sorts the recorded shapes into the parts an icon is
// made of: capsules, open paths with their round caps, closed outlines, filled polygons, rings,
// dots and the three kinds of rounded rectangles.
#pragma once

#include <cmath>
#include <vector>

#include "icons/primitives.hpp"
#include "quarn/icons/icons.hpp"
#include "quarn/painter.hpp"

namespace quarn::test {

inline constexpr Color32 opaque = Color32::from_rgb(200, 210, 220);

// The shapes of one paint_icon call.
inline std::vector<RecordingSink::Entry> paint_recorded(IconKind kind, Rect rect,
                                                        Color32 color = opaque) {
    RecordingSink sink;
    Painter painter(&sink, Rect::everything());
    paint_icon(kind, painter, rect, color);
    return sink.entries();
}

inline bool near(float a, float b, float tol = 1e-3f) {
    return std::fabs(a - b) <= tol;
}
inline bool near(Vec2 a, Vec2 b, float tol = 1e-3f) {
    return near(a.x, b.x, tol) && near(a.y, b.y, tol);
}

// A capsule is a closed path of 14 points filled without stroke: seven about its end, then
// seven about its start.
inline bool is_capsule(const PathShape& p) {
    return p.closed && p.points.size() == 14 && p.fill.a != 0 && p.stroke.is_empty();
}
inline Vec2 capsule_start(const PathShape& p) {
    return (p.points[7] + p.points[13]) * 0.5f;
}
inline Vec2 capsule_end(const PathShape& p) {
    return (p.points[0] + p.points[6]) * 0.5f;
}
inline float capsule_half_width(const PathShape& p) {
    return (p.points[0] - p.points[6]).length() * 0.5f;
}

struct Parts {
    std::vector<PathShape> capsules;
    std::vector<PathShape> open_paths;
    int caps = 0;           // round caps found at the ends of open paths
    int capless_paths = 0;  // open paths not followed by their two caps
    std::vector<PathShape> closed_paths;
    std::vector<PathShape> filled_polygons;
    std::vector<CircleShape> rings;
    std::vector<CircleShape> dots;
    std::vector<RectShape> rects;          // stroke inside the edge
    std::vector<RectShape> centred_rects;  // stroke on the edge
    std::vector<RectShape> filled_rects;
    int unknown = 0;
};

inline Parts sort_parts(const std::vector<RecordingSink::Entry>& entries) {
    Parts parts;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Shape& s = entries[i].shape;
        if (const auto* p = std::get_if<PathShape>(&s)) {
            if (!p->closed) {
                parts.open_paths.push_back(*p);
                // Invariant: two filled circles of half the stroke width at the two ends.
                auto cap_at = [&](size_t j, Vec2 at) {
                    if (j >= entries.size()) return false;
                    const auto* c = std::get_if<CircleShape>(&entries[j].shape);
                    return c && c->stroke.is_empty() && c->fill.a == 255 && near(c->center, at) &&
                           near(c->radius, p->stroke.width * 0.5f);
                };
                if (cap_at(i + 1, p->points.front()) && cap_at(i + 2, p->points.back())) {
                    parts.caps += 2;
                    i += 2;
                } else {
                    ++parts.capless_paths;
                }
            } else if (is_capsule(*p)) {
                parts.capsules.push_back(*p);
            } else if (p->fill.a != 0 && p->stroke.is_empty()) {
                parts.filled_polygons.push_back(*p);
            } else if (p->fill.a == 0 && !p->stroke.is_empty()) {
                parts.closed_paths.push_back(*p);
            } else {
                ++parts.unknown;
            }
        } else if (const auto* c = std::get_if<CircleShape>(&s)) {
            if (c->fill.a == 0 && !c->stroke.is_empty())
                parts.rings.push_back(*c);
            else if (c->fill.a != 0 && c->stroke.is_empty())
                parts.dots.push_back(*c);
            else
                ++parts.unknown;
        } else if (const auto* r = std::get_if<RectShape>(&s)) {
            if (r->fill.a != 0 && r->stroke.is_empty())
                parts.filled_rects.push_back(*r);
            else if (r->fill.a == 0 && r->stroke_kind == StrokeKind::Inside)
                parts.rects.push_back(*r);
            else if (r->fill.a == 0 && r->stroke_kind == StrokeKind::Middle)
                parts.centred_rects.push_back(*r);
            else
                ++parts.unknown;
        } else {
            ++parts.unknown;
        }
    }
    return parts;
}

// A frame for calling the primitives directly: the icon square at (0, 0) of side 20 * unit.
inline IconFrame frame_of(RecordingSink& sink, float unit, Color32 color = opaque) {
    IconFrame f;
    make_icon_frame(Painter(&sink, Rect::everything()), Rect({0, 0}, {20 * unit, 20 * unit}), color,
                    f);
    return f;
}

}  // namespace quarn::test
