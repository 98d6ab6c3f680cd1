/*
 * Collects scripted input in a pending record and hands it to the context one frame at a time. The
 * input methods just queue; run moves the queue out, adds screen, viewport, time and system theme,
 * and then advances the clock. Queued events last for one frame, while the pointer position,
 * viewport and system theme persist until set again.
 */
#include "quarn/testing/harness.hpp"

// GCC 12 reports a false maybe-uninitialized warning when a std::variant holding a string
// alternative is grown by push_back of another alternative.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quarn::testing {

Harness::Harness(HarnessOptions options) : options_(options) {
    ContextOptions co;
    co.load_fonts = options.load_fonts;
    co.max_passes = options.max_passes;
    ctx_ = std::make_unique<Context>(co);
}

Harness::~Harness() = default;

void Harness::move_to(Vec2 pos) {
    // Remembered because press and release take their position from here, so move first and then
    // press.
    pointer_ = pos;
    pending_.events.push_back(PointerMovedEvent{pos});
}

void Harness::press(PointerButton b) {
    pending_.events.push_back(PointerButtonEvent{pointer_, b, true, {}});
}
void Harness::release(PointerButton b) {
    pending_.events.push_back(PointerButtonEvent{pointer_, b, false, {}});
}

void Harness::key_down(Key key, Modifiers mods) {
    pending_.events.push_back(KeyEvent{key, true, false, mods});
    pending_.modifiers = mods;
}

void Harness::key_up(Key key, Modifiers mods) {
    pending_.events.push_back(KeyEvent{key, false, false, mods});
    pending_.modifiers = {};
}

void Harness::tap_key(Key key, Modifiers mods) {
    // key_up clears the frame's modifiers, so they are set again after it; otherwise the frame
    // would report none held although both key events carry them.
    key_down(key, mods);
    key_up(key, mods);
    pending_.modifiers = mods;
}

void Harness::type_text(std::string text) {
    pending_.events.push_back(TextEvent{std::move(text)});
}
void Harness::ime(ImeEvent event) {
    pending_.events.push_back(std::move(event));
}
void Harness::wheel(Vec2 delta) {
    pending_.events.push_back(WheelEvent{delta, {}});
}

void Harness::hover_files(std::vector<std::string> paths) {
    for (auto& p : paths)
        pending_.hovered_files.push_back(DroppedFile{std::move(p)});
}

void Harness::drop_files(std::vector<std::string> paths) {
    for (auto& p : paths)
        pending_.dropped_files.push_back(DroppedFile{std::move(p)});
}

const FrameOutput& Harness::run(const UiFn& ui) {
    RawInput in = std::move(pending_);
    // A moved-from record has no guaranteed contents, so a fresh one makes sure no input repeats
    // in the next frame.
    pending_ = RawInput();
    in.screen_rect = Rect({0, 0}, options_.screen_size);
    in.viewport = viewport_;
    // Overrides whatever rectangle set_viewport was given.
    in.viewport.inner_rect = in.screen_rect;
    in.time = time_;
    in.system_theme = system_theme_;
    last_ = ctx_->run(in, ui);
    // Advanced after the frame, so the first one runs at time 0 and the second at dt, unless
    // advance_time steps in. The reference returned below shows the newest frame once run is
    // called again.
    time_ += options_.dt;
    return last_;
}

void Harness::click_at(Vec2 pos, const UiFn& ui, PointerButton button) {
    // Input queued earlier joins the move and press in the first frame; the release is queued
    // after that frame so that it falls in the second.
    move_to(pos);
    press(button);
    run(ui);
    release(button);
    run(ui);
}

// Input still queued goes into the first of these frames; n of 0 or less runs none.
void Harness::run_frames(int n, const UiFn& ui) {
    for (int i = 0; i < n; ++i)
        run(ui);
}

}  // namespace quarn::testing
