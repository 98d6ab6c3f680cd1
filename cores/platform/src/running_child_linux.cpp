#include "platform/running_child.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

extern "C" {
#include <sys/pidfd.h>  // glibc 2.36 declares these without C linkage for C++
}

#include "errno_text.hpp"

extern char** environ;

namespace korvane {

std::string format_child_exit(const ChildExit& exit) {
    if (const auto* code = std::get_if<ChildExit::Code>(&exit.how)) {
        return "exit status: " + std::to_string(code->value);
    }
    return "signal: " + std::to_string(std::get<ChildExit::Signal>(exit.how).number);
}

namespace {

// The parent of `pid` as /proc gives it; none when it is gone.
std::optional<pid_t> parent_of(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return std::nullopt;
    text[got] = '\0';
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    const char* close = std::strrchr(text, ')');
    if (close == nullptr || close[1] != ' ' || close[2] == '\0' || close[3] != ' ') {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::strtol(close + 4, nullptr, 10));
}

// Every process below `root` now, found by their parents.
std::vector<pid_t> descendants_of(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parents;  // process, parent
    if (DIR* proc = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
            if (const auto parent = parent_of(static_cast<pid_t>(pid))) {
                parents.emplace_back(static_cast<pid_t>(pid), *parent);
            }
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> next{root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        for (const auto& [pid, its_parent] : parents) {
            if (its_parent != parent || pid == root) continue;
            if (std::find(found.begin(), found.end(), pid) != found.end()) continue;
            found.push_back(pid);
            next.push_back(pid);
        }
    }
    return found;
}

// Ends every process below `root` with SIGKILL, `root` itself left running. The
// child is its own descendants' subreaper (see spawn), so even a helper that left
// the child's group and session (setsid) and whose parent is gone is below it while
// it runs. A process is signalled through a descriptor of its own, taken while it
// is still seen below `root`, so that an id freed and used again meanwhile is not
// hit; the walk repeats while it finds processes started before the signals landed.
void end_descendants(pid_t root) {
    for (int round = 0; round < 16; ++round) {
        const std::vector<pid_t> below = descendants_of(root);
        if (below.empty()) return;
        for (const pid_t pid : below) {
            const int fd = ::pidfd_open(pid, 0);
            if (fd < 0) continue;
            if (parent_of(pid).has_value()) ::pidfd_send_signal(fd, SIGKILL, nullptr, 0);
            ::close(fd);
        }
    }
}

}  // namespace

void ChildGroupSlot::end_group() {
    std::lock_guard lock(mutex_);
    if (group_ > 0) {
        const auto group = static_cast<pid_t>(group_);
        end_descendants(group);
        ::kill(-group, SIGKILL);
    }
}

void ChildGroupSlot::set(std::intptr_t group) {
    std::lock_guard lock(mutex_);
    group_ = group;
}

void ChildGroupSlot::clear() {
    std::lock_guard lock(mutex_);
    group_ = 0;
}

namespace {

// Closes both ends of a pipe unless released.
struct PipeEnds {
    int read = -1, write = -1;
    ~PipeEnds() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
    }
};

}  // namespace

Result<RunningChild, std::string> RunningChild::spawn(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      std::shared_ptr<ChildGroupSlot> slot) {
    PipeEnds error_pipe;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(detail::errno_text(errno));
    error_pipe.read = ends[0];
    error_pipe.write = ends[1];

    // Everything the child needs is made before the fork: after it, the child
    // calls only what is safe in a copy of a process with many threads.
    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string program_text = program.string();

    // The child's exec failure comes back as its errno on this pipe; a pipe
    // closed without a word (close-on-exec) is a started program.
    PipeEnds exec_pipe;
    if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(detail::errno_text(errno));
    exec_pipe.read = ends[0];
    exec_pipe.write = ends[1];

    const pid_t pid = ::fork();
    if (pid < 0) return make_error(detail::errno_text(errno));
    if (pid == 0) {
        // Its own process group; the subreaper of everything it starts, so that a
        // helper that leaves the group (setsid) stays below it and is ended with
        // it; no blocked signals and SIGPIPE at its default, whatever this thread
        // has set.
        ::setpgid(0, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        sigset_t empty;
        sigemptyset(&empty);
        ::sigprocmask(SIG_SETMASK, &empty, nullptr);
        struct sigaction pipe_default {};
        pipe_default.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &pipe_default, nullptr);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        int failed = 0;
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(error_pipe.write, 2) < 0) {
            failed = errno;
        } else {
            // A descriptor that already was 0, 1 or 2 keeps its close-on-exec flag.
            for (int fd = 0; fd < 3; ++fd)
                ::fcntl(fd, F_SETFD, 0);
            ::execve(program_text.c_str(), argv.data(), environ);
            failed = errno;
        }
        (void)!::write(exec_pipe.write, &failed, sizeof failed);
        ::_exit(127);
    }
    // The group is set from both sides, so that it exists before either goes on.
    ::setpgid(pid, pid);
    ::close(std::exchange(exec_pipe.write, -1));
    int exec_error = 0;
    ssize_t said = 0;
    do {
        said = ::read(exec_pipe.read, &exec_error, sizeof exec_error);
    } while (said < 0 && errno == EINTR);
    if (said == static_cast<ssize_t>(sizeof exec_error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return make_error(detail::errno_text(exec_error));
    }

    RunningChild child;
    child.pid_ = pid;
    child.reaped_ = false;
    child.error_handle_ = std::exchange(error_pipe.read, -1);
    child.exit_handle_ = ::pidfd_open(pid, 0);
    if (child.exit_handle_ < 0) {
        const int error = errno;
        ::kill(-pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        child.reaped_ = true;
        return make_error(detail::errno_text(error));
    }
    if (slot) {
        slot->set(pid);
        child.slot_ = std::move(slot);
    }
    return child;
}

RunningChild::RunningChild(RunningChild&& other) noexcept
    : slot_(std::move(other.slot_)),
      pid_(std::exchange(other.pid_, -1)),
      exit_handle_(std::exchange(other.exit_handle_, -1)),
      group_handle_(std::exchange(other.group_handle_, -1)),
      error_handle_(std::exchange(other.error_handle_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

RunningChild& RunningChild::operator=(RunningChild&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
        pid_ = std::exchange(other.pid_, -1);
        exit_handle_ = std::exchange(other.exit_handle_, -1);
        group_handle_ = std::exchange(other.group_handle_, -1);
        error_handle_ = std::exchange(other.error_handle_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

RunningChild::~RunningChild() {
    release();
}

void RunningChild::release() {
    kill_and_wait();
    if (exit_handle_ >= 0) ::close(static_cast<int>(exit_handle_));
    if (error_handle_ >= 0) ::close(static_cast<int>(error_handle_));
    exit_handle_ = error_handle_ = -1;
}

// Invariants 3 and 4: the child is an unreaped zombie or still running, so
// its id names its own group and no other.
void RunningChild::end_group_before_reaping() {
    if (slot_) slot_->clear();
    end_descendants(pid_);
    ::kill(-pid_, SIGKILL);
}

Result<ChildExit, std::string> RunningChild::wait_exit() {
    if (reaped_) return make_error(detail::errno_text(ECHILD));
    siginfo_t info{};
    // Waited for without reaping, so that the helpers it left are ended first.
    while (::waitid(P_PIDFD, static_cast<id_t>(exit_handle_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
    end_group_before_reaping();
    siginfo_t reaped{};
    while (::waitid(P_PIDFD, static_cast<id_t>(exit_handle_), &reaped, WEXITED) != 0 &&
           errno == EINTR) {
    }
    reaped_ = true;
    if (info.si_code == CLD_EXITED) return ChildExit{ChildExit::Code{info.si_status}};
    return ChildExit{ChildExit::Signal{info.si_status}};
}

std::string RunningChild::read_error_output(std::size_t limit) {
    std::string out;
    if (error_handle_ < 0) return out;
    const int flags = ::fcntl(error_handle_, F_GETFL);
    if (flags >= 0) ::fcntl(error_handle_, F_SETFL, flags | O_NONBLOCK);
    char buf[4096];
    while (out.size() < limit) {
        const ssize_t got = ::read(error_handle_, buf, std::min(sizeof buf, limit - out.size()));
        if (got > 0) {
            out.append(buf, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;  // the end, nothing more waiting (EAGAIN), or an error
    }
    return out;
}

void RunningChild::kill_and_wait() {
    if (reaped_) return;
    end_group_before_reaping();
    if (exit_handle_ >= 0) {
        ::pidfd_send_signal(exit_handle_, SIGKILL, nullptr, 0);
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(exit_handle_), &info, WEXITED) != 0 &&
               errno == EINTR) {
        }
    } else {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    reaped_ = true;
}

}  // namespace korvane
