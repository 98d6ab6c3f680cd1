#include "platform/process_run.hpp"

#include "errno_text.hpp"
#include "platform/program_lookup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace korvane {
namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() {
        close_fd(read);
        close_fd(write);
    }
    int open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
        read = fds[0];
        write = fds[1];
        return 0;
    }
};

// Reads what is ready on `fd` into `out`; closes it at the end of the stream.
void drain_ready(int& fd, std::string& out) {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
    }
}

}  // namespace

Result<ProcessOutput, std::string> run_to_completion(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments) {
    Pipe out;
    Pipe err;
    if (const int e = out.open(); e != 0) return make_error(detail::errno_text(e));
    if (const int e = err.open(); e != 0) return make_error(detail::errno_text(e));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);

    std::string path = program.string();
    std::vector<std::string> all;
    all.reserve(arguments.size() + 1);
    all.push_back(path);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return make_error(detail::errno_text(spawned));
    close_fd(out.write);
    close_fd(err.write);

    // Invariant 1: both pipes in one poll until each has ended.
    ProcessOutput result;
    while (out.read >= 0 || err.read >= 0) {
        pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;  // cannot wait any more: what was read is kept
        }
        if (fds[0].revents != 0) drain_ready(out.read, result.standard_output);
        if (fds[1].revents != 0) drain_ready(err.read, result.standard_error);
    }
    close_fd(out.read);
    close_fd(err.read);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exit_code = 128 + WTERMSIG(status);  // invariant 3
    } else {
        result.exit_code = -1;
    }
    return result;
}

Result<ProcessOutput, std::string> run_program_on_path(std::string_view name,
                                                       const std::vector<std::string>& arguments) {
    const auto program = find_program_on_path(name);
    if (!program) return make_error(detail::errno_text(ENOENT));
    return run_to_completion(*program, arguments);
}

}  // namespace korvane
