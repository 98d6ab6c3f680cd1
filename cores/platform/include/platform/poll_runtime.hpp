// The one-thread readiness loop of a live capture: it waits on a few
// waitables at a time (the capture pipe, a child's exit) with a deadline, and
// sleeps between pause checks. It stands in for the asynchronous runtime a
// capture runs its pipe task on. On Linux it polls descriptors; on Windows it
// waits for handles to be signalled (the pipe's overlapped connect and reads
// signal theirs when they complete, a process its own when it ends).
//
// Invariants: (1) a wait never outlasts its deadline by more than the
// system's timer slack; (2) an interrupted wait resumes with the time left;
// (3) of several ready at once the first in the list is answered.
// A runtime belongs to the one thread that created it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"
#include "platform/waitable.hpp"

namespace korvane {

using MonotonicClock = std::chrono::steady_clock;

class PollRuntime {
  public:
    // Sets the runtime up. On Linux a child's exit is waited for through its
    // process descriptor, in the same wait as its socket: where the system
    // cannot give one (an old kernel, a sandbox that forbids pidfd_open) the
    // set-up fails with the system's text.
    static Result<PollRuntime, std::string> create();

    // Waits until one of `sources` is ready (readable, hung up or in error; a
    // handle signalled), or until `deadline`. The index of the first such
    // source; none when the deadline passed first; the system's text when the
    // wait failed (on Windows also for more than 64 sources).
    Result<std::optional<std::size_t>, std::string> wait_ready(std::span<const Waitable> sources,
                                                               MonotonicClock::time_point deadline);

    // Sleeps for `span`, on this thread.
    void sleep_for(std::chrono::milliseconds span);

  private:
    PollRuntime() = default;
};

}  // namespace korvane
