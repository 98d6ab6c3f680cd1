/*
 * Waits on top of poll until one of several descriptors has an event or a deadline passes,
 * answering with its index or an empty optional.
 */
#include "platform/poll_runtime.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern "C" {
#include <sys/pidfd.h>  // glibc 2.36 declares these without C linkage for C++
}

#include "errno_text.hpp"

namespace korvane {

Result<PollRuntime, std::string> PollRuntime::create() {
    // The descriptor is just a probe: a system that refuses pidfd_open makes create() fail with
    // its text.
    const int probe = ::pidfd_open(::getpid(), 0);
    if (probe < 0) return make_error(detail::errno_text(errno));
    ::close(probe);
    return PollRuntime();
}

Result<std::optional<std::size_t>, std::string> PollRuntime::wait_ready(
    std::span<const Waitable> sources, MonotonicClock::time_point deadline) {
    std::vector<pollfd> polled(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        polled[i] = pollfd{static_cast<int>(sources[i].native), POLLIN, 0};
    while (true) {
        const auto left = deadline - MonotonicClock::now();
        // Rounded up, so that a wait that returns at its timeout has reached the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // Capping each poll at 60 s keeps the cast to int in range; 150 s left takes polls of 60,
        // 60 and 30 s.
        const int timeout = ms <= 0 ? 0 : ms > 60'000 ? 60'000 : static_cast<int>(ms);
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0) {
            // The next round computes the time left afresh, so signals do not lengthen the wait.
            if (errno == EINTR) continue;
            return make_error(detail::errno_text(errno));
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // Hang-up and error events count as ready too; the lowest index wins.
            if (polled[i].revents != 0) return std::optional<std::size_t>(i);
        }
        if (MonotonicClock::now() >= deadline) return std::optional<std::size_t>();
    }
}

void PollRuntime::sleep_for(std::chrono::milliseconds span) {
    std::this_thread::sleep_for(span);
}

}  // namespace korvane
