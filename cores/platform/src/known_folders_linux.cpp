/*
 * Finds the per-user data directory from the environment: XDG_DATA_HOME if usable, else
 * .local/share under HOME, else nothing.
 */
#include "platform/known_folders.hpp"

#include <cstdlib>

namespace korvane {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::filesystem::path path(value);
    // A relative value counts as unset, so the answer does not depend on the working directory.
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::filesystem::path> local_app_data_folder() {
    if (auto data = absolute_variable("XDG_DATA_HOME")) return data;
    if (auto home = absolute_variable("HOME")) return *home / ".local" / "share";
    return std::nullopt;
}

}  // namespace korvane
