// The kit's menus: heading buttons that open popups below them (the menu bar's File, Edit,
// ...) or submenus beside their rows, the popup body that gives every menu the kit's style
// and one row width, the menu rows, and the keyboard model (arrows, Home, End, Escape, Left
// and Right across the bar), built on the toolkit's menu machinery (quarn/menu_support.hpp).
//
// Who writes what, per pass:
//   menu_button            a heading: registers in the bar or its menu, opens from keys, shows
//                          its popup, whose body (menu_popup_body) runs the content between
//                          begin_menu_content and finish_menu_content
//   menu_item              a row: registers itself and its width in the enclosing menu
//   the menu bar           its rows snapshot, hover target and pending open (bar accessors)
//
// Invariants:
//   (1) A menu's rows and widths are recorded only while its record's `pass` is the current
//       cumulative pass (set by begin_menu_content), so a row drawn outside a content frame,
//       or in a stale pass, records nothing.
//   (2) A menu is max(`settled_width`, 232) wide; a width change of more than 0.5 takes effect
//       at once in a sizing pass (discard "align menu row widths") and one pass later otherwise
//       (a repaint). A discard asked for in the last allowed pass is a repaint, so no frame
//       loops on either discard reason.
//   (3) Focus moves and menu keys go through focus_menu_item and consume_menu_key, whose
//       effects a discarded pass hands on to its rerun (menu_support.hpp invariant 4).
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/icons/icons.hpp"
#include "quarn/menu_support.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- records
// --------------------------------------------------------------------------------------

struct MenuRow {
    Id id;
    bool enabled = true;
    bool operator==(const MenuRow&) const = default;
};

// Which enabled row a step lands on; also the type of a pending highlight.
enum class MenuStep : uint8_t { First = 0, Last = 1, Adjacent = 2 };

// The ids a heading hands to its popup's content.
struct MenuContext {
    Id button_id;                      // the heading button or submenu row
    Id popup_id;                       // the popup (button id with "popup" or "submenu")
    std::optional<Id> parent_menu_id;  // the menu a submenu row lies in
    std::optional<Id> bar_id;          // the menu bar of the chain
    bool operator==(const MenuContext&) const = default;
};

// One per menu, under menu_navigation_id(popup id).
struct MenuNavigationState {
    std::vector<MenuRow> rows;  // this pass's rows, in drawing order, each once
    uint64_t pass = 0;          // the cumulative pass the rows belong to
    std::optional<Id> bar;
    float pass_width = 0.0f;     // widest row of this pass
    float settled_width = 0.0f;  // the row width in use (at least 232 once set)
    bool keyboard_driven = false;
    bool closed_by_keyboard = false;
    MenuStep pending_highlight = MenuStep::Adjacent;  // Adjacent: none pending
};

struct MenuHoverTarget {
    Id id;                  // the heading the pointer moved onto while another menu was open
    bool switched = false;  // the bar closed the open menu and opened this one in this pass
    bool operator==(const MenuHoverTarget&) const = default;
};

// One per menu bar, under menu_bar_navigation_id(bar id). The kit reads and writes the first
// three fields; the others are the bar's own.
struct MenuBarNavigationState {
    std::vector<MenuRow> rows;  // the headings drawn so far in this pass
    std::optional<MenuHoverTarget> hover_target;
    std::optional<Id> pending_open;  // a heading to open from the keyboard on its next pass
    uint64_t pass = 0;
    std::optional<std::pair<Id, Id>> pending_focus;  // (menu popup id, item id)
    std::optional<Vec2> last_pointer_pos;
};

inline constexpr float kMenuMinWidth = 232.0f;
inline constexpr float kMenuRowHeight = 28.0f;
inline constexpr std::string_view kAlignRowsReason = "align menu row widths";
inline constexpr std::string_view kMeasureHoveredReason = "measure the newly hovered menu";
inline constexpr IconKind kNoMenuIcon = static_cast<IconKind>(icon_kind_count);

// ---- ids and state (behavior_state) -------------------------------------------------------------

Id menu_navigation_id(Id popup);
Id menu_bar_navigation_id(Id bar);
std::optional<MenuNavigationState> load_menu_navigation(const Context& ctx, Id popup);
// max(settled_width, 232), 232 without a record.
float menu_popup_width(const Context& ctx, Id popup);
// Inside a menu, with the record in the current pass: sets the row's enabled flag or appends it.
void register_menu_item(const Ui& ui, const Response& row);
// Inside a menu, with the record in the current pass and a finite width: raises pass_width.
void record_menu_row_width(const Ui& ui, float width);
// First / Last enabled row, or the enabled row after (before) `current`, wrapping; from an
// unknown current the first (last). None when no row is enabled.
std::optional<Id> step_enabled_item(std::span<const MenuRow> rows, std::optional<Id> current,
                                    MenuStep mode, bool backward);
// The top-level heading of the chain `menu` hangs in; 0 when none was stored.
Id read_root_heading(const Context& ctx, Id menu);
void write_root_heading(Context& ctx, Id navigation_id, Id heading);

// ---- the bar's accessors (behavior_bar)
// ----------------------------------------------------------

std::optional<MenuBarNavigationState> read_bar_navigation(const Context& ctx, Id bar);
void write_bar_navigation(Context& ctx, Id bar, MenuBarNavigationState state);
// Appends (heading id, enabled), creating an empty state when there is none.
void append_bar_row(Context& ctx, Id bar, const Response& heading);
// Outside a menu, when the bar's pending open is `button`: clears it and returns true.
bool take_pending_open(Context& ctx, Id bar, bool in_menu, Id button);
// The copy of the bar's rows under its "complete" entry.
void store_bar_rows_snapshot(Context& ctx, Id bar_navigation_id, std::vector<MenuRow> rows);
std::optional<std::vector<MenuRow>> read_bar_rows_snapshot(const Context& ctx,
                                                           Id bar_navigation_id);
// Stores the pass's rows as the snapshot and clears the hover target.
void finish_bar_pass(Context& ctx, Id bar_navigation_id, std::vector<MenuRow> rows);
// Marks `popup` and each open item below it shown and raises their layers.
void raise_menu_chain(Context& ctx, Id popup);
// The whole bar: a menu bar row (menu_bar with `salt`) styled by `style`, whose pass drops a
// stale record, gives a pending focus, switches the open menu to the heading under a pointer
// that only moved, steps Left and Right across focused headings, runs `headings` (each a
// menu_button) and then completes or undoes a pointer switch before storing the rows
// snapshot. Returns the bar's id.
Id run_menu_bar(Ui& ui, std::string_view salt, const std::function<void(Style&)>& style,
                const std::function<void(Ui&)>& headings);
inline constexpr std::string_view kHoverTargetDisabledReason =
    "menu hover target became disabled this pass";

// ---- keys and focus (behavior_keyboard)
// ------------------------------------------------------------

// Every press of `key` without Ctrl or Command, consumed for the frame.
bool consume_menu_key(Context& ctx, Key key);
// Cancels this pass's Tab move, focuses `id` (kept through a discard), asks for a repaint.
void focus_menu_item(Context& ctx, Id id);
// A focused enabled heading: a submenu row takes Right, a top-level heading Up, else Down; a
// taken key sets `opened`. True only for Up.
bool take_menu_open_key(const Ui& ui, const Response& heading, bool in_menu, bool& opened);
// Marks the menu keyboard-driven with First (Last when from_end) pending.
void begin_keyboard_open(Context& ctx, Id popup, bool from_end);
// With `open`: focuses the heading and opens its popup (a submenu as its menu's open item).
void open_menu_by_keyboard(Ui& ui, const Response& heading, bool in_menu, Id popup, bool open);
// Keeps a keyboard-driven submenu open against the pointer's hover rules.
void keep_submenu_open(Ui& ui, Id popup, bool key_click, bool was_open);
// A closed top-level heading: drops focus after the click that closed it; paints the focus
// ring (inset 0.75, radius 5, 1 pt accent_strong) while focused and not hovered.
void paint_menu_button_focus(Ui& ui, const Response& heading, const Theme& theme, bool was_open);

enum class PopupOpenCommand : uint8_t { None, Open, Close, ShowThisPass };
// The popup of a top-level heading: a click (pointer or keyboard) raises and toggles it;
// otherwise it is raised while open and `command` applies.
HeadingPopup configure_menu_popup(Ui& ui, const Response& heading, PopupOpenCommand command,
                                  MenuConfig config);
// Escape: closes one level, marks it closed by keyboard, focuses its heading.
void close_menu_level(Ui& ui, const MenuContext& level);
// Left / Right out of a chain: closes it, leaves the adjacent enabled heading pending, focuses it.
void switch_adjacent_menu(Ui& ui, const MenuContext& level, bool backward);

// The content frame every menu runs (menu_popup_body runs it around the content): the reset
// before the rows, then the width alignment and the keys after them.
struct MenuContentPass {
    MenuStep pending = MenuStep::Adjacent;
    float settled_width = 0.0f;
};
MenuContentPass begin_menu_content(Ui& ui, const MenuContext& level);
void finish_menu_content(Ui& ui, const MenuContext& level, const MenuContentPass& pass);

// ---- rows and styles
// ---------------------------------------------------------------------------------

struct MenuItemSpec {
    std::string label;
    std::optional<KeyboardShortcut> shortcut;
    bool enabled = true;
    bool checked = false;    // the check icon in place of the row's icon
    bool danger = false;     // label in danger
    bool attention = false;  // label in orange, amber hover fill
    IconKind icon = kNoMenuIcon;
};

// A full-width, 28 pt row: icon at left + 15, label from left + 30, shortcut ending 9 before the
// right edge. The caller acts on its click and closes the menu.
Response menu_item(MenuItemSpec spec, Ui& ui);
// theme_to_style, then the menu popup values.
void menu_style(const Theme& theme, Style& style);
// The menu popup values alone (what menu_popup_body writes into its region's style).
void apply_menu_popup_values(const Theme& theme, Style& style);
// The menu bar's values for its headings (the theme is not applied first).
void menu_button_style(const Theme& theme, Style& style);
// The bar's width for these labels: their widths in the Button text style + 14 each + 1 per gap.
float measure_menu_bar_width(const Ui& ui, std::span<const std::string_view> labels);

// ---- menu buttons
// ----------------------------------------------------------------------------------

// A borrowed content callback (interface, MenuContext); valid for the call it is passed to.
class MenuContentRef {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cv_t<F>, MenuContentRef>)
        MenuContentRef(F& f)  // NOLINT: implicit from any callable
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, Ui& ui, const MenuContext& c) { (*static_cast<F*>(o))(ui, c); }) {}
    void operator()(Ui& ui, const MenuContext& c) const { call_(object_, ui, c); }

  private:
    void* object_;
    void (*call_)(void*, Ui&, const MenuContext&);
};

struct MenuButtonResult {
    Response response;   // the heading button or submenu row
    bool shown = false;  // the popup ran in this pass
};

// A menu heading: in a menu bar (or outside any menu) a top-level heading with its popup
// below; inside a menu's content a submenu row with its popup beside it.
MenuButtonResult menu_button(Ui& ui, std::string_view label, MenuContentRef content);
template <class F>
MenuButtonResult menu_button(Ui& ui, std::string_view label, F&& content) {
    return menu_button(ui, label, MenuContentRef(content));
}

// The host inside the popup: the popup values in the region's style, the menu's width as its
// minimum width, then the content inside the content frame.
void menu_popup_body(Ui& ui, const Theme& theme, const MenuContext& context,
                     MenuContentRef content);

}  // namespace quarn
