// Input of one frame and of one pass. The host (or the test harness) delivers a RawInput per
// frame; every pass of that frame starts from a fresh InputState built from it, so a pass
// that is discarded and run again sees the same clicks, key presses and typed text.
//
// Invariants:
//   (1) Consuming a key removes its press events from the pass's event list and hides the
//       key from ImGui for the rest of the pass (and while it stays held).
//   (2) Positions are in points; the wheel delta is in points (a wheel notch is 50 points).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/geometry.hpp"

namespace quarn {

enum class Key : uint16_t {
    None = 0,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    Escape,
    Tab,
    Backspace,
    Enter,
    Space,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Minus,
    Plus,
    Equals,
    Comma,
    Period,
    Slash,
    Backslash,
    Semicolon,
    Quote,
    OpenBracket,
    CloseBracket,
    Backtick,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Count
};

// The key's name as shortcuts show it ("Escape", "A", "F5", "Down").
std::string_view key_name(Key key);
// The key's symbol when it has one ("⏎" for Enter, "⬇" for ArrowDown), else its name.
std::string_view key_symbol_or_name(Key key);

struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool mac_cmd = false;
    bool command = false;  // ctrl on Linux

    static constexpr Modifiers none() { return {}; }
    constexpr bool is_none() const { return !alt && !ctrl && !shift && !mac_cmd && !command; }
    constexpr bool operator==(const Modifiers&) const = default;
};

struct KeyboardShortcut {
    Modifiers modifiers;
    Key key = Key::None;
};
// "Ctrl+Shift+S": the platform's modifier names joined with the key name.
std::string format_shortcut(const KeyboardShortcut& shortcut);

enum class PointerButton : uint8_t { Primary, Secondary, Middle };

struct KeyEvent {
    Key key = Key::None;
    bool pressed = true;
    bool repeat = false;
    Modifiers modifiers;
};
struct TextEvent {
    std::string text;
};
struct PointerMovedEvent {
    Vec2 pos;
};
struct PointerButtonEvent {
    Vec2 pos;
    PointerButton button = PointerButton::Primary;
    bool pressed = true;
    Modifiers modifiers;
};
struct PointerGoneEvent {};
struct WheelEvent {
    Vec2 delta;  // points; positive y scrolls the content down (the view moves up)
    Modifiers modifiers;
};
struct FocusEvent {
    bool focused = true;
};
// An input method's event: composition switched on or off, the pre-edit text being composed
// (empty when the composition was cancelled), or the text it committed, which the focused
// editor inserts like typed text. GLFW 3.3 hands the window committed text only (as
// TextEvent), so on Linux these come from tests and other hosts.
struct ImeEvent {
    enum class Kind : uint8_t { Enabled, Preedit, Commit, Disabled };
    Kind kind = Kind::Enabled;
    std::string text;  // Preedit and Commit
};
using Event = std::variant<KeyEvent, TextEvent, PointerMovedEvent, PointerButtonEvent,
                           PointerGoneEvent, WheelEvent, FocusEvent, ImeEvent>;

struct DroppedFile {
    std::string path;  // native path bytes; empty when the item has none
};

enum class ThemePreference : uint8_t { Dark, Light };

// What the platform reported about the window.
struct ViewportInfo {
    std::optional<bool> maximized;
    std::optional<bool> fullscreen;
    std::optional<bool> minimized;
    bool focused = true;
    Rect inner_rect;  // window content rect in points (origin 0,0)
};

struct RawInput {
    Rect screen_rect = Rect({0, 0}, {1380, 860});
    double time = 0.0;  // seconds
    float pixels_per_point = 1.0f;
    Modifiers modifiers;
    std::vector<Event> events;
    std::vector<DroppedFile> hovered_files;
    std::vector<DroppedFile> dropped_files;
    // The window manager asked to close the window since the last frame (only with
    // WindowOptions::close_requests_to_app; otherwise the window just closes).
    bool close_requested = false;
    ViewportInfo viewport;
    std::optional<ThemePreference> system_theme;
};

// Pointer state of one pass.
struct PointerState {
    std::optional<Vec2> pos;  // latest position, absent when the pointer left
    Vec2 delta;               // movement since the previous frame
    bool down[3] = {false, false, false};
    bool pressed[3] = {false, false, false};   // went down in this frame
    bool released[3] = {false, false, false};  // went up in this frame
    std::optional<Vec2> press_pos[3];          // where it went down in this frame
    std::optional<Vec2> release_pos[3];

    bool primary_down() const { return down[0]; }
    bool primary_pressed() const { return pressed[0]; }
    bool primary_released() const { return released[0]; }
    bool any_pressed() const { return pressed[0] || pressed[1] || pressed[2]; }
    bool any_released() const { return released[0] || released[1] || released[2]; }
};

class Context;

// The input of the current pass. Consuming calls change only this pass.
class InputState {
  public:
    double time = 0.0;
    float dt = 0.0f;  // seconds since the previous frame
    Rect screen_rect;
    Modifiers modifiers;
    std::vector<Event> events;
    PointerState pointer;
    Vec2 raw_scroll_delta;     // wheel of this frame (points)
    Vec2 smooth_scroll_delta;  // what scroll areas still may take in this pass
    bool focused = true;

    // A press of `key` (repeats included) in this pass, whatever the modifiers.
    bool key_pressed(Key key) const;
    bool key_down(Key key) const;
    // Counts and removes the presses of `key` made with exactly `modifiers`; hides the key
    // from ImGui for the rest of the pass (invariant 1).
    int count_and_consume_key(Modifiers modifiers, Key key);
    bool consume_key(Modifiers modifiers, Key key) {
        return count_and_consume_key(modifiers, key) > 0;
    }
    bool consume_shortcut(const KeyboardShortcut& shortcut);
    // Text typed or committed by an input method in this pass, concatenated.
    std::string typed_text() const;

  private:
    friend class Context;
    Context* ctx_ = nullptr;
    bool held_[static_cast<size_t>(Key::Count)] = {};
};

}  // namespace quarn
