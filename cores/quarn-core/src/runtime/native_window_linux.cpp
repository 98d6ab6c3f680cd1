// The window host's X11 side (native_window.hpp over x11_window.hpp), and the Linux answers
// to the system's theme preference and the folder of the persisted UI memory.
#include <cstdlib>
#include <string_view>

#include "native_window.hpp"
#include "quarn/host.hpp"
#include "x11_window.hpp"

// GLFW and Xlib last: Xlib's macros (Status, None, Bool) would rename what the headers above
// declare.
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#undef None  // X11's macro collides with Key::None

// GLFW's X11 accessors (declared here: glfw3native.h pulls in Xrandr headers we do not need).
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace quarn {

std::optional<ThemePreference> read_system_theme() {
    const char* gtk = std::getenv("GTK_THEME");
    if (!gtk) return std::nullopt;
    std::string_view t(gtk);
    if (t.ends_with(":dark")) return ThemePreference::Dark;
    if (t.ends_with(":light")) return ThemePreference::Light;
    return std::nullopt;
}

std::string default_persistence_dir(const std::string& app_id) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/" + app_id;
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/" + app_id;
    return {};
}

namespace native {

struct NativeWindow::State {
    Display* display = nullptr;
    Window window = 0;
    unsigned long frame_state_atom = 0;
    // GLFW 3.3 has no diagonal resize cursors: the X cursor font's corners stand in.
    x11::CornerCursors corners;
    // GLFW 3.3 reports drops only; the drags over the window are observed beside it.
    x11::DragOverObserver drag_over;
    // The events from outside read off the connection, for the published frame state.
    x11::InputCounter input;
};

NativeWindow::NativeWindow(GLFWwindow* window) : state_(std::make_unique<State>()) {
    state_->display = glfwGetX11Display();
    state_->window = glfwGetX11Window(window);
    state_->drag_over.install(state_->display, state_->window);
    state_->input.install(state_->display);
    state_->frame_state_atom = x11::frame_state_atom(state_->display);
}

NativeWindow::~NativeWindow() {
    state_->input.uninstall();  // its hooks chain onto the observer's
    state_->drag_over.uninstall();
    state_->corners.release();
}

void* NativeWindow::handle() const {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(state_->window));
}

void* NativeWindow::display() const {
    return state_->display;
}

bool NativeWindow::begin_move_resize(bool move, ResizeDirection direction, int screen_x,
                                     int screen_y) {
    const long dir = move ? x11::kEwmhMove : x11::ewmh_direction(direction);
    return x11::ewmh_move_resize(state_->display, state_->window, dir, screen_x, screen_y);
}

void NativeWindow::show_diagonal_cursor(CursorIcon diagonal, bool upper_half) {
    state_->corners.show(state_->display, state_->window, diagonal, upper_half);
}

void NativeWindow::pump() {
    state_->drag_over.pump();
}

bool NativeWindow::drag_pending() const {
    return state_->drag_over.pending();
}

const std::vector<DroppedFile>& NativeWindow::hovered() const {
    return state_->drag_over.hovered();
}

std::vector<DroppedFile> NativeWindow::take_dropped() {
    return {};  // GLFW reports the drops on X11
}

uint64_t NativeWindow::input_events() const {
    return state_->input.count();
}

bool NativeWindow::input_queued() const {
    return state_->input.queued() || state_->drag_over.in_transit();
}

void NativeWindow::publish_frame_state(uint64_t presented, bool at_rest, uint64_t events) {
    x11::publish_frame_state(state_->display, state_->window, state_->frame_state_atom, presented,
                             at_rest, events);
}

}  // namespace native

}  // namespace quarn
