// The colours of the tones.
#include "quarn/components/tone.hpp"

namespace quarn {

// Maps a tone to its theme colour. Neutral, None and values outside the enum leave the switch and
// get the muted text colour.
Color32 tone_color(const Theme& t, Tone tone) {
    switch (tone) {
        case Tone::Accent:
            return t.accent_strong;
        case Tone::Success:
            return t.success;
        case Tone::Warning:
            return t.warning;
        case Tone::Danger:
            return t.danger;
        case Tone::Neutral:
        case Tone::None:
            break;
    }
    return t.text_muted;
}

}  // namespace quarn
