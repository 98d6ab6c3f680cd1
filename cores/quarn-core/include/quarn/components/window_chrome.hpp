// The frameless window's chrome: the three window controls (minimize, maximize or restore,
// close), the start of a title-bar move, the resize bands along the window's border with their
// cursors, and the overlay painted while a file is dragged over the window. Moves and resizes
// go through the runtime's window commands (StartDrag, BeginResize), which the host hands to
// the window manager; minimise and maximise through the Minimized and Maximized commands.
//
// Invariants:
//   (1) A move or resize starts only for our own window while it has focus (the platform's
//       foreground-window check); any step that cannot proceed stops silently.
//   (2) A maximized or fullscreen window has no resize bands at all.
//   (3) Nothing is kept between passes: the maximized state belongs to the caller and the
//       platform.
// UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quarn/animation/drawing.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- controls --------------------------------------------------------------------------------

enum class WindowControl : uint8_t { Close = 0, Minimize = 1, MaximizeOrRestore = 2 };

// The four labels in the order of window_control_labels: close, minimize, maximize, restore.
struct WindowControlLabels {
    std::string_view close;
    std::string_view minimize;
    std::string_view maximize;
    std::string_view restore;

    static WindowControlLabels from(const std::array<std::string_view, 4>& labels) {
        return {labels[0], labels[1], labels[2], labels[3]};
    }
};

inline constexpr std::string_view kWindowControlSalt = "ostrel-window-control";
inline constexpr Vec2 kWindowControlsSize{55.0f, 26.0f};

// The control's fill: its own colour (close, minimize, maximize) when `coloured`, else grey.
Color32 window_control_color(WindowControl control, bool coloured);

// How one control is painted: its disc (dimmed to 0.8 at alpha 204 while pressed), the rim,
// the focus ring in `ring` and, when `glyph`, the glyph (restore's while maximized).
struct WindowControlLook {
    bool coloured = true;
    bool maximized = false;
    bool pressed = false;
    bool focused = false;
    bool glyph = false;
    Color32 ring;
};
void paint_window_control(Painter& painter, WindowControl control, Vec2 centre,
                          const WindowControlLook& look);

// Draws the group of 55 × 26 points at the region's cursor; true when close was clicked (the
// caller decides how to quit). Minimize and maximize send their window commands. The focus ring
// is drawn in the chrome's accent colour.
bool window_controls(Ui& ui, const WindowChromeColors& colours, bool maximized, bool coloured,
                     const WindowControlLabels& labels);

// ---- moving and resizing ---------------------------------------------------------------------

// Starts a window-manager move of our window (the title bar calls it when a drag starts on its
// drag area while the primary button is down, after ending the toolkit's widget drag).
void begin_window_drag(Context& ctx);

// What handle_window_resize_edges reads once per frame.
struct ResizeInputSnapshot {
    std::optional<Vec2> pointer;  // points; absent when the toolkit has none for the window
    bool maximized = false;       // true only when the platform reported it true
    bool fullscreen = false;
    bool primary_pressed = false;  // the primary button went down in this frame
};
ResizeInputSnapshot read_resize_input(const Context& ctx);

// The band under `pointer` in the content rect `r`: corners 12 points deep (north-west,
// south-west, north-east, south-east in that order), then edges 7 deep (west, east, north,
// south); none elsewhere.
std::optional<ResizeDirection> resize_direction_at(const Rect& r, Vec2 pointer);
// The cursor of a band: horizontal for West and East, vertical for North and South, the
// north-west/south-east diagonal for NorthWest and SouthEast, the other diagonal otherwise.
CursorIcon resize_cursor(ResizeDirection direction);
// The native resize hit-test codes (HTTOP ... HTBOTTOMRIGHT) kept for hooks that speak them;
// a move is kCaptionHitTest.
uint8_t resize_hit_test_code(ResizeDirection direction);
inline constexpr uint8_t kCaptionHitTest = 2;

using ResizeHook = std::function<void(ResizeDirection)>;
// Once per frame, after everything else: the resize cursor near the border and, on a press
// there, the end of the toolkit's widget drag and the start of a resize (the hook receives the
// direction instead, when given).
void handle_window_resize_edges(Context& ctx, const ResizeHook& hook = nullptr);

// ---- drop overlay ----------------------------------------------------------------------------

// The dim, the accent tint and outline over `rect` and, with a text, its pill with a shadow.
void paint_drop_overlay(Context& ctx, const Painter& painter, const Rect& rect, CornerRadius radii,
                        bool dark, Color32 accent, std::string_view text);

// ---- window state ----------------------------------------------------------------------------

// Reads window_state and always answers false (the title bar draws its controls as if the
// window were not maximized).
bool titlebar_window_state(const Context& ctx);
// window_state unchanged.
WindowStateFlags shell_window_state(const Context& ctx);

}  // namespace quarn
