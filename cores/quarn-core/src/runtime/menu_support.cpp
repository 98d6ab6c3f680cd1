// The toolkit's menu machinery: region markers, open-item records, heading and submenu popups,
// the submenu row, and the per-frame menu services of the context.
#include "quarn/menu_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "context_impl.hpp"
#include "quarn/containers.hpp"

namespace quarn {

namespace {

// All record lookups in this code go through this derived key, so a menu's open-item record never
// shares a slot with whatever else is stored under the menu's own id.
Id state_id(Id menu) {
    return menu.with("quarn-menu-state");
}

// One key for the whole context, not one per popup: the record describes the latest toggle only,
// and a toggle of another popup replaces it.
const Id& toggle_key() {
    static const Id id = Id::make("quarn-popup-toggle");
    return id;
}

// `opened` holds the state after the toggle, so that a repeated call in the same frame can restore
// it instead of toggling again.
struct PopupToggle {
    uint64_t frame = 0;
    Id popup;
    bool opened = false;
};

// Creates an empty record when there is none. Code that must not leave a record behind for an
// unknown menu uses get_temp_mut instead.
MenuOpenState& state_of(Context& ctx, Id menu) {
    return ctx.memory().get_temp_or_insert<MenuOpenState>(state_id(menu), {});
}

// A menu counts as shown in the previous pass when it was marked in it or in this one.
bool shown_recently(const Context& ctx, uint64_t pass) {
    // In pass 10 a mark from pass 9 or 10 counts and one from pass 8 does not. Adding on the left
    // avoids subtracting from the pass counter.
    return pass + 1 >= ctx.cumulative_pass_nr();
}

// Without a style callback the surrounding handle is shared; with one, the callback edits a copy,
// so its changes stay inside the popup.
StyleHandle popup_style(const Ui& ui, const MenuConfig& config) {
    if (!config.style) return ui.style_handle();
    auto style = std::make_shared<Style>(ui.style());
    config.style(*style);
    return style;
}

// Whether the pointer moved in this pass along a ray that meets `rect` (the grace that keeps
// a submenu open while the pointer travels toward it across other rows).
bool moving_toward(const PointerState& ptr, const Rect& rect) {
    // Without movement there is no direction to follow, and an empty rectangle cannot be a target;
    // a pointer at rest therefore gets no grace.
    if (!ptr.pos || (ptr.delta.x == 0.0f && ptr.delta.y == 0.0f) || rect.is_empty()) return false;
    const Vec2 o = *ptr.pos;
    const Vec2 d = ptr.delta;
    // The range of ray parameters still inside the rectangle, measured in steps of this pass's
    // movement. Starting at 0 drops rectangles behind the pointer; the infinite end accepts one at
    // whatever distance.
    float t0 = 0.0f;
    float t1 = std::numeric_limits<float>::infinity();
    const float lo[2] = {rect.min.x, rect.min.y};
    const float hi[2] = {rect.max.x, rect.max.y};
    const float org[2] = {o.x, o.y};
    const float dir[2] = {d.x, d.y};
    for (int axis = 0; axis < 2; ++axis) {
        // No movement along this axis: dividing would be by zero, and the ray can only meet the
        // rectangle if the pointer already lies between its two sides.
        if (dir[axis] == 0.0f) {
            if (org[axis] < lo[axis] || org[axis] > hi[axis]) return false;
            continue;
        }
        // For a pointer at (10, 10) and a rectangle from (100, 0) to (200, 50), a delta of (5, 0)
        // gives 18 to 38 on x and meets it. A delta of (5, 5) allows only 0 to 8 on y, which ends
        // before 18, so it misses.
        float a = (lo[axis] - org[axis]) / dir[axis];
        float b = (hi[axis] - org[axis]) / dir[axis];
        // Moving left or up reaches the far side's coordinate first, so the two crossings must be
        // put in order before they narrow the range.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return false;
    }
    return true;
}

// A widget of this pass took a primary click released at `pos` (submenu rows excepted).
bool clicked_widget_at(const Context::Impl& m, Vec2 pos) {
    const auto& rows = m.menu.chain.submenu_rows;
    // This looks through the responses of the whole pass, not just the menu's. The caller
    // therefore checks first that the position lies in the deepest menu.
    for (const auto& [id, r] : m.responses)
        if (r.clicked[0] && r.interact_rect.contains(pos) &&
            std::find(rows.begin(), rows.end(), id) == rows.end())
            return true;
    return false;
}

// Runs `add_contents` in the popup's frame, inside a region marked `kind` with the popup's id,
// at least `min_width` wide; returns the width the content took.
float show_menu_frame(Ui& area_ui, const StyleHandle& style, MenuRegionKind kind, Id id,
                      const MenuConfig& config, float min_width,
                      const std::function<void(Ui&)>& add_contents) {
    // The region tag shares ownership of this copy, so nested menus can find the config through
    // find_menu_config without relying on the caller's reference.
    auto shared = std::make_shared<const MenuConfig>(config);
    float width = 0.0f;
    Frame::menu(*style).show(area_ui, [&](Ui& frame_ui) {
        frame_ui.scope_builder(mark_menu_region(UiBuilder{}, kind, id, shared), [&](Ui& c) {
            c.set_min_width(min_width);
            add_contents(c);
            // Taken after the contents have run and inside the frame's own ui, so it covers what
            // they laid out without the frame's margins.
            width = c.min_rect().width();
        });
    });
    return width;
}

// The width of the contents is known only after they run, so aligned rows use the width remembered
// from the last showing. With a style width of 150 and a remembered 180, the result is 180.
float aligned_min_width(Context& ctx, Id id, const Style& style, bool align_rows) {
    float w = style.spacing.menu_width;
    if (align_rows) w = std::max(w, state_of(ctx, id).content_width);
    return w;
}

// Counterpart of aligned_min_width, called once the contents have been measured. Rows laid out at
// 150 in a menu that took 180 need another pass to line up; in that pass 180 is compared with 180
// and the requests stop. The half-point tolerance keeps rounding from repainting forever, and a
// sizing pass stores its width without asking for a repaint.
void remember_width(Context& ctx, Id id, bool align_rows, float used, float took, bool sizing) {
    if (!align_rows) return;
    state_of(ctx, id).content_width = took;
    if (!sizing && took > used + 0.5f) ctx.request_repaint();
}

}  // namespace

// ---- regions ------------------------------------------------------------------------------------

UiBuilder mark_menu_region(UiBuilder builder, MenuRegionKind kind, Id id,
                           std::shared_ptr<const MenuConfig> config) {
    builder.with_tag(std::string(kMenuRegionTag), MenuRegion{kind, id, std::move(config)});
    return builder;
}

// The search starts at `ui` itself, so the innermost mark wins. The result points into that Ui's
// tag and must not be kept longer than the tag lives.
const MenuRegion* enclosing_menu_region(const Ui& ui) {
    for (const Ui* u = &ui; u; u = u->parent())
        if (const std::any* tag = u->tag(kMenuRegionTag))
            if (const auto* region = std::any_cast<MenuRegion>(tag)) return region;
    return nullptr;
}

// Only the innermost region decides: directly in a menu bar the answer is no, even if the bar
// itself sits inside a popup.
bool is_in_menu(const Ui& ui) {
    const MenuRegion* r = enclosing_menu_region(ui);
    return r && r->kind != MenuRegionKind::MenuBar;
}

// Unlike enclosing_menu_region, this passes over regions that carry no config and keeps looking
// outward, so the nearest config applies. Without one, the defaults do.
MenuConfig find_menu_config(const Ui& ui) {
    for (const Ui* u = &ui; u; u = u->parent())
        if (const std::any* tag = u->tag(kMenuRegionTag))
            if (const auto* region = std::any_cast<MenuRegion>(tag); region && region->config)
                return *region->config;
    return {};
}

Id menu_bar(Ui& ui, std::string_view salt, const std::function<void(Ui&)>& add_contents) {
    const Id salt_id = Id::make(salt);
    const Id bar_id = ui.id().with(salt_id);
    const Vec2 size{ui.available_width(), ui.style().spacing.interact_size.y};
    UiBuilder b = mark_menu_region(
        UiBuilder{}.with_id_salt(salt_id).with_layout(Layout::left_to_right(Align::Center)),
        MenuRegionKind::MenuBar, bar_id);
    ui.scope_builder(b, [&](Ui& bar) {
        // The available width can be unbounded, and an infinite minimum width would spoil the
        // layout; the bar then takes the width of its contents.
        if (std::isfinite(size.x)) bar.set_min_width(size.x);
        bar.set_min_height(size.y);
        add_contents(bar);
    });
    return bar_id;
}

// ---- open items
// -----------------------------------------------------------------------------------

std::optional<Id> menu_open_item(Context& ctx, Id menu) {
    // This query also cleans up: an open item survives only while both the menu and the item keep
    // being marked by mark_menu_shown. If a submenu's row disappears, its mark grows old and the
    // next query forgets it, so it does not spring open when the row returns.
    MenuOpenState* st = ctx.memory().get_temp_mut<MenuOpenState>(state_id(menu));
    if (!st || !st->open_item) return std::nullopt;
    bool keep = shown_recently(ctx, st->last_shown_pass);
    if (keep) {
        // An item that has never been marked has no valid record and is dropped as well, so an
        // item has to be marked as shown before the next query for its menu.
        const MenuOpenState* item = ctx.memory().find_temp<MenuOpenState>(state_id(*st->open_item));
        keep = item && shown_recently(ctx, item->last_shown_pass);
    }
    if (!keep) {
        st->open_item.reset();
        return std::nullopt;
    }
    return st->open_item;
}

// A menu has a single slot for its open item, so opening one submenu replaces its sibling.
void set_menu_open_item(Context& ctx, Id menu, Id item) {
    state_of(ctx, menu).open_item = item;
}

void clear_menu_open_item(Context& ctx, Id menu) {
    if (MenuOpenState* st = ctx.memory().get_temp_mut<MenuOpenState>(state_id(menu)))
        st->open_item.reset();
}

// Needed in every pass that shows the menu: after a gap of one full pass, menu_open_item treats
// its record as stale.
void mark_menu_shown(Context& ctx, Id menu) {
    state_of(ctx, menu).last_shown_pass = ctx.cumulative_pass_nr();
}

// Takes the record out of memory, leaving the menu without one; restore_menu_state puts such a
// record back under the same key.
std::optional<MenuOpenState> take_menu_state(Context& ctx, Id menu) {
    auto st = ctx.memory().get_temp<MenuOpenState>(state_id(menu));
    if (st) ctx.memory().remove_temp(state_id(menu));
    return st;
}

void restore_menu_state(Context& ctx, Id menu, MenuOpenState state) {
    ctx.memory().insert_temp(state_id(menu), std::move(state));
}

// Walks outward along the recorded parents, clearing the open item at each step. For a root A with
// submenu B and its submenu C, closing from C clears C, then B, then A, and finally closes the
// popup A.
void close_menu_chain(Context& ctx, Id menu) {
    Id current = menu;
    // A chain is a few menus deep; the bound only guards against a record naming itself.
    for (int depth = 0; depth < 64; ++depth) {
        MenuOpenState* st = ctx.memory().get_temp_mut<MenuOpenState>(state_id(current));
        std::optional<Id> parent;
        if (st) {
            st->open_item.reset();
            parent = st->parent;
        }
        // A menu without a parent is the root, the only level that is a popup in memory.
        // close_popup takes no id, so the check keeps it from closing an unrelated popup that has
        // opened meanwhile.
        if (!parent || *parent == current) {
            if (ctx.memory().is_popup_open(current)) ctx.memory().close_popup();
            return;
        }
        if (MenuOpenState* p = ctx.memory().get_temp_mut<MenuOpenState>(state_id(*parent));
            p && p->open_item == current)
            p->open_item.reset();
        current = *parent;
    }
}

void close_menu(const Ui& ui) {
    // Outside a menu, or directly in a menu bar, there is nothing to close and the call does
    // nothing.
    const MenuRegion* r = enclosing_menu_region(ui);
    if (r && r->kind != MenuRegionKind::MenuBar) close_menu_chain(ui.ctx(), r->id);
}

// ---- popups
// ---------------------------------------------------------------------------------------

void toggle_popup_once(Context& ctx, Id popup) {
    // A rerun of the frame may handle the same click again. If the first pass opened the popup,
    // the second finds the record and opens it again rather than toggling it shut; a recorded
    // close is repeated in the same way.
    Memory& mem = ctx.memory();
    if (const PopupToggle* t = mem.find_temp<PopupToggle>(toggle_key());
        t && t->frame == ctx.frame_nr() && t->popup == popup) {
        if (t->opened)
            mem.open_popup(popup);
        else if (mem.is_popup_open(popup))
            mem.close_popup();
        return;
    }
    mem.toggle_popup(popup);
    // The state is read after the toggle, since the record must hold the outcome.
    mem.insert_temp(toggle_key(), PopupToggle{ctx.frame_nr(), popup, mem.is_popup_open(popup)});
}

// Returns whether the popup was shown in this pass, which stays true when a click or Escape in the
// same pass closes it.
bool show_heading_popup(Ui& ui, const HeadingPopup& popup,
                        const std::function<void(Ui&)>& add_contents) {
    Context& ctx = ui.ctx();
    Memory& mem = ctx.memory();
    const bool open = mem.is_popup_open(popup.id);
    if (!open && !popup.force_show) return false;
    auto& m = ctx.impl();
    // A new root starts a new chain. Submenus shown by the contents append their levels to it,
    // which is why this comes before the contents run.
    m.menu.chain = detail::MenuChainPass{};
    m.menu.chain.root = popup.id;

    const StyleHandle style = popup_style(ui, popup.config);
    Area area(popup.id);
    area.order(Order::Foreground).fixed_pos(popup.heading.rect.left_bottom());
    auto inner = area.begin(ctx);
    inner->set_style(style);
    const bool sizing = inner->is_sizing_pass();
    mark_menu_shown(ctx, popup.id);
    // A leftover parent would make close_menu_chain walk past this menu instead of closing it as
    // the root.
    state_of(ctx, popup.id).parent.reset();
    // Pushed before the contents so that the root precedes its submenus. The rectangle is known
    // only after the area ends, and it is filled in by index because submenus may reallocate the
    // vector.
    m.menu.chain.levels.push_back({popup.id, area.layer(), Rect::nothing()});
    const size_t level = m.menu.chain.levels.size() - 1;
    const float min_w = aligned_min_width(ctx, popup.id, *style, popup.align_rows);
    const float took = show_menu_frame(*inner, style, MenuRegionKind::Popup, popup.id, popup.config,
                                       min_w, add_contents);
    const Response r = area.end(ctx, *inner);
    m.menu.chain.levels[level].rect = r.rect;
    remember_width(ctx, popup.id, popup.align_rows, min_w, took, sizing);

    // A popup shown only by force has no open state to close. Leaving here also leaves the Escape
    // press to others.
    if (!open || popup.ignore_clicks) return true;
    // Invariant 5: the chain's clicks, after every menu of it ran.
    const auto& ptr = ctx.input().pointer;
    bool close_now = false;
    if (ptr.primary_released() && ptr.release_pos[0]) {
        const Vec2 p = *ptr.release_pos[0];
        const auto& levels = m.menu.chain.levels;
        // The heading belongs to the chain, so a release on it is not an outside click, and
        // opening or closing there is left to the heading.
        const bool in_chain = popup.heading.rect.contains(p) ||
                              std::any_of(levels.begin(), levels.end(),
                                          [&](const auto& l) { return l.rect.contains(p); });
        const PopupCloseBehavior close = popup.config.close_behavior;
        if (!in_chain)
            close_now = close != PopupCloseBehavior::IgnoreClicks;
        else if (close == PopupCloseBehavior::CloseOnClick)
            close_now = levels.back().rect.contains(p) && clicked_widget_at(m, p);
    }
    // Escape closes the whole chain, not just its deepest menu, and is consumed even if a click
    // has already decided to close.
    if (ctx.input().consume_key(Modifiers::none(), Key::Escape)) close_now = true;
    if (close_now) close_menu_chain(ctx, popup.id);
    return true;
}

// Needs an enclosing popup or menu, whose record holds the open item; elsewhere it shows nothing.
// The parent's record is read first and changed only at the end through `apply`.
bool show_submenu_popup(Ui& ui, const SubmenuPopup& popup,
                        const std::function<void(Ui&)>& add_contents) {
    Context& ctx = ui.ctx();
    const MenuRegion* parent_region = enclosing_menu_region(ui);
    if (!parent_region || parent_region->kind == MenuRegionKind::MenuBar) return false;
    const Id parent = parent_region->id;
    auto& m = ctx.impl();
    // Recorded even while the submenu is closed: the root checks clicks after all contents have
    // run, and the click that opens this submenu must not close the chain.
    if (std::find(m.menu.chain.submenu_rows.begin(), m.menu.chain.submenu_rows.end(),
                  popup.row.id) == m.menu.chain.submenu_rows.end())
        m.menu.chain.submenu_rows.push_back(popup.row.id);

    const std::optional<Id> open_item = menu_open_item(ctx, parent);
    bool is_open = open_item == popup.id;
    std::optional<bool> set_open;
    // Half the spacing on each side makes neighbouring rows meet: with a spacing of 4, each row
    // grows by 2 and the pointer finds no dead strip between them.
    const Rect row_rect = popup.row.rect.expand2(ui.style().spacing.item_spacing * 0.5f);
    const bool row_hovered =
        ui.rect_contains_pointer(row_rect) && ctx.layer_accepts_input(ui.layer_id());
    const bool enabled = ui.is_enabled() && popup.row.enabled;
    // Hovering opens only when no sibling is open, while a click switches at once. When the
    // pointer moves to another row, the open submenu first closes itself below, and a later pass
    // lets the hovered row open its own.
    if (enabled && (popup.row.primary_clicked() || (row_hovered && !open_item))) {
        // Forgets a nested submenu left from an earlier showing, so a newly opened one starts with
        // its own rows closed.
        if (!is_open) clear_menu_open_item(ctx, popup.id);
        set_open = true;
        is_open = true;
    }
    // Run after the submenu has been marked as shown, because menu_open_item would discard an item
    // without a recent mark. Closing clears the parent only if it still names this submenu.
    auto apply = [&] {
        if (!set_open) return;
        if (*set_open)
            set_menu_open_item(ctx, parent, popup.id);
        else if (menu_open_item(ctx, parent) == popup.id)
            clear_menu_open_item(ctx, parent);
    };
    if (!is_open) {
        apply();
        return false;
    }

    const StyleHandle style = popup_style(ui, popup.config);
    const Frame frame = Frame::menu(*style);
    // Moves the submenu past the parent's padding and border. With margins of 6 and 6 and a stroke
    // of 1, the gap is (6 + 6 + 2) / 2 + 2 = 9.
    const float gap =
        (frame.inner_margin.left + frame.inner_margin.right + 2.0f * frame.stroke.width) * 0.5f +
        2.0f;
    Area area(popup.id);
    area.order(Order::Foreground).fixed_pos(popup.row.rect.right_top() + Vec2{gap, 0.0f});
    auto inner = area.begin(ctx);
    inner->set_style(style);
    const bool sizing = inner->is_sizing_pass();
    mark_menu_shown(ctx, popup.id);
    // Set before the contents run, so that close_menu called by an item inside can already find
    // its way out to the root.
    state_of(ctx, popup.id).parent = parent;
    m.menu.chain.levels.push_back({popup.id, area.layer(), Rect::nothing()});
    const size_t level = m.menu.chain.levels.size() - 1;
    const float min_w = aligned_min_width(ctx, popup.id, *style, popup.align_rows);
    const float took = show_menu_frame(*inner, style, MenuRegionKind::Menu, popup.id, popup.config,
                                       min_w, add_contents);
    const Response r = area.end(ctx, *inner);
    if (level < m.menu.chain.levels.size()) m.menu.chain.levels[level].rect = r.rect;
    remember_width(ctx, popup.id, popup.align_rows, min_w, took, sizing);
    // Pressing the row touches the parent's layer; raising the submenu keeps it in front of the
    // menu that holds the row.
    if (popup.row.primary_clicked() || popup.row.is_pointer_button_down_on)
        raise_layer(ctx, area.layer());

    // Hovering another row of the enclosing menu closes the submenu, unless the pointer is on
    // its way toward it.
    const auto& ptr = ctx.input().pointer;
    // The grace lasts only while the pointer moves, so another pass is needed to notice that it
    // has stopped on a different row.
    const bool toward = moving_toward(ptr, r.rect);
    if (toward) ctx.request_repaint();
    const bool over_submenu = ptr.pos && r.rect.contains(*ptr.pos);
    const bool over_parent = ptr.pos && ctx.layer_id_at(*ptr.pos) == ui.layer_id();
    // The pointer must be on the parent's own layer, so leaving the menus altogether keeps the
    // submenu open. The repaint is for a pass without it, as this one has already drawn it.
    if (!row_hovered && !over_submenu && !toward && over_parent) {
        set_open = false;
        ctx.request_repaint();
    }
    apply();
    return true;
}

Response submenu_row(Ui& ui, std::string_view label, bool open, const SubmenuRowLook& look) {
    Context& ctx = ui.ctx();
    const Style& st = ui.style();
    const FontId font =
        look.font ? *look.font
                  : st.text_style_font(TextStyle::Button).value_or(FontId::proportional(14.0f));
    // A disabled region fades what it paints: its weak text colour ends up half transparent.
    const Color32 text = ui.is_enabled() ? st.visuals.text_color() : st.visuals.weak_text_color;
    GalleyPtr g = ctx.layout_no_wrap(std::string(label), font, text);
    const Vec2 pad = st.spacing.button_padding;
    const float label_x = look.label_x.value_or(pad.x);
    // The triangle stands where a "⏵" glyph of the label's font would.
    const float tri_h = std::max(4.0f, font.size * 0.56f);
    const float tri_w = tri_h * 0.8f;
    const float natural = label_x + g->size.x + 16.0f + tri_w + pad.x;
    // Grows to the width the ui already covers, so that rows line up at the right edge, and falls
    // back to the natural width if that is not finite.
    float width = std::max(natural, ui.min_rect().width());
    if (!std::isfinite(width)) width = natural;
    const float height = std::max(st.spacing.interact_size.y, g->size.y + 2.0f * pad.y);
    auto [rect, r] = ui.allocate_exact_size({width, height}, Sense::click());
    if (ui.is_rect_visible(rect)) {
        const WidgetsVisuals& w = st.visuals.widgets;
        const bool hovered = r.enabled && (r.hovered || look.highlighted);
        // The order of the cases matters: disabled beats everything, then pressed, then hovered or
        // highlighted. The open look appears only when the pointer is elsewhere.
        const WidgetVisuals& v = !r.enabled                    ? w.inactive
                                 : r.is_pointer_button_down_on ? w.active
                                 : hovered                     ? w.hovered
                                 : open                        ? w.open
                                                               : w.inactive;
        const Rect fill(rect.min + look.fill_inset.left_top(),
                        rect.max - look.fill_inset.right_bottom());
        if (v.weak_bg_fill.a || !v.bg_stroke.is_empty())
            ui.painter().rect(fill, v.corner_radius, v.weak_bg_fill, v.bg_stroke,
                              StrokeKind::Inside);
        const float cy = rect.center().y;
        ui.painter().galley({rect.min.x + label_x, cy - g->size.y * 0.5f}, g);
        const float right = rect.max.x - pad.x - 1.0f;
        ui.painter().path(
            {{right - tri_w, cy - tri_h * 0.5f}, {right, cy}, {right - tri_w, cy + tri_h * 0.5f}},
            true, text, Stroke::none());
    }
    const bool enabled = r.enabled;  // a lambda may not capture a structured binding (clang 14)
    r.widget_info(
        [&] { return WidgetInfo::labeled(WidgetKind::Button, enabled, std::string(label)); });
    // Also recorded here, so that a row drawn without show_submenu_popup does not close the chain
    // either; both places check first, so an id is listed once.
    auto& rows = ctx.impl().menu.chain.submenu_rows;
    if (std::find(rows.begin(), rows.end(), r.id) == rows.end()) rows.push_back(r.id);
    return r;
}

InnerResponse<bool> submenu_button(Ui& ui, std::string_view label,
                                   const std::function<void(Ui&)>& add_contents,
                                   const SubmenuRowLook& look) {
    Context& ctx = ui.ctx();
    // Taken before the row is allocated, because allocating a widget moves the automatic id on.
    const Id submenu = ui.next_auto_id().with("submenu");
    const MenuRegion* region = enclosing_menu_region(ui);
    // The row is drawn with the state from before its own click is handled; show_submenu_popup
    // decides afterwards whether the submenu opens.
    const bool open = region && region->kind != MenuRegionKind::MenuBar &&
                      menu_open_item(ctx, region->id) == submenu;
    Response row = submenu_row(ui, label, open, look);
    const bool shown = show_submenu_popup(
        ui, SubmenuPopup{submenu, row, find_menu_config(ui), true}, add_contents);
    return InnerResponse<bool>{shown, row};
}

// ---- context services
// -----------------------------------------------------------------------------

void raise_layer(Context& ctx, LayerId layer) {
    // Each layer is kept once, at its latest place: raising A, B and A again leaves B, A, and
    // apply_raised_layers then puts A on top.
    auto& raised = ctx.impl().menu.raised;
    std::erase(raised, layer);
    raised.push_back(layer);
}

// Holds for the current pass only, since begin_menu_pass clears it; a rerun has to cancel again.
void cancel_focus_move(Context& ctx) {
    ctx.impl().menu.focus_move_cancelled = true;
}

bool consume_menu_key_press(Context& ctx, Key key) {
    auto& m = ctx.impl();
    int count = 0;
    // Takes every matching press, repeats included, and accepts Shift or Alt. Releases stay in the
    // events. Each press is copied before it is erased, so that begin_menu_pass can remove it from
    // a rerun too.
    std::erase_if(ctx.input().events, [&](const Event& e) {
        const auto* k = std::get_if<KeyEvent>(&e);
        if (!k || !k->pressed || k->key != key || k->modifiers.ctrl || k->modifiers.command ||
            k->modifiers.mac_cmd)
            return false;
        m.menu.consumed_keys.push_back(*k);
        ++count;
        return true;
    });
    if (count > 0) m.hide_key_from_imgui(key);
    return count > 0;
}

void request_menu_focus(Context& ctx, Id id) {
    ctx.request_focus(id);
    // Only sets the mark; note_menu_focus later records the focus the pass really ended with,
    // which may differ from `id`.
    ctx.impl().menu.focus_carried = true;
}

// ---- the context's hooks
// --------------------------------------------------------------------------

namespace detail {

void begin_menu_pass(Context& ctx, bool rerun) {
    auto& m = ctx.impl();
    MenuFrameState& mf = m.menu;
    if (!rerun) {
        mf.consumed_keys.clear();
    } else {
        auto& events = ctx.input().events;
        // Each remembered press removes at most one equal event, so two identical presses need two
        // entries. The key is hidden from ImGui even if no event matches.
        for (const KeyEvent& k : mf.consumed_keys) {
            auto it = std::find_if(events.begin(), events.end(), [&](const Event& e) {
                const auto* o = std::get_if<KeyEvent>(&e);
                return o && o->pressed && o->key == k.key && o->repeat == k.repeat &&
                       o->modifiers == k.modifiers;
            });
            if (it != events.end()) events.erase(it);
            m.hide_key_from_imgui(k.key);
        }
    }
    // Cleared for reruns as well, so keep_menu_effects_through_discard has to copy the carried
    // focus out before this runs.
    mf.focus_carried = false;
    mf.carried_focus.reset();
    mf.focus_move_cancelled = false;
    mf.raised.clear();
    mf.chain = MenuChainPass{};
}

void note_menu_focus(Context& ctx, std::optional<Id> focus) {
    MenuFrameState& mf = ctx.impl().menu;
    // An empty focus is carried too: the rerun then starts with nothing focused.
    if (mf.focus_carried) mf.carried_focus = focus;
}

bool menu_focus_move_cancelled(const Context& ctx) {
    return const_cast<Context&>(ctx).impl().menu.focus_move_cancelled;
}

void apply_raised_layers(Context& ctx) {
    auto& m = ctx.impl();
    // Numbers are handed out in the order of raising, so the last one ends on top: from a counter
    // of 7, B gets 8 and A gets 9. A layer not shown in this pass is ignored.
    for (const LayerId& layer : m.menu.raised)
        for (ShownLayer& s : m.shown)
            if (s.layer == layer) s.seq = ++m.layer_seq;
}

void keep_menu_effects_through_discard(Context& ctx) {
    auto& m = ctx.impl();
    // The rerun starts from this snapshot. If no menu moved the focus, the snapshot keeps its own.
    if (m.menu.focus_carried) m.inter_snapshot.focus = m.menu.carried_focus;
}

}  // namespace detail

}  // namespace quarn
