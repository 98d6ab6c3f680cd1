// The ImGui sink of the painter: tessellates shapes into one ImDrawList, with nestable
// behind-content slots made of draw-list splitters.
#pragma once

#include <memory>
#include <vector>

#include "quarn/painter.hpp"

struct ImDrawList;
struct ImDrawListSplitter;

namespace quarn::detail {

class DrawListSink final : public ShapeSink {
  public:
    // Out of line, as the destructor is: the splitters' type is ImGui's, complete only there.
    explicit DrawListSink(ImDrawList* list = nullptr);
    ~DrawListSink() override;
    void reset(ImDrawList* list);
    ImDrawList* list() const { return list_; }
    void add(const Shape& shape, const Rect& clip) override;
    void push_slot() override;
    void pop_slot(const std::vector<Shape>& shapes, const Rect& clip) override;
    size_t open_slots() const { return depth_; }

  private:
    void draw(const Shape& shape);
    ImDrawList* list_ = nullptr;
    std::vector<std::unique_ptr<ImDrawListSplitter>> splitters_;
    size_t depth_ = 0;
    std::vector<Vec2> scratch_;  // a filled path's points in clockwise order
};

// The clip handed to the renderer for a painter's `clip` on `screen`: the whole pixels around
// it, within the screen (empty when nothing is left). The renderer's scissor truncates the
// clip's corner and its size each to whole pixels, so a clip ending within a pixel lost that
// pixel's column, and with it the last stroke of a text set flush against the edge (a
// right-aligned cell in a column narrowed to a fraction of its width: "0 B" read "0 E").
Rect renderer_clip(const Rect& clip, const Rect& screen);

// Points of a rounded rectangle, clockwise from the north-west corner (screen y down).
void rounded_rect_points(const Rect& r, float nw, float ne, float sw, float se,
                         std::vector<Vec2>& out);

}  // namespace quarn::detail
