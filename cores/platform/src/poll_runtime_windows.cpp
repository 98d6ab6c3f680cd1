/*
 * Waits for one of several handles to be signalled or for a deadline, answering with the handle's
 * index or an empty optional. The wait runs in slices of at most a minute, and the clock, not a
 * slice's timeout, decides when the deadline has passed.
 */
#include "platform/poll_runtime.hpp"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "windows_text.hpp"

namespace korvane {

// Waiting for handles needs nothing set up beforehand.
Result<PollRuntime, std::string> PollRuntime::create() {
    return PollRuntime();
}

Result<std::optional<std::size_t>, std::string> PollRuntime::wait_ready(
    std::span<const Waitable> sources, MonotonicClock::time_point deadline) {
    // WaitForMultipleObjects takes no more handles than this in one call.
    if (sources.size() > MAXIMUM_WAIT_OBJECTS) {
        return make_error(detail::windows_error_text(ERROR_INVALID_PARAMETER));
    }
    std::vector<HANDLE> handles(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        handles[i] = detail::handle_of(sources[i].native);
    while (true) {
        const auto left = deadline - MonotonicClock::now();
        // Rounded up, so that a wait that returns at its timeout has reached the deadline.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        // A deadline already past gives 0, so the handles are still checked once before the empty
        // answer.
        const DWORD timeout = ms <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(ms, 60'000));
        // The wait call refuses a count of zero, so with no sources the time is slept away.
        if (handles.empty()) {
            ::Sleep(timeout);
        } else {
            // Of several signalled handles the lowest index is answered (invariant 3).
            const DWORD woke = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                        handles.data(), FALSE, timeout);
            if (woke < WAIT_OBJECT_0 + handles.size()) {
                return std::optional<std::size_t>(woke - WAIT_OBJECT_0);
            }
            // A mutex whose owner ended without releasing it answers in this second range; it
            // counts as ready like the others.
            if (woke >= WAIT_ABANDONED_0 && woke < WAIT_ABANDONED_0 + handles.size()) {
                return std::optional<std::size_t>(woke - WAIT_ABANDONED_0);
            }
            if (woke != WAIT_TIMEOUT) return make_error(detail::windows_error_text(GetLastError()));
        }
        if (MonotonicClock::now() >= deadline) return std::optional<std::size_t>();
    }
}

void PollRuntime::sleep_for(std::chrono::milliseconds span) {
    std::this_thread::sleep_for(span);
}

}  // namespace korvane
