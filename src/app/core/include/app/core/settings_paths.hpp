// Where the settings file lives, as the application object keeps it (settings_file.hpp reads
// and writes the file). A plain value.
#pragma once

#include <filesystem>

namespace korvane {

struct SettingsPaths {
    std::filesystem::path folder;
    std::filesystem::path file;
    // The file at start-up could not be read: the first save keeps a copy of it
    // first (keep_settings_copy).
    bool keep_before_write = false;

    friend bool operator==(const SettingsPaths&, const SettingsPaths&) = default;
};

}  // namespace korvane
