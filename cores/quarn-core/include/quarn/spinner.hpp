// The toolkit's spinner: a rotating arc in the text colour that shows work in progress. It
// asks for the next frame only in passes in which it is drawn and visible, so a window whose
// spinner is gone (or scrolled out of view) stops repainting.
// UI thread only.
#pragma once

#include "quarn/ui.hpp"

namespace quarn {

// One turn per second; the arc breathes between a quarter and three quarters of the circle.
inline constexpr double kSpinnerTurnSeconds = 1.0;

// Allocates a `size` square (the style's interaction height when `size` is not above 0) at
// the cursor, draws the arc for the input time of the pass and returns the response.
Response spinner(Ui& ui, float size = 0.0f);

}  // namespace quarn
