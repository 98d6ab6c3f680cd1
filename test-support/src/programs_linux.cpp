/*
 * Looks up programs on PATH and runs them to their end, returning the exit status and both output
 * streams. Both forms of run_program end in spawn_and_wait and differ only in the environment they
 * pass. The child writes to files in a scratch folder, which are read once it has ended and then
 * deleted.
 */
#include "testsupport/programs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testsupport/paths.hpp"

extern char** environ;

namespace korvane::testing {
// Folders are tried in PATH order and the first match wins. Empty entries, which a shell takes as
// the current folder, are skipped.
std::optional<std::filesystem::path> find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty()) continue;
        const auto candidate = std::filesystem::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

namespace {

// Files instead of pipes mean that a child with much output can't block on a full pipe while the
// parent waits. Standard input is /dev/null, so a program that reads it sees the end at once.
ToolResult spawn_and_wait(const std::filesystem::path& program,
                          const std::vector<std::string>& args, char* const* envp) {
    const auto scratch = make_temp_dir("korvane-tool");
    const auto out_path = scratch / "stdout";
    const auto err_path = scratch / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // argv points into these strings, so the vector must be complete before the pointers are taken
    // and must outlive the spawn.
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ToolResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp) == 0) {
        int status = 0;
        // Only a normal exit sets the status; after a failed start or a death by signal,
        // result.status keeps its initial value.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    result.output = read_text(out_path);
    result.error_output = read_text(err_path);
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return result;
}

}  // namespace

bool running_as_superuser() {
    return ::geteuid() == 0;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

ToolResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
    return spawn_and_wait(program, args, environ);
}

ToolResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment) {
    // posix_spawn wants non-const pointers, hence the copy. An empty list leaves just the closing
    // null, and the child starts with no variables at all.
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (auto& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    return spawn_and_wait(program, args, envp.data());
}

}  // namespace korvane::testing
