/*
 * Lets long work report its progress and learn through a shared atomic flag that it should stop.
 * Workers call note as they go and give up when it returns false.
 */
#include "base/work_progress.hpp"

#include <utility>

namespace korvane {

CancelFlag make_cancel_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

WorkMonitor::WorkMonitor(CancelFlag cancel, Report report)
    : cancel_(std::move(cancel)), report_(std::move(report)) {}

bool WorkMonitor::note(WorkStage stage, std::uint64_t done, std::uint64_t total) {
    if (cancelled()) return false;
    if (!report_) return true;
    const auto now = std::chrono::steady_clock::now();
    // On the first call reported_ ends the test before last_stage_ and last_ are read. A total of
    // 0 never counts as finished, or 0 >= 0 would make each such call due.
    const bool due = !reported_ || stage != last_stage_ || (total != 0 && done >= total) ||
                     now - last_ >= kProgressInterval;
    if (!due) return true;
    reported_ = true;
    last_stage_ = stage;
    last_ = now;
    report_(WorkProgress{stage, done, total});
    // Asked again because the flag may have been set while the report ran.
    return !cancelled();
}

BackendError work_cancelled_error() {
    return BackendError::message("cancelled");
}

}  // namespace korvane
