// Regions, layout, allocation, interaction, frames and the accessibility recorder.
#include "quarn/ui.hpp"

#include <cmath>

#include "context_impl.hpp"

namespace quarn {

namespace {
// Upper bound, in the unit of InputState::time, on the gap between two consecutive primary presses
// that count as one series; interact compares with a strict less-than.
constexpr double kMultiClickTime = 0.3;
// Serves two tests in interact: presses of one click series must lie closer together than this,
// and a press that could be a click or a drag becomes a drag only once the pointer is farther than
// this from its origin.
constexpr float kClickDistance = 6.0f;

// Turns leftover room into the offset from the minimum edge: for a room of 20 it gives 0, 10 or
// 20. The negated comparison also catches NaN, so negative or undefined room gives 0 and oversized
// content starts at the minimum edge instead of being shifted before it.
float align_offset(Align a, float room) {
    if (!(room > 0.0f)) return 0.0f;
    return a == Align::Min ? 0.0f : a == Align::Center ? room * 0.5f : room;
}
}  // namespace

// ---- alignment ---------------------------------------------------------------------------------

Rect Align2::align_size_within(Vec2 size, const Rect& frame) const {
    // A size larger than the frame is not shrunk: it starts at the frame's minimum edge and runs
    // over the maximum one, because align_offset returns 0 for negative room.
    float px = frame.min.x + align_offset(x, frame.width() - size.x);
    float py = frame.min.y + align_offset(y, frame.height() - size.y);
    return Rect::from_min_size({px, py}, size);
}

// Here pos is the anchor point itself, not a frame: with pos.x 100 and a width of 40 the rectangle
// starts at 100 for Min, at 80 for Center and at 60 otherwise.
Rect Align2::anchor_size(Vec2 pos, Vec2 size) const {
    float px = x == Align::Min      ? pos.x
               : x == Align::Center ? pos.x - size.x * 0.5f
                                    : pos.x - size.x;
    float py = y == Align::Min      ? pos.y
               : y == Align::Center ? pos.y - size.y * 0.5f
                                    : pos.y - size.y;
    return Rect::from_min_size({px, py}, size);
}

// ---- construction
// ---------------------------------------------------------------------------------

namespace {
// Picks the corner from which the layout grows. Only the main-axis coordinate depends on the
// direction; the cross-axis one is the minimum edge in each case.
Vec2 initial_cursor(const Layout& l, const Rect& r) {
    switch (l.main_dir) {
        case Direction::LeftToRight:
            return r.min;
        case Direction::RightToLeft:
            return {r.max.x, r.min.y};
        case Direction::TopDown:
            return r.min;
        case Direction::BottomUp:
            return {r.min.x, r.max.y};
    }
    return r.min;
}
}  // namespace

// Builds a root region, which has no parent to inherit from. The painter gets no sink when there
// is no window.
Ui::Ui(Context& ctx, LayerId layer, Id id, Rect rect, ImGuiWindow* window)
    : ctx_(&ctx),
      id_(id),
      layer_(layer),
      window_(window),
      style_(ctx.style()),
      max_rect_(rect),
      clip_rect_(rect) {
    cursor_ = initial_cursor(layout_, max_rect_);
    // The used area starts as an empty rectangle at the cursor, so later unions grow from the
    // layout's starting corner.
    min_rect_ = Rect(cursor_, cursor_);
    painter_ = Painter(window ? ctx.impl().sink_for(window) : nullptr, clip_rect_);
}

// Builds a region nested in parent: what the builder leaves open is inherited. The child keeps a
// raw pointer to its parent, which find_tag_upwards follows, so the parent must outlive it.
Ui::Ui(Ui& parent, const UiBuilder& b)
    : ctx_(parent.ctx_), parent_(&parent), layer_(parent.layer_), window_(parent.window_) {
    // Without a salt the id depends on how many unsalted children the parent made before this one,
    // so adding or leaving out an earlier sibling changes it. A salt keeps the id independent of
    // that order.
    id_ = b.id_salt ? parent.id_.with(*b.id_salt) : parent.id_.with(parent.child_count_++);
    // The style is shared by pointer here; style_mut makes the private copy when one is needed.
    style_ = b.style ? *b.style : parent.style_;
    layout_ = b.layout ? *b.layout : parent.layout_;
    max_rect_ = b.max_rect ? *b.max_rect : parent.available_rect_before_wrap();
    clip_rect_ = parent.clip_rect_;
    // Disabled, invisible and sizing states only add up on the way down: a child cannot undo what
    // its parent has set.
    enabled_ = parent.enabled_ && !b.disabled;
    sizing_pass_ = parent.sizing_pass_ || b.sizing_pass;
    visible_ = parent.visible_ && !b.invisible;
    own_sense_ = b.sense;
    tags_ = b.tags;
    painter_ = parent.painter_;
    if (!visible_) painter_.set_invisible();
    // Fades only at the step from enabled to disabled. The painter copied from a disabled parent
    // has had its fade, and a second one would compound it: an alpha of 0.5 would end as 0.25.
    if (parent.enabled_ && !enabled_) painter_.multiply_opacity(style_->visuals.disabled_alpha);
    // A horizontal part inside a row aligns its items in the same row height.
    if (layout_.is_horizontal() && parent.layout_.is_horizontal() && !b.max_rect)
        row_height_ = parent.row_height_;
    // Has to follow the choice of layout_ and max_rect_, from which the starting corner is
    // derived.
    cursor_ = initial_cursor(layout_, max_rect_);
    min_rect_ = Rect(cursor_, cursor_);
}

Ui::~Ui() = default;

std::unique_ptr<Ui> Ui::new_child(const UiBuilder& builder) {
    return std::unique_ptr<Ui>(new Ui(*this, builder));
}

// The pointer refers to the entry inside tags_, so it is valid only as long as this region and
// that entry are.
const std::any* Ui::tag(std::string_view name) const {
    auto it = tags_.find(name);
    return it == tags_.end() ? nullptr : &it->second;
}

// Starts at this region and walks towards the root, so the nearest tag of a name hides those
// farther up.
const std::any* Ui::find_tag_upwards(std::string_view name) const {
    for (const Ui* u = this; u; u = u->parent_)
        if (const std::any* t = u->tag(name)) return t;
    return nullptr;
}

// Copy on write: the first call replaces the shared style with a private copy, later calls return
// the same copy. The const_cast relies on that copy having been created as a non-const Style.
Style& Ui::style_mut() {
    if (!style_owned_) {
        style_ = std::make_shared<Style>(*style_);
        style_owned_ = true;
    }
    return const_cast<Style&>(*style_);
}

void Ui::disable() {
    // The early return keeps a second call from fading the painter again.
    if (!enabled_) return;
    enabled_ = false;
    painter_.multiply_opacity(style_->visuals.disabled_alpha);
}

void Ui::set_invisible() {
    visible_ = false;
    painter_.set_invisible();
}

void Ui::set_clip_rect(Rect clip) {
    // Region and painter each hold a clip rectangle, and hit tests use the region's, so both must
    // change together. Children copy the clip when they are built and do not follow a later
    // change.
    clip_rect_ = clip;
    painter_.set_clip_rect(clip);
}

// Resolves in order: the style's override font, its font for body text, then a fixed proportional
// font as the last resort.
FontId Ui::body_font() const {
    if (style_->override_font_id) return *style_->override_font_id;
    if (auto f = style_->text_style_font(TextStyle::Body)) return *f;
    return FontId::proportional(12.5f);
}

// ---- geometry
// ----------------------------------------------------------------------------------------

Rect Ui::available_rect_before_wrap() const {
    // Cuts max_rect_ at the cursor along the main axis only; the cross axis keeps its full extent,
    // so a row still sees the whole height.
    Rect r = max_rect_;
    switch (layout_.main_dir) {
        case Direction::TopDown:
            r.min.y = cursor_.y;
            break;
        case Direction::BottomUp:
            r.max.y = cursor_.y;
            break;
        case Direction::LeftToRight:
            r.min.x = cursor_.x;
            break;
        case Direction::RightToLeft:
            r.max.x = cursor_.x;
            break;
    }
    // A cursor beyond the end gives an empty rectangle, not an inverted one: in a TopDown region
    // over y 0..100 with the cursor at 120 the result spans 120..120.
    r.max.x = std::max(r.max.x, r.min.x);
    r.max.y = std::max(r.max.y, r.min.y);
    return r;
}

// Raises the limit if it is too small and marks the width as used, even if no content fills it.
// With max_rect_ over x 0..50 and w 80, both rectangles reach at least 80. A layout that prefers
// right to left keeps the right edge fixed and grows to the left.
void Ui::set_min_width(float w) {
    // Written as a negation so that NaN is rejected together with negative values; the other size
    // setters do the same.
    if (!(w >= 0.0f)) return;
    if (layout_.prefer_right_to_left()) {
        if (max_rect_.width() < w) max_rect_.min.x = max_rect_.max.x - w;
        min_rect_.min.x = std::min(min_rect_.min.x, max_rect_.max.x - w);
    } else {
        if (max_rect_.width() < w) max_rect_.max.x = max_rect_.min.x + w;
        min_rect_.max.x = std::max(min_rect_.max.x, max_rect_.min.x + w);
    }
}

// Sets the limit exactly, so it can widen as well as narrow the region. The used area stays as it
// is, even where it already exceeds the new width.
void Ui::set_max_width(float w) {
    if (!(w >= 0.0f)) return;
    if (layout_.prefer_right_to_left()) {
        max_rect_.min.x = max_rect_.max.x - w;
        if (layout_.main_dir == Direction::RightToLeft)
            cursor_.x = std::min(cursor_.x, max_rect_.max.x);
    } else {
        max_rect_.max.x = max_rect_.min.x + w;
    }
}

void Ui::set_min_height(float h) {
    if (!(h >= 0.0f)) return;
    if (max_rect_.height() < h) max_rect_.max.y = max_rect_.min.y + h;
    min_rect_.max.y = std::max(min_rect_.max.y, max_rect_.min.y + h);
    // A taller row centres the items allocated after it in the new height.
    if (layout_.is_horizontal()) row_height_ = std::max(row_height_, h);
}

void Ui::set_max_height(float h) {
    if (!(h >= 0.0f)) return;
    max_rect_.max.y = max_rect_.min.y + h;
}

// Grows the used area without moving the cursor, so the next allocation may still overlap r.
void Ui::expand_to_include_rect(const Rect& r) {
    min_rect_ = min_rect_.union_with(r);
}

void Ui::set_max_rect(Rect r) {
    // Restarts the layout at the corner of the new rectangle, while min_rect_ keeps the area
    // already used.
    max_rect_ = r;
    cursor_ = initial_cursor(layout_, max_rect_);
}

// Moves only the cursor. The gap enters min_rect_ once something is allocated after it, so
// trailing space does not enlarge the region.
void Ui::add_space(float amount) {
    switch (layout_.main_dir) {
        case Direction::TopDown:
            cursor_.y += amount;
            break;
        case Direction::BottomUp:
            cursor_.y -= amount;
            break;
        case Direction::LeftToRight:
            cursor_.x += amount;
            break;
        case Direction::RightToLeft:
            cursor_.x -= amount;
            break;
    }
}

// ---- allocation
// ----------------------------------------------------------------------------------------

Rect Ui::available_frame_for(Vec2 desired) const {
    // Computes the cell the next item would get and changes no state, so a caller may place its
    // item in it and then report the result through allocate_rect, as text_edit does.
    Rect avail = available_rect_before_wrap();
    Rect frame;
    if (layout_.is_horizontal()) {
        // Justifying needs a finite extent; in an unbounded region the cell falls back to the
        // desired size.
        float w = layout_.main_justify && std::isfinite(avail.width())
                      ? std::max(avail.width(), desired.x)
                      : desired.x;
        // Without cross justification the cell is at least as tall as the row so far, so a 10 high
        // item after a 30 high one is centred in 30. Items already placed are not moved when the
        // row grows later.
        float h = layout_.cross_justify && std::isfinite(avail.height())
                      ? avail.height()
                      : std::max(desired.y, row_height_);
        float top = max_rect_.min.y;
        if (layout_.main_dir == Direction::LeftToRight)
            frame = Rect({cursor_.x, top}, {cursor_.x + w, top + h});
        else
            frame = Rect({cursor_.x - w, top}, {cursor_.x, top + h});
    } else {
        float h = layout_.main_justify && std::isfinite(avail.height())
                      ? std::max(avail.height(), desired.y)
                      : desired.y;
        // A column's cell spans the whole finite width even without justification, which gives the
        // cross alignment its room: a 60 wide item centred in a 200 wide column starts 70 from the
        // left.
        float w = std::isfinite(avail.width()) ? std::max(avail.width(), desired.x) : desired.x;
        float left = max_rect_.min.x;
        if (layout_.main_dir == Direction::TopDown)
            frame = Rect({left, cursor_.y}, {left + w, cursor_.y + h});
        else
            frame = Rect({left, cursor_.y - h}, {left + w, cursor_.y});
    }
    return frame;
}

// Sets the cursor from the rectangle's far edge rather than adding to it, so a rectangle placed
// away from the cursor also decides where the next item goes. The spacing moves the cursor but is
// not part of the used area.
void Ui::advance_after(const Rect& rect, Vec2 spacing) {
    switch (layout_.main_dir) {
        case Direction::TopDown:
            cursor_.y = rect.max.y + spacing.y;
            break;
        case Direction::BottomUp:
            cursor_.y = rect.min.y - spacing.y;
            break;
        case Direction::LeftToRight:
            cursor_.x = rect.max.x + spacing.x;
            break;
        case Direction::RightToLeft:
            cursor_.x = rect.min.x - spacing.x;
            break;
    }
    min_rect_ = min_rect_.union_with(rect);
    if (layout_.is_horizontal()) row_height_ = std::max(row_height_, rect.height());
}

namespace {
// Translates the layout's main and cross settings into x and y: main is x in a row and y in a
// column. With justify set, the axes that the layout justifies are stretched to the frame before
// aligning.
Rect place_in_frame(const Layout& l, Vec2 size, const Rect& frame, bool justify) {
    Vec2 s = size;
    Align ax, ay;
    if (l.is_horizontal()) {
        if (justify && l.main_justify) s.x = frame.width();
        if (justify && l.cross_justify) s.y = frame.height();
        ax = l.main_align;
        ay = l.cross_align;
    } else {
        if (justify && l.main_justify) s.y = frame.height();
        if (justify && l.cross_justify) s.x = frame.width();
        ax = l.cross_align;
        ay = l.main_align;
    }
    return Align2{ax, ay}.align_size_within(s, frame);
}
}  // namespace

Rect Ui::allocate_placed(Vec2 size, bool justify) {
    Rect frame = available_frame_for(size);
    Rect rect = place_in_frame(layout_, size, frame, justify);
    // Consumes the full cell along the main axis but only the item along the cross axis. Otherwise
    // a centred 60 wide item would mark its whole 200 wide column as used, and the region would
    // report that width as its content.
    advance_after(layout_.is_horizontal()
                      ? Rect({frame.min.x, rect.min.y}, {frame.max.x, rect.max.y})
                      : Rect({rect.min.x, frame.min.y}, {rect.max.x, frame.max.y}),
                  item_spacing());
    // Gives the next widget a different automatic id, also when this call only reserved space.
    ++next_auto_id_salt_;
    return rect;
}

Rect Ui::allocate_space(Vec2 desired) {
    return allocate_placed(desired, true);
}

std::pair<Rect, Response> Ui::allocate_exact_size(Vec2 size, Sense sense) {
    // The id is taken before placement because allocate_placed advances the salt it is derived
    // from. The item keeps exactly the requested size, even in a justified layout.
    Id id = next_auto_id();
    Rect rect = allocate_placed(size, false);
    return {rect, interact(rect, id, sense)};
}

Response Ui::allocate_response(Vec2 size, Sense sense) {
    Id id = next_auto_id();
    // Unlike allocate_exact_size, this lets a justified layout stretch the item, so the response's
    // rectangle may be larger than size.
    Rect rect = allocate_space(size);
    return interact(rect, id, sense);
}

Response Ui::allocate_rect(const Rect& rect, Sense sense) {
    Id id = next_auto_id();
    // The rectangle comes from the caller and bypasses allocate_placed, so the salt is advanced
    // here.
    ++next_auto_id_salt_;
    advance_after(rect, item_spacing());
    return interact(rect, id, sense);
}

// Call it once the child's content is complete: the area the child used by then is what the parent
// allocates. The interaction runs under the child's own id, clip and enabled state, and senses
// only hovering unless the builder gave a sense.
Response Ui::finish_child(Ui& child) {
    Rect r = child.min_rect_;
    advance_after(r, item_spacing());
    Sense s = child.own_sense_ ? *child.own_sense_ : Sense::hover();
    return ctx_->impl().interact(child, r, child.id_, s);
}

bool Ui::is_rect_visible(const Rect& rect) const {
    return visible_ && clip_rect_.intersects(rect);
}

bool Ui::rect_contains_pointer(const Rect& rect) const {
    // A plain geometric test: it needs the pointer inside the clipped rectangle and this window to
    // be the one ImGui reports as hovered, but ignores whether another widget holds the press.
    const auto& p = ctx_->input().pointer.pos;
    return p && rect.intersect(clip_rect_).contains(*p) && ctx_->impl().root_window &&
           GImGui->HoveredWindow == window_;
}

Response Ui::interact(const Rect& rect, Id id, Sense sense) {
    return ctx_->impl().interact(*this, rect, id, sense);
}

// Works out the response of one widget for this pass. A press is owned by one id, stored in
// inter.pressed_id, from the pass that takes it until its release; hover, drag and click derive
// from that ownership. It needs a current ImGui context, whose active id is kept in step with the
// owner.
Response Context::Impl::interact(Ui& ui, const Rect& rect, Id id, Sense sense) {
    Context& ctx = ui.ctx();
    InputState& in = ctx.input();
    Response r;
    r.id = id;
    r.rect = rect;
    // Input is tested against the visible part only, so a widget scrolled half out of view does
    // not react beyond the clip edge.
    r.interact_rect = rect.intersect(ui.clip_rect());
    r.sense = sense;
    r.enabled = ui.is_enabled();
    r.ctx = &ctx;
    ImGuiContext& g = *GImGui;
    const uint32_t imid = id.imgui_id();
    const bool input_ok =
        ui.is_visible() && !ui.is_sizing_pass() && ctx.layer_accepts_input(ui.layer_id());
    const auto& ptr = in.pointer;
    // Two null pointers would compare equal, hence the separate check that the region has a
    // window.
    bool window_hovered = g.HoveredWindow == ui.imgui_window() && ui.imgui_window() != nullptr;
    r.contains_pointer =
        input_ok && ptr.pos && r.interact_rect.contains(*ptr.pos) && window_hovered;
    // While another widget owns the press, or ImGui has another active item that allows no
    // overlap, this one is not hovered, though contains_pointer stays true. Dragging across
    // neighbours therefore does not light them up.
    bool blocked = (inter.pressed_id && *inter.pressed_id != id) ||
                   (g.ActiveId != 0 && g.ActiveId != imid && !g.ActiveIdAllowOverlap &&
                    !(inter.pressed_id && g.ActiveId == inter.pressed_id->imgui_id()));
    r.hovered = r.contains_pointer && !blocked;
    const bool interactive = input_ok && r.enabled;
    if (interactive && sense.is_focusable()) ctx.register_focusable(id);

    if (interactive && (sense.senses_click() || sense.senses_drag())) {
        for (int b = 0; b < 3; ++b) {
            // The first widget in call order that qualifies takes the press, so among overlapping
            // widgets the one handled earlier wins. The recorded press position is checked too,
            // since the pointer may have moved on since the button went down.
            if (ptr.pressed[b] && !press_taken[b] && r.hovered && ptr.press_pos[b] &&
                r.interact_rect.contains(*ptr.press_pos[b]) && !inter.pressed_id) {
                press_taken[b] = true;
                inter.pressed_id = id;
                inter.pressed_button = static_cast<PointerButton>(b);
                inter.press_origin = *ptr.press_pos[b];
                inter.dragging = false;
                if (b == 0) {
                    double t = in.time;
                    // Compares with the previous primary press, not the first of the series:
                    // presses at 1.0, 1.2 and 1.4 in the same spot count 1, 2, 3, although the
                    // third is 0.4 after the first.
                    if (t - inter.last_press_time < kMultiClickTime &&
                        (inter.press_origin - inter.last_press_pos).length() < kClickDistance)
                        ++inter.click_count;
                    else
                        inter.click_count = 1;
                    inter.last_press_time = t;
                    inter.last_press_pos = inter.press_origin;
                }
                // Making the widget ImGui's active item keeps ImGui's own widgets from reacting to
                // the same press.
                ImGui::SetActiveID(imid, ui.imgui_window());
                if (sense.is_focusable()) {
                    ctx.request_focus(id);
                    press_claimed_focus = true;
                }
                // With no click to tell apart, the drag starts at the press, without waiting for
                // the distance threshold.
                if (sense.senses_drag() && !sense.senses_click()) {
                    inter.dragging = true;
                    r.drag_started = true;
                }
            }
        }
        if (inter.pressed_id == id) {
            int b = static_cast<int>(inter.pressed_button);
            // ImGui drops an active id that is not kept alive during a frame, so the owner must
            // renew it in each one.
            ImGui::KeepAliveID(imid);
            // The release counts as still down, so a press and release arriving together are seen
            // at least once.
            r.is_pointer_button_down_on = ptr.down[b] || ptr.released[b];
            if (ptr.pos) r.interact_pointer_pos = ptr.pos;
            // A pointer moved by (3, 4) is 5 away and can still click; one moved by (6, 8) is 10
            // away and drags. Once set, the drag stays on even if the pointer returns to its
            // origin.
            if (sense.senses_drag() && !inter.dragging && ptr.pos &&
                (*ptr.pos - inter.press_origin).length() > kClickDistance) {
                inter.dragging = true;
                r.drag_started = true;
            }
            if (inter.dragging) {
                r.dragged = true;
                r.drag_delta = ptr.delta;
            }
            if (ptr.released[b]) {
                // A click needs the release inside the visible rectangle and no drag before it, so
                // sliding off the widget cancels it.
                bool over = ptr.release_pos[b] && r.interact_rect.contains(*ptr.release_pos[b]);
                if (sense.senses_click() && !inter.dragging && over) {
                    r.clicked[b] = true;
                    if (b == 0) {
                        // Exact counts: the third click is triple but not double, and a fourth in
                        // the same series is neither.
                        r.double_clicked = inter.click_count == 2;
                        r.triple_clicked = inter.click_count == 3;
                    }
                }
                if (inter.dragging) r.drag_stopped = true;
                // Giving up ownership only after the flags are set lets this response report the
                // end of the press. ImGui's active id is cleared only if it is still this
                // widget's.
                inter.pressed_id.reset();
                inter.dragging = false;
                if (g.ActiveId == imid) ImGui::ClearActiveID();
            }
        }
    }
    // A widget that is disabled or hidden counts as unfocused, so it reports lost focus if it was
    // the holder in the previous frame.
    r.has_focus = interactive && ctx.has_focus(id);
    r.gained_focus = r.has_focus && inter.focus_prev_frame != id;
    r.lost_focus = !r.has_focus && inter.focus_prev_frame == id;
    // Enter or Space without modifiers activates a focused clickable widget. This is reported
    // apart from clicked, which stands for pointer clicks.
    if (r.has_focus && sense.senses_click()) {
        for (const auto& e : in.events) {
            auto* k = std::get_if<KeyEvent>(&e);
            if (k && k->pressed && (k->key == Key::Enter || k->key == Key::Space) &&
                k->modifiers.is_none()) {
                r.keyboard_activated = true;
                break;
            }
        }
    }
    // Stored by id, so a second interaction under the same id replaces the first.
    responses[id] = r;
    return r;
}

// ---- text
// -------------------------------------------------------------------------------------------------

Response Ui::label(std::string_view text, std::optional<FontId> font, std::optional<Color32> color,
                   bool wrap) {
    FontId f = font ? *font : body_font();
    Color32 c = color ? *color : style_->visuals.text_color();
    float wrap_w = wrap ? available_width() : std::numeric_limits<float>::infinity();
    TextLayoutJob job;
    job.text = std::string(text);
    job.font = std::move(f);
    job.color = c;
    if (wrap) {
        job.wrap_width = wrap_w;
        // In a centred or right-aligned column the rows of a wrapped label follow it.
        if (layout_.is_vertical())
            job.row_align = layout_.cross_align == Align::Center ? 0.5f
                            : layout_.cross_align == Align::Max  ? 1.0f
                                                                 : 0.0f;
    }
    // The text is laid out first because its measured size is what gets allocated.
    GalleyPtr g = ctx_->layout(std::move(job));
    auto [rect, resp] = allocate_exact_size(g->size, Sense::hover());
    // Text outside the clip is not painted, but it still takes its space and is still reported to
    // the accessibility recorder.
    if (is_rect_visible(rect)) painter_.galley(rect.min, g);
    resp.widget_info(
        [&] { return WidgetInfo::labeled(WidgetKind::Label, enabled_, std::string(text)); });
    return resp;
}

// ---- responses
// ----------------------------------------------------------------------------------------------

void Response::widget_info(const std::function<WidgetInfo()>& build) const {
    // A response without a context is ignored here and in the two focus calls below.
    if (ctx) ctx->accessibility().widget_info(*this, build);
}

void Response::request_focus() const {
    if (ctx) ctx->request_focus(id);
}

void Response::surrender_focus() const {
    if (ctx) ctx->surrender_focus(id);
}

// Merges two widgets into one response: flags hold if either side has them and the rectangles are
// joined, while id, sense, enabled state and pointer position stay those of the left side.
Response Response::union_with(const Response& o) const {
    Response r = *this;
    r.rect = rect.union_with(o.rect);
    r.interact_rect = interact_rect.union_with(o.interact_rect);
    r.hovered = hovered || o.hovered;
    r.contains_pointer = contains_pointer || o.contains_pointer;
    for (int i = 0; i < 3; ++i)
        r.clicked[i] = clicked[i] || o.clicked[i];
    r.keyboard_activated = keyboard_activated || o.keyboard_activated;
    r.double_clicked = double_clicked || o.double_clicked;
    r.triple_clicked = triple_clicked || o.triple_clicked;
    r.is_pointer_button_down_on = is_pointer_button_down_on || o.is_pointer_button_down_on;
    r.dragged = dragged || o.dragged;
    r.drag_started = drag_started || o.drag_started;
    r.drag_stopped = drag_stopped || o.drag_stopped;
    // The deltas are not added: the left side's wins while it is being dragged, otherwise the
    // other's is taken.
    r.drag_delta = dragged ? drag_delta : o.drag_delta;
    r.has_focus = has_focus || o.has_focus;
    r.gained_focus = gained_focus || o.gained_focus;
    r.lost_focus = lost_focus || o.lost_focus;
    r.changed = changed || o.changed;
    return r;
}

// ---- accessibility
// ---------------------------------------------------------------------------------------------

void AccessRecorder::begin_pass() {
    // Nodes and their index must be cleared together, since the index stores positions in nodes_.
    // frame_events_ is left alone: it gathers events across passes until take_frame_events.
    events_.clear();
    nodes_.clear();
    node_index_.clear();
}

// Returns null for an id not recorded in this pass. The pointer must not be kept past begin_pass,
// which drops the nodes.
const AccessNode* AccessRecorder::node(Id id) const {
    auto it = node_index_.find(id);
    return it == node_index_.end() ? nullptr : &nodes_[it->second];
}

AccessNode* AccessRecorder::node_mut(Id id) {
    auto it = node_index_.find(id);
    return it == node_index_.end() ? nullptr : &nodes_[it->second];
}

// Returns null while recording is off. A known id gets the new info but keeps its position and its
// other fields, so reporting twice does not duplicate a node.
AccessNode* AccessRecorder::ensure_node(Id id, const WidgetInfo& info) {
    if (!active_) return nullptr;
    auto it = node_index_.find(id);
    if (it != node_index_.end()) {
        nodes_[it->second].info = info;
        return &nodes_[it->second];
    }
    // The size before the append is the new node's position: with three nodes present it is 3.
    // Appending first would store an index one too high.
    node_index_[id] = nodes_.size();
    nodes_.push_back(AccessNode{id, info, std::nullopt, false, Rect{}});
    return &nodes_.back();
}

void AccessRecorder::widget_info(const Response& r, const std::function<WidgetInfo()>& build) {
    // A response yields at most one event, and the first match in this chain wins: one that both
    // gained focus and changed is reported as FocusGained.
    std::optional<AccessEventKind> kind;
    if (r.primary_clicked())
        kind = AccessEventKind::Clicked;
    else if (r.double_clicked)
        kind = AccessEventKind::DoubleClicked;
    else if (r.triple_clicked)
        kind = AccessEventKind::TripleClicked;
    else if (r.gained_focus)
        kind = AccessEventKind::FocusGained;
    else if (r.changed)
        kind = AccessEventKind::ValueChanged;
    // Events are recorded even while active_ is false; nodes are not. The info is built only when
    // one of the two needs it, which spares the string copies otherwise.
    if (kind) {
        AccessEvent e{*kind, r.id, build()};
        events_.push_back(e);
        frame_events_.push_back(std::move(e));
        return;
    }
    if (!active_) return;
    if (AccessNode* node = ensure_node(r.id, build())) node->rect = r.rect;
}

std::vector<AccessEvent> AccessRecorder::take_frame_events() {
    std::vector<AccessEvent> out;
    // Swapping with an empty vector hands out each event once and leaves the list ready for the
    // next frame.
    out.swap(frame_events_);
    return out;
}

// ---- frames
// -------------------------------------------------------------------------------------------------------

Frame Frame::group(const Style& s) {
    // Like the presets below, this copies values out of the style; fields not set here keep
    // Frame's defaults.
    Frame f;
    f.inner_margin = Margin::same(6);
    f.corner_radius = s.visuals.widgets.noninteractive.corner_radius;
    f.stroke = s.visuals.widgets.noninteractive.bg_stroke;
    return f;
}

Frame Frame::popup(const Style& s) {
    Frame f;
    f.inner_margin = s.spacing.menu_margin;
    f.corner_radius = s.visuals.menu_corner_radius;
    f.shadow = s.visuals.popup_shadow;
    f.fill = s.visuals.window_fill;
    f.stroke = s.visuals.window_stroke;
    return f;
}

Frame Frame::menu(const Style& s) {
    return popup(s);
}

Frame Frame::window(const Style& s) {
    Frame f;
    f.inner_margin = s.spacing.window_margin;
    f.corner_radius = s.visuals.window_corner_radius;
    f.shadow = s.visuals.window_shadow;
    f.fill = s.visuals.window_fill;
    f.stroke = s.visuals.window_stroke;
    return f;
}

Frame Frame::central_panel(const Style& s) {
    Frame f;
    f.inner_margin = Margin::same(8);
    f.fill = s.visuals.panel_fill;
    return f;
}

Frame Frame::side_top_panel(const Style& s) {
    Frame f;
    f.inner_margin = Margin::symmetric(8, 2);
    f.fill = s.visuals.panel_fill;
    return f;
}

std::vector<Shape> Frame::paint(const Rect& content_rect) const {
    std::vector<Shape> out;
    // Content over x 10..50 with an inner margin of 6 is painted over 4..56. The outer margin
    // stays unpainted.
    Rect r = Rect(content_rect.min - inner_margin.left_top(),
                  content_rect.max + inner_margin.right_bottom());
    // The shadow comes first in the list so that the fill is drawn over it. Fully transparent
    // parts add no shape, so the result can be empty.
    if (shadow.color.a) out.push_back(shadow_shape(r, corner_radius, shadow));
    if (fill.a || !stroke.is_empty())
        out.push_back(RectShape{r, corner_radius, fill, stroke, StrokeKind::Inside, 0.0f});
    return out;
}

Frame::Prepared Frame::begin(Ui& ui) const {
    Prepared p;
    // Reserves the background's place before any content is painted, because its size is known
    // only in end, yet it has to lie beneath that content.
    p.slot = ui.painter().reserve_slot();
    Rect outer = ui.available_rect_before_wrap();
    Rect inner(outer.min + outer_margin.left_top() + inner_margin.left_top(),
               outer.max - outer_margin.right_bottom() - inner_margin.right_bottom());
    // Margins larger than the available space would turn the rectangle inside out; this makes it
    // empty instead.
    inner.max = inner.max.max(inner.min);
    p.content = ui.new_child(UiBuilder{}.with_max_rect(inner));
    return p;
}

Response Frame::end(Ui& ui, Prepared& p) const {
    // Wraps what the content used, not what begin offered: content of 40 by 20 with an inner
    // margin of 6 and an outer margin of 2 gives a frame of 52 by 32 and allocates 56 by 36.
    Rect content = p.content->min_rect();
    Rect frame_rect(content.min - inner_margin.left_top(),
                    content.max + inner_margin.right_bottom());
    if (ui.is_rect_visible(frame_rect)) p.slot.set(paint(content));
    // The slot is closed even when the frame is out of view and nothing was put into it.
    p.slot.close();
    Rect outer(frame_rect.min - outer_margin.left_top(),
               frame_rect.max + outer_margin.right_bottom());
    ui.expand_to_include_rect(outer);
    Response r = ui.allocate_rect(outer, Sense::hover());
    // The caller gets the painted frame as rect, without the outer margin; the interaction
    // rectangle and the response stored by interact still cover the outer area.
    r.rect = frame_rect;
    return r;
}

}  // namespace quarn
