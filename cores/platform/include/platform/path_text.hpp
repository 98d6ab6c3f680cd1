// Paths as the program's texts hold them: UTF-8 on every system. On Linux a path's bytes are
// its text as they stand; on Windows the wide path is converted, so that a file name outside
// the ANSI code page survives the round trip.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace korvane {

inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

inline std::filesystem::path path_of_text(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace korvane
