// The built `korvane` program and the test oracles, run through the shared
// runner, and the few file helpers the end-to-end tests share.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/programs.hpp"

namespace korvane::testing {

// The program's arguments after its name.
ToolResult run_korvane(const std::vector<std::string>& args);

// A tool from PATH; none when it is not installed.
std::optional<ToolResult> run_tool(const std::string& tool, const std::vector<std::string>& args);

// The names in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& folder);

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);

}  // namespace korvane::testing
