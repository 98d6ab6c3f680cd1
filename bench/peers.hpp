// Peer programs measured beside Korvane in the same run (tshark, capinfos, the
// sqlite3 shell) and fresh processes of the benchmark itself: wall time and
// peak resident memory of one child, started without a shell, its output
// thrown away.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace korvane::bench {

struct ChildRun {
    bool ok = false;  // started and exited with status 0
    double seconds = 0;
    std::uint64_t peak_rss_bytes = 0;
};

// Runs `program` (looked up on PATH) with `args`; standard input from
// `stdin_path` (default /dev/null), standard output to `stdout_path` (created
// or emptied; default /dev/null), errors to /dev/null.
inline ChildRun run_child(const std::string& program, const std::vector<std::string>& args,
                          const std::string& stdin_path = "/dev/null",
                          const std::string& stdout_path = "/dev/null") {
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) return run;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peak_rss_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// True when `program` is on PATH.
inline bool have_program(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate =
            std::filesystem::path(dirs.substr(start, end - start)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// The path of the running benchmark, to start fresh processes of it.
inline std::string self_path() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace korvane::bench
