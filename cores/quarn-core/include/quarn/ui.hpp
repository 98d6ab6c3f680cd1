// Regions of the GUI layer. A Ui is a rectangle of the window with a cursor, a layout
// direction, a style handle, an enabled flag, an id and a painter; widgets allocate space in
// it with allocate_exact_size (or allocate_response) and get a Response. Child regions are
// made with a UiBuilder (tags, layout, rect, id salt, sense, sizing pass, disabled,
// invisible) and walk back to their parents through parent().
//
// Invariants:
//   (1) Every allocation goes through Ui::allocate_space, which moves the cursor, grows the
//       region's min_rect (so containers measure their content) and gives an auto id.
//   (2) Disabled regions report hover but no clicks, drags or focus, and paint at the
//       visuals' disabled opacity; sizing-pass and invisible regions paint nothing and take
//       no input.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "quarn/context.hpp"

namespace quarn {

enum class Direction : uint8_t { LeftToRight, RightToLeft, TopDown, BottomUp };
enum class Align : uint8_t { Min, Center, Max };

struct Align2 {
    Align x = Align::Min;
    Align y = Align::Min;
    static constexpr Align2 left_top() { return {Align::Min, Align::Min}; }
    static constexpr Align2 center_top() { return {Align::Center, Align::Min}; }
    static constexpr Align2 right_top() { return {Align::Max, Align::Min}; }
    static constexpr Align2 left_center() { return {Align::Min, Align::Center}; }
    static constexpr Align2 center_center() { return {Align::Center, Align::Center}; }
    static constexpr Align2 right_center() { return {Align::Max, Align::Center}; }
    static constexpr Align2 left_bottom() { return {Align::Min, Align::Max}; }
    static constexpr Align2 center_bottom() { return {Align::Center, Align::Max}; }
    static constexpr Align2 right_bottom() { return {Align::Max, Align::Max}; }
    // The rect of `size` placed inside `frame` by this alignment.
    Rect align_size_within(Vec2 size, const Rect& frame) const;
    // The rect of `size` whose anchor point (by this alignment) is at `pos`.
    Rect anchor_size(Vec2 pos, Vec2 size) const;
    constexpr bool operator==(const Align2&) const = default;
};

struct Layout {
    Direction main_dir = Direction::TopDown;
    Align main_align = Align::Min;
    bool main_justify = false;
    Align cross_align = Align::Min;
    bool cross_justify = false;

    static Layout top_down(Align cross) {
        return {Direction::TopDown, Align::Min, false, cross, false};
    }
    static Layout top_down_justified(Align cross) {
        return {Direction::TopDown, Align::Min, false, cross, true};
    }
    static Layout bottom_up(Align cross) {
        return {Direction::BottomUp, Align::Min, false, cross, false};
    }
    static Layout left_to_right(Align cross) {
        return {Direction::LeftToRight, Align::Min, false, cross, false};
    }
    static Layout right_to_left(Align cross) {
        return {Direction::RightToLeft, Align::Min, false, cross, false};
    }
    static Layout centered_and_justified(Direction dir) {
        return {dir, Align::Center, true, Align::Center, true};
    }
    Layout with_cross_justify(bool j) const {
        Layout l = *this;
        l.cross_justify = j;
        return l;
    }
    Layout with_main_justify(bool j) const {
        Layout l = *this;
        l.main_justify = j;
        return l;
    }
    Layout with_cross_align(Align a) const {
        Layout l = *this;
        l.cross_align = a;
        return l;
    }
    Layout with_main_align(Align a) const {
        Layout l = *this;
        l.main_align = a;
        return l;
    }
    bool is_horizontal() const {
        return main_dir == Direction::LeftToRight || main_dir == Direction::RightToLeft;
    }
    bool is_vertical() const { return !is_horizontal(); }
    bool prefer_right_to_left() const {
        return main_dir == Direction::RightToLeft || (is_vertical() && cross_align == Align::Max);
    }
    constexpr bool operator==(const Layout&) const = default;
};

template <class R>
struct InnerResponse {
    R inner;
    Response response;
};
template <>
struct InnerResponse<void> {
    Response response;
};

// How a child region is made.
struct UiBuilder {
    std::optional<Id> id_salt;
    std::optional<Rect> max_rect;
    std::optional<Layout> layout;
    std::optional<Sense> sense;  // the child's own response senses this over its rect
    std::optional<StyleHandle> style;
    std::map<std::string, std::any, std::less<>> tags;
    bool disabled = false;
    bool invisible = false;
    bool sizing_pass = false;

    UiBuilder& with_id_salt(Id salt) {
        id_salt = salt;
        return *this;
    }
    UiBuilder& with_id_salt(std::string_view salt) {
        id_salt = Id::make(salt);
        return *this;
    }
    UiBuilder& with_max_rect(Rect r) {
        max_rect = r;
        return *this;
    }
    UiBuilder& with_layout(Layout l) {
        layout = l;
        return *this;
    }
    UiBuilder& with_sense(Sense s) {
        sense = s;
        return *this;
    }
    UiBuilder& with_style(StyleHandle s) {
        style = std::move(s);
        return *this;
    }
    UiBuilder& with_tag(std::string name, std::any value) {
        tags[std::move(name)] = std::move(value);
        return *this;
    }
    UiBuilder& with_disabled() {
        disabled = true;
        return *this;
    }
    UiBuilder& with_invisible() {
        invisible = true;
        return *this;
    }
    UiBuilder& with_sizing_pass() {
        sizing_pass = true;
        invisible = true;
        return *this;
    }
};

class Ui {
  public:
    // A root region over `rect` of `layer` (containers make these; widgets use children).
    Ui(Context& ctx, LayerId layer, Id id, Rect rect, ImGuiWindow* window);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;
    Ui(Ui&&) = delete;

    // ---- identity ------------------------------------------------------------------------
    Context& ctx() const { return *ctx_; }
    Id id() const { return id_; }
    const Ui* parent() const { return parent_; }
    LayerId layer_id() const { return layer_; }
    Id make_persistent_id(std::string_view salt) const { return id_.with(salt); }
    template <class T>
    Id make_persistent_id(const T& salt) const {
        return id_.with(salt);
    }
    Id next_auto_id() const { return id_.with(static_cast<uint64_t>(next_auto_id_salt_)); }
    void skip_ahead_auto_ids(uint64_t count) { next_auto_id_salt_ += count; }
    // A tag of this region's builder ("quarn-scoped-theme", ...), or null.
    const std::any* tag(std::string_view name) const;
    // The nearest region (this one or an ancestor) carrying the tag, with its value.
    const std::any* find_tag_upwards(std::string_view name) const;

    // ---- style ---------------------------------------------------------------------------
    const Style& style() const { return *style_; }
    const StyleHandle& style_handle() const { return style_; }
    // Replaces the region's style handle; a later style_mut copies the new style first.
    void set_style(StyleHandle style) {
        style_ = std::move(style);
        style_owned_ = false;
    }
    // Copy-on-write edit of this region's own style.
    Style& style_mut();
    const Visuals& visuals() const { return style_->visuals; }
    Vec2 item_spacing() const { return style_->spacing.item_spacing; }
    void set_item_spacing(Vec2 s) { style_mut().spacing.item_spacing = s; }

    // ---- state ---------------------------------------------------------------------------
    bool is_enabled() const { return enabled_; }
    // Takes clicks, drags and focus away and fades what the region paints from now on.
    void disable();
    bool is_sizing_pass() const { return sizing_pass_; }
    bool is_visible() const { return visible_; }
    void set_invisible();
    // Lays this region out without showing it or taking input (an area's first pass).
    void mark_sizing_pass() {
        sizing_pass_ = true;
        set_invisible();
    }
    const Layout& layout() const { return layout_; }

    // ---- geometry ------------------------------------------------------------------------
    Rect max_rect() const { return max_rect_; }
    Rect min_rect() const { return min_rect_; }
    Rect clip_rect() const { return clip_rect_; }
    void set_clip_rect(Rect clip);
    Vec2 cursor() const { return cursor_; }
    void set_cursor(Vec2 pos) { cursor_ = pos; }
    // The space left in the layout direction (before any wrapping).
    Rect available_rect_before_wrap() const;
    Vec2 available_size() const { return available_rect_before_wrap().size(); }
    float available_width() const { return available_size().x; }
    float available_height() const { return available_size().y; }
    void set_width(float w) {
        set_min_width(w);
        set_max_width(w);
    }
    void set_min_width(float w);
    void set_max_width(float w);
    void set_height(float h) {
        set_min_height(h);
        set_max_height(h);
    }
    void set_min_height(float h);
    void set_max_height(float h);
    void set_min_size(Vec2 s) {
        set_min_width(s.x);
        set_min_height(s.y);
    }
    void expand_to_include_rect(const Rect& r);
    // Replaces the region's max rect and restarts the cursor in it (panels carve with it).
    void set_max_rect(Rect r);
    void add_space(float amount);

    // ---- allocation (invariant 1) ----------------------------------------------------------
    // The frame rectangle for a widget of `desired` size (advances the cursor).
    Rect allocate_space(Vec2 desired);
    // Exactly `size`, aligned inside the allocated frame by the layout, with a response.
    std::pair<Rect, Response> allocate_exact_size(Vec2 size, Sense sense);
    // At least `size`; justified layouts give the whole frame.
    Response allocate_response(Vec2 size, Sense sense);
    // A widget at a given rectangle (advances the cursor past it).
    Response allocate_rect(const Rect& rect, Sense sense);
    // Interaction over a rectangle without allocating space.
    Response interact(const Rect& rect, Id id, Sense sense);
    // Whether `rect` is visible (inside the clip rect of a visible region).
    bool is_rect_visible(const Rect& rect) const;
    bool rect_contains_pointer(const Rect& rect) const;

    // ---- painting ------------------------------------------------------------------------
    Painter& painter() { return painter_; }
    const Painter& painter() const { return painter_; }
    Painter painter_at(const Rect& rect) const { return painter_.with_clip_rect(rect); }

    // ---- children ------------------------------------------------------------------------
    // A child region over the available rect (or the builder's rect). Not allocated in the
    // parent until `finish_child` (the scoped helpers below do it).
    std::unique_ptr<Ui> new_child(const UiBuilder& builder);
    // Allocates the child's min_rect in this region and returns the child's response.
    Response finish_child(Ui& child);

    template <class F>
    auto scope_builder(const UiBuilder& builder, F&& f) {
        auto child = new_child(builder);
        return run_child(*child, std::forward<F>(f));
    }
    template <class F>
    auto scope(F&& f) {
        return scope_builder(UiBuilder{}, std::forward<F>(f));
    }
    template <class F>
    auto with_layout(Layout layout, F&& f) {
        return scope_builder(UiBuilder{}.with_layout(layout), std::forward<F>(f));
    }
    // A left-to-right row, items centred vertically, at least one interaction height high.
    template <class F>
    auto horizontal(F&& f) {
        return row(Layout::left_to_right(Align::Center), std::forward<F>(f));
    }
    template <class F>
    auto horizontal_top(F&& f) {
        return row(Layout::left_to_right(Align::Min), std::forward<F>(f));
    }
    template <class F>
    auto vertical(F&& f) {
        return with_layout(Layout::top_down(Align::Min), std::forward<F>(f));
    }
    template <class F>
    auto vertical_centered(F&& f) {
        return with_layout(Layout::top_down(Align::Center), std::forward<F>(f));
    }
    template <class F>
    auto add_enabled_ui(bool enabled, F&& f) {
        UiBuilder b;
        b.disabled = !enabled;
        return scope_builder(b, std::forward<F>(f));
    }
    // A child of `size` laid out by `layout`, allocated as a whole; a horizontal child aligns
    // its items in a row of the size's height.
    template <class F>
    auto allocate_ui_with_layout(Vec2 size, Layout layout, F&& f) {
        Rect frame = available_frame_for(size);
        auto child = new_child(UiBuilder{}.with_max_rect(frame).with_layout(layout));
        if (layout.is_horizontal()) child->row_height_ = size.y;
        return run_child(*child, std::forward<F>(f));
    }
    template <class F>
    auto allocate_new_ui(const UiBuilder& builder, F&& f) {
        return scope_builder(builder, std::forward<F>(f));
    }

    // ---- text ----------------------------------------------------------------------------
    // A non-interactive label (wraps at the available width when `wrap`).
    Response label(std::string_view text, std::optional<FontId> font = std::nullopt,
                   std::optional<Color32> color = std::nullopt, bool wrap = true);
    FontId body_font() const;

    // ---- internals ------------------------------------------------------------------------
    ImGuiWindow* imgui_window() const { return window_; }
    Rect available_frame_for(Vec2 size) const;

  private:
    Ui(Ui& parent, const UiBuilder& builder);
    template <class F>
    auto run_child(Ui& child, F&& f) {
        using R = std::invoke_result_t<F, Ui&>;
        if constexpr (std::is_void_v<R>) {
            f(child);
            return InnerResponse<void>{finish_child(child)};
        } else {
            R r = f(child);
            return InnerResponse<R>{std::move(r), finish_child(child)};
        }
    }
    template <class F>
    auto row(Layout layout, F&& f) {
        Vec2 size{available_width(), style_->spacing.interact_size.y};
        Rect frame = available_frame_for({size.x, 0.0f});
        frame.max.y = max_rect_.max.y;
        auto child = new_child(UiBuilder{}.with_max_rect(frame).with_layout(layout));
        child->row_height_ = size.y;
        return run_child(*child, std::forward<F>(f));
    }
    // Places `size` in the next frame (stretched by a justified layout when `justify`),
    // advances the cursor past the frame and takes an auto id.
    Rect allocate_placed(Vec2 size, bool justify);
    void advance_after(const Rect& frame, Vec2 spacing);

    Context* ctx_ = nullptr;
    Ui* parent_ = nullptr;
    Id id_;
    LayerId layer_;
    ImGuiWindow* window_ = nullptr;
    StyleHandle style_;
    bool style_owned_ = false;
    Layout layout_;
    Rect max_rect_;
    Rect min_rect_;
    Rect clip_rect_;
    Vec2 cursor_;
    float row_height_ = 0.0f;  // horizontal layouts: the cross extent items are aligned in
    bool enabled_ = true;
    bool sizing_pass_ = false;
    bool visible_ = true;
    std::optional<Sense> own_sense_;
    uint64_t next_auto_id_salt_ = 0;
    uint64_t child_count_ = 0;
    std::map<std::string, std::any, std::less<>> tags_;
    Painter painter_;
};

// A frame painted behind its content (a reserved painter slot filled after the content).
struct Frame {
    Margin inner_margin;
    Margin outer_margin;
    CornerRadius corner_radius;
    Shadow shadow;
    Color32 fill;
    Stroke stroke;  // painted inside the frame's rectangle

    static Frame none() { return {}; }
    static Frame group(const Style& style);
    static Frame popup(const Style& style);
    static Frame menu(const Style& style);
    static Frame window(const Style& style);
    static Frame central_panel(const Style& style);
    static Frame side_top_panel(const Style& style);

    Frame& with_inner_margin(Margin m) {
        inner_margin = m;
        return *this;
    }
    Frame& with_outer_margin(Margin m) {
        outer_margin = m;
        return *this;
    }
    Frame& with_fill(Color32 c) {
        fill = c;
        return *this;
    }
    Frame& with_stroke(Stroke s) {
        stroke = s;
        return *this;
    }
    Frame& with_corner_radius(CornerRadius r) {
        corner_radius = r;
        return *this;
    }
    Frame& with_shadow(Shadow s) {
        shadow = s;
        return *this;
    }

    // The shapes of the frame around a content rect (fill, stroke and shadow).
    std::vector<Shape> paint(const Rect& content_rect) const;

    // Runs `add_contents` in a child inside the margins and paints the frame behind it.
    template <class F>
    auto show(Ui& ui, F&& add_contents) const {
        Prepared p = begin(ui);
        using R = std::invoke_result_t<F, Ui&>;
        if constexpr (std::is_void_v<R>) {
            add_contents(*p.content);
            return InnerResponse<void>{end(ui, p)};
        } else {
            R r = add_contents(*p.content);
            return InnerResponse<R>{std::move(r), end(ui, p)};
        }
    }

    struct Prepared {
        std::unique_ptr<Ui> content;
        ShapeSlot slot;
    };
    Prepared begin(Ui& ui) const;
    Response end(Ui& ui, Prepared& prepared) const;
};

}  // namespace quarn
