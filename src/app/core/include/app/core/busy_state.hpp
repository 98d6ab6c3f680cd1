// The record of the window's work in flight that the application object keeps
// (busy_work.hpp has what changes it). Plain values, UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/work_progress.hpp"

namespace korvane {

// What a task does, for the progress strip's texts.
enum class BusyKind : std::uint8_t { Other, Open, Save, Export };

struct BusyTask {
    std::uint64_t request_id = 0;
    BusyKind kind = BusyKind::Other;
    std::string label;                     // the status line's text
    std::string file_name;                 // the file's display name; empty for Other
    std::optional<WorkProgress> progress;  // the last reported; none before the work began
    CancelFlag cancel;                     // none: cannot be cancelled
    bool cancel_requested = false;
    std::chrono::steady_clock::time_point started;
};

struct BusyWork {
    std::vector<BusyTask> tasks;  // in request order
};

}  // namespace korvane
