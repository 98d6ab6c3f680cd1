#include "program.hpp"

namespace korvane::testing {

ToolResult run_korvane(const std::vector<std::string>& args) {
    return run_program(KORVANE_EXECUTABLE, args);
}

std::optional<ToolResult> run_tool(const std::string& tool, const std::vector<std::string>& args) {
    const auto program = find_program(tool);
    if (!program) return std::nullopt;
    return run_program(*program, args);
}

}  // namespace korvane::testing
