// Shared helpers of the component tests: a harness whose every frame installs a theme and can
// record what the root region paints.
#pragma once

#include <functional>
#include <optional>

#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"

namespace quarn::test {

inline testing::HarnessOptions options(bool fonts = true) {
    testing::HarnessOptions o;
    o.load_fonts = fonts;
    return o;
}

// Drives frames that install `theme` first; with `record` set, the root region paints into
// `sink` (cleared at the start of every frame) instead of its layer.
class Kit {
  public:
    explicit Kit(Theme theme = dark_theme_defaults(), bool fonts = true)
        : harness_(options(fonts)), theme_(theme) {}

    testing::Harness& h() { return harness_; }
    Context& ctx() { return harness_.ctx(); }
    Theme& theme() { return theme_; }
    RecordingSink& sink() { return sink_; }
    bool record = true;

    const FrameOutput& run(const std::function<void(Ui&)>& draw) {
        return harness_.run(wrap(draw));
    }
    void click_at(Vec2 pos, const std::function<void(Ui&)>& draw) {
        harness_.click_at(pos, wrap(draw));
    }
    void frames(int n, const std::function<void(Ui&)>& draw) {
        for (int i = 0; i < n; ++i)
            run(draw);
    }

  private:
    testing::UiFn wrap(const std::function<void(Ui&)>& draw) {
        return [this, draw](Ui& ui) {
            sink_.clear();
            apply_theme(theme_, ui);
            if (record) ui.painter() = Painter(&sink_, ui.clip_rect());
            draw(ui);
        };
    }
    testing::Harness harness_;
    Theme theme_;
    RecordingSink sink_;
};

}  // namespace quarn::test
