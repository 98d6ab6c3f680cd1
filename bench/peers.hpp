// Peer programs measured beside Korvane in the same run (tshark, capinfos, the
// sqlite3 shell) and fresh processes of the benchmark itself: wall time and
// peak resident memory of one child, started without a shell, its output
// thrown away.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace korvane::bench {

struct ChildRun {
    bool ok = false;  // started and exited with status 0
    double seconds = 0;
    std::uint64_t peak_rss_bytes = 0;
};

// The VmHWM line of a /proc/<pid>/status file in bytes; nothing once the
// process has ended.
inline std::optional<std::uint64_t> process_high_water(const std::string& status_path) {
    std::ifstream in(status_path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return std::nullopt;
}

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
    // The child's peak is its own memory's high-water mark (VmHWM), sampled on a
    // side thread while it runs. The rusage that wait4 gives is no measure here: a
    // child spawned through vfork starts its exec from this process's memory, so
    // its maximum resident size is at least this process's size at the spawn (a
    // benchmark holding a million-record session would give every child that peak).
    std::atomic<bool> ended{false};
    std::uint64_t high_water = 0;
    std::thread sampler([&] {
        const std::string status_path = "/proc/" + std::to_string(pid) + "/status";
        while (!ended.load(std::memory_order_relaxed)) {
            if (auto now = process_high_water(status_path)) high_water = std::max(high_water, *now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Waits for the end without reaping, so the sampler never reads a new process
    // that took the pid over.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    const auto end = std::chrono::steady_clock::now();
    ended = true;
    sampler.join();
    int status = 0;
    pid_t waited = 0;
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited != pid) return run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.peak_rss_bytes = high_water;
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
