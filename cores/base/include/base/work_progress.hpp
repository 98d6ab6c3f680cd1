// Progress and cancellation of long work (an import, a load, a save, an export): the work
// notes how far it is as a whole value (stage, done, total) and polls a cancel flag; the
// monitor passes a note on at most every kProgressInterval, and at every change of stage, so
// that noting costs a clock read at most.
//
// Invariants: (1) a note is a whole value: a report that is dropped loses nothing a later one
// does not carry; (2) work that sees the flag set stops, leaves what was there as it was and
// fails with work_cancelled_error; (3) a monitor belongs to the thread that runs the work; only
// the flag is shared, and only ever set from elsewhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/backend_error.hpp"

namespace korvane {

// What the work is doing; its counts are bytes or records, as the stage says.
enum class WorkStage : std::uint8_t {
    Reading = 0,    // the file's bytes
    Decoding = 1,   // records of the file
    Loading = 2,    // transfer rows of a session file
    Saving = 3,     // transfer rows written to a session file
    Exporting = 4,  // records or bytes of an export
};

struct WorkProgress {
    WorkStage stage = WorkStage::Reading;
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: not known yet
    friend bool operator==(const WorkProgress&, const WorkProgress&) = default;
};

// The longest time between two reports of the same stage.
inline constexpr std::chrono::milliseconds kProgressInterval{50};

// The flag a window sets to stop one piece of work.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;
CancelFlag make_cancel_flag();

class WorkMonitor {
  public:
    using Report = std::function<void(const WorkProgress&)>;

    WorkMonitor() = default;  // never cancelled, reports nothing
    WorkMonitor(CancelFlag cancel, Report report);

    // Whether the work was asked to stop.
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }

    // Notes progress: reported when the stage changed, when done reached total or when
    // kProgressInterval has passed since the last report. False when the work is to stop.
    bool note(WorkStage stage, std::uint64_t done, std::uint64_t total);

  private:
    CancelFlag cancel_;
    Report report_;
    std::chrono::steady_clock::time_point last_{};
    WorkStage last_stage_ = WorkStage::Reading;
    bool reported_ = false;
};

// Notes progress through `monitor` when there is one; false when the work is to stop.
inline bool note_progress(WorkMonitor* monitor, WorkStage stage, std::uint64_t done,
                          std::uint64_t total) {
    return monitor == nullptr || monitor->note(stage, done, total);
}

inline bool work_cancelled(const WorkMonitor* monitor) {
    return monitor != nullptr && monitor->cancelled();
}

// The failure of work that was cancelled: the message "cancelled".
BackendError work_cancelled_error();

}  // namespace korvane
