// The per-menu navigation record: ids, the row registry, the width record, stepping over
// enabled rows and the root heading of a chain.
#include <cmath>

#include "quarn/menu/menu.hpp"

namespace quarn {

namespace {

// Finds and updates the navigation record of a popup, kept in temp memory under ids derived from
// the popup's id. Rows and widths go through current_record, which accepts them only if
// begin_menu_content stamped the record in this same pass. step_enabled_item chooses the next row
// from a plain list and so serves both menu rows and bar headings. The root heading is stored as
// an entry of its own beside the record.
MenuNavigationState* current_record(const Ui& ui) {
    const MenuRegion* region = enclosing_menu_region(ui);
    if (!region || region->kind == MenuRegionKind::MenuBar) return nullptr;
    Context& ctx = ui.ctx();
    auto* st = ctx.memory().get_temp_mut<MenuNavigationState>(menu_navigation_id(region->id));
    if (!st || st->pass != ctx.cumulative_pass_nr()) return nullptr;
    return st;
}

Id root_heading_id(Id navigation_id) {
    return navigation_id.with("root-heading");
}

}  // namespace

Id menu_navigation_id(Id popup) {
    return popup.with("quarn-menu-navigation");
}

Id menu_bar_navigation_id(Id bar) {
    return bar.with("quarn-menu-bar-navigation");
}

std::optional<MenuNavigationState> load_menu_navigation(const Context& ctx, Id popup) {
    return ctx.memory().get_temp<MenuNavigationState>(menu_navigation_id(popup));
}

float menu_popup_width(const Context& ctx, Id popup) {
    const auto* st = ctx.memory().find_temp<MenuNavigationState>(menu_navigation_id(popup));
    return st && st->settled_width > kMenuMinWidth ? st->settled_width : kMenuMinWidth;
}

void register_menu_item(const Ui& ui, const Response& row) {
    MenuNavigationState* st = current_record(ui);
    if (!st) return;
    // A row registered twice keeps its first position and takes the newer enabled state.
    for (MenuRow& r : st->rows) {
        if (r.id == row.id) {
            r.enabled = row.enabled;
            return;
        }
    }
    st->rows.push_back({row.id, row.enabled});
}

void record_menu_row_width(const Ui& ui, float width) {
    if (!std::isfinite(width)) return;
    MenuNavigationState* st = current_record(ui);
    if (!st) return;
    // Comparisons with NaN are false, so a NaN maximum needs its own test or no width would
    // replace it.
    if (std::isnan(st->pass_width) || width > st->pass_width) st->pass_width = width;
}

std::optional<Id> step_enabled_item(std::span<const MenuRow> rows, std::optional<Id> current,
                                    MenuStep mode, bool backward) {
    // The enabled rows, without collecting them: the positions of the first and last one and,
    // for a step, of the current one among them.
    const MenuRow* first = nullptr;
    const MenuRow* last = nullptr;
    for (const MenuRow& r : rows) {
        if (!r.enabled) continue;
        if (!first) first = &r;
        last = &r;
    }
    if (!first) return std::nullopt;
    if (mode == MenuStep::First) return first->id;
    if (mode == MenuStep::Last) return last->id;
    const MenuRow* at = nullptr;
    if (current)
        for (const MenuRow& r : rows)
            if (r.enabled && r.id == *current) at = &r;
    // A current row that is absent or disabled makes the step enter the list from one end.
    if (!at) return backward ? last->id : first->id;
    // With A enabled, B disabled and C enabled, stepping back from C skips B and gives A, and from
    // A it wraps to C. The loop needs no bounds check: a row other than first has an enabled row
    // before it, and the same holds after any row other than last.
    if (backward) {
        if (at == first) return last->id;
        for (const MenuRow* r = at - 1;; --r)
            if (r->enabled) return r->id;
    }
    if (at == last) return first->id;
    for (const MenuRow* r = at + 1;; ++r)
        if (r->enabled) return r->id;
}

// A null id means that no root was recorded; callers then keep their own button.
Id read_root_heading(const Context& ctx, Id menu) {
    const Id* id = ctx.memory().find_temp<Id>(root_heading_id(menu_navigation_id(menu)));
    return id ? *id : Id();
}

void write_root_heading(Context& ctx, Id navigation_id, Id heading) {
    ctx.memory().insert_temp(root_heading_id(navigation_id), heading);
}

}  // namespace quarn
