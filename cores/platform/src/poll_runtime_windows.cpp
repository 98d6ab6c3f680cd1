#include <thread>

#include "platform/poll_runtime.hpp"

namespace korvane {

// The Windows build has no readiness wait over the capture pipe yet: setting the runtime up
// reports it, so a live capture ends at once with that text.
Result<PollRuntime, std::string> PollRuntime::create() {
    return make_error(std::string("the live capture wait is not available here yet"));
}

Result<std::optional<std::size_t>, std::string> PollRuntime::wait_readable(
    std::span<const int>, MonotonicClock::time_point deadline) {
    std::this_thread::sleep_until(deadline);
    return std::optional<std::size_t>{};
}

void PollRuntime::sleep_for(std::chrono::milliseconds span) {
    std::this_thread::sleep_for(span);
}

}  // namespace korvane
