// The tone of a status element: badges, status dots, the status line and the modal's header
// badge mark what they show with one of five tones. Where a tone is optional, `None` (5)
// means no mark at all.
#pragma once

#include <cstdint>

namespace quarn {

enum class Tone : uint8_t {
    Neutral = 0,
    Accent = 1,
    Success = 2,
    Warning = 3,
    Danger = 4,
    None = 5
};

}  // namespace quarn
