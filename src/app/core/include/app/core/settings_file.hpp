// The settings file: settings.json in the user's local application-data folder
// (ostrel-software/korvane), read once at start-up and rewritten whole, through
// the atomic writer, after every change of a setting or of the recent sessions.
//
// Invariants: (1) a load never writes and a failed save never replaces the
// file: the previous complete file stays; (2) what is written is the
// normalised copy of the caller's record, indented by two blanks, with no line
// break after the closing brace; (3) the caller's record is never changed.
// UI thread only (the file is not locked; the last writer wins).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/core/settings_paths.hpp"
#include "base/result.hpp"
#include "domain/settings.hpp"

namespace korvane {

struct SettingsError {
    enum class Kind : unsigned char { Read, Malformed, Save };
    Kind kind = Kind::Read;
    std::string detail;  // the system's, the JSON reader's or the writer's text

    // "Could not read settings: {}", "Settings file is malformed: {}" or "Could
    // not save settings: {}".
    std::string text() const;

    friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

// The local application-data folder ("." when there is none) joined with
// ostrel-software/korvane, and settings.json inside it.
SettingsPaths resolve_settings_path();

// A settings file is far smaller than this; a larger one is refused unread.
inline constexpr std::uint64_t kMaxSettingsFileBytes = 1024 * 1024;

// No settings when the file does not exist; the normalised settings; or the
// read error (also for text that is not UTF-8, for anything but a regular file,
// which is never waited for, and for a file over kMaxSettingsFileBytes) or the
// malformed error.
Result<std::optional<AppSettings>, SettingsError> load_settings_file(
    const std::filesystem::path& path);

// Creates the missing folders, then replaces the file atomically (invariant 2).
// A file that is a symbolic link is written through it: the file the link leads
// to is replaced and the link stays.
Status<SettingsError> save_settings_file(const std::filesystem::path& path,
                                         const AppSettings& settings);

// Keeps the regular file at `path` (through its links) under a free name beside
// it, "settings.json.bak", else "settings.json.bak.1", ..., never replacing
// anything: the name of the copy; none when there is no regular file to keep.
Result<std::optional<std::filesystem::path>, SettingsError> keep_settings_copy(
    const std::filesystem::path& path);

}  // namespace korvane
