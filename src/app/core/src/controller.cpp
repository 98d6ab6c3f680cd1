#include "app/core/controller.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "app/core/frame_tx.hpp"
#include "app/core/notices.hpp"
#include "app/core/reducer.hpp"
#include "app/core/replies.hpp"
#include "base/utf8.hpp"
#include "domain/workspace_ops.hpp"
#include "platform/path_text.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// The path of a text the host gave. On Windows a file name is always UTF-8 there; text
// that is not is taken with its faults replaced rather than refused.
fs::path path_of_host_text(const std::string& text) {
    try {
        return path_of_text(text);
    } catch (const std::exception&) {
        return path_of_text(utf8::make_valid(text));
    }
}

// The last non-empty component of the path ("/a/b/" gives "b"), else the whole path.
std::string hovered_display_name(const std::string& native) {
    const fs::path path = path_of_host_text(native);
    fs::path name = path.filename();
    if (name.empty()) name = path.parent_path().filename();
    return utf8::make_valid(name.empty() ? native : path_text(name));
}

}  // namespace

DroppedPaths collect_dropped_paths(const quarn::Context& ctx) {
    DroppedPaths out;
    const auto& hovered = ctx.hovered_files();
    if (!hovered.empty() && !hovered.front().path.empty()) {
        out.hovered_name = hovered_display_name(hovered.front().path);
    }
    const auto& dropped = ctx.dropped_files();
    if (!dropped.empty() && !dropped.front().path.empty()) {
        out.dropped = path_of_host_text(dropped.front().path);
    }
    return out;
}

void take_file_dialog_result(AnalyzerApp& app) {
    DialogIntake intake = poll_file_dialog(app.pending_dialog);
    switch (intake.state) {
        case DialogIntake::State::Idle:
        case DialogIntake::State::Pending:
            return;
        case DialogIntake::State::Cancelled:
            unsaved_guard_dialog_closed(app);
            return;
        case DialogIntake::State::Failed: {
            unsaved_guard_dialog_closed(app);
            const quarn::Catalog texts = app_catalog(app);
            app.session_workspace.last_notice =
                error_notice(quarn::lookup_text(texts, intake.notice->title_key),
                             quarn::lookup_text(texts, intake.notice->message_key));
            return;
        }
        case DialogIntake::State::Chosen:
            break;
    }
    DialogRoute& route = *intake.route;
    switch (route.step) {
        case DialogStep::OpenCapture:
            open_capture_path(app, std::move(route.path), route.as_reference);
            return;
        case DialogStep::SaveSession:
            if (!unsaved_guard_save_chosen(app, route.path))
                save_session_to(app, std::move(route.path));
            return;
        case DialogStep::ExportSession:
            export_session_to(app, std::move(route.path), *route.export_kind);
            return;
    }
}

void take_worker_replies(AnalyzerApp& app) {
    for (;;) {
        TryRecv<WorkerReply> got = app.worker.replies.try_recv();
        switch (got.status) {
            case TryRecvStatus::Value:
                // Every request gets one reply of its own; progress comes beside it.
                if (!std::holds_alternative<reply::WorkUpdate>(*got.value) && app.replies_owed > 0)
                    --app.replies_owed;
                apply_worker_reply(app, std::move(*got.value));
                continue;
            case TryRecvStatus::Empty:
                return;
            case TryRecvStatus::Disconnected:
                break;
        }
        // Invariant 4: the worker has gone, with the requests it still held; their busy
        // tasks would never end.
        end_all_busy_tasks(app);
        app.replies_owed = 0;
        if (auto fresh = spawn_worker(app.ui_context.repaint, app.services.worker)) {
            app.worker = std::move(fresh).value();  // the old handle is shut down
        }
        return;
    }
}

void take_capture_messages(AnalyzerApp& app) {
    for (WorkerReply& message : drain_capture_events(app.capture))
        apply_worker_reply(app, std::move(message));
}

void take_dropped_file(AnalyzerApp& app, const quarn::Context& ctx) {
    if (app.pending_dialog) {
        app.hovered_file_name.reset();
        return;
    }
    DroppedPaths paths = collect_dropped_paths(ctx);
    app.hovered_file_name = std::move(paths.hovered_name);
    if (!paths.dropped) return;
    app.hovered_file_name.reset();
    if (hold_for_unsaved_changes(app, action::OpenRecent{*paths.dropped})) return;
    app.shell.startup_visible = false;
    open_capture_path(app, std::move(*paths.dropped), false);
}

void run_frame(AnalyzerApp& app, quarn::Ui& ui) {
    quarn::Context& ctx = ui.ctx();
    const bool first_pass = ctx.pass_index() == 0;
    if (first_pass) {
        // Invariant 1.
        take_file_dialog_result(app);
        take_worker_replies(app);
        take_capture_messages(app);
        take_dropped_file(app, ctx);
        // The window manager's close request, as the title bar's close control.
        if (ctx.close_requested()) apply_ui_action(app, action::CloseWindow{});
        begin_frame(app);
    } else if (!app.frame_draft) {
        begin_frame(app);  // an earlier pass of this frame was committed
    }
    // The raw list is built when the raw view is drawn, also after a switch made outside
    // the reducer.
    bring_visible_rows_current(app.session_workspace);

    ShellView& view = shell_view(app);
    std::string status = view.build_status_text(app.session_workspace, ui);
    std::string stats = view.format_status_stats(app.session_workspace, ui);
    if (!app.frame_draft) frame_invariant_failed(kFrameBeginsBeforeRendering);

    std::optional<std::string_view> hovered;
    if (app.hovered_file_name) hovered = *app.hovered_file_name;
    const ShellFrameContext frame{app.session_workspace, std::move(status), std::move(stats),
                                  view.notices_text(),   hovered,           shown_busy_task(app)};
    std::vector<UiAction> actions = view.draw_shell_frame(ui, frame, *app.frame_draft);

    // Invariant 2.
    if (first_pass || app.pending_actions.empty()) app.pending_actions = std::move(actions);
    if (ctx.will_discard()) return;  // invariant 3

    // The next frame shows what this one changed: the window's state or the actions' effects
    // (an idle window presents nothing, so nothing else would ask for it).
    const bool shell_changed = !(*app.frame_draft == app.shell);
    std::vector<UiAction> taken = commit_frame(app);
    if (shell_changed || !taken.empty()) ctx.request_repaint();
    for (UiAction& action : taken)
        apply_ui_action(app, std::move(action));
    // A reply on its way will change the window: it is not at rest until the reply is shown.
    ctx.set_work_in_flight(app.replies_owed > 0);
}

}  // namespace korvane
