// A long-running child process: started with an argument vector (never a
// shell), standard input and output on the null device and standard error on a
// pipe to this process, its exit waited for in the same wait as the child's
// pipe, and ended with every process below it.
// - Linux: in a process group of its own, as the subreaper of every process it
//   starts; its exit is a process descriptor; it is ended, with every process
//   below it (those that left its group and session too) and of its group, by
//   SIGKILL.
// - Windows: started by CreateProcessW without a console window, in a job
//   object of its own (kill-on-close) that it joins before its first
//   instruction, so that every process it starts is in the job too; its exit
//   is its process handle; it is ended, with the whole job, by terminating the
//   job. The "group" below is that job.
//
//   spawn --> running --exited() ready--> exited --wait_exit--> reaped
//                \-------------------- kill_and_wait -----------/
//
// Invariants: (1) the child is reaped exactly once, by wait_exit or
// kill_and_wait, or by the destructor, which kills and reaps a child still
// held: a dropped handle never leaves a process behind; (2) every descriptor
// is close-on-exec; (3) the child's group is ended before the child is reaped,
// while its id cannot name another group; (4) a ChildGroupSlot names the group
// only while the child is unreaped. Owned by one thread; a slot may be used
// from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "platform/waitable.hpp"

namespace korvane {

// How a child ended: its exit code, or the signal that ended it (Linux only).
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

// The process group of a running child, for another thread to end it (the
// window ending a capture tool as it closes). Empty while no child runs.
class ChildGroupSlot {
  public:
    // Ends the group named now, if any (SIGKILL; Windows: the job is
    // terminated).
    void end_group();

  private:
    friend class RunningChild;
    void set(std::intptr_t group);
    void clear();

    std::mutex mutex_;
    std::intptr_t group_ = 0;  // a process group id, or a job handle; 0: none
};

class RunningChild {
  public:
    // Starts `program` (an absolute path) with `args` after the program name,
    // in a new process group that `slot` (when given) names until the child
    // is reaped. The system's text when the pipe, the spawn or the process
    // descriptor cannot be made (a child started without a descriptor is
    // killed).
    static Result<RunningChild, std::string> spawn(const std::filesystem::path& program,
                                                   const std::vector<std::string>& args,
                                                   std::shared_ptr<ChildGroupSlot> slot = nullptr);

    RunningChild(RunningChild&& other) noexcept;
    RunningChild& operator=(RunningChild&& other) noexcept;
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild();

    std::int64_t pid() const { return pid_; }
    // Ready once the child has exited.
    Waitable exited() const { return Waitable{exit_handle_}; }

    // Waits for the child to end, ends what is left of its group and reaps
    // it: how it ended, or the wait's system text.
    Result<ChildExit, std::string> wait_exit();

    // What the child wrote to standard error that is still unread, up to the
    // end or what is there now (never waits), at most `limit` bytes.
    std::string read_error_output(std::size_t limit = 1 << 20);

    // Ends the child's group with SIGKILL and reaps the child; errors are
    // ignored. Nothing happens for a child already reaped.
    void kill_and_wait();

  private:
    RunningChild() = default;
    void release();
    void end_group_before_reaping();

    std::shared_ptr<ChildGroupSlot> slot_;
    std::int64_t pid_ = -1;
    std::intptr_t exit_handle_ = -1;   // the process descriptor, or the process handle
    std::intptr_t group_handle_ = -1;  // Windows: the job; unused on Linux
    std::intptr_t error_handle_ = -1;  // read end of the child's standard error
    bool reaped_ = true;
};

}  // namespace korvane
