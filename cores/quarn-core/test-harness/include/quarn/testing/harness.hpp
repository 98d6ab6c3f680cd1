// Headless driver of a UI context for tests: an ImGui context with no window and no
// renderer, scripted pointer and key input, one call per frame. Later kit tasks build on it.
//
//     quarn::testing::Harness h;             // 800 x 600 points, fonts loaded
//     h.run([&](quarn::Ui& ui) { ... });    // a frame with no input (warm-up)
//     h.click_at({40, 12}, draw);           // press in one frame, release in the next
//     h.tap_key(quarn::Key::Tab); h.run(draw);
//
// Queued input goes into the next frame that `run` executes; time advances by `dt` per frame.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quarn/context.hpp"
#include "quarn/ui.hpp"

namespace quarn::testing {

struct HarnessOptions {
    Vec2 screen_size{800.0f, 600.0f};
    double dt = 1.0 / 60.0;
    bool load_fonts = true;
    int max_passes = 2;
};

// Options of a harness, or of a bare context, that loads no fonts: the fast start of tests that
// draw no text whose size they measure.
inline HarnessOptions fast() {
    HarnessOptions o;
    o.load_fonts = false;
    return o;
}
inline ContextOptions no_atlas() {
    ContextOptions o;
    o.load_fonts = false;
    return o;
}

using UiFn = std::function<void(Ui&)>;

class Harness {
  public:
    explicit Harness(HarnessOptions options = {});
    ~Harness();

    Context& ctx() { return *ctx_; }
    double time() const { return time_; }
    const FrameOutput& last_output() const { return last_; }

    // ---- queued input for the next frame --------------------------------------------------
    void move_to(Vec2 pos);
    void press(PointerButton button = PointerButton::Primary);
    void release(PointerButton button = PointerButton::Primary);
    void key_down(Key key, Modifiers mods = {});
    void key_up(Key key, Modifiers mods = {});
    // Press and release of a key in one frame.
    void tap_key(Key key, Modifiers mods = {});
    void type_text(std::string text);
    // An input method's event (pre-edit, commit, enable, disable).
    void ime(ImeEvent event);
    void wheel(Vec2 delta);
    void hover_files(std::vector<std::string> paths);
    void drop_files(std::vector<std::string> paths);
    void set_system_theme(std::optional<ThemePreference> theme) { system_theme_ = theme; }
    // What the platform reports about the window from the next frame on (maximized,
    // fullscreen, focus); the inner rect always follows the screen size.
    void set_viewport(const ViewportInfo& viewport) { viewport_ = viewport; }
    void advance_time(double seconds) { time_ += seconds; }

    // ---- frames -------------------------------------------------------------------------------
    // Runs one frame (all its passes) with the queued input.
    const FrameOutput& run(const UiFn& ui);
    // Moves to `pos`, presses in one frame and releases in the next (two frames).
    void click_at(Vec2 pos, const UiFn& ui, PointerButton button = PointerButton::Primary);
    // Runs `n` frames without input.
    void run_frames(int n, const UiFn& ui);

  private:
    HarnessOptions options_;
    std::unique_ptr<Context> ctx_;
    RawInput pending_;
    Vec2 pointer_;
    double time_ = 0.0;
    std::optional<ThemePreference> system_theme_;
    ViewportInfo viewport_;
    FrameOutput last_;
};

}  // namespace quarn::testing
