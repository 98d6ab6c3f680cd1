// The keyboard model of the kit's menus: opening a menu from its heading, the content frame
// every menu runs (reset, width alignment, Escape, Home, End, Up, Down, Left, Right), closing
// one level and stepping to the neighbouring top-level menu.
#include <cmath>

#include "quarn/menu/menu.hpp"

namespace quarn {

namespace {

// Turns key presses into opening, closing and focus changes, with one navigation record per popup
// in temp memory. For a heading, take_menu_open_key reads the key, begin_keyboard_open notes which
// end to highlight, and open_menu_by_keyboard opens the popup. Every content pass runs between
// begin_menu_content, which hands out the pending highlight and old width and resets the record,
// and finish_menu_content, which acts on width and keys once the rows are registered. Moving to a
// neighbouring menu goes through the bar's pending_open, which the target heading picks up when it
// is drawn.
MenuNavigationState& record_of(Context& ctx, Id popup) {
    return ctx.memory().get_temp_or_insert<MenuNavigationState>(menu_navigation_id(popup), {});
}

bool pointer_moved(const Context& ctx) {
    const Vec2 d = ctx.input().pointer.delta;
    return d.x != 0.0f || d.y != 0.0f;
}

}  // namespace

// ---- keys and focus -----------------------------------------------------------------------------

bool consume_menu_key(Context& ctx, Key key) {
    return consume_menu_key_press(ctx, key);
}

// Drops a focus move already under way before making the request, so that the two do not compete.
void focus_menu_item(Context& ctx, Id id) {
    cancel_focus_move(ctx);
    request_menu_focus(ctx, id);
    ctx.request_repaint();
}

// ---- opening from a heading
// -------------------------------------------------------------------------

bool take_menu_open_key(const Ui& ui, const Response& heading, bool in_menu, bool& opened) {
    Context& ctx = ui.ctx();
    // The return value says whether to highlight the last row first. opened is only ever set to
    // true, so a value the caller preset from a pending open survives.
    if (!heading.enabled || !ctx.input().focused || !ctx.has_focus(heading.id)) return false;
    // Inside a menu only Right opens, because Up and Down step through the parent's rows.
    if (in_menu) {
        if (consume_menu_key(ctx, Key::ArrowRight)) opened = true;
        return false;
    }
    if (consume_menu_key(ctx, Key::ArrowUp)) {
        opened = true;
        return true;
    }
    if (consume_menu_key(ctx, Key::ArrowDown)) opened = true;
    return false;
}

// The highlight waits in the record because the rows are not known yet; finish_menu_content
// applies it. Clearing closed_by_keyboard lifts the guard that keeps a submenu shut.
void begin_keyboard_open(Context& ctx, Id popup, bool from_end) {
    MenuNavigationState& st = record_of(ctx, popup);
    st.keyboard_driven = true;
    st.closed_by_keyboard = false;
    st.pending_highlight = from_end ? MenuStep::Last : MenuStep::First;
}

void open_menu_by_keyboard(Ui& ui, const Response& heading, bool in_menu, Id popup, bool open) {
    if (!open) return;
    Context& ctx = ui.ctx();
    focus_menu_item(ctx, heading.id);
    if (!in_menu) {
        ctx.memory().open_popup(popup);
        return;
    }
    const MenuRegion* region = enclosing_menu_region(ui);
    // The submenu's own open item is cleared first, so it opens without a deeper level left from
    // last time.
    clear_menu_open_item(ctx, popup);
    mark_menu_shown(ctx, popup);
    if (region) set_menu_open_item(ctx, region->id, popup);
}

// Sets the parent's open item again while the submenu is keyboard driven. Pointer movement ends
// that state in begin_menu_content. A key click on an already open submenu is left alone.
void keep_submenu_open(Ui& ui, Id popup, bool key_click, bool was_open) {
    if (key_click && was_open) return;
    Context& ctx = ui.ctx();
    const auto* st = ctx.memory().find_temp<MenuNavigationState>(menu_navigation_id(popup));
    if (!st || !st->keyboard_driven || st->closed_by_keyboard) return;
    const MenuRegion* region = enclosing_menu_region(ui);
    if (region && region->kind != MenuRegionKind::MenuBar)
        set_menu_open_item(ctx, region->id, popup);
}

void paint_menu_button_focus(Ui& ui, const Response& heading, const Theme& theme, bool was_open) {
    Context& ctx = ui.ctx();
    // A click on the heading of an open menu gives up the focus, so no outline stays behind on it.
    if (was_open && heading.clicked[0]) ctx.surrender_focus(heading.id);
    if (ctx.has_focus(heading.id) && !heading.hovered)
        ui.painter().rect_stroke(heading.rect.shrink(0.75f), CornerRadius::same(5),
                                 Stroke(1.0f, theme.accent_strong), StrokeKind::Inside);
}

HeadingPopup configure_menu_popup(Ui& ui, const Response& heading, PopupOpenCommand command,
                                  MenuConfig config) {
    Context& ctx = ui.ctx();
    Memory& mem = ctx.memory();
    HeadingPopup popup;
    popup.id = heading.id.with("popup");
    popup.heading = heading;
    popup.config = std::move(config);
    const LayerId layer{Order::Foreground, popup.id};
    // An activation toggles the popup and returns, so the command is ignored in that pass.
    if (heading.keyboard_activated || heading.clicked[0]) {
        toggle_popup_once(ctx, popup.id);
        raise_layer(ctx, layer);
        popup.ignore_clicks = true;
        return popup;
    }
    switch (command) {
        case PopupOpenCommand::Open:
            mem.open_popup(popup.id);
            break;
        case PopupOpenCommand::Close:
            // close_popup takes no id, so without this check it would close some other heading's
            // popup.
            if (mem.is_popup_open(popup.id)) mem.close_popup();
            break;
        case PopupOpenCommand::ShowThisPass:
            popup.force_show = true;
            break;
        case PopupOpenCommand::None:
            break;
    }
    if (mem.is_popup_open(popup.id)) raise_layer(ctx, layer);
    return popup;
}

// ---- leaving a menu
// ---------------------------------------------------------------------------------

void close_menu_level(Ui& ui, const MenuContext& level) {
    Context& ctx = ui.ctx();
    if (level.parent_menu_id) {
        // The parent may already have another submenu open; that one must stay.
        if (menu_open_item(ctx, *level.parent_menu_id) == level.popup_id)
            clear_menu_open_item(ctx, *level.parent_menu_id);
    } else if (ctx.memory().is_popup_open(level.popup_id)) {
        ctx.memory().close_popup();
    }
    MenuNavigationState& st = record_of(ctx, level.popup_id);
    st.keyboard_driven = false;
    // menu_button reads this flag to keep the submenu closed while the pointer rests on its row.
    st.closed_by_keyboard = true;
    focus_menu_item(ctx, level.button_id);
}

void switch_adjacent_menu(Ui& ui, const MenuContext& level, bool backward) {
    if (!level.bar_id) return;
    Context& ctx = ui.ctx();
    const Id bar_nav = menu_bar_navigation_id(*level.bar_id);
    // The snapshot comes first because popups run while the headings are still being drawn. With
    // headings A, B, C and A's popup running, the record lists only A, while the snapshot lists
    // all three and Right can reach B.
    std::optional<std::vector<MenuRow>> headings = read_bar_rows_snapshot(ctx, bar_nav);
    if (!headings)
        if (auto bar = read_bar_navigation(ctx, *level.bar_id)) headings = std::move(bar->rows);
    if (!headings) return;
    Id current = level.button_id;
    // A submenu's button is not a bar row, so the step starts from the top-level heading of its
    // chain.
    if (level.parent_menu_id) {
        const Id root = read_root_heading(ctx, *level.parent_menu_id);
        if (!root.is_null()) current = root;
    }
    const std::optional<Id> target =
        step_enabled_item(*headings, current, MenuStep::Adjacent, backward);
    // With a single enabled heading the step wraps to itself, and the menu stays open.
    if (!target || *target == current) return;
    close_menu_chain(ctx, current.with("popup"));
    // A heading drawn later in this pass can take the request at once; an earlier one takes it in
    // the next pass.
    ctx.memory().get_temp_or_insert<MenuBarNavigationState>(bar_nav, {}).pending_open = *target;
    focus_menu_item(ctx, *target);
}

// ---- the content frame
// --------------------------------------------------------------------------------

MenuContentPass begin_menu_content(Ui& ui, const MenuContext& level) {
    Context& ctx = ui.ctx();
    const Id nav = menu_navigation_id(level.popup_id);
    MenuNavigationState& st = record_of(ctx, level.popup_id);
    // Copied before the resets below, since finish_menu_content still needs both old values.
    const MenuContentPass pass{st.pending_highlight, st.settled_width};
    st.rows.clear();
    // Rows and widths are accepted only while this number matches the current pass.
    st.pass = ctx.cumulative_pass_nr();
    st.bar = level.bar_id;
    st.pass_width = 0.0f;
    if (pointer_moved(ctx)) st.keyboard_driven = false;
    st.closed_by_keyboard = false;
    // In this field Adjacent means that no highlight is pending.
    st.pending_highlight = MenuStep::Adjacent;
    Id root = level.button_id;
    // Each level copies the root from its parent, so a menu at any depth finds it with one lookup.
    if (level.parent_menu_id) {
        const Id parent_root = read_root_heading(ctx, *level.parent_menu_id);
        if (!parent_root.is_null()) root = parent_root;
    }
    write_root_heading(ctx, nav, root);
    return pass;
}

void finish_menu_content(Ui& ui, const MenuContext& level, const MenuContentPass& pass) {
    Context& ctx = ui.ctx();
    auto* st = ctx.memory().get_temp_mut<MenuNavigationState>(menu_navigation_id(level.popup_id));
    if (!st) return;
    // Invariant 2: one width for every row.
    const float widest = std::isnan(st->pass_width) ? 0.0f : st->pass_width;
    const float now_width = std::max(widest, kMenuMinWidth);
    const float old_width = std::max(pass.settled_width, kMenuMinWidth);
    // Differences up to half a point are ignored, so rounding does not cause endless redraws.
    // Above the minimum width, 260.0 to 260.3 changes nothing, while 260 to 261 is stored and
    // drawn again.
    if (std::fabs(now_width - old_width) > 0.5f) {
        st->settled_width = now_width;
        if (ui.is_sizing_pass())
            ctx.request_discard(std::string(kAlignRowsReason));
        else
            ctx.request_repaint();
    }
    // Such a pass is not the one the user sees, so it consumes no keys and puts the highlight back
    // for the next one.
    if (ui.is_sizing_pass() || !ui.is_visible() || ctx.will_discard()) {
        st->pending_highlight = pass.pending;
        return;
    }
    // A submenu finishes inside its parent's content and consumes the key first, so one Escape
    // closes one level.
    if (consume_menu_key(ctx, Key::Escape)) {
        close_menu_level(ui, level);
        return;
    }
    // No focus, or focus on the opening button, still counts as this menu's, so the first Down
    // after a pointer open reaches the first enabled row.
    const std::optional<Id> focused = ctx.focused();
    if (focused && *focused != level.button_id &&
        std::none_of(st->rows.begin(), st->rows.end(),
                     [&](const MenuRow& r) { return r.id == *focused; }))
        return;  // the focus is in a submenu or elsewhere: its keys are not this menu's
    MenuStep mode = MenuStep::Adjacent;
    bool backward = false;
    // A pending highlight goes before the keys, which stay unconsumed in this branch.
    if (pass.pending != MenuStep::Adjacent) {
        mode = pass.pending;
    } else if (consume_menu_key(ctx, Key::Home)) {
        mode = MenuStep::First;
    } else if (consume_menu_key(ctx, Key::End)) {
        mode = MenuStep::Last;
    } else if (consume_menu_key(ctx, Key::ArrowUp)) {
        backward = true;
    } else if (consume_menu_key(ctx, Key::ArrowDown)) {
    } else if (consume_menu_key(ctx, Key::ArrowLeft)) {
        cancel_focus_move(ctx);
        // Left leaves a submenu for its parent, but in a top-level menu it moves to the previous
        // heading.
        if (level.parent_menu_id)
            close_menu_level(ui, level);
        else
            switch_adjacent_menu(ui, level, true);
        return;
    } else if (consume_menu_key(ctx, Key::ArrowRight)) {
        cancel_focus_move(ctx);
        // A focused submenu row has already consumed Right while the content was drawn, so here
        // the key means the next top-level menu, even from a nested level.
        switch_adjacent_menu(ui, level, false);
        return;
    } else {
        return;
    }
    cancel_focus_move(ctx);
    const std::optional<Id> target = step_enabled_item(st->rows, focused, mode, backward);
    // Without an enabled row the pending highlight is kept for a later pass, when one may exist.
    if (target)
        focus_menu_item(ctx, *target);
    else if (pass.pending != MenuStep::Adjacent)
        st->pending_highlight = pass.pending;
    st->keyboard_driven = true;
}

}  // namespace quarn
