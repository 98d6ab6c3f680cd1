// What a menu bar shares with its headings and the menus below them: the bar's record, its
// rows snapshot, the pending keyboard open, raising an open chain, and the bar's own pass.
#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "quarn/menu/menu.hpp"

namespace quarn {

namespace {

// Keeps one record and one rows snapshot per menu bar in temp memory and runs the bar's pass
// around them. run_menu_bar first settles focus, pointer switching and arrow keys against the rows
// of its previous run, then empties the list and writes the record back, because the headings add
// their rows to the stored record and read their open requests from it. Afterwards it rereads the
// rows, undoes or completes a pointer switch, and stores the new list as the snapshot. The
// snapshot has its own id, so it still holds a full list while the record's rows are being
// rebuilt.
Id snapshot_id(Id bar_navigation_id) {
    return bar_navigation_id.with("complete");
}

}  // namespace

std::optional<MenuBarNavigationState> read_bar_navigation(const Context& ctx, Id bar) {
    return ctx.memory().get_temp<MenuBarNavigationState>(menu_bar_navigation_id(bar));
}

void write_bar_navigation(Context& ctx, Id bar, MenuBarNavigationState state) {
    Id id = menu_bar_navigation_id(bar);
    if (auto* st = ctx.memory().get_temp_mut<MenuBarNavigationState>(id))
        *st = std::move(state);
    else
        ctx.memory().insert_temp(id, std::move(state));
}

// Appends without looking for an existing id, so the list has to be emptied once per pass before
// the headings are drawn.
void append_bar_row(Context& ctx, Id bar, const Response& heading) {
    auto& st =
        ctx.memory().get_temp_or_insert<MenuBarNavigationState>(menu_bar_navigation_id(bar), {});
    st.rows.push_back({heading.id, heading.enabled});
}

// Only the heading whose id matches clears the request, so it is honoured once and the other
// headings leave it for its owner.
bool take_pending_open(Context& ctx, Id bar, bool in_menu, Id button) {
    if (in_menu) return false;
    auto* st = ctx.memory().get_temp_mut<MenuBarNavigationState>(menu_bar_navigation_id(bar));
    if (!st || st->pending_open != button) return false;
    st->pending_open.reset();
    return true;
}

void store_bar_rows_snapshot(Context& ctx, Id bar_navigation_id, std::vector<MenuRow> rows) {
    const Id id = snapshot_id(bar_navigation_id);
    if (auto* st = ctx.memory().get_temp_mut<std::vector<MenuRow>>(id))
        *st = std::move(rows);
    else
        ctx.memory().insert_temp(id, std::move(rows));
}

std::optional<std::vector<MenuRow>> read_bar_rows_snapshot(const Context& ctx,
                                                           Id bar_navigation_id) {
    return ctx.memory().get_temp<std::vector<MenuRow>>(snapshot_id(bar_navigation_id));
}

// The hover target lasts for one pass only: it is set before the headings, read by them and
// dropped here.
void finish_bar_pass(Context& ctx, Id bar_navigation_id, std::vector<MenuRow> rows) {
    store_bar_rows_snapshot(ctx, bar_navigation_id, std::move(rows));
    if (auto* st = ctx.memory().get_temp_mut<MenuBarNavigationState>(bar_navigation_id))
        st->hover_target.reset();
}

// Follows each menu's open item downwards, raising a parent before its child. The seen list ends a
// loop: with A pointing to B and B back to A, each is raised once.
void raise_menu_chain(Context& ctx, Id popup) {
    std::vector<Id> seen;
    std::optional<Id> menu = popup;
    while (menu && std::find(seen.begin(), seen.end(), *menu) == seen.end()) {
        seen.push_back(*menu);
        mark_menu_shown(ctx, *menu);
        raise_layer(ctx, LayerId{Order::Foreground, *menu});
        menu = menu_open_item(ctx, *menu);
    }
}

}  // namespace quarn

namespace quarn {

namespace {

// A pass with no events also counts as motion only; one key or button event is enough to fail it.
bool only_pointer_motion(const InputState& input) {
    for (const Event& e : input.events)
        if (!std::holds_alternative<PointerMovedEvent>(e) &&
            !std::holds_alternative<PointerGoneEvent>(e))
            return false;
    return true;
}

// A heading that was not drawn this pass counts as disabled.
bool row_enabled(const std::vector<MenuRow>& rows, Id row) {
    for (const MenuRow& r : rows)
        if (r.id == row) return r.enabled;
    return false;
}

}  // namespace

Id run_menu_bar(Ui& ui, std::string_view salt, const std::function<void(Style&)>& style,
                const std::function<void(Ui&)>& headings) {
    return menu_bar(ui, salt, [&](Ui& bar) {
        if (style) style(bar.style_mut());
        Context& ctx = bar.ctx();
        Memory& mem = ctx.memory();
        const Id id = enclosing_menu_region(bar)->id;
        const Id nav = menu_bar_navigation_id(id);
        const uint64_t now = ctx.cumulative_pass_nr();
        MenuBarNavigationState st = read_bar_navigation(ctx, id).value_or(MenuBarNavigationState{});
        // Drops rows left from before a gap. With st.pass at 7, pass 8 keeps them (8 < 8 is false)
        // and pass 9 clears them (8 < 9).
        if (st.pass + 1 < now) {
            st.rows.clear();
            st.pending_focus.reset();
        } else if (st.pending_focus && mem.is_popup_open(st.pending_focus->first)) {
            focus_menu_item(ctx, st.pending_focus->second);
        }
        // Cleared whether or not it was used, so a focus request cannot fire in a later pass.
        st.pending_focus.reset();

        // Pointer switching: only a moving pointer with no other input switches.
        enum class Outcome { None, Redraw, Later } outcome = Outcome::None;
        std::optional<Id> old_row, hovered_row, focus_before;
        std::optional<MenuOpenState> set_aside;
        const auto& ptr = ctx.input().pointer;
        // The position must differ from the last run's, so a resting pointer does not pull the
        // menu back after an arrow key moved it elsewhere.
        if (ptr.pos && st.last_pointer_pos != ptr.pos && only_pointer_motion(ctx.input()) &&
            bar.is_enabled()) {
            for (const MenuRow& r : st.rows)
                if (!old_row && mem.is_popup_open(r.id.with("popup"))) old_row = r.id;
            // The headings are not drawn yet, so hovering is judged from the stored responses.
            for (const MenuRow& r : st.rows)
                if (!hovered_row && r.enabled)
                    if (auto prev = ctx.read_response(r.id); prev && prev->hovered)
                        hovered_row = r.id;
            // Without an open menu there is no old_row, so hovering alone opens nothing.
            if (old_row && hovered_row && *old_row != *hovered_row) {
                focus_before = ctx.focused();
                // If the pass can be discarded, the switch happens now, before the headings are
                // drawn. Otherwise the target is marked as not switched, so its heading can
                // measure the popup first and the switch waits until after the headings.
                if (ctx.can_discard()) {
                    // Taken before closing, so the old menu can be restored if the new heading
                    // turns out to be disabled.
                    set_aside = take_menu_state(ctx, old_row->with("popup"));
                    mem.close_popup();
                    // A leftover keyboard request would otherwise open another heading's popup
                    // over this switch.
                    st.pending_open.reset();
                    raise_menu_chain(ctx, hovered_row->with("popup"));
                    mem.open_popup(hovered_row->with("popup"));
                    focus_menu_item(ctx, *hovered_row);
                    st.hover_target = MenuHoverTarget{*hovered_row, true};
                    outcome = Outcome::Redraw;
                } else {
                    st.hover_target = MenuHoverTarget{*hovered_row, false};
                    outcome = Outcome::Later;
                }
            }
        }

        // Left and Right on a focused heading.
        store_bar_rows_snapshot(ctx, nav, st.rows);
        if (auto f = ctx.focused()) {
            bool on_heading = false;
            for (const MenuRow& r : st.rows)
                on_heading |= r.id == *f;
            // The arrows are consumed only with the focus on a heading; elsewhere they stay
            // available to the open menu.
            if (on_heading) {
                const bool left = consume_menu_key(ctx, Key::ArrowLeft);
                const bool right = !left && consume_menu_key(ctx, Key::ArrowRight);
                if (left || right)
                    if (auto target = step_enabled_item(st.rows, *f, MenuStep::Adjacent, left)) {
                        // Only an open menu carries over to the neighbour, whose heading takes
                        // pending_open when it is drawn. With the menu closed, just the focus
                        // moves.
                        if (mem.is_popup_open(f->with("popup"))) {
                            mem.close_popup();
                            st.pending_open = *target;
                        }
                        focus_menu_item(ctx, *target);
                    }
            }
        }
        st.rows.clear();
        st.pass = now;
        st.last_pointer_pos = ptr.pos;
        // Must precede the headings, which change the record in memory; from here on st is an
        // outdated copy.
        write_bar_navigation(ctx, id, st);

        headings(bar);

        std::vector<MenuRow> rows = read_bar_navigation(ctx, id)->rows;
        // The target was chosen from earlier data, and drawing may have shown it to be disabled or
        // gone. The switch is then undone, and the old menu returns only if its heading is enabled
        // and nothing else has opened.
        if (outcome == Outcome::Redraw && !row_enabled(rows, *hovered_row)) {
            mem.close_popup();
            take_menu_state(ctx, hovered_row->with("popup"));
            if (row_enabled(rows, *old_row) && !mem.any_popup_open()) {
                if (set_aside) restore_menu_state(ctx, old_row->with("popup"), *set_aside);
                close_menu_chain(ctx, old_row->with("popup"));
                mem.open_popup(old_row->with("popup"));
                if (focus_before) focus_menu_item(ctx, *focus_before);
            }
            // The headings were drawn as if the switch had held, so the pass has to be repeated.
            ctx.request_discard(std::string(kHoverTargetDisabledReason));
            ctx.request_repaint();
        } else if (outcome == Outcome::Later && row_enabled(rows, *hovered_row) &&
                   mem.is_popup_open(old_row->with("popup"))) {
            // Reached only if the old menu is still open, so a menu closed while the headings ran
            // does not come back as its neighbour.
            mem.open_popup(hovered_row->with("popup"));
            focus_menu_item(ctx, *hovered_row);
        }
        finish_bar_pass(ctx, nav, std::move(rows));
    });
}

}  // namespace quarn
