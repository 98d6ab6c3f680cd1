/*
 * Drives the application frame by frame without a real shell or worker. A test queues passes on
 * the scripted shell, runs frames through the harness, then inspects what each pass recorded; with
 * the worker tapped, it also reads requests and supplies replies itself. The shell is shared
 * between the fixture and the application, so scripts can be added after the start.
 */
#include "frame_fixture.hpp"

#include <chrono>
#include <thread>

namespace korvane::apptest {

std::vector<UiAction> ScriptedShell::draw_shell_frame(quarn::Ui& ui, const ShellFrameContext& frame,
                                                      ShellState& draft) {
    SeenPass seen;
    seen.pass_index = ui.ctx().pass_index();
    seen.draft = draft;
    // Without a watched application the count stays 0.
    if (app_) seen.pending_actions = app_->pending_actions.size();
    if (frame.hovered_file) seen.hovered_file = std::string(*frame.hovered_file);
    seen.settings = frame.workspace.settings;
    seen.status_text = frame.status_text;
    seen.stats_text = frame.stats_text;
    seen.notices_text = std::string(frame.notices_text);
    // Recorded before the script is consulted, so the draft is the one from before this pass's
    // edit, and unscripted passes are recorded as well.
    seen_.push_back(std::move(seen));
    if (script_.empty()) return {};
    // One entry is used per pass, not per frame: after a discard, the repeated pass takes the next
    // entry.
    ScriptedPass pass = std::move(script_.front());
    script_.pop_front();
    if (pass.edit) pass.edit(draft);
    if (pass.discard) ui.ctx().request_discard("scripted discard");
    return std::move(pass.actions);
}

std::string ScriptedShell::build_status_text(const SessionWorkspace& workspace, quarn::Ui&) {
    return "status: " + workspace.title;
}

std::string ScriptedShell::format_status_stats(const SessionWorkspace& workspace, quarn::Ui&) {
    return std::to_string(workspace.transactions.size()) + " transactions";
}

std::vector<WorkerRequest> WorkerTap::take_requests() {
    std::vector<WorkerRequest> out;
    for (;;) {
        auto got = requests.try_recv();
        // Any status but Value ends the drain, so it returns at once instead of waiting for more.
        if (got.status != TryRecvStatus::Value) return out;
        out.push_back(std::move(*got.value));
    }
}

WorkerTap tap_worker(AnalyzerApp& app) {
    auto [request_tx, request_rx] = make_bounded_channel<WorkerRequest>(kWorkerChannelCapacity);
    auto [reply_tx, reply_rx] = make_bounded_channel<WorkerReply>(kWorkerChannelCapacity);
    WorkerHandle handle;
    handle.requests = std::move(request_tx);
    handle.replies = std::move(reply_rx);
    app.worker = std::move(handle);  // the real worker is shut down
    return WorkerTap{std::move(request_rx), std::move(reply_tx)};
}

std::unique_ptr<AnalyzerApp> FrameTest::start_frames(WorkerSetup setup) {
    AppServices services;
    services.worker = std::move(setup);
    services.shell_view = shell;
    services.dialog_facility = dialogs;
    auto app = new_analyzer_app(harness.ctx(), std::nullopt, std::move(services));
    if (!app) {
        ADD_FAILURE() << app.error();
        return nullptr;
    }
    // The shell keeps a plain pointer. Moving the unique_ptr out below leaves the object at the
    // same address, but no pass may be drawn with this shell once the application is destroyed.
    shell->watch(app.value().get());
    return std::move(app).value();
}

const quarn::FrameOutput& FrameTest::frame(AnalyzerApp& app) {
    return harness.run([&](quarn::Ui& ui) { run_frame(app, ui); });
}

bool FrameTest::frames_until(AnalyzerApp& app, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested after a frame, so one is drawn even if it already holds; the short
    // sleep gives other threads time to work.
    while (std::chrono::steady_clock::now() < deadline) {
        frame(app);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

}  // namespace korvane::apptest
