// A long-running child process: started with an argument vector (never a
// shell), standard input and output on the null device and standard error on
// a pipe to this process, its exit waited for through a process descriptor
// that sits in the same wait as the child's socket, and ended by SIGKILL.
//
//   spawn --> running --exit_fd readable--> exited --wait_exit--> reaped
//                \-------------------- kill_and_wait -----------/
//
// Invariants: (1) the child is reaped exactly once, by wait_exit or
// kill_and_wait, or by the destructor, which kills and reaps a child still
// held: a dropped handle never leaves a process behind; (2) every descriptor
// is close-on-exec. Owned by one thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace korvane {

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
    struct Code {
        int value = 0;
        friend bool operator==(Code, Code) = default;
    };
    struct Signal {
        int number = 0;
        friend bool operator==(Signal, Signal) = default;
    };
    std::variant<Code, Signal> how;

    friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

// "exit status: 1", "signal: 9".
std::string format_child_exit(const ChildExit& exit);

class RunningChild {
  public:
    // Starts `program` (an absolute path) with `args` after the program name.
    // The system's text when the pipe, the spawn or the process descriptor
    // cannot be made (a child started without a descriptor is killed).
    static Result<RunningChild, std::string> spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args);

    RunningChild(RunningChild&& other) noexcept;
    RunningChild& operator=(RunningChild&& other) noexcept;
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild();

    pid_t pid() const { return pid_; }
    // Readable once the child has exited.
    int exit_fd() const { return pidfd_; }

    // Waits for the child to end and reaps it: how it ended, or the wait's
    // system text.
    Result<ChildExit, std::string> wait_exit();

    // What the child wrote to standard error that is still unread, up to the
    // end or what is there now (never waits), at most `limit` bytes.
    std::string read_error_output(std::size_t limit = 1 << 20);

    // Ends the child with SIGKILL and reaps it; errors are ignored. Nothing
    // happens for a child already reaped.
    void kill_and_wait();

  private:
    RunningChild() = default;
    void release();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int error_fd_ = -1;  // read end of the child's standard error
    bool reaped_ = true;
};

}  // namespace korvane
