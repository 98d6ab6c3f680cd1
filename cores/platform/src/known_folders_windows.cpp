#include "platform/known_folders.hpp"

#include <shlobj.h>

namespace korvane {

// The known folder FOLDERID_LocalAppData of the user running the program.
std::optional<std::filesystem::path> local_app_data_folder() {
    PWSTR folder = nullptr;
    std::optional<std::filesystem::path> out;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK) {
        std::filesystem::path path(folder);
        if (path.is_absolute()) out = std::move(path);
    }
    CoTaskMemFree(folder);
    return out;
}

}  // namespace korvane
