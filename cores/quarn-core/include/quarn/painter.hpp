// The painter of the GUI layer: shapes (circles, rounded rectangles with per-corner radii and
// inside/centred/outside strokes, blurred shadows, paths, line segments, meshes, text) sent
// to a sink with a clip rectangle and an opacity. The ImGui sink tessellates into the draw
// list of a layer; the recording sink keeps the shapes for tests.
//
// Invariants:
//   (1) Colours are premultiplied (geometry.hpp invariant 1); the opacity multiplies every
//       byte; ImGui's straight alpha is produced only by the ImGui sink.
//   (2) A reserved slot is filled behind whatever was painted after it was reserved. Slots
//       nest and close in reverse order of reservation (RAII).
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/geometry.hpp"
#include "quarn/text.hpp"

namespace quarn {

struct CircleShape {
    Vec2 center;
    float radius = 0.0f;
    Color32 fill;
    Stroke stroke;
};

struct RectShape {
    Rect rect;
    CornerRadius corner_radius;
    Color32 fill;
    Stroke stroke;
    StrokeKind stroke_kind = StrokeKind::Inside;
    float blur_width = 0.0f;  // > 0: the edge fades out over this width (shadows)
};

struct PathShape {
    std::vector<Vec2> points;
    bool closed = false;
    Color32 fill;  // closed convex paths only, in either winding
    Stroke stroke;
};

struct LineSegmentShape {
    Vec2 a;
    Vec2 b;
    Stroke stroke;
};

struct Vertex {
    Vec2 pos;
    Color32 color;
};
struct MeshShape {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangles
};

struct TextShape {
    Vec2 pos;  // top-left of the galley
    GalleyPtr galley;
    Color32 override_color;  // used when not transparent
};

struct NoopShape {};

using Shape = std::variant<NoopShape, CircleShape, RectShape, PathShape, LineSegmentShape,
                           MeshShape, TextShape>;

// A rectangle with fill, stroke and shadow, as frames and popups paint it.
Shape shadow_shape(const Rect& rect, CornerRadius radius, const Shadow& shadow);

// Where shapes go. `push_slot` starts a slot: later shapes land in front of it; `pop_slot`
// paints the slot's shapes behind them (invariant 2).
class ShapeSink {
  public:
    virtual ~ShapeSink() = default;
    virtual void add(const Shape& shape, const Rect& clip) = 0;
    virtual void push_slot() = 0;
    virtual void pop_slot(const std::vector<Shape>& shapes, const Rect& clip) = 0;
};

class Painter;

// A place reserved in the painter's order; see invariant 2.
class ShapeSlot {
  public:
    ShapeSlot() = default;
    ShapeSlot(ShapeSlot&& other) noexcept;
    ShapeSlot& operator=(ShapeSlot&& other) noexcept;
    ShapeSlot(const ShapeSlot&) = delete;
    ShapeSlot& operator=(const ShapeSlot&) = delete;
    ~ShapeSlot() { close(); }

    void set(std::vector<Shape> shapes) { shapes_ = std::move(shapes); }
    void add(Shape shape) { shapes_.push_back(std::move(shape)); }
    // Paints the slot's shapes behind what came after the reservation; idempotent.
    void close();

  private:
    friend class Painter;
    ShapeSink* sink_ = nullptr;
    Rect clip_;
    float opacity_ = 1.0f;
    std::vector<Shape> shapes_;
};

class Painter {
  public:
    Painter() = default;
    Painter(ShapeSink* sink, Rect clip) : sink_(sink), clip_(clip) {}

    Rect clip_rect() const { return clip_; }
    void set_clip_rect(Rect clip) { clip_ = clip; }
    // A copy whose clip is the intersection with `clip`.
    Painter with_clip_rect(Rect clip) const {
        Painter p = *this;
        p.clip_ = clip_.intersect(clip);
        return p;
    }
    float opacity() const { return opacity_; }
    void set_opacity(float opacity) { opacity_ = std::clamp(opacity, 0.0f, 1.0f); }
    void multiply_opacity(float f) { set_opacity(opacity_ * f); }
    void set_invisible() { visible_ = false; }
    bool is_visible() const { return visible_ && sink_ != nullptr && opacity_ > 0.0f; }
    ShapeSink* sink() const { return sink_; }

    void add(Shape shape);
    void extend(std::vector<Shape> shapes);

    void rect_filled(const Rect& rect, CornerRadius radius, Color32 fill);
    void rect_stroke(const Rect& rect, CornerRadius radius, Stroke stroke, StrokeKind kind);
    void rect(const Rect& rect, CornerRadius radius, Color32 fill, Stroke stroke, StrokeKind kind);
    void circle_filled(Vec2 center, float radius, Color32 fill);
    void circle_stroke(Vec2 center, float radius, Stroke stroke);
    void circle(Vec2 center, float radius, Color32 fill, Stroke stroke);
    void line_segment(Vec2 a, Vec2 b, Stroke stroke);
    void hline(float x0, float x1, float y, Stroke stroke) {
        line_segment({x0, y}, {x1, y}, stroke);
    }
    void vline(float x, float y0, float y1, Stroke stroke) {
        line_segment({x, y0}, {x, y1}, stroke);
    }
    void path(std::vector<Vec2> points, bool closed, Color32 fill, Stroke stroke);
    void mesh(MeshShape mesh);
    void shadow(const Rect& rect, CornerRadius radius, const Shadow& shadow);
    void galley(Vec2 pos, GalleyPtr galley, Color32 fallback_color = Color32::transparent());

    // Reserves a slot at this point of the order (invariant 2).
    ShapeSlot reserve_slot();

  private:
    ShapeSink* sink_ = nullptr;
    Rect clip_ = Rect::everything();
    float opacity_ = 1.0f;
    bool visible_ = true;
};

// A sink that keeps every shape with its clip, in painting order (slots resolved in place).
class RecordingSink final : public ShapeSink {
  public:
    struct Entry {
        Shape shape;
        Rect clip;
    };
    void add(const Shape& shape, const Rect& clip) override;
    void push_slot() override;
    void pop_slot(const std::vector<Shape>& shapes, const Rect& clip) override;

    const std::vector<Entry>& entries() const { return entries_; }
    void clear() {
        entries_.clear();
        slots_.clear();
    }
    // The shapes of one kind, in order.
    template <class T>
    std::vector<T> shapes_of() const {
        std::vector<T> out;
        for (const auto& e : entries_)
            if (auto* s = std::get_if<T>(&e.shape)) out.push_back(*s);
        return out;
    }

  private:
    std::vector<Entry> entries_;
    std::vector<size_t> slots_;
};

// Multiplies every colour of a shape by `opacity` (byte-wise).
void apply_opacity(Shape& shape, float opacity);

}  // namespace quarn
