// Starting a child process on Windows: CreateProcessW with a command line that the C
// runtime's parser reads back as the argument vector, no console window, in a job object of
// its own that ends the child's whole tree when it is closed or terminated.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace korvane::detail {

// The command line of `program` and `args`, each quoted as CommandLineToArgvW splits it.
std::wstring command_line_of(const std::filesystem::path& program,
                             const std::vector<std::string>& args);

struct LaunchedProcess {
    HANDLE process = nullptr;
    HANDLE job = nullptr;  // ends every process of the tree when closed
};

// Starts the program with the given standard handles (inheritable; null for none), in a new
// job object; the system's text when it cannot.
Result<LaunchedProcess, std::string> launch_process(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    HANDLE input, HANDLE output, HANDLE error);

}  // namespace korvane::detail
