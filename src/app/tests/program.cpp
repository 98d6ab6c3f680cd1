#include "program.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace korvane::testing {

ToolResult run_korvane(const std::vector<std::string>& args) {
    return run_program(KORVANE_EXECUTABLE, args);
}

std::optional<ToolResult> run_tool(const std::string& tool, const std::vector<std::string>& args) {
    const auto program = find_program(tool);
    if (!program) return std::nullopt;
    return run_program(*program, args);
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvane::testing
