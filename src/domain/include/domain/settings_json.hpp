// JSON form of the settings file: AppSettings with its RecentSession entries,
// the enumerations ThemeMode and TraceViewMode, and the file reader. The two
// records' forms are field lists (json/fields.hpp) in settings_json.cpp.
//
// Invariants: (1) the writer writes the ten keys in declaration order,
// indented at the writer's depth, whatever the values (an out-of-range theme
// is "system", an out-of-range view mode "paired"); (2) the reader fills every
// key the text leaves out with its default and rejects the whole text at the
// first error; (3) neither normalises: callers apply normalize_settings after
// reading and before writing. Any thread may call these functions.
#pragma once

#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "domain/settings.hpp"
#include "json/json.hpp"

namespace korvane {

inline constexpr std::string_view kThemeModeSpellings[] = {"dark", "light", "system"};
inline constexpr std::string_view kTraceViewModeSpellings[] = {"paired", "raw-urbs"};

extern const json::RecordTable kAppSettingsTable;    // "struct AppSettings", 10 keys, all defaulted
extern const json::RecordTable kRecentSessionTable;  // "struct RecentSession", 3 required

// The field a key names (0..9 in declaration order), or json::kIgnoredKey.
std::size_t match_settings_key(std::string_view key);

// ---- writers --------------------------------------------------------------------

// The settings object (the whole file when the writer is indented at depth 0).
void write_settings_json(json::Writer& writer, const AppSettings& settings);
// One entry of "recentSessions": title, path, openedAtEpoch.
void write_recent_session_json(json::Writer& writer, const RecentSession& session);

// ---- value readers at the reader's position --------------------------------------

// "dark", "light", "system" or the one-key object form ({"light": null}).
bool read_theme_json(json::Reader& reader, ThemeMode& out);
bool read_trace_view_mode(json::Reader& reader, TraceViewMode& out);
bool read_recent_session(json::Reader& reader, RecentSession& out);
// The elements of an array of entries, appended to `out`.
bool read_recent_session_list(json::Reader& reader, std::vector<RecentSession>& out);
bool read_app_settings(json::Reader& reader, AppSettings& out);

// ---- the whole file ---------------------------------------------------------------

// One settings object (or the array of its values in key order), only white
// space around it; absent keys take their defaults. Not normalised.
Result<AppSettings, json::JsonError> read_app_settings_json(std::string_view text);

}  // namespace korvane
