// The tone of a status element: badges, status dots, the status line and the modal's header
// badge mark what they show with one of five tones. Where a tone is optional, `None` (5)
// means no mark at all.
#pragma once

#include <cstdint>

#include "quarn/theme/theme.hpp"

namespace quarn {

enum class Tone : uint8_t {
    Neutral = 0,
    Accent = 1,
    Success = 2,
    Warning = 3,
    Danger = 4,
    None = 5
};

// The colour of a tone: Neutral text_muted, Accent accent_strong, Success, Warning and Danger
// their theme colours; None reads as Neutral.
Color32 tone_color(const Theme& theme, Tone tone);

}  // namespace quarn
