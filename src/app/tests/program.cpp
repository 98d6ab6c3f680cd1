#include "program.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace korvane::testing {

namespace {

#if defined(_WIN32)
// On Windows the program's streams are in the C runtime's text mode, which ends every line
// with CR LF as the system's own tools do. A line that ends in LF alone is a fault of the
// program; the lines come back with LF alone, so each expectation is one text on both systems.
std::string lines_of_stream(const std::string& text, std::string_view stream) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ADD_FAILURE() << "a line of standard " << stream << " ends in LF alone: " << text;
        out.push_back(text[i]);
    }
    return out;
}
#endif

ToolResult as_lines(ToolResult result) {
#if defined(_WIN32)
    result.output = lines_of_stream(result.output, "output");
    result.error_output = lines_of_stream(result.error_output, "error");
#endif
    return result;
}

}  // namespace

ToolResult run_korvane(const std::vector<std::string>& args) {
    return as_lines(run_program(KORVANE_EXECUTABLE, args));
}

ToolResult run_korvane_without_display(const std::vector<std::string>& args) {
    std::vector<std::string> environment;
    for (std::string& entry : current_environment()) {
        const std::string_view text(entry);
        if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=")) continue;
        environment.push_back(std::move(entry));
    }
    return as_lines(run_program(KORVANE_EXECUTABLE, args, environment));
}

std::optional<ToolResult> run_tool(const std::string& tool, const std::vector<std::string>& args) {
    const auto program = find_program(tool);
    if (!program) return std::nullopt;
    return run_program(*program, args);
}

}  // namespace korvane::testing
