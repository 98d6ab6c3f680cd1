// Running other programs from tests: test oracles (tshark, qpdf, sqlite3,
// pdftotext) and the built executable. No shell is involved.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

// The full path of a program on PATH, when it is there.
std::optional<std::filesystem::path> find_program(const std::string& name);

struct ToolResult {
    int status = -1;           // exit status; -1 when it could not run or did not exit
    std::string output;        // standard output
    std::string error_output;  // standard error
};

// Whether the tests run with the rights of the superuser, whom permission bits do not stop.
bool running_as_superuser();

// This process's environment as "NAME=value" entries in UTF-8, to hand on changed.
std::vector<std::string> current_environment();

// Runs a program with its arguments and waits for it.
ToolResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args);
// The same with `environment` ("NAME=value" entries) as the child's whole environment.
ToolResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment);

}  // namespace korvane::testing
