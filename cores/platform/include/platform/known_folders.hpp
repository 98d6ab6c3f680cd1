// The user's known folders, as the program's files are placed in them.
//
// Invariant: (1) every folder returned is an absolute path; a variable that is
// unset, empty or relative is passed over. Reads the environment; any thread.
#pragma once

#include <filesystem>
#include <optional>

namespace korvane {

// The local application-data folder: $XDG_DATA_HOME when absolute, else
// $HOME/.local/share when HOME is absolute, else none.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace korvane
