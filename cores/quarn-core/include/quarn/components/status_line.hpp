// The status line: the content of the status bar. One row as wide as the bar: the message on
// the left, marked by its tone (a neutral dot, or a tinted pill with an icon for the other
// tones), and a compact monospace summary right-aligned on the right (at most half the row).
// A message that does not fit is cut with "…" and shows its full text as the tooltip; a
// detail text is shown in the tooltip under the message.
// UI thread only.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "quarn/components/tone.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

struct StatusBarSpec {
    std::optional<std::string_view> detail;   // second line of the tooltip
    std::optional<std::string_view> summary;  // right-hand text; absent: the facts
    std::string_view message;
    std::vector<std::string_view> facts;  // joined with " · " when there is no summary
    Id id;                                // the status bar panel's id
    Tone tone = Tone::Neutral;            // Neutral .. Danger
};

// The right-hand text: the summary, else the non-empty facts joined with " · ".
std::string status_summary_text(const StatusBarSpec& spec);

// Allocates the available width by min(available height, 29) and draws the row.
Response status_line(const StatusBarSpec& spec, Ui& ui, const Theme& theme);

}  // namespace quarn
