// The badge: a short status text in a pill tinted by its tone (capture-trigger state,
// descriptor badges, quick-filter counts, the badge cells of data tables). Not clickable; it
// senses hover only, so a caller can give it a tooltip.
// UI thread only.
#pragma once

#include <string_view>

#include "quarn/components/tone.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct BadgeSpec {
    std::string_view text;
    Tone tone = Tone::Neutral;  // Neutral .. Danger
};

// Allocates (text width + 14) x (line height + 6) at the cursor and draws the pill: the tone
// colour at alpha 20 behind the text at 11 points, centred.
Response badge(const BadgeSpec& spec, Ui& ui);

}  // namespace quarn
