#include "program.hpp"

#include <string_view>

extern char** environ;

namespace korvane::testing {

ToolResult run_korvane(const std::vector<std::string>& args) {
    return run_program(KORVANE_EXECUTABLE, args);
}

ToolResult run_korvane_without_display(const std::vector<std::string>& args) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=")) continue;
        environment.emplace_back(text);
    }
    return run_program(KORVANE_EXECUTABLE, args, environment);
}

std::optional<ToolResult> run_tool(const std::string& tool, const std::vector<std::string>& args) {
    const auto program = find_program(tool);
    if (!program) return std::nullopt;
    return run_program(*program, args);
}

}  // namespace korvane::testing
