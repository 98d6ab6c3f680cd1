// Containers of the GUI layer: panels carved from a region, scroll areas (shrinking to their
// content, sticking to the bottom, with a 64-bit offset and row virtualisation for tables of
// millions of rows), areas on layers of their own (popups, tooltips, modal layers with a
// scrim), and the pointer-anchored tooltip.
//
// Invariants:
//   (1) Scroll offsets are doubles; content positions handed to callers are relative to the
//       viewport, so a million-row table never forms a large float coordinate.
//   (2) The innermost hovered scroll area that can move takes the wheel delta of the pass;
//       outer areas see what is left.
//   (3) An area laid out for the first time (no recorded size) runs as an invisible sizing
//       pass and asks for a repaint.
//   (4) A scroll area shown for the first time lays its content out in the largest view and
//       takes the content's measured size in that same pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "quarn/ui.hpp"

namespace quarn {

// ---- panels --------------------------------------------------------------------------------

enum class PanelSide : uint8_t { Left, Right, Top, Bottom };

struct PanelState {
    Rect rect;
};

// A side or top/bottom panel taken from the region's remaining space; resizable panels keep
// their size in memory under their id.
class Panel {
  public:
    static Panel left(std::string_view id) { return Panel(PanelSide::Left, Id::make(id)); }
    static Panel right(std::string_view id) { return Panel(PanelSide::Right, Id::make(id)); }
    static Panel top(std::string_view id) { return Panel(PanelSide::Top, Id::make(id)); }
    static Panel bottom(std::string_view id) { return Panel(PanelSide::Bottom, Id::make(id)); }
    static Panel left(Id id) { return Panel(PanelSide::Left, id); }
    static Panel right(Id id) { return Panel(PanelSide::Right, id); }
    static Panel top(Id id) { return Panel(PanelSide::Top, id); }
    static Panel bottom(Id id) { return Panel(PanelSide::Bottom, id); }

    Panel& resizable(bool r) {
        resizable_ = r;
        return *this;
    }
    Panel& size_range(float min, float max) {
        min_ = min;
        max_ = max;
        return *this;
    }
    Panel& default_size(float s) {
        default_ = s;
        return *this;
    }
    Panel& exact_size(float s) {
        min_ = max_ = s;
        default_ = s;
        resizable_ = false;
        return *this;
    }
    Panel& frame(Frame f) {
        frame_ = f;
        return *this;
    }
    Panel& show_separator_line(bool s) {
        separator_ = s;
        return *this;
    }

    // Takes the panel from `ui`'s remaining space; `ui`'s max rect shrinks by it.
    InnerResponse<void> show_inside(Ui& ui, const std::function<void(Ui&)>& add_contents) const;
    Id id() const { return id_; }

  private:
    Panel(PanelSide side, Id id) : side_(side), id_(id) {}
    PanelSide side_;
    Id id_;
    bool resizable_ = true;
    float min_ = 96.0f;
    float max_ = std::numeric_limits<float>::infinity();
    std::optional<float> default_;
    std::optional<Frame> frame_;
    bool separator_ = true;
};

// Whatever remains of the region after its panels.
InnerResponse<void> central_panel(Ui& ui, const std::optional<Frame>& frame,
                                  const std::function<void(Ui&)>& add_contents);

// ---- scroll areas ----------------------------------------------------------------------------

enum class ScrollBarVisibility : uint8_t { AlwaysHidden, VisibleWhenNeeded, AlwaysVisible };

struct ScrollState {
    double offset_x = 0.0;
    double offset_y = 0.0;
    double content_w = 0.0;
    double content_h = 0.0;
    bool stuck_to_end_y = true;
    bool stuck_to_end_x = true;
    std::optional<double> grab_offset;  // while dragging the handle: pointer-to-handle offset
};

// The visible part of the content, in content coordinates (doubles, invariant 1).
struct Viewport {
    double min_x = 0.0;
    double min_y = 0.0;
    double max_x = 0.0;
    double max_y = 0.0;
    double height() const { return max_y - min_y; }
    double width() const { return max_x - min_x; }
};

struct ScrollOutput {
    Id id;
    Id scroll_bar_id_y;
    ScrollState state;
    Vec2 inner_size;  // the view
    Rect inner_rect;
    double content_height = 0.0;
    double content_width = 0.0;
};

struct RowRange {
    uint64_t first = 0;
    uint64_t end = 0;   // exclusive
    Viewport viewport;  // the visible part of the content it was picked for
};

class ScrollArea {
  public:
    static ScrollArea vertical() {
        ScrollArea s;
        s.vscroll_ = true;
        return s;
    }
    static ScrollArea horizontal() {
        ScrollArea s;
        s.hscroll_ = true;
        return s;
    }
    static ScrollArea both() {
        ScrollArea s;
        s.vscroll_ = s.hscroll_ = true;
        return s;
    }

    ScrollArea& id_salt(Id salt) {
        id_salt_ = salt;
        return *this;
    }
    ScrollArea& id_salt(std::string_view salt) {
        id_salt_ = Id::make(salt);
        return *this;
    }
    ScrollArea& max_height(float h) {
        max_height_ = h;
        return *this;
    }
    ScrollArea& max_width(float w) {
        max_width_ = w;
        return *this;
    }
    ScrollArea& min_scrolled_height(float h) {
        min_scrolled_height_ = h;
        return *this;
    }
    ScrollArea& min_scrolled_width(float w) {
        min_scrolled_width_ = w;
        return *this;
    }
    ScrollArea& auto_shrink(bool x, bool y) {
        shrink_x_ = x;
        shrink_y_ = y;
        return *this;
    }
    ScrollArea& stick_to_bottom(bool s) {
        stick_bottom_ = s;
        return *this;
    }
    ScrollArea& scroll_bar_visibility(ScrollBarVisibility v) {
        visibility_ = v;
        return *this;
    }
    ScrollArea& vertical_scroll_offset(double off) {
        set_offset_y_ = off;
        return *this;
    }
    ScrollArea& enable_scrolling(bool e) {
        enabled_ = e;
        return *this;
    }

    // Content laid out normally; the area measures it.
    ScrollOutput show(Ui& ui, const std::function<void(Ui&)>& add_contents) const;
    // Content given the visible viewport (content coordinates); the content ui's origin is
    // the content's (0, 0) translated into the view.
    ScrollOutput show_viewport(Ui& ui,
                               const std::function<void(Ui&, const Viewport&)>& add_contents) const;
    // Virtualised rows: only rows in view (plus one) are laid out. The row band's ui starts
    // at the first row's top, placed relative to the view (invariant 1).
    ScrollOutput show_rows(Ui& ui, float row_height, uint64_t total_rows,
                           const std::function<void(Ui&, RowRange)>& add_rows) const;

  private:
    ScrollOutput run(Ui& ui, std::optional<double> fixed_content_h,
                     const std::function<void(Ui&, const Viewport&, const Rect& view)>& body) const;
    bool vscroll_ = false;
    bool hscroll_ = false;
    std::optional<Id> id_salt_;
    float max_height_ = std::numeric_limits<float>::infinity();
    float max_width_ = std::numeric_limits<float>::infinity();
    float min_scrolled_height_ = 64.0f;
    float min_scrolled_width_ = 64.0f;
    bool shrink_x_ = true;
    bool shrink_y_ = true;
    bool stick_bottom_ = false;
    ScrollBarVisibility visibility_ = ScrollBarVisibility::VisibleWhenNeeded;
    std::optional<double> set_offset_y_;
    bool enabled_ = true;
};

// ---- areas, popups, modal layers ------------------------------------------------------------

class Area {
  public:
    explicit Area(Id id) : id_(id) {}
    Area& order(Order o) {
        order_ = o;
        return *this;
    }
    Area& fixed_pos(Vec2 p) {
        pos_ = p;
        return *this;
    }
    // Anchored to a point of the screen's content rect by `align`, plus `offset`.
    Area& anchor(Align2 align, Vec2 offset) {
        anchor_ = std::make_pair(align, offset);
        return *this;
    }
    Area& pivot(Align2 p) {
        pivot_ = p;
        return *this;
    }
    Area& constrain_to(Rect r) {
        constrain_ = r;
        return *this;
    }
    Area& interactable(bool i) {
        interactable_ = i;
        return *this;
    }
    Area& default_size(Vec2 s) {
        default_size_ = s;
        return *this;
    }
    // Registers the area as this pass's modal layer (lower layers take no input).
    Area& modal(bool m) {
        modal_ = m;
        return *this;
    }

    template <class F>
    auto show(Context& ctx, F&& add_contents) const {
        auto ui = begin(ctx);
        using R = std::invoke_result_t<F, Ui&>;
        if constexpr (std::is_void_v<R>) {
            add_contents(*ui);
            return InnerResponse<void>{end(ctx, *ui)};
        } else {
            R r = add_contents(*ui);
            return InnerResponse<R>{std::move(r), end(ctx, *ui)};
        }
    }
    LayerId layer() const { return {order_, id_}; }
    // Whether this area's layer is the topmost modal layer (valid after begin()).
    bool is_topmost_modal(Context& ctx) const;

    std::unique_ptr<Ui> begin(Context& ctx) const;
    Response end(Context& ctx, Ui& ui) const;

  private:
    Id id_;
    Order order_ = Order::Foreground;
    std::optional<Vec2> pos_;
    std::optional<std::pair<Align2, Vec2>> anchor_;
    Align2 pivot_ = Align2::left_top();
    std::optional<Rect> constrain_;
    bool interactable_ = true;
    std::optional<Vec2> default_size_;
    bool modal_ = false;
};

// A popup below `anchor` (a widget response) whose open state is the context memory's popup
// id. Returns whether it was shown. The pass in which the anchor was clicked ignores clicks
// for closing, so the toggling click does not also count as a click outside.
bool popup_below_widget(Ui& ui, Id popup_id, const Response& anchor, PopupCloseBehavior close,
                        const std::function<void(Ui&)>& add_contents,
                        std::optional<Frame> frame = std::nullopt);

// A tooltip next to the pointer for the widget `id`, shown in this pass
// (Response::on_hover_text calls it once the style's tooltip delay has passed).
void show_tooltip_text(Context& ctx, Id id, std::string_view text);

}  // namespace quarn
