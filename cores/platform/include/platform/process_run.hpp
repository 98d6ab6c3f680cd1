// Child processes that run to completion: the program is started from an absolute
// path with an argument vector (never through a shell), in a process group of its
// own, its standard input is empty (/dev/null), and both of its outputs are
// collected while it runs, up to the run's limits.
//
// Invariants: (1) both output pipes are drained together with poll, so a child
// that fills one pipe while the caller waits on the other cannot deadlock;
// (2) the call returns only after the child has been reaped; (3) a child ended by
// a signal reports a non-zero exit code (128 + the signal number); (4) a run past
// its deadline or its output limit ends the child's whole process group, and what
// it wrote until then is kept. Blocks the calling thread; any thread may call it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace korvane {

struct ProcessOutput {
    int exit_code = 0;
    std::string standard_output;  // bytes as the child wrote them
    std::string standard_error;
    bool timed_out = false;      // the deadline passed: the child's group was ended
    bool output_capped = false;  // an output reached its limit: the child's group was ended
};

// How long a run may take and how much of each output is kept. The defaults
// wait as long as the child runs and keep everything.
struct RunLimits {
    std::chrono::milliseconds deadline = std::chrono::milliseconds::max();
    std::size_t output_limit = static_cast<std::size_t>(-1);  // bytes, per output
};

// Runs `program` with `arguments` (argv[0] is the program's path) and waits for
// it. The error is the system's text when the child cannot be started ("No such
// file or directory").
Result<ProcessOutput, std::string> run_to_completion(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     const RunLimits& limits = {});

// What a console program wrote, as UTF-8 text. On Windows, output that is not
// UTF-8 is read in the OEM code page, which console programs write to a pipe
// (Windows PowerShell among them, whatever the names it prints hold); on Linux,
// and for output that is UTF-8 already, the bytes as they stand.
std::string console_text(std::string_view output);

// The program `name` as find_program_on_path finds it (program_lookup.hpp), run as
// above; a program that is not found cannot be started: "No such file or
// directory".
Result<ProcessOutput, std::string> run_program_on_path(std::string_view name,
                                                       const std::vector<std::string>& arguments,
                                                       const RunLimits& limits = {});

}  // namespace korvane
