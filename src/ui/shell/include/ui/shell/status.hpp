// The status bar's texts, built in code in English or Simplified Chinese (every language
// whose tag begins with "zh"): the status line, its tone, and the statistics with the bit
// rate format (sizes in the activity scope's format_byte_size).
// Invariants: (1) the status line follows the first rule that applies (busy label, notice,
// invalid hex filter, live capture status, session source); (2) pure functions of their
// arguments. Any thread.
#pragma once

#include <cstdint>
#include <string>

#include "quarn/components/tone.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {
struct SessionWorkspace;
}

namespace korvane::shell {

// "{} Mb/s" with two decimals at 1,000,000 and above, "{} kb/s" with one at 1,000, else
// the rate rounded to an integer and " b/s".
std::string format_bit_rate(double bits_per_second);

// The status line of the workspace in the language (invariant 1).
std::string build_status_text(quarn::LanguageCode language, const SessionWorkspace& workspace);
// The status bar's tone: the notice's level + 1, warning for an invalid hex filter, else by
// the capture status (neutral, accent while active, danger when failed).
quarn::Tone status_tone(const SessionWorkspace& workspace);
// "{} tx · {bytes} · {rate}", or "{visible}/{} tx · …" while a filter hides transactions.
std::string format_status_stats(const SessionWorkspace& workspace);

}  // namespace korvane::shell
