// What a user's eyes and hands are for the black-box window tests: an X client of the test's
// own that finds the program's window by its process id, watches every frame it presents
// (the DAMAGE extension reports each buffer swap), reads back what the window shows, makes the
// X server expose the window (which makes the program present a frame, as an uncovered window
// would), and drives the pointer and keyboard through xdotool, as real devices deliver input: a
// quick click is a press and a release at once, a key press is one event.
//
//     auto probe = XProbe::open(":5");
//     unsigned long w = probe->find_window(pid, 60s);
//     probe->watch(w);
//     probe->wait_quiet(1s, 30s);          // nothing presented for a second
//     Image before = probe->capture();
//     probe->force_frame();                // an expose, then the frame it caused has settled
//     Image after = probe->capture();
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/testing/png.hpp"

namespace korvane::testing {

struct WindowGeometry {
    int x = 0, y = 0;  // the window's top-left corner on the screen
    int width = 0, height = 0;
    friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};

class XProbe {
  public:
    // Null when the display cannot be opened or lacks the DAMAGE extension.
    static std::unique_ptr<XProbe> open(const std::string& display);
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    // The viewable window whose _NET_WM_PID is `pid` (searched through the whole tree, so a
    // window manager's frame does not hide it), waiting up to `patience`; 0 when none came.
    unsigned long find_window(long pid, std::chrono::milliseconds patience);
    // Starts counting the frames `window` presents.
    void watch(unsigned long window);
    // Frames presented since watch().
    std::uint64_t frames();
    // Waits until no frame came for `quiet`; false when frames still came after `patience`.
    bool wait_quiet(std::chrono::milliseconds quiet, std::chrono::milliseconds patience);
    // Waits for a frame after `seen` frames; false when none came within `patience`.
    bool wait_frame_after(std::uint64_t seen, std::chrono::milliseconds patience);
    // Makes the program present one more frame without any input (an expose of its window),
    // then waits until it is quiet again; false when no frame came.
    bool force_frame();
    // What the window shows now.
    quarn::testing::Image capture();
    WindowGeometry geometry();

  private:
    XProbe() = default;
    void pump(int timeout_ms);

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

// xdotool on the probe's display, waiting for it; false when it failed.
bool xdotool(const std::vector<std::string>& args);
// A quick click: the pointer moves to (x, y) on the screen, then press and release at once.
bool quick_click(int x, int y);
// One key press (xdotool's key names: "Down", "End", "Escape").
bool press_key(const std::string& key);

}  // namespace korvane::testing
