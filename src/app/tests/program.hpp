// The built `korvane` program and the test oracles, run through the shared
// runner; the file helpers come from test-support.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

namespace korvane::testing {

// The program's arguments after its name. Its streams' lines end in LF alone as given back,
// on Windows once each is checked to end in CR LF, as the system's text streams write them.
ToolResult run_korvane(const std::vector<std::string>& args);

// The same with this process's environment less DISPLAY and WAYLAND_DISPLAY, so the window
// mode cannot open a window.
ToolResult run_korvane_without_display(const std::vector<std::string>& args);

// A tool from PATH; none when it is not installed.
std::optional<ToolResult> run_tool(const std::string& tool, const std::vector<std::string>& args);

}  // namespace korvane::testing
