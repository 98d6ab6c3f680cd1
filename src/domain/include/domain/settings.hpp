// The persisted settings of the application and their normalisation: what
// settings.json holds, the defaults in force when it is missing, and the rules
// applied after every load and before every save.
//
// Invariants after normalize_settings: (1) schema_version is 1; (2) snaplen
// lies within 64..1,048,576; (3) language is not blank; (4) recent_sessions
// holds at most 8 entries. Plain values; any thread may call these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

enum class ThemeMode : std::uint8_t { Dark = 0, Light = 1, System = 2 };
enum class TraceViewMode : std::uint8_t { Paired = 0, RawUrbs = 1 };

// One entry of the recent-session list.
struct RecentSession {
    std::string title;
    std::string path;                   // the file path as displayed text
    std::uint64_t opened_at_epoch = 0;  // whole seconds since 1970-01-01T00:00:00Z

    friend bool operator==(const RecentSession&, const RecentSession&) = default;
};

inline constexpr std::uint32_t kSettingsSchemaVersion = 1;
inline constexpr std::uint64_t kMinSnaplen = 64;
inline constexpr std::uint64_t kMaxSnaplen = 1'048'576;
inline constexpr std::uint64_t kDefaultSnaplen = 65'535;
inline constexpr std::size_t kMaxRecentSessions = 8;

// A default-constructed record holds the defaults of a missing file.
struct AppSettings {
    std::uint32_t schema_version = kSettingsSchemaVersion;
    ThemeMode theme = ThemeMode::Dark;
    std::string language = "en";
    TraceViewMode trace_view_mode = TraceViewMode::Paired;
    bool show_oscilloscope = true;
    bool follow_tail = true;
    bool left_sidebar_open = true;
    std::uint64_t snaplen = kDefaultSnaplen;
    bool auto_fix_usbmon = false;
    std::vector<RecentSession> recent_sessions;  // newest first

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// Schema version 1; snaplen clamped into 64..1,048,576; an empty or blank
// (Unicode white space only) language becomes "en", any other stays as it is;
// the first 8 recent sessions kept.
AppSettings normalize_settings(AppSettings settings);

}  // namespace korvane
