// The scripted seam of the writer's tests and the helpers they share.
#pragma once

#include <algorithm>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "export/atomic_write.hpp"

namespace korvane::exports_test {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Plays scripted outcomes for the first writes (a limit on the bytes taken, or
// an error), then behaves like the system; sync and rename can be made to fail.
class ScriptedSeam : public AtomicWriteSeam {
  public:
    struct Step {
        std::size_t limit = 0;  // bytes passed on to the system; 0 accepts nothing
        int error = 0;
    };
    mutable std::deque<Step> writes;
    int sync_error = 0;
    int rename_error = 0;
    mutable int write_calls = 0;

    WriteOutcome write(StagedHandle handle, std::span<const std::uint8_t> bytes) const override {
        ++write_calls;
        if (writes.empty()) return AtomicWriteSeam::write(handle, bytes);
        const Step step = writes.front();
        writes.pop_front();
        if (step.error != 0) return {0, step.error};
        if (step.limit == 0) return {0, 0};
        return AtomicWriteSeam::write(handle, bytes.first(std::min(step.limit, bytes.size())));
    }
    int sync(StagedHandle handle) const override {
        return sync_error ? sync_error : AtomicWriteSeam::sync(handle);
    }
    int rename(const std::string& from, const std::string& to, bool replace) const override {
        return rename_error ? rename_error : AtomicWriteSeam::rename(from, to, replace);
    }
};

}  // namespace korvane::exports_test
