// The window's work in flight: one task per worker request that shows a busy label, with the
// progress its work last reported and, for an open, a save or an export, the flag that
// cancels it. The status line shows the label of the oldest task (the worker serves requests
// in order, so that is the one running); the progress strip shows its progress.
//
// Invariants: (1) a task is added before its request is offered and removed only by that
// request's own reply, by the request not getting into the queue, or by the worker being gone;
// no other reply touches it; (2) the workspace's busy label is the shown task's label, none
// when there is no task; only these functions write it. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/busy_state.hpp"
#include "base/work_progress.hpp"

namespace korvane {

class AnalyzerApp;

// Adds a task (invariant 1); for an open, a save or an export its new cancel flag, which the
// request is to carry; none for Other.
CancelFlag begin_busy_task(AnalyzerApp& app, std::uint64_t request_id, BusyKind kind,
                           std::string label, std::string file_name = {});
// Removes the task of the request, if there is one.
void end_busy_task(AnalyzerApp& app, std::uint64_t request_id);
// Removes every task: their requests are lost with the worker.
void end_all_busy_tasks(AnalyzerApp& app);
// Keeps the progress for the request's task, if there is one.
void note_busy_progress(AnalyzerApp& app, std::uint64_t request_id, const WorkProgress& progress);
// Sets the task's cancel flag; false when it has none or is gone.
bool cancel_busy_task(AnalyzerApp& app, std::uint64_t request_id);
// The task the window shows; none when there is none.
const BusyTask* shown_busy_task(const AnalyzerApp& app);

// A task's file name: the path's last component (invalid UTF-8 replaced), or the whole path
// when it has none.
std::string busy_file_name(const std::filesystem::path& path);

// The fraction done, 0 ... 1; none before anything was counted.
std::optional<double> busy_fraction(const BusyTask& task);

}  // namespace korvane
