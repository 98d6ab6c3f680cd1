// What the kit's pixel tests under a virtual X server share: their window (no saved UI
// memory, pixels read back after each frame) and their pass/fail count as run.sh reads it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "quarn/host.hpp"

namespace quarn::xvfb {

// The window of a pixel test, or null after printing why none opened (the test then exits
// with 77, which CTest counts as skipped).
inline std::unique_ptr<WindowHost> open_pixel_window(WindowOptions options) {
    options.persistence_dir = std::string();
    options.read_back_pixels = true;
    auto opened = WindowHost::open(options);
    if (!opened) {
        std::printf("SKIPPED: %s\n", opened.error().c_str());
        return nullptr;
    }
    return std::move(opened.value());
}

inline constexpr int kSkipped = 77;

// Each check printed as it is made; `finish` prints "N passed, N failed" and gives the exit
// status.
class Checks {
  public:
    void operator()(bool ok, const char* what) {
        std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        ok ? ++passed_ : ++failed_;
    }
    int failed() const { return failed_; }
    int finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        return failed_ ? 1 : 0;
    }

  private:
    int passed_ = 0;
    int failed_ = 0;
};

}  // namespace quarn::xvfb
