#include "platform/running_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

void ChildGroupSlot::end_group() {
    std::lock_guard lock(mutex_);
    if (group_ > 0) ::kill(-group_, SIGKILL);
}

void ChildGroupSlot::set(pid_t group) {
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

struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool actions_ready = false, attributes_ready = false;
    ~SpawnSetup() {
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attributes_ready) posix_spawnattr_destroy(&attributes);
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

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_init(&setup.actions);
    if (rc != 0) return make_error(detail::errno_text(rc));
    setup.actions_ready = true;
    rc = posix_spawnattr_init(&setup.attributes);
    if (rc != 0) return make_error(detail::errno_text(rc));
    setup.attributes_ready = true;

    if ((rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0)) ||
        (rc = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0)) ||
        (rc = posix_spawn_file_actions_adddup2(&setup.actions, error_pipe.write, 2))) {
        return make_error(detail::errno_text(rc));
    }
    // The child starts with no blocked signals and SIGPIPE at its default,
    // whatever this thread has set.
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argv_text;
    argv_text.reserve(args.size() + 1);
    argv_text.push_back(program.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    rc =
        posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    if (rc != 0) return make_error(detail::errno_text(rc));

    RunningChild child;
    child.pid_ = pid;
    child.reaped_ = false;
    child.error_fd_ = std::exchange(error_pipe.read, -1);
    child.pidfd_ = ::pidfd_open(pid, 0);
    if (child.pidfd_ < 0) {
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
      pidfd_(std::exchange(other.pidfd_, -1)),
      error_fd_(std::exchange(other.error_fd_, -1)),
      reaped_(std::exchange(other.reaped_, true)) {}

RunningChild& RunningChild::operator=(RunningChild&& other) noexcept {
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        error_fd_ = std::exchange(other.error_fd_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

RunningChild::~RunningChild() {
    release();
}

void RunningChild::release() {
    kill_and_wait();
    if (pidfd_ >= 0) ::close(pidfd_);
    if (error_fd_ >= 0) ::close(error_fd_);
    pidfd_ = error_fd_ = -1;
}

// Invariants 3 and 4: the child is an unreaped zombie or still running, so
// its id names its own group and no other.
void RunningChild::end_group_before_reaping() {
    if (slot_) slot_->clear();
    ::kill(-pid_, SIGKILL);
}

Result<ChildExit, std::string> RunningChild::wait_exit() {
    if (reaped_) return make_error(detail::errno_text(ECHILD));
    siginfo_t info{};
    // Waited for without reaping, so that the helpers it left are ended first.
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
    end_group_before_reaping();
    siginfo_t reaped{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &reaped, WEXITED) != 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (info.si_code == CLD_EXITED) return ChildExit{ChildExit::Code{info.si_status}};
    return ChildExit{ChildExit::Signal{info.si_status}};
}

std::string RunningChild::read_error_output(std::size_t limit) {
    std::string out;
    if (error_fd_ < 0) return out;
    const int flags = ::fcntl(error_fd_, F_GETFL);
    if (flags >= 0) ::fcntl(error_fd_, F_SETFL, flags | O_NONBLOCK);
    char buf[4096];
    while (out.size() < limit) {
        const ssize_t got = ::read(error_fd_, buf, std::min(sizeof buf, limit - out.size()));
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
    if (pidfd_ >= 0) {
        ::pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0);
        siginfo_t info{};
        while (::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED) != 0 &&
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
