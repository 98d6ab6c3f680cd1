// What a menu bar shares with its headings and the menus below them: the bar's record, its
// rows snapshot, the pending keyboard open, and raising an open chain.
#include <algorithm>
#include <vector>

#include "quarn/menu/menu.hpp"

namespace quarn {

namespace {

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

void append_bar_row(Context& ctx, Id bar, const Response& heading) {
    auto& st =
        ctx.memory().get_temp_or_insert<MenuBarNavigationState>(menu_bar_navigation_id(bar), {});
    st.rows.push_back({heading.id, heading.enabled});
}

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

void finish_bar_pass(Context& ctx, Id bar_navigation_id, std::vector<MenuRow> rows) {
    store_bar_rows_snapshot(ctx, bar_navigation_id, std::move(rows));
    if (auto* st = ctx.memory().get_temp_mut<MenuBarNavigationState>(bar_navigation_id))
        st->hover_target.reset();
}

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
