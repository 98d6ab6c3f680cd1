#include <signal.h>

#include <cerrno>

namespace korvane::testing {

// Declared in replay_fixture.hpp.
bool process_ended(long pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace korvane::testing
