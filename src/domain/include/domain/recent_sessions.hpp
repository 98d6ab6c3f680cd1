// The recent-session list of the settings: the sessions opened most recently,
// newest first, as the start screen lists them. Neither operation writes the
// settings file; the caller saves it.
//
// Invariants after remember_recent_session: (1) at most 8 entries; (2) no two
// entries with byte-equal paths. Plain functions on the settings value.
#pragma once

#include <cstdint>
#include <string>

#include "domain/settings.hpp"

namespace korvane {

// Removes every entry with that exact path (case-sensitive, no normalisation),
// puts the new entry in front and keeps the first 8.
void remember_recent_session(AppSettings& settings, std::string title, std::string path,
                             std::uint64_t opened_at_epoch);

void clear_recent_sessions(AppSettings& settings);

}  // namespace korvane
