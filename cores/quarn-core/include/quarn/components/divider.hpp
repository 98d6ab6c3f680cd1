// Hairlines between content: the full-width horizontal divider between blocks (the settings
// dialog's sections) and the short vertical separator between groups of controls (the
// toolbar's button groups).
// UI thread only.
#pragma once

#include "quarn/ui.hpp"

namespace quarn {

// The available width by 1 point: a 1-point line at its middle in `border` dimmed to 0.55 in
// linear light.
void divider(Ui& ui);

// 13 x 18 points, taken in the layout even when not visible: a vertical 1-point line at its
// centre, inset 1 at both ends, in `border` at full strength.
Response vertical_separator(Ui& ui);

}  // namespace quarn
