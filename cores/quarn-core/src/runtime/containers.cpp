// Panels, scroll areas (with row virtualisation), areas, popups and tooltips.
#include "quarn/containers.hpp"

#include <cmath>
#include <cstdio>

#include "context_impl.hpp"

namespace quarn {

// ---- panels ------------------------------------------------------------------------------------

namespace {

// Paints a panel's frame over `rect` (clipped to it) and runs the contents inside the
// frame's inner margin.
void show_panel_contents(Ui& ui, const Rect& rect, const Frame& frame, Id salt,
                         const std::function<void(Ui&)>& add_contents) {
    // The salt separates the ids of widgets in this panel from those in its siblings.
    auto child = ui.new_child(UiBuilder{}.with_max_rect(rect).with_id_salt(salt));
    // Intersecting with the parent's clip keeps a nested panel from painting outside its
    // container.
    child->set_clip_rect(rect.intersect(ui.clip_rect()));
    // Only the frame is skipped when off screen; the contents still run. Painting it first puts it
    // beneath them.
    if (child->is_rect_visible(rect))
        child->painter().rect(rect, frame.corner_radius, frame.fill, frame.stroke,
                              StrokeKind::Inside);
    Rect inner(rect.min + frame.inner_margin.left_top(),
               rect.max - frame.inner_margin.right_bottom());
    // Margins wider than the panel would turn the rect inside out. With a width of 10 and margins
    // of 8 on both sides, min.x is 8 and max.x is 2, so max.x is raised to 8 and the width is
    // zero.
    inner.max = inner.max.max(inner.min);
    auto content = child->new_child(UiBuilder{}.with_max_rect(inner));
    add_contents(*content);
}

}  // namespace

InnerResponse<void> Panel::show_inside(Ui& ui, const std::function<void(Ui&)>& add_contents) const {
    Context& ctx = ui.ctx();
    Rect avail = ui.available_rect_before_wrap();
    const bool horizontal = side_ == PanelSide::Left || side_ == PanelSide::Right;
    // The size comes from the rect stored in an earlier pass; the default, or else the minimum,
    // applies only while nothing is stored.
    auto state = ctx.memory().get_temp<PanelState>(id_);
    float size =
        state ? (horizontal ? state->rect.width() : state->rect.height()) : default_.value_or(min_);
    float limit = horizontal ? avail.width() : avail.height();
    // std::clamp requires low <= high, so a maximum below the minimum is treated as equal to the
    // minimum.
    size = std::clamp(size, min_, std::max(min_, max_));
    // The available room wins even over the minimum: with a minimum of 100, a stored 250 and 180
    // free, the panel gets 180.
    size = std::min(size, std::max(limit, 0.0f));

    // Pins the rect to the panel's own edge and lets only the opposite edge move with the size.
    auto rect_for = [&](float s) {
        switch (side_) {
            case PanelSide::Left:
                return Rect(avail.min, {avail.min.x + s, avail.max.y});
            case PanelSide::Right:
                return Rect({avail.max.x - s, avail.min.y}, avail.max);
            case PanelSide::Top:
                return Rect(avail.min, {avail.max.x, avail.min.y + s});
            case PanelSide::Bottom:
                return Rect({avail.min.x, avail.max.y - s}, avail.max);
        }
        return avail;
    };
    Rect rect = rect_for(size);
    const Style& style = ui.style();
    if (resizable_ && ui.is_enabled()) {
        // The handle straddles the movable edge, reaching the grab radius both into the panel and
        // beyond it.
        float grab = style.interaction.resize_grab_radius_side;
        Rect handle;
        switch (side_) {
            case PanelSide::Left:
                handle = Rect({rect.max.x - grab, rect.min.y}, {rect.max.x + grab, rect.max.y});
                break;
            case PanelSide::Right:
                handle = Rect({rect.min.x - grab, rect.min.y}, {rect.min.x + grab, rect.max.y});
                break;
            case PanelSide::Top:
                handle = Rect({rect.min.x, rect.max.y - grab}, {rect.max.x, rect.max.y + grab});
                break;
            case PanelSide::Bottom:
                handle = Rect({rect.min.x, rect.min.y - grab}, {rect.max.x, rect.min.y + grab});
                break;
        }
        // Needs an id of its own because the panel's plain id is used for the hover response at
        // the end.
        Response h = ui.interact(handle, id_.with("__resize"), Sense::from_bits(2));
        if (h.hovered || h.dragged)
            ctx.set_cursor_icon(horizontal ? CursorIcon::ResizeHorizontal
                                           : CursorIcon::ResizeVertical);
        // The drag is applied before the contents are laid out, so they follow the pointer in this
        // same pass.
        if (h.dragged) {
            float d = horizontal ? h.drag_delta.x : h.drag_delta.y;
            // Right and bottom panels grow when the pointer moves towards negative coordinates: a
            // right panel of 200 dragged by -15 becomes 215.
            if (side_ == PanelSide::Right || side_ == PanelSide::Bottom) d = -d;
            size = std::clamp(size + d, min_, std::max(min_, max_));
            size = std::min(size, std::max(limit, 0.0f));
            rect = rect_for(size);
        }
    }
    show_panel_contents(ui, rect, frame_.value_or(Frame::side_top_panel(style)), id_, add_contents);
    // Painted after the contents so that they cannot cover the line, and placed on the movable
    // edge.
    if (separator_ && ui.is_rect_visible(rect)) {
        Stroke s = style.visuals.widgets.noninteractive.bg_stroke;
        Painter p = ui.painter();
        switch (side_) {
            case PanelSide::Left:
                p.vline(rect.max.x, rect.min.y, rect.max.y, s);
                break;
            case PanelSide::Right:
                p.vline(rect.min.x, rect.min.y, rect.max.y, s);
                break;
            case PanelSide::Top:
                p.hline(rect.min.x, rect.max.x, rect.max.y, s);
                break;
            case PanelSide::Bottom:
                p.hline(rect.min.x, rect.max.x, rect.min.y, s);
                break;
        }
    }
    // Stored after any drag, which is how a resize carries over to the next pass.
    ctx.memory().insert_temp(id_, PanelState{rect});
    Rect remaining = avail;
    switch (side_) {
        case PanelSide::Left:
            remaining.min.x = rect.max.x;
            break;
        case PanelSide::Right:
            remaining.max.x = rect.min.x;
            break;
        case PanelSide::Top:
            remaining.min.y = rect.max.y;
            break;
        case PanelSide::Bottom:
            remaining.max.y = rect.min.y;
            break;
    }
    // Shrinks the parent to what is left, so call order decides the layout: an earlier panel spans
    // the full side, and later ones share the remainder.
    ui.set_max_rect(remaining);
    Response r = ui.interact(rect, id_, Sense::hover());
    return {r};
}

InnerResponse<void> central_panel(Ui& ui, const std::optional<Frame>& frame_opt,
                                  const std::function<void(Ui&)>& add_contents) {
    // Takes all the room still free, so side panels have to be shown before this.
    Rect rect = ui.available_rect_before_wrap();
    show_panel_contents(ui, rect, frame_opt.value_or(Frame::central_panel(ui.style())),
                        Id::make("central_panel"), add_contents);
    // The space is allocated in the parent here, whereas side panels cut it off the parent's max
    // rect.
    Response r = ui.allocate_rect(rect, Sense::hover());
    return {r};
}

// ---- scroll areas
// ------------------------------------------------------------------------------------

ScrollOutput ScrollArea::show(Ui& ui, const std::function<void(Ui&)>& add_contents) const {
    // Without a fixed height, run() measures the content after it is laid out.
    return run(ui, std::nullopt,
               [&](Ui& content, const Viewport&, const Rect&) { add_contents(content); });
}

ScrollOutput ScrollArea::show_viewport(
    Ui& ui, const std::function<void(Ui&, const Viewport&)>& add_contents) const {
    return run(ui, std::nullopt,
               [&](Ui& content, const Viewport& vp, const Rect&) { add_contents(content, vp); });
}

ScrollOutput ScrollArea::show_rows(Ui& ui, float row_height, uint64_t total_rows,
                                   const std::function<void(Ui&, RowRange)>& add_rows) const {
    // A zero, negative or NaN row height falls back to 1, as it divides below. Doubles are used
    // because a million rows of 20 reach 20,000,000, past the 16,777,216 up to which a float holds
    // every whole number.
    const double pitch = row_height > 0.0f ? row_height : 1.0;
    const double content_h = static_cast<double>(total_rows) * pitch;
    return run(ui, content_h, [&](Ui& content, const Viewport& vp, const Rect& view) {
        // With a pitch of 20 and a viewport from 50 to 250, first is 2 and last is 13 + 1 = 14, an
        // exclusive end that leaves one spare row at the bottom.
        uint64_t first = static_cast<uint64_t>(std::max(0.0, std::floor(vp.min_y / pitch)));
        uint64_t last = static_cast<uint64_t>(std::max(0.0, std::ceil(vp.max_y / pitch))) + 1;
        // Clamping both ends keeps first <= end; with no rows the range is empty.
        first = std::min(first, total_rows);
        // The subtraction for the top happens in double and only the small difference becomes a
        // float. In the example the band starts 40 - 50 = -10 from the view's top.
        uint64_t end = std::min(last, total_rows);
        // The band starts at the first row's top, relative to the view (invariant 1).
        float top = view.min.y + static_cast<float>(static_cast<double>(first) * pitch - vp.min_y);
        auto band = content.new_child(UiBuilder{}.with_max_rect(
            Rect({content.max_rect().min.x, top},
                 {content.max_rect().max.x, top + static_cast<float>((end - first) * pitch)})));
        // Extra spacing would push rows off the fixed pitch, so row_height has to include any gap
        // the caller wants.
        band->set_item_spacing({content.item_spacing().x, 0.0f});
        add_rows(*band, RowRange{first, end, vp});
    });
}

ScrollOutput ScrollArea::run(
    Ui& ui, std::optional<double> fixed_content_h,
    const std::function<void(Ui&, const Viewport&, const Rect&)>& body) const {
    Context& ctx = ui.ctx();
    // State is keyed by this id, so two areas in the same parent need different salts or they
    // share one offset.
    Id id = id_salt_ ? ui.id().with(*id_salt_) : ui.id().with("scroll_area");
    // Shown for the first time: the content is laid out in the largest view and the area then
    // takes the content's measured size in this same pass (invariant 4).
    const bool first_show = !fixed_content_h && !ctx.memory().has_temp(id);
    ScrollState st = ctx.memory().get_temp<ScrollState>(id).value_or(ScrollState{});
    const ScrollStyle& ss = ui.style().spacing.scroll;
    Rect avail = ui.available_rect_before_wrap();
    double content_h = fixed_content_h ? *fixed_content_h : st.content_h;
    double content_w = st.content_w;
    float max_w = std::min(avail.width(), max_width_);
    float max_h = std::min(avail.height(), max_height_);
    // The room can be unbounded, for example inside another scroll area. The content size then
    // stands in, capped at 1.0e6 so that later arithmetic stays finite.
    if (!std::isfinite(max_h))
        max_h = static_cast<float>(first_show ? 1.0e6 : std::min(content_h, 1.0e6));
    if (!std::isfinite(max_w))
        max_w = static_cast<float>(first_show ? 1.0e6 : std::min(content_w, 1.0e6));
    float outer_h = 0.0f;
    float outer_w = 0.0f;
    bool show_bar = false;
    float bar_room = 0.0f;
    Rect outer;
    Rect view;
    double view_h = 0.0;
    // The outer rect, the scroll bar and the view for a content size.
    auto size_for = [&](double ch, double cw, bool largest) {
        // An area that does not shrink takes the full height. Otherwise it follows its content
        // between the two limits: with limits 64 and 300, content of 120 gives 120 and content of
        // 900 gives 300 plus a bar if needed. The inner min keeps the clamp's bounds in order.
        outer_h = largest || !(shrink_y_ || !vscroll_)
                      ? max_h
                      : static_cast<float>(std::clamp(
                            ch, static_cast<double>(std::min(min_scrolled_height_, max_h)),
                            static_cast<double>(max_h)));
        // The half pixel of slack keeps rounding from bringing up a bar.
        bool bar_needed = !largest && ch > outer_h + 0.5;
        show_bar =
            vscroll_ && (visibility_ == ScrollBarVisibility::AlwaysVisible ||
                         (visibility_ == ScrollBarVisibility::VisibleWhenNeeded && bar_needed));
        // A floating bar is drawn over the content and takes no room from the view.
        bar_room = show_bar && !ss.floating ? ss.allocated_width() : 0.0f;
        outer_w = shrink_x_ && !largest ? std::clamp(static_cast<float>(cw) + bar_room,
                                                     std::min(min_scrolled_width_, max_w), max_w)
                                        : max_w;
        outer = Rect::from_min_size(avail.min, {outer_w, outer_h});
        // In right-to-left layouts a narrowed area keeps to the right edge of the free space.
        if (ui.layout().main_dir == Direction::RightToLeft)
            outer = outer.translate({avail.width() - outer_w, 0});
        view = outer;
        view.max.x -= bar_room;
        view_h = view.height();
    };
    // Uses the content size from the previous pass, because this pass's content has not been laid
    // out yet.
    size_for(content_h, content_w, first_show);
    // Reads view_h at the time of each call, so it follows a later size_for.
    auto max_offset = [&](double ch) { return std::max(ch - view_h, 0.0); };
    if (set_offset_y_) st.offset_y = *set_offset_y_;
    // Taken before the offset is touched; it is needed after the content has been measured.
    const bool was_stuck = stick_bottom_ && st.stuck_to_end_y && !set_offset_y_;
    bool user_scrolled = false;
    if (stick_bottom_ && st.stuck_to_end_y) st.offset_y = max_offset(content_h);
    // The content may have shrunk or the view grown since the offset was stored.
    st.offset_y = std::clamp(st.offset_y, 0.0, max_offset(content_h));

    Rect clip = view.intersect(ui.clip_rect());
    // Moving the origin up by the offset is what scrolls the content. The open bottom lets it take
    // its natural height, and the right side is open only with horizontal scrolling.
    Rect content_max({view.min.x - static_cast<float>(st.offset_x),
                      view.min.y - static_cast<float>(st.offset_y)},
                     {hscroll_ ? std::numeric_limits<float>::infinity() : view.max.x,
                      std::numeric_limits<float>::infinity()});
    if (fixed_content_h) content_max.min.y = view.min.y;  // rows are placed relative to the view
    auto content = ui.new_child(UiBuilder{}.with_max_rect(content_max).with_id_salt(id));
    content->set_clip_rect(clip);
    // In content coordinates. It is fixed before wheel and bar input is read, so such input shows
    // in the next pass.
    Viewport vp{st.offset_x, st.offset_y, st.offset_x + view.width(), st.offset_y + view_h};
    body(*content, vp, view);
    if (!fixed_content_h) {
        // Measured from the shifted origin, so the offset cancels out: with the view at 100 and an
        // offset of 40 the origin is 60, and content ending at 560 is 500 tall.
        double h = content->min_rect().max.y - content_max.min.y;
        double w = content->min_rect().max.x - content_max.min.x;
        // The layout above relied on the old size, so a real change needs another pass. The
        // threshold stops rounding noise from causing endless repaints.
        if (std::abs(h - st.content_h) > 0.5 || std::abs(w - st.content_w) > 0.5)
            ctx.request_repaint();
        content_h = std::max(h, 0.0);
        content_w = std::max(w, 0.0);
        // Replaces the largest view used for measuring with the real one before the bar and the
        // allocation are worked out.
        if (first_show) size_for(content_h, content_w, false);
    }
    // Computed again because both the content height and the view may just have changed.
    const double max_off = max_offset(content_h);

    // Wheel (invariant 2).
    InputState& in = ctx.input();
    bool over = ui.rect_contains_pointer(view) && ctx.layer_accepts_input(ui.layer_id());
    if (enabled_ && vscroll_ && over && in.smooth_scroll_delta.y != 0.0f && max_off > 0.0) {
        double d = in.smooth_scroll_delta.y;
        // The wheel delta is consumed only if this area can still move that way. An inner area
        // runs inside body(), before the outer one gets here, so it scrolls first and passes the
        // wheel on once it reaches its end.
        if ((d < 0 && st.offset_y < max_off) || (d > 0 && st.offset_y > 0)) {
            // A positive delta moves towards the top, hence the subtraction.
            st.offset_y = std::clamp(st.offset_y - d, 0.0, max_off);
            in.smooth_scroll_delta.y = 0.0f;
            user_scrolled = true;
            ctx.request_repaint();
        }
    }

    Id bar_id = id.with("__scroll_bar_y");
    if (show_bar) {
        float width = ss.bar_width;
        Rect bar;
        // A floating bar is placed inwards from the outer edge; a fixed one sits in the room taken
        // off the view.
        if (ss.floating) {
            bar = Rect({outer.max.x - ss.bar_outer_margin - width, outer.min.y},
                       {outer.max.x - ss.bar_outer_margin, outer.max.y});
        } else {
            bar = Rect({view.max.x + ss.bar_inner_margin, outer.min.y},
                       {view.max.x + ss.bar_inner_margin + width, outer.max.y});
        }
        Response br = ui.interact(bar, bar_id, Sense::from_bits(1 | 2));
        double track = bar.height();
        // The handle covers the visible share of the track: 200 of 1000 visible on a track of 200
        // gives 40. The minimum length keeps it easy to grab, and the next line keeps it within a
        // very short track.
        double handle = content_h > 0 ? std::max<double>(ss.handle_min_length,
                                                         track * std::min(1.0, view_h / content_h))
                                      : track;
        handle = std::min(handle, track);
        double travel = std::max(track - handle, 0.0);
        // Scaled over the free travel, not the track, so the largest offset puts the handle
        // exactly at the bottom. With a travel of 160, offset 400 of 800 puts it 80 down.
        double handle_top = bar.min.y + (max_off > 0 ? st.offset_y / max_off * travel : 0.0);
        const auto& ptr = in.pointer;
        if (br.is_pointer_button_down_on && ptr.pos && enabled_) {
            // Where the pointer took hold is recorded once per press, so the handle does not jump
            // while dragged. A press elsewhere on the track uses half the handle length, which
            // centres the handle on the pointer.
            if (ptr.pressed[0] || !st.grab_offset) {
                double py = ptr.pos->y;
                st.grab_offset = (py >= handle_top && py <= handle_top + handle) ? py - handle_top
                                                                                 : handle * 0.5;
            }
            double top = ptr.pos->y - *st.grab_offset;
            // With no travel there is nothing to scroll and the division would be by zero.
            double f = travel > 0 ? std::clamp((top - bar.min.y) / travel, 0.0, 1.0) : 0.0;
            st.offset_y = f * max_off;
            handle_top = bar.min.y + f * travel;
            user_scrolled = true;
        } else {
            // Cleared on release so that the next press measures its own grab point.
            st.grab_offset.reset();
        }
        if (ui.is_rect_visible(bar)) {
            bool interacting = br.is_pointer_button_down_on;
            bool active = br.hovered || interacting;
            float bg_op = interacting ? ss.interact_background_opacity
                          : active    ? ss.active_background_opacity
                          : over      ? ss.active_background_opacity
                                      : ss.dormant_background_opacity;
            float h_op = interacting ? ss.interact_handle_opacity
                         : active    ? ss.active_handle_opacity
                         : over      ? ss.active_handle_opacity
                                     : ss.dormant_handle_opacity;
            const auto& w = ui.visuals().widgets;
            const WidgetVisuals& state = interacting  ? w.active
                                         : br.hovered ? w.hovered
                                                      : w.inactive;
            Color32 handle_col = ss.foreground_color ? state.fg_stroke.color : state.bg_fill;
            Rect draw_bar = bar;
            // At rest a floating bar is painted thin against its right edge, while the rect that
            // takes input keeps the full width.
            if (ss.floating && !active) draw_bar.min.x = draw_bar.max.x - ss.floating_width;
            // Half the width gives round ends; the cap keeps the value within a byte.
            uint8_t rad = static_cast<uint8_t>(std::min(255.0f, draw_bar.width() * 0.5f));
            Painter p = ui.painter().with_clip_rect(outer);
            p.rect_filled(draw_bar, CornerRadius::same(rad),
                          ui.visuals().extreme_bg_color.gamma_multiply(bg_op));
            Rect hr({draw_bar.min.x, static_cast<float>(handle_top)},
                    {draw_bar.max.x, static_cast<float>(handle_top + handle)});
            p.rect_filled(hr, CornerRadius::same(rad), handle_col.gamma_multiply(h_op));
        }
    }
    // Scrolling by hand in this pass takes precedence, otherwise the user could never leave the
    // end.
    if (was_stuck && !user_scrolled && st.offset_y != max_off) {
        st.offset_y = max_off;  // the content grew under a view stuck to its end
        ctx.request_repaint();
    }
    st.offset_y = std::clamp(st.offset_y, 0.0, max_off);
    // Content that fits counts as being at its end, since max_off is 0. A short log with stick to
    // bottom therefore starts following as soon as it overflows.
    st.stuck_to_end_y = st.offset_y >= max_off - 0.5;
    st.content_h = content_h;
    st.content_w = content_w;
    ctx.memory().insert_temp(id, st);
    // Only the outer rect is allocated, so the parent's layout advances by the visible size and
    // not by the content's.
    ui.allocate_rect(outer, Sense::hover());
    ScrollOutput out;
    out.id = id;
    out.scroll_bar_id_y = bar_id;
    // Holds the offset after input, which can differ from the one the content was just laid out
    // with.
    out.state = st;
    out.inner_size = view.size();
    out.inner_rect = view;
    out.content_height = content_h;
    out.content_width = content_w;
    return out;
}

// ---- areas
// -------------------------------------------------------------------------------------------------

namespace {
std::string window_name(Id id) {
    // The 13-character prefix, 16 hex digits and the terminator take 30 bytes. Dear ImGui
    // identifies windows by name and hides text after "##", so the same id finds the same window
    // in each pass without a visible title.
    char buf[40];
    std::snprintf(buf, sizeof(buf), "##quarn-area-%016llx",
                  static_cast<unsigned long long>(id.value()));
    return buf;
}
}  // namespace

bool Area::is_topmost_modal(Context& ctx) const {
    // Compares layers, so it depends on begin() having registered this one as modal.
    return ctx.is_topmost_modal(layer());
}

std::unique_ptr<Ui> Area::begin(Context& ctx) const {
    auto& m = ctx.impl();
    AreaState& st = m.areas[id_];
    const bool sizing = !st.size.has_value();
    // No size is known until end() has run once, so the first pass only measures.
    if (sizing) st.became_visible_at = ctx.input().time;
    Rect bounds = constrain_.value_or(ctx.content_rect());
    Vec2 size = st.size.value_or(default_size_.value_or(Vec2{0, 0}));
    Vec2 pos;
    Align2 pivot = pivot_;
    if (anchor_) {
        // The alignment picks a point of the content rect and also becomes the pivot. A
        // bottom-right anchor with offset (-10, -10) in an 800 by 600 rect puts the area's
        // bottom-right corner at (790, 590).
        const auto& [al, off] = *anchor_;
        Rect sr = ctx.content_rect();
        Vec2 p{al.x == Align::Min      ? sr.min.x
               : al.x == Align::Center ? sr.center().x
                                       : sr.max.x,
               al.y == Align::Min      ? sr.min.y
               : al.y == Align::Center ? sr.center().y
                                       : sr.max.y};
        pos = p + off;
        pivot = al;
    } else {
        pos = pos_.value_or(st.pivot_pos);
    }
    Rect r = pivot.anchor_size(pos, size);
    // Keep the area inside its bounds.
    if (r.max.x > bounds.max.x) r = r.translate({bounds.max.x - r.max.x, 0});
    if (r.max.y > bounds.max.y) r = r.translate({0, bounds.max.y - r.max.y});
    // Left and top are corrected last, so an oversized area keeps its top-left corner visible: 150
    // wide in bounds 0 to 100, it moves to -50 and then back to 0.
    if (r.min.x < bounds.min.x) r = r.translate({bounds.min.x - r.min.x, 0});
    if (r.min.y < bounds.min.y) r = r.translate({0, bounds.min.y - r.min.y});
    // Stores the requested position, not the corrected one, so the area returns there once the
    // bounds allow it.
    st.pivot_pos = pos;

    // A modal's window spans the whole content rect to take input everywhere, while its contents
    // are still placed from r.
    Rect win = modal_ ? ctx.content_rect() : r;
    ImGui::SetNextWindowPos(ImVec2(win.min.x, win.min.y));
    // Dear ImGui treats a size of 0 as a request to auto-fit, and the size is zero in a measuring
    // pass without a default.
    ImGui::SetNextWindowSize(ImVec2(std::max(win.width(), 1.0f), std::max(win.height(), 1.0f)));
    ImGuiWindowFlags flags = kLayerWindowFlags;
    if (!interactable_) flags |= ImGuiWindowFlags_NoInputs;
    // Opens a window that end() must close; each begin() needs its end() in the same pass,
    // properly nested.
    ImGui::Begin(window_name(id_).c_str(), nullptr, flags);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The area paints up to its bounds, not only inside its window: a popup's shadow falls
    // outside the rectangle that takes its input (popped in end()).
    window->DrawList->PushClipRect(ImVec2(bounds.min.x, bounds.min.y),
                                   ImVec2(bounds.max.x, bounds.max.y), false);
    m.shown.push_back(ShownLayer{layer(), window, win, ++m.layer_seq});
    // Reaches to the far corner of the bounds rather than to the old size, so that contents can
    // grow.
    Rect max_rect(r.min, bounds.max.max(r.min));
    auto ui = std::unique_ptr<Ui>(new Ui(ctx, layer(), id_, max_rect, window));
    ui->set_clip_rect(bounds);
    // The area was placed with a guessed size, so another pass is requested to place it with the
    // measured one.
    if (sizing) {
        ui->mark_sizing_pass();
        ctx.request_repaint();
    }
    if (modal_) ctx.register_modal_layer(layer());
    return ui;
}

Response Area::end(Context& ctx, Ui& ui) const {
    auto& m = ctx.impl();
    AreaState& st = m.areas[id_];
    // The next begin() places the area and sizes its window from this.
    st.size = ui.min_rect().size();
    // Undoes the push from begin(). It has to come before End, while this window is still the
    // current one.
    ImGui::GetCurrentWindow()->DrawList->PopClipRect();
    ImGui::End();
    return ui.interact(ui.min_rect(), id_.with("__area"), Sense::hover());
}

bool popup_below_widget(Ui& ui, Id popup_id, const Response& anchor, PopupCloseBehavior close,
                        const std::function<void(Ui&)>& add_contents, std::optional<Frame> frame) {
    Context& ctx = ui.ctx();
    // Returns false only when the popup is not open. In the pass that closes it the contents are
    // still shown and the result is true.
    if (!ctx.memory().is_popup_open(popup_id)) return false;
    Area area(popup_id);
    area.order(Order::Foreground).fixed_pos(anchor.rect.left_bottom());
    auto inner = area.begin(ctx);
    inner->set_style(ui.style_handle());
    Frame f = frame.value_or(Frame::popup(ui.style()));
    // The frame adds its own margin, so that is taken off to line the popup up with its anchor:
    // 120 wide with margins of 6 and 6 leaves 108.
    float min_w = std::max(anchor.rect.width() - f.inner_margin.sum().x, 0.0f);
    f.show(*inner, [&](Ui& content) {
        content.set_min_width(min_w);
        add_contents(content);
    });
    Response r = area.end(ctx, *inner);
    const auto& ptr = ctx.input().pointer;
    // A click on the anchor never closes the popup here, so this code does not undo what the
    // caller does with that click.
    bool toggling = anchor.primary_clicked();
    bool close_now = false;
    if (!toggling) {
        // Closes on any button release, even over the popup's own contents. The contents have
        // already run in this pass, so a clicked item still gets its click.
        if (close == PopupCloseBehavior::CloseOnClick && ptr.any_released()) close_now = true;
        // Tests where the primary button was released, against both the popup and its anchor.
        if (close == PopupCloseBehavior::CloseOnClickOutside && ptr.primary_released() &&
            ptr.release_pos[0] && !r.rect.contains(*ptr.release_pos[0]) &&
            !anchor.rect.contains(*ptr.release_pos[0]))
            close_now = true;
        // The key is consumed so that the same press does not also act on something handled later.
        if (ctx.input().consume_key(Modifiers::none(), Key::Escape)) close_now = true;
    }
    if (close_now) ctx.memory().close_popup();
    return true;
}

// A response's hover text: the tooltip below, once the pointer has rested on it for the delay.
void Response::on_hover_text(std::string_view text) const {
    if (!ctx || !hovered || text.empty()) return;
    struct HoverStart {
        double t;
    };
    // A key of its own keeps the hover start apart from other state stored under the widget's id.
    Id key = id.with("quarn-tooltip-hover");
    auto start = ctx->memory().get_temp<HoverStart>(key);
    double now = ctx->input().time;
    if (!start || now - start->t > 1.0e6) {
        start = HoverStart{now};
    }
    // The hover start is refreshed every pass the widget is hovered; it resets when the
    // widget was not hovered in the previous pass.
    auto prev = ctx->read_response(id);
    if (!prev || !prev->hovered) start = HoverStart{now};
    ctx->memory().insert_temp(key, *start);
    float delay = ctx->style()->interaction.tooltip_delay;
    if (now - start->t >= delay) {
        show_tooltip_text(*ctx, id, text);
    } else {
        // A resting pointer produces no events, so a pass has to be scheduled for when the delay
        // ends: after 0.2 of a 0.5 delay, 0.3 from now.
        ctx->request_repaint_after(delay - (now - start->t));
    }
}

void show_tooltip_text(Context& ctx, Id id, std::string_view text) {
    // Nothing is drawn here. There is a single slot, so a later call replaces the text of an
    // earlier one.
    ctx.impl().pending_tooltip = std::string(text);
    ctx.impl().pending_tooltip_id = id;
}

namespace detail {
void show_tooltip_area(Context& ctx, const std::string& text) {
    auto pos = ctx.input().pointer.pos;
    // Without a pointer position there is nowhere to put the tooltip.
    if (!pos) return;
    // The id is the same for every text, so the area is placed using the size of the tooltip shown
    // before it.
    Area area(Id::make("quarn-tooltip"));
    // The shift keeps the text clear of the pointer. Taking no input matters too: otherwise the
    // tooltip could steal the hover from its widget and restart the delay.
    area.order(Order::Tooltip).fixed_pos(*pos + Vec2{12, 16}).interactable(false);
    auto ui = area.begin(ctx);
    Frame f = Frame::popup(*ctx.style());
    float w = ctx.style()->spacing.tooltip_width;
    f.show(*ui, [&](Ui& c) {
        c.set_max_width(w);
        c.label(text);
    });
    area.end(ctx, *ui);
}
}  // namespace detail

}  // namespace quarn
