// Drawing foundations every kit component shares: colour arithmetic, the card surface
// colours, the focus ring and hover outline of framed widgets, the vertical-gradient rounded
// rectangle, the keyboard-activation guard, the shortcut text of buttons and menu rows and
// the window-state query. Free functions over the runtime's types; none keeps state.
//
// Colours are stored premultiplied; the operations here read the four stored bytes as if they
// were unmultiplied and build every result with Color32::from_rgba_unmultiplied (exact for
// the opaque theme colours).
// UI thread only.
#pragma once

#include <optional>
#include <string>

#include "quarn/painter.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- colours ------------------------------------------------------------------------------------

// a (t = 0) to b (t = 1), t clamped to 0..1, every channel rounded halves away from zero.
Color32 mix_colors(Color32 a, Color32 b, float t);
// Moved toward black or white by t (not clamped); the alpha stays.
Color32 shade_color(Color32 color, bool toward_black, float t);

// ---- surfaces -----------------------------------------------------------------------------------

struct CardColors {
    Color32 fill;
    Color32 outline;
    bool operator==(const CardColors&) const = default;
};
// Fill and outline of a card surface for its raised, outlined and selected flags and its
// animated hover amount.
CardColors card_colors(const Theme& theme, bool raised, bool always_outlined, bool selected,
                       float hover_amount);

// The focus ring (outside the rect, accent at a low alpha) and the hover outline (inside the
// rect, the given colour dimmed by the theme's factor) of a framed widget.
void paint_interaction_state(Ui& ui, const Rect& rect, CornerRadius radii, const Theme& theme,
                             bool ring, std::optional<Color32> outline);

// A rounded rectangle whose colour runs from `top` to `bottom` (a smooth-step of the height),
// as one mesh that follows the corner arcs.
void paint_gradient_rect(Painter& painter, const Rect& rect, CornerRadius radii, Color32 top,
                         Color32 bottom);

// ---- keyboard -----------------------------------------------------------------------------------

// After a focused widget handled its click: removes this pass's plain Space and Enter presses.
void consume_activation_keys(Ui& ui, const Response& response);
// The runtime's shortcut text with the arrow keys shown as ↓ ← → ↑.
std::string format_shortcut_text(const Context& ctx, const KeyboardShortcut& shortcut);

// ---- window ------------------------------------------------------------------------------------

struct WindowStateFlags {
    std::optional<bool> maximized;  // unset until the platform reported it
    std::optional<bool> fullscreen;
    bool is_maximized() const { return maximized.value_or(false); }
    bool is_fullscreen() const { return fullscreen.value_or(false); }
};
WindowStateFlags window_state(const Context& ctx);

}  // namespace quarn
