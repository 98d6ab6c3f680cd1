// The determinate progress bar: a rounded track in the theme's `border` as wide as asked (the
// available width when 0), filled from the left in `accent_strong` by the fraction done, which
// is clamped to 0 ... 1. It announces itself as a progress indicator labelled with its text.
//
//     height 6, corner radius 3; a fill narrower than the height is drawn as wide as the height
//     (a thin sliver would not read as a start), except at 0, where nothing is filled.
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

inline constexpr float kProgressBarHeight = 6.0f;

struct ProgressBarSpec {
    float fraction = 0.0f;    // done / total
    float width = 0.0f;       // 0: the available width
    float box_height = 0.0f;  // the height taken in the layout (at least the bar's); centred in it
    std::string_view label;   // what it announces, e.g. "42 %"
};

// Allocates exactly its width by its box height (hover sense) and draws the bar centred in it.
Response progress_bar(const ProgressBarSpec& spec, Ui& ui);

}  // namespace quarn
