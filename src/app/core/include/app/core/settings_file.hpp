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

#include "base/result.hpp"
#include "domain/settings.hpp"

namespace korvane {

class AnalyzerApp;

struct SettingsPaths {
    std::filesystem::path folder;
    std::filesystem::path file;

    friend bool operator==(const SettingsPaths&, const SettingsPaths&) = default;
};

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

// No settings when the file does not exist; the normalised settings; or the
// read error (also for text that is not UTF-8) or the malformed error.
Result<std::optional<AppSettings>, SettingsError> load_settings_file(
    const std::filesystem::path& path);

// Creates the missing folders, then replaces the file atomically (invariant 2).
Status<SettingsError> save_settings_file(const std::filesystem::path& path,
                                         const AppSettings& settings);

// Saves the application's settings to its settings file; a failure becomes
// the warning "Could not save settings" with the error's text.
void persist_settings(AnalyzerApp& app);

}  // namespace korvane
