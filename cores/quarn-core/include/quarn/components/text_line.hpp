// One-line text of the segmented control and the tabs: measuring, painting at a point in a
// colour with the painter's opacity, and shortening to a width with "…" (a binary search over
// the number of characters, so the shortened text is the longest prefix that fits).
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/ui.hpp"

namespace quarn {

// The text laid out on one line in `font` (its colour is a placeholder; only its size counts).
GalleyPtr measure_text(Context& ctx, std::string_view text, const FontId& font);
// Paints `galley` with its top-left at `pos` in `color`.
void paint_galley(const Painter& painter, Vec2 pos, const GalleyPtr& galley, Color32 color);

struct FittedText {
    GalleyPtr galley;
    bool shortened = false;
};
// The whole text when it is at most `max_width` (+ 0.5) wide, else the longest prefix of whole
// characters followed by "…" that fits, else "…" alone.
FittedText fit_text_with_ellipsis(Context& ctx, std::string_view text, const FontId& font,
                                  float max_width);

}  // namespace quarn
