// The window host: a GLFW 3.3 window without system decorations (the application draws its
// own title bar), rendered with ImGui's OpenGL 3 backend, driving a Context one frame at a
// time. It turns GLFW callbacks into the frame's input events, executes the frame's output
// (clipboard, cursor, window commands, moves and edge resizes), sleeps in
// glfwWaitEventsTimeout until a repaint is due, and saves the persisted UI memory every
// auto-save interval and when the window closes. An idle window presents no frame: a frame
// runs only for input (or a resize or expose) or a repaint that is due.
//
// The X11 window's WM_CLASS is the app id (instance and class). Its _QUARN_FRAME_STATE
// property tells outside tools the frames presented and whether the window is at rest
// (x11_window.hpp): the count after each frame, at rest set by wait() and cleared by the next
// step.
//
// Threads: everything runs on the thread that calls run_window, except RepaintHandle
// requests, which wake the loop with glfwPostEmptyEvent; the host removes that waker before
// it terminates GLFW, so a thread that outlives the window wakes nothing.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/context.hpp"

struct GLFWwindow;

namespace quarn {

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // 8-bit straight RGBA rows
};

struct WindowOptions {
    std::string title = "quarn";
    std::string app_id = "quarn";  // also names the folder of the persisted UI memory
    Vec2 inner_size{1380.0f, 860.0f};
    Vec2 min_inner_size{960.0f, 620.0f};
    bool decorated = false;
    bool centered = true;
    bool visible = true;
    std::optional<WindowIcon> icon;
    bool dithering = false;
    // Copies the back buffer after every step for read_pixels (window tests); off, a frame
    // costs no read-back.
    bool read_back_pixels = false;
    // A close request of the window manager (its close button, Alt+F4) does not close the
    // window: the next frame reports it (Context::close_requested) and the application
    // closes the window itself with ViewportCommand::Close when it agrees.
    bool close_requests_to_app = false;
    // The system's dark or light preference; replaceable (the default reads GTK_THEME).
    std::function<std::optional<ThemePreference>()> theme_provider;
    // Folder of the persisted UI memory; default: $XDG_DATA_HOME/<app_id>, else
    // ~/.local/share/<app_id>. Empty string: not persisted.
    std::optional<std::string> persistence_dir;
};

// The system preference as the default provider reads it: GTK_THEME ending in ":dark" or
// ":light"; absent otherwise.
std::optional<ThemePreference> read_system_theme();
// The folder of the persisted UI memory for an app id (rule of WindowOptions).
std::string default_persistence_dir(const std::string& app_id);

class WindowHost;

// What the application sees of the window in each pass.
struct WindowFrame {
    WindowHost* host = nullptr;
    void* native_window = nullptr;   // the X11 Window, as an integer in a pointer
    void* native_display = nullptr;  // the X11 Display*
};

// The application interface of the window shell, in slot order.
class ShellApplication {
  public:
    virtual ~ShellApplication() = default;
    virtual void update(Ui& ui, WindowFrame& frame) = 0;
    virtual void save() {}
    virtual void on_exit() {}
    virtual double auto_save_interval() const { return 30.0; }
    virtual std::array<float, 4> clear_color() const {
        return {12.0f / 255.0f, 12.0f / 255.0f, 12.0f / 255.0f, 180.0f / 255.0f};
    }
    virtual bool persist_ui_memory() const { return true; }
    virtual void raw_input_hook(RawInput&) {}
};

struct CreationContext {
    Context& ctx;
    WindowFrame frame;
};

using AppCreator = std::function<korvane::Result<std::unique_ptr<ShellApplication>, std::string>(
    CreationContext&)>;

struct HostError {
    std::string message;
};

// Opens the window, creates the application with `creator` and runs until the window closes.
korvane::Result<bool, std::string> run_window(const WindowOptions& options,
                                              const AppCreator& creator);

// The window without the loop, for tests and for run_window.
class WindowHost {
  public:
    static korvane::Result<std::unique_ptr<WindowHost>, std::string> open(
        const WindowOptions& options);
    ~WindowHost();

    Context& ctx() { return *ctx_; }
    GLFWwindow* window() const { return window_; }
    WindowFrame frame();
    bool should_close() const;
    // Adds input events for the next step, after those the window delivers (scripted input of
    // screenshots and window tests).
    void push_events(std::vector<Event> events);
    // Adds files dropped on the window for the next step, after those the window delivers.
    void push_dropped_files(std::vector<DroppedFile> files);
    // Adds files dragged over the window for the next step only, after those a drag over the
    // window reports.
    void push_hovered_files(std::vector<DroppedFile> files);
    // Whether the next step has something to show: input arrived since the last step, or a
    // repaint is due now (the first step always is).
    bool frame_due() const;
    // Collects input (without waiting), runs one frame and presents it.
    FrameOutput step(const std::function<void(Ui&)>& run_ui,
                     const std::array<float, 4>& clear = {0.05f, 0.05f, 0.05f, 1.0f});
    // Waits for events until a repaint is due (or `max_wait` seconds).
    void wait(double max_wait);
    // The back buffer's pixels after the last step (RGBA rows, bottom row first); empty
    // unless the window was opened with read_back_pixels.
    std::vector<uint8_t> read_pixels(int* width, int* height) const;
    void save_ui_memory();
    // The window's position on the screen and its inner size, in screen pixels, as the
    // platform reports them now.
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Geometry geometry() const;

    // Input collected by the GLFW callbacks.
    struct Impl;

  private:
    WindowHost() = default;
    void execute(const FrameOutput& out);
    // Publishes the rest state when it changed, or with `presented` after each frame.
    void publish_rest(bool at_rest, bool presented = false);
    std::unique_ptr<Context> ctx_;
    GLFWwindow* window_ = nullptr;
    std::unique_ptr<Impl> impl_;
    WindowOptions options_;
};

}  // namespace quarn
