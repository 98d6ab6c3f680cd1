// The status bar along the window's bottom edge (a 29-point bottom panel in `surface` holding
// the status line, with a `border` hairline along its top), and the status timeout with which
// the shell lets a transient message go by itself after 5 seconds.
//
// Timeout states (StatusTimeout::current):
//
//     empty --message--> holding(title, text, expires_at = now + 5)
//     holding --same texts--> holding (deadline kept; a repaint is asked for the remainder)
//     holding --other texts--> holding(new texts, now + 5)
//     any --no message--> empty
//
// While a message waits, no frame is drawn just to watch the clock: one delayed repaint wakes
// the window at the deadline.
// UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quarn/components/status_line.hpp"
#include "quarn/context.hpp"

namespace quarn {

inline constexpr float kStatusBarHeight = 29.0f;
inline constexpr double kStatusTimeoutSeconds = 5.0;

// Takes a bottom panel of `ui` (its id is the status bar's) and draws the status line in it.
Response status_bar(const StatusBarSpec& spec, Ui& ui);

struct StatusTimeout {
    struct Held {
        std::string title;
        std::string text;
        double expires_at = 0.0;  // input time, seconds
    };
    std::optional<Held> current;
};

struct StatusMessage {
    std::string_view title;
    std::string_view text;
};

// True once `message` has been passed for 5 seconds of input time; see the states above.
bool status_timeout(StatusTimeout& state, Context& ctx, std::optional<StatusMessage> message);

}  // namespace quarn
