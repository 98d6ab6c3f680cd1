// The toolkit's menu machinery, on which the kit's menus are built: regions marked as a menu, a
// popup or a menu bar; every menu's record of its open submenu; the popup of a menu heading
// below it and submenu popups beside their rows, which together form one menu chain; the
// toolkit's submenu row and submenu button; and the context services menus need (raising a
// layer to the top, cancelling this pass's Tab focus move, key presses and focus moves that
// outlive a discarded pass, a popup toggle that a rerun does not repeat).
//
// Invariants:
//   (1) At most one chain is open: its root is the memory's open popup, and a submenu shows only
//       while the menu it hangs from names it as its open item.
//   (2) A menu's open item is dropped when the menu or the item was not shown in the previous
//       pass (a chain closed for a while reopens with its submenus closed).
//   (3) toggle_popup_once flips a popup once per frame: the rerun of a discarded pass that sees
//       the same click leaves the popup as the first pass left it.
//   (4) Presses taken with consume_menu_key_press and focus given with request_menu_focus are
//       effects of the frame: a discarded pass's rerun does not see those presses again and
//       starts with the focus the discarded pass ended with, so the rerun draws what the first
//       pass decided instead of deciding it twice.
//   (5) Clicks close the chain only at the end of its root popup, after every submenu ran: a
//       click outside every menu of the chain and outside the root's heading closes it, and
//       with CloseOnClick so does a click taken by a widget of the chain's deepest menu that is
//       not a submenu row.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "quarn/context.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- regions
// --------------------------------------------------------------------------------------

enum class MenuRegionKind : uint8_t { Menu, Popup, MenuBar };

// How the menus of a chain behave: which clicks close them and the style their popups take
// (applied to a copy of the style where the popup opens; none keeps that style).
struct MenuConfig {
    PopupCloseBehavior close_behavior = PopupCloseBehavior::CloseOnClick;
    std::function<void(Style&)> style;
};

// The marker a menu, popup or menu bar region carries as its "quarn-menu-region" tag.
struct MenuRegion {
    MenuRegionKind kind = MenuRegionKind::Menu;
    Id id;                                     // the menu's id (a popup's id is its popup id)
    std::shared_ptr<const MenuConfig> config;  // null: the default configuration
};

inline constexpr std::string_view kMenuRegionTag = "quarn-menu-region";

UiBuilder mark_menu_region(UiBuilder builder, MenuRegionKind kind, Id id,
                           std::shared_ptr<const MenuConfig> config = nullptr);
// The nearest marker up the region stack, or null.
const MenuRegion* enclosing_menu_region(const Ui& ui);
// Whether the nearest marker is a menu or a popup (not a menu bar, not none).
bool is_in_menu(const Ui& ui);
// The configuration of the nearest marker that carries one, else the default.
MenuConfig find_menu_config(const Ui& ui);

// A left-to-right row marked as a menu bar (id: the region's id with `salt`), at least the
// available width wide and one interaction height high. Returns the bar's id.
Id menu_bar(Ui& ui, std::string_view salt, const std::function<void(Ui&)>& add_contents);

// ---- the open-item record of a menu
// ---------------------------------------------------------------

struct MenuOpenState {
    std::optional<Id> open_item;  // the submenu open in this menu
    uint64_t last_shown_pass = 0;
    std::optional<Id> parent;    // the menu this one hangs from (none for a chain's root)
    float content_width = 0.0f;  // the width its rows took when last shown (toolkit-aligned menus)
};

// The open submenu of `menu` after invariant 2 (which it applies to the record).
std::optional<Id> menu_open_item(Context& ctx, Id menu);
void set_menu_open_item(Context& ctx, Id menu, Id item);
void clear_menu_open_item(Context& ctx, Id menu);
void mark_menu_shown(Context& ctx, Id menu);
// Sets a menu's record aside (it is removed) and puts it back.
std::optional<MenuOpenState> take_menu_state(Context& ctx, Id menu);
void restore_menu_state(Context& ctx, Id menu, MenuOpenState state);

// Closes `menu` and every menu it hangs from: each leaves its parent's open item, and the
// chain's root popup closes.
void close_menu_chain(Context& ctx, Id menu);
// Closes the chain of the menu the region lies in (the close of the nearest closable
// container, which takes the whole chain with it).
void close_menu(const Ui& ui);

// ---- popups
// ---------------------------------------------------------------------------------------

// Invariant 3.
void toggle_popup_once(Context& ctx, Id popup);

struct HeadingPopup {
    Id id;             // the popup id; its open state is the memory's open popup
    Response heading;  // the popup opens below it, left edges aligned
    MenuConfig config;
    bool ignore_clicks = false;  // the pass of the heading's toggling click
    bool force_show = false;     // shown in this pass whatever the memory says
    bool align_rows = true;      // the toolkit keeps the rows at the widest width seen
};
// The root popup of a chain: shows it when open (or forced) and applies invariant 5 after the
// content. Returns whether it was shown.
bool show_heading_popup(Ui& ui, const HeadingPopup& popup,
                        const std::function<void(Ui&)>& add_contents);

struct SubmenuPopup {
    Id id;         // the submenu's id; the enclosing menu's open item names it while open
    Response row;  // the popup opens to its right, tops aligned
    MenuConfig config;
    bool align_rows = true;
};
// A submenu beside its row, inside a menu of an open chain. Opens when the row is clicked, or
// hovered while no sibling submenu is open; closes when the pointer rests on another row of
// the enclosing menu and is not moving toward the submenu. The gap to the row is half the
// frame's horizontal margins (inner margin and stroke on each side) plus 2. Returns whether
// it was shown.
bool show_submenu_popup(Ui& ui, const SubmenuPopup& popup,
                        const std::function<void(Ui&)>& add_contents);

// The look of a submenu row beyond the style's.
struct SubmenuRowLook {
    std::optional<FontId> font;    // default: the Button text style
    std::optional<float> label_x;  // label start from the row's left; default: button padding
    Margin fill_inset;             // the state fill is drawn this far inside the row
    bool highlighted = false;      // drawn as hovered (a keyboard highlight)
};
// The toolkit's submenu row: the label and a right-pointing triangle at its right end, as
// wide as the region has taken (or its own width), one interaction height high, in the
// open-widget look while `open`.
Response submenu_row(Ui& ui, std::string_view label, bool open, const SubmenuRowLook& look = {});
// submenu_row with its submenu popup; `inner` tells whether the popup was shown.
InnerResponse<bool> submenu_button(Ui& ui, std::string_view label,
                                   const std::function<void(Ui&)>& add_contents,
                                   const SubmenuRowLook& look = {});

// ---- context services
// ------------------------------------------------------------------------------

// Draws `layer` above the other layers of its order in this pass.
void raise_layer(Context& ctx, LayerId layer);
// This pass's Tab and Shift+Tab do not move the focus.
void cancel_focus_move(Context& ctx);
// Removes every press of `key` made without Ctrl or Command (Shift and Alt do not matter)
// from this pass's input, for the whole frame (invariant 4); tells whether there was one.
bool consume_menu_key_press(Context& ctx, Key key);
// Gives `id` the keyboard focus, kept by a rerun of this pass (invariant 4).
void request_menu_focus(Context& ctx, Id id);

}  // namespace quarn
