/*
 * Runs a program with no input and collects its two output streams, within a time and a size
 * limit. The child writes into two pipes, which one poll loop empties until both end or a limit is
 * hit. On a limit the child's whole process group is killed; then the child is reaped and its
 * status turned into an exit code.
 */
#include "platform/process_run.hpp"

#include "errno_text.hpp"
#include "platform/program_lookup.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

extern char** environ;

namespace korvane {
namespace {

// Resetting to -1 makes a second close harmless, so a descriptor may be closed early and again by
// its Pipe.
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
        // O_CLOEXEC keeps these ends out of the started program; the copies that dup2 makes as 1
        // and 2 do not carry the flag and stay open there.
        if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
        read = fds[0];
        write = fds[1];
        return 0;
    }
};

// Reads what is ready on `fd` into `out`, keeping at most `limit` bytes; closes
// it at the end of the stream. True when the limit was reached.
bool drain_ready(int& fd, std::string& out, std::size_t limit) {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        // The inner min keeps the subtraction from wrapping below zero. With a limit of 100, 90
        // bytes kept and 20 read, room is 10: ten bytes are added and the answer is true.
        const std::size_t room = limit - std::min(limit, out.size());
        const std::size_t got = static_cast<std::size_t>(n);
        out.append(buf, std::min(got, room));
        return got >= room;
    }
    // An interrupted or empty read leaves the pipe open for the next poll; another error is
    // treated as the end of the stream.
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) close_fd(fd);
    return false;
}

// Milliseconds until `deadline` for poll: -1 for none, at least 0.
int poll_timeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    // The upper clamp, about twelve days, keeps the value within int; the lower one turns a past
    // deadline into 0, since a negative timeout would make poll wait without end.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1 << 30));
}

}  // namespace

Result<ProcessOutput, std::string> run_to_completion(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     const RunLimits& limits) {
    Pipe out;
    Pipe err;
    if (const int e = out.open(); e != 0) return make_error(detail::errno_text(e));
    if (const int e = err.open(); e != 0) return make_error(detail::errno_text(e));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    // A group of its own, so that the helpers it starts are ended with it
    // (invariant 4).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    std::string path = program.string();
    std::vector<std::string> all;
    // argv points into these strings, so the vector must not change once the pointers are taken.
    all.reserve(arguments.size() + 1);
    all.push_back(path);
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns its error code, so errno is not consulted.
    if (spawned != 0) return make_error(detail::errno_text(spawned));
    // The parent has to drop its write ends, or the pipes would never report their end.
    close_fd(out.write);
    close_fd(err.write);

    std::optional<std::chrono::steady_clock::time_point> deadline;
    // The maximum stands for no deadline; adding it to the current time would overflow.
    if (limits.deadline != std::chrono::milliseconds::max()) {
        deadline = std::chrono::steady_clock::now() + limits.deadline;
    }
    // Invariant 1: both pipes in one poll until each has ended.
    ProcessOutput result;
    while (out.read >= 0 || err.read >= 0) {
        // poll skips an entry with a negative descriptor, so a pipe that has ended needs no
        // special case.
        pollfd fds[2] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
        const int ready = ::poll(fds, 2, poll_timeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;  // cannot wait any more: what was read is kept
        }
        if (ready == 0) {
            result.timed_out = true;
            break;
        }
        // Tests for any event, since a closed pipe may report POLLHUP without POLLIN and still has
        // to be read to its end.
        if (fds[0].revents != 0 &&
            drain_ready(out.read, result.standard_output, limits.output_limit)) {
            result.output_capped = true;
        }
        if (fds[1].revents != 0 &&
            drain_ready(err.read, result.standard_error, limits.output_limit)) {
            result.output_capped = true;
        }
        if (result.output_capped) break;
    }
    // Closed before the wait, so that a child still writing gets an error instead of blocking on a
    // full pipe.
    close_fd(out.read);
    close_fd(err.read);
    // Invariant 4. The child is not reaped yet, so its id still names its group.
    if (result.timed_out || result.output_capped) ::kill(-pid, SIGKILL);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child ended by SIGKILL, signal 9, gives 137.
        result.exit_code = 128 + WTERMSIG(status);  // invariant 3
    } else {
        result.exit_code = -1;
    }
    return result;
}

// Output is passed on byte for byte, with no check of its encoding.
std::string console_text(std::string_view output) {
    return std::string(output);
}

Result<ProcessOutput, std::string> run_program_on_path(std::string_view name,
                                                       const std::vector<std::string>& arguments,
                                                       const RunLimits& limits) {
    const auto program = find_program_on_path(name);
    // A name not found gives the same text as a start that fails with ENOENT.
    if (!program) return make_error(detail::errno_text(ENOENT));
    return run_to_completion(*program, arguments, limits);
}

}  // namespace korvane
