// What a user's eyes and hands are for the black-box window tests: an X client of the test's
// own that finds the program's window by its process id, reads the frame state the program
// publishes on its window (the frames it presented, whether it is at rest: its last frame is
// presented and nothing asks for another, and how many events from outside it has taken), reads
// back what the window shows, makes the X server expose the window (which makes the program
// present a frame, as an uncovered window would), and drives the pointer and keyboard through
// xdotool, as real devices deliver input: a quick click is a press and a release at once, a key
// press is one event.
//
// The probe counts the events each action sends to the window (a click on it: a press and a
// release, and a motion when the pointer moves to a new point of it; a key: a press and a
// release per key of its chord; an expose: one) and a wait for rest waits until the window has
// taken at least that many, so input still on its way from xdotool to the program cannot pass
// for taken.
//
//     auto probe = XProbe::open(":5");
//     unsigned long w = probe->find_window(pid, 60s);
//     probe->watch(w);
//     auto rest = probe->wait_rest(0, 60s);      // at rest after its first frames
//     probe->click(x, y);
//     rest = probe->wait_rest(rest->presented, 60s);  // at rest after the click's frames
//     Image before = probe->capture();
//     probe->force_frame();                      // an expose, then at rest again
//     Image after = probe->capture();
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/testing/png.hpp"

namespace korvane::testing {

struct WindowGeometry {
    int x = 0, y = 0;  // the window's top-left corner on the screen
    int width = 0, height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

// What the program publishes on its window about its frames (the host's _QUARN_FRAME_STATE).
struct FrameState {
    std::uint64_t presented = 0;  // frames presented so far
    bool at_rest = false;         // its last frame is presented and nothing asks for another
    // Events from outside it has taken (modulo 2^32); none where the window publishes no
    // count (the Windows program under Wine, whose messages do not map one to one onto the
    // X events sent): waits there go by frames and rest alone.
    std::optional<std::uint32_t> taken;
};

// One step of a key sequence sent at once: a key (xdotool's names: "ctrl", "a", "BackSpace")
// pressed, released, or pressed and released.
struct KeyStroke {
    enum class Kind { Down, Up, Tap };
    Kind kind = Kind::Tap;
    std::string key;
};

class XProbe {
  public:
    // Null when the display cannot be opened.
    static std::unique_ptr<XProbe> open(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    // The viewable window whose _NET_WM_PID is `pid` (searched through the whole tree, so a
    // window manager's frame does not hide it), waiting up to `patience`; 0 when none came.
    unsigned long find_window(long pid, std::chrono::milliseconds patience);
    // Waits until a window manager has announced itself on the root window (an EWMH
    // _NET_SUPPORTING_WM_CHECK); false when none did within `patience`.
    bool wait_window_manager(std::chrono::milliseconds patience);
    // Takes `window` as the program's window: the waits below wake at each change of its state.
    void watch(unsigned long window);
    // The state the window publishes now; none before its first frame.
    std::optional<FrameState> frame_state();
    // Waits until the window has taken every event the probe sent it and is at rest after more
    // than `presented` frames; the state then, or none when that did not happen within
    // `patience`.
    std::optional<FrameState> wait_rest(std::uint64_t presented,
                                        std::chrono::milliseconds patience);
    // Makes the program present one more frame without any input (an expose of its window),
    // then waits until it is at rest again; false when it did not come to rest after a frame
    // within `patience`.
    bool force_frame(std::chrono::milliseconds patience);

    // Input through xdotool, in screen coordinates, each counted for the waits above; false
    // when xdotool failed. A quick click: the pointer moves to (x, y), then press and release
    // at once.
    bool click(int x, int y);
    bool move_pointer(int x, int y);
    // Key presses in one xdotool call, each a key or a chord ("Down", "ctrl+b").
    bool press_keys(const std::vector<std::string>& keys);
    // Text typed in one call: lower-case letters, digits and spaces (keys without Shift).
    bool type_text(std::string_view text);
    // Presses and releases in one call with no delay between them, as a quick hand makes them.
    bool send_keys(const std::vector<KeyStroke>& strokes);
    // Counts `events` more that are about to be sent to the window by other means (a close
    // request of the window manager sent by a helper program); called before sending them.
    void expect_events(std::uint32_t events);
    // What the window shows now.
    quarn::testing::Image capture();
    WindowGeometry geometry();

  private:
    XProbe() = default;
    void pump(int timeout_ms);
    // Whether the pointer is at (x, y) on the screen; whether that point is on the window.
    bool pointer_at(int x, int y);
    bool inside(int x, int y);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The number of pixels that differ between two images of one size (all when the sizes differ),
// and the box around them.
struct ImageDifference {
    std::uint64_t pixels = 0;
    int min_x = 0, min_y = 0, max_x = -1, max_y = -1;
};
ImageDifference compare_images(const quarn::testing::Image& a, const quarn::testing::Image& b);

// xdotool on the probe's display, waiting for it; false when it failed. Input sent through it
// directly is not counted for the probe's waits.
bool xdotool(const std::vector<std::string>& args);

}  // namespace korvane::testing
