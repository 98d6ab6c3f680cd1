// The processes of the black-box window tests: a child process ended by its own id, and a
// private X server (Xvfb) on a display it picks itself, so tests that run at once never share a
// screen, a pointer or a keyboard focus.
//
//     ChildProcess xvfb;
//     const auto display = start_private_xvfb(xvfb);  // ":N", or none when it did not start
//     ChildProcess program;
//     program.start(KORVANE_EXECUTABLE, {capture}, home.environment());
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // Starts `program` (searched on PATH) with `args` and exactly the environment `env`.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, posix_spawn_file_actions_t* actions = nullptr);
    pid_t pid() const { return pid_; }
    // Waits up to `patience` for the child to end; its exit status (128 + the signal when a
    // signal ended it), or none while it runs.
    std::optional<int> wait_exit(std::chrono::milliseconds patience);
    // Ends the child by its id (SIGTERM, then SIGKILL after ten seconds) and reaps it.
    void stop();

  private:
    pid_t pid_ = -1;
};

// Starts `helper` (the kit's X11 helper) in `source` as an XDND drag source offering `uri`
// to `window` at the screen point (x, y), with this process's environment. A drop (`drop`)
// drops as soon as the window accepts the drag; a hover lasts until the write end of its
// standard input, returned here, is closed. -1 when it did not start.
int start_drag_source(ChildProcess& source, const std::string& helper, bool drop,
                      unsigned long window, int x, int y, const std::string& uri);

// Starts a private Xvfb (1600 × 1000, 24 bits, no TCP) in `xvfb`; its display ":N", or none
// when it did not start within twenty seconds.
std::optional<std::string> start_private_xvfb(ChildProcess& xvfb);

}  // namespace korvane::testing
