// The window host's platform side, beside what GLFW 3.3 does on every platform: the system's
// move and resize of the undecorated window, the diagonal resize cursors, the files dragged
// over the window, the frame state published for outside tools, and the handles a native
// dialog is parented to. Linux: X11 (native_window_linux.cpp over x11_window.hpp); Windows:
// the window's own messages (native_window_windows.cpp).
//
// Frame state (publish_frame_state): the frames presented so far, whether the window is at
// rest (it presented its last frame and nothing asks for another) and, on X11, the events from
// outside it has taken (input_events). On X11 it is the window's _QUARN_FRAME_STATE property;
// on Windows, where a test outside the process may not see the window's properties, the file
// named by QUARN_FRAME_STATE_FILE (when set) holds the first two numbers as a line
// "<presented> <at_rest>\n", replaced whole on each change: the messages a Windows window takes
// do not map one to one onto the input a test sends, so no count is published there.
// UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/context.hpp"
#include "quarn/input.hpp"

struct GLFWwindow;

namespace quarn::native {

class NativeWindow {
  public:
    // Attaches to the window GLFW made; the window outlives this object.
    explicit NativeWindow(GLFWwindow* window);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // The native window (X11 Window or HWND, as an integer in a pointer) and display (X11
    // Display*, none on Windows), for dialogs parented to the window.
    void* handle() const;
    void* display() const;

    // Hands the press at (screen_x, screen_y) to the system: a move of the window (`move`) or
    // a resize from the edge or corner `direction`. False when the system takes none: the
    // host then moves or resizes the window itself while the button is held.
    bool begin_move_resize(bool move, ResizeDirection direction, int screen_x, int screen_y);

    // Shows the diagonal resize cursor (ResizeNwSe or ResizeNeSw); `upper_half` tells which
    // end of the diagonal the pointer is nearer to, for systems with a cursor per corner.
    void show_diagonal_cursor(CursorIcon diagonal, bool upper_half);

    // After GLFW polled: reads what arrived beside GLFW (the files dragged over the window,
    // and on Windows the files dropped on it).
    void pump();
    // Whether a drag over the window changed since pump() last looked: a frame is due then,
    // with no other input (during a drag the pointer's events go to the drag's source).
    bool drag_pending() const;
    // The files dragged over the window now; empty outside a hover.
    const std::vector<DroppedFile>& hovered() const;
    // The files dropped on the window that GLFW does not report (Windows), taken once.
    std::vector<DroppedFile> take_dropped();

    // The events from outside taken so far (X11: read off the connection; Windows: none
    // counted), and whether input is still on its way to a frame (X11: events read and
    // waiting for GLFW, or a dragged file list the drag's source still owes).
    uint64_t input_events() const;
    bool input_queued() const;

    void publish_frame_state(uint64_t presented, bool at_rest, uint64_t events);

    struct State;  // the platform half's own

  private:
    std::unique_ptr<State> state_;
};

}  // namespace quarn::native
