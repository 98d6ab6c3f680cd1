// What the context keeps for the menu machinery within one frame (menu_support.hpp): the key
// presses and the focus that a discarded pass hands on to its rerun, the layers raised in
// this pass, whether this pass's Tab focus move is cancelled, and the open menu chain as this
// pass showed it. The context calls the hooks below from its pass loop.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/context.hpp"

namespace quarn::detail {

// The open menu chain of one pass: the root popup and the menus shown below it, in the order
// they began (the last one is the deepest), with the rectangles their areas took.
struct MenuChainPass {
    struct Level {
        Id id;
        LayerId layer;
        Rect rect = Rect::nothing();
    };
    std::optional<Id> root;
    std::vector<Level> levels;
    std::vector<Id> submenu_rows;  // rows that open a submenu: their clicks close nothing
};

struct MenuFrameState {
    // Presses consumed for the whole frame; a rerun of the frame does not see them again.
    std::vector<KeyEvent> consumed_keys;
    // A menu moved the keyboard focus in this pass; the focus it ended with (before Tab).
    bool focus_carried = false;
    std::optional<Id> carried_focus;
    bool focus_move_cancelled = false;
    std::vector<LayerId> raised;
    MenuChainPass chain;
};

// Start of a pass: clears the pass's records; in a rerun, removes the frame's consumed key
// presses from the pass's events (and hides their keys from ImGui), else forgets them.
void begin_menu_pass(Context& ctx, bool rerun);
// End of the pass's focus handling, before Tab moves it: notes the focus a menu carries.
void note_menu_focus(Context& ctx, std::optional<Id> focus);
bool menu_focus_move_cancelled(const Context& ctx);
// Gives the layers raised in this pass the top places of their order (before display order
// and hit testing are taken from the pass's layers).
void apply_raised_layers(Context& ctx);
// The pass is discarded: the rerun starts with the focus a menu carried.
void keep_menu_effects_through_discard(Context& ctx);

}  // namespace quarn::detail
