// The one-thread readiness loop of a live capture: it waits on a few
// descriptors at a time (the capture pipe, a child's process descriptor) with
// a deadline, and sleeps between pause checks. It stands in for the
// asynchronous runtime a capture runs its pipe task on.
//
// Invariants: (1) a wait never outlasts its deadline by more than the
// system's timer slack; (2) an interrupted wait resumes with the time left.
// A runtime belongs to the one thread that created it.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/result.hpp"

namespace korvane {

using MonotonicClock = std::chrono::steady_clock;

class PollRuntime {
  public:
    // Sets the runtime up. A child's exit is waited for through its process
    // descriptor, in the same wait as its socket: where the system cannot give
    // one (an old kernel, a sandbox that forbids pidfd_open) the set-up fails
    // with the system's text.
    static Result<PollRuntime, std::string> create();

    // Waits until one of `fds` is readable, hung up or in error, or until
    // `deadline`. The index of the first such descriptor; none when the
    // deadline passed first; the system's text when the wait failed.
    Result<std::optional<std::size_t>, std::string> wait_readable(
        std::span<const int> fds, MonotonicClock::time_point deadline);

    // Sleeps for `span`, on this thread.
    void sleep_for(std::chrono::milliseconds span);

  private:
    PollRuntime() = default;
};

}  // namespace korvane
