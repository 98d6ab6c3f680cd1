// Finding the programs Korvane starts (USBPcapCMD.exe, reg.exe, powershell.exe,
// shutdown.exe) by name on PATH, the way the Windows tools are found there.
//
// Invariants: (1) only absolute PATH entries are searched: an empty or relative
// entry would resolve against the current folder, which is not ours to trust;
// (2) a candidate counts only when it is a regular file (links followed) that the
// user may execute. Any thread may call these functions.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane {

// One candidate per absolute entry of a PATH value (entries split at ':'), in
// order: the entry joined with `name`.
std::vector<std::filesystem::path> path_candidates(std::string_view path_value,
                                                   std::string_view name);

// A regular file (after following links) with an execute permission for us.
bool is_executable_file(const std::filesystem::path& path);

// The first executable candidate of the current PATH, or none (also when PATH
// is unset).
std::optional<std::filesystem::path> find_program_on_path(std::string_view name);

}  // namespace korvane
