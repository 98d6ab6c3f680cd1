/*
 * Keeps the list of work under way in the order it began and mirrors the oldest task's label into
 * the workspace's busy message. Beginning a task appends it and ending one erases it by request
 * id, and both then refresh the message. Progress and cancellation look a task up by the same id
 * and leave the label alone.
 */
#include "app/core/busy_work.hpp"

#include <algorithm>
#include <utility>

#include "app/core/app.hpp"
#include "base/utf8.hpp"

namespace korvane {
namespace {

std::vector<BusyTask>::iterator find_busy_task(AnalyzerApp& app, std::uint64_t request_id) {
    auto& tasks = app.busy.tasks;
    return std::find_if(tasks.begin(), tasks.end(),
                        [&](const BusyTask& t) { return t.request_id == request_id; });
}

// Invariant 2.
void show_busy_label(AnalyzerApp& app) {
    const BusyTask* shown = shown_busy_task(app);
    if (shown) {
        app.session_workspace.busy_message = shown->label;
    } else {
        app.session_workspace.busy_message.reset();
    }
}

}  // namespace

CancelFlag begin_busy_task(AnalyzerApp& app, std::uint64_t request_id, BusyKind kind,
                           std::string label, std::string file_name) {
    BusyTask task;
    task.request_id = request_id;
    task.kind = kind;
    task.label = std::move(label);
    task.file_name = std::move(file_name);
    // Work of kind Other gets no flag, so cancel_busy_task answers false for it.
    if (kind != BusyKind::Other) task.cancel = make_cancel_flag();
    task.started = std::chrono::steady_clock::now();
    CancelFlag cancel = task.cancel;
    app.busy.tasks.push_back(std::move(task));
    show_busy_label(app);
    return cancel;
}

void end_busy_task(AnalyzerApp& app, std::uint64_t request_id) {
    const auto it = find_busy_task(app, request_id);
    // An unknown id is normal here: send_worker_request ends the task of a refused request even
    // when, as with a refresh, none was begun.
    if (it == app.busy.tasks.end()) return;
    app.busy.tasks.erase(it);
    show_busy_label(app);
}

void end_all_busy_tasks(AnalyzerApp& app) {
    app.busy.tasks.clear();
    show_busy_label(app);
}

void note_busy_progress(AnalyzerApp& app, std::uint64_t request_id, const WorkProgress& progress) {
    const auto it = find_busy_task(app, request_id);
    if (it != app.busy.tasks.end()) it->progress = progress;
}

bool cancel_busy_task(AnalyzerApp& app, std::uint64_t request_id) {
    const auto it = find_busy_task(app, request_id);
    if (it == app.busy.tasks.end() || !it->cancel) return false;
    it->cancel->store(true, std::memory_order_relaxed);
    // The task stays listed after a cancel; only end_busy_task or end_all_busy_tasks removes it.
    it->cancel_requested = true;
    return true;
}

// The pointer is into the task vector, so it must not be kept across a begin or an end.
const BusyTask* shown_busy_task(const AnalyzerApp& app) {
    return app.busy.tasks.empty() ? nullptr : &app.busy.tasks.front();
}

std::string busy_file_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    // A path ending in a separator has an empty file name; the whole path is shown then.
    return utf8::make_valid((name.empty() ? path : name).string());
}

std::optional<double> busy_fraction(const BusyTask& task) {
    if (!task.progress || task.progress->total == 0) return std::nullopt;
    const double fraction =
        static_cast<double>(task.progress->done) / static_cast<double>(task.progress->total);
    // 3 of 12 gives 0.25; a done count past the total, such as 12 of 10, is held at 1.0.
    return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace korvane
