#include "app/core/app.hpp"

#include <utility>

#include "app/core/notices.hpp"
#include "app/core/product_catalog.hpp"
#include "app/core/settings_file.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/i18n/language.hpp"

namespace korvane {
namespace {

// Destroys a member's value now, leaving an empty one behind.
template <typename T>
void release(T& member) {
    [[maybe_unused]] T dropped = std::move(member);
}

}  // namespace

AnalyzerApp::~AnalyzerApp() {
    release(session_workspace);
    ui_context = UiContextRef{};
    release(settings_paths);
    shut_down_worker(worker);
    release_capture_control(capture);  // the stop flag is set; nothing waits
    release(shell);
    frame_draft.reset();
    release(pending_actions);
    release(dialog_parent);
    pending_dialog.reset();  // a running dialog is abandoned: its choice is discarded
    hovered_file_name.reset();
    release(busy);
}

Result<std::unique_ptr<AnalyzerApp>, std::string> new_analyzer_app(
    quarn::Context& ctx, std::optional<std::filesystem::path> capture_path, AppServices services) {
    install_product_fonts(ctx);
    quarn::init_language(ctx);
    SettingsPaths paths = resolve_settings_path();
    SessionWorkspace workspace = new_live_workspace();

    auto loaded = load_settings_file(paths.file);
    if (!loaded) {
        paths.keep_before_write = true;  // what could not be read is not lost to the next save
        const quarn::Catalog texts = product_catalog(ctx);
        workspace.last_notice = warning_notice_owned(
            quarn::lookup_text(texts, "notice.settings_load_title"),
            quarn::format_text(texts, "notice.settings_load", {{"error", loaded.error().text()}}));
    } else if (loaded->has_value()) {
        workspace.settings = std::move(**loaded);
    }

    // The settings' language replaces the one the kit restored.
    quarn::set_language(ctx, parse_language_setting(workspace.settings.language));
    install_product_theme(ctx, workspace.settings.theme);

    auto worker = spawn_worker(ctx.repaint_handle(), services.worker);
    if (!worker) return make_error(std::move(worker).error());

    CaptureControl capture = new_capture_control();

    auto app = std::make_unique<AnalyzerApp>();
    app->session_workspace = std::move(workspace);
    app->shell = ShellState{};
    app->frame_draft.reset();
    app->pending_actions.clear();
    app->dialog_parent = DialogParent{};
    app->pending_dialog.reset();
    app->hovered_file_name.reset();
    app->ui_context = UiContextRef{&ctx, ctx.repaint_handle()};
    app->settings_paths = std::move(paths);
    app->worker = std::move(worker).value();
    app->capture = std::move(capture);
    app->services = std::move(services);
    app->request_counter = 2;

    send_worker_request(*app, request::RefreshEnvironment{1, app->session_workspace.session_epoch});
    if (capture_path) {
        app->shell.startup_visible = false;
        open_capture_path(*app, std::move(*capture_path), false);
    }
    return app;
}

std::uint64_t take_request_id(AnalyzerApp& app) {
    return app.request_counter++;
}

void send_worker_request(AnalyzerApp& app, WorkerRequest request) {
    set_language_of(request, app_catalog(app).active);
    // A save or an export is counted before it enters the queue (the worker may finish it
    // at once) and uncounted again when it does not get in.
    PendingWrites* writes = is_write_request(request) ? app.services.worker.writes.get() : nullptr;
    const std::uint64_t request_id = request_id_of(request);
    if (writes) writes->begin();
    TrySendStatus sent = TrySendStatus::Disconnected;
    if (app.worker.requests) sent = app.worker.requests->try_send(std::move(request));
    if (writes && sent != TrySendStatus::Sent) writes->finish();
    switch (sent) {
        case TrySendStatus::Sent:
            ++app.replies_owed;
            return;
        case TrySendStatus::Full:
            app.session_workspace.last_notice =
                warning_notice(quarn::lookup_text(app_catalog(app), "notice.queue_busy_title"),
                               quarn::lookup_text(app_catalog(app), "notice.queue_busy"));
            end_busy_task(app, request_id);  // no reply will end it
            return;
        case TrySendStatus::Disconnected:
            break;
    }
    // The worker is gone with the requests it had: nothing will clear their
    // busy label any more.
    app.session_workspace.last_notice =
        error_notice(quarn::lookup_text(app_catalog(app), "notice.worker_restarted_title"),
                     quarn::lookup_text(app_catalog(app), "notice.worker_restarted"));
    end_all_busy_tasks(app);
    app.replies_owed = 0;
    if (auto fresh = spawn_worker(app.ui_context.repaint, app.services.worker)) {
        app.worker = std::move(fresh).value();  // the old handle is shut down
    }
}

ShellView& shell_view(AnalyzerApp& app) {
    static EmptyShellView empty;  // stateless
    return app.services.shell_view ? *app.services.shell_view : empty;
}

const NativeDialogFacility& dialog_facility(const AnalyzerApp& app) {
    return app.services.dialog_facility ? *app.services.dialog_facility : system_dialog_facility();
}

void open_capture_path(AnalyzerApp& app, std::filesystem::path path, bool as_reference) {
    SessionWorkspace& ws = app.session_workspace;
    stop_live_capture(app.capture);
    // The stopped thread's own report will carry the older epoch and be dropped:
    // the capture ends here, as that report would have ended it, so a reference
    // or a failed load does not leave the session running with no thread.
    if (is_capture_active(ws.document.state.status)) {
        ws.document.state.status = CaptureStatus::Stopped;
        reset_bus_activity(ws);
    }
    ++ws.session_epoch;
    const std::uint64_t id = take_request_id(app);
    CancelFlag cancel = begin_busy_task(app, id, BusyKind::Open, std::string(kLoadingCaptureLabel),
                                        busy_file_name(path));
    send_worker_request(app, request::OpenCapture{std::move(path), id, ws.session_epoch,
                                                  as_reference, std::move(cancel)});
}

quarn::Catalog app_catalog(const AnalyzerApp& app) {
    return app.ui_context.context ? product_catalog(*app.ui_context.context)
                                  : product_catalog(quarn::kEnglish);
}

void persist_settings(AnalyzerApp& app) {
    SettingsPaths& paths = app.settings_paths;
    if (paths.keep_before_write) {
        // The file that could not be read is kept before anything replaces it.
        auto kept = keep_settings_copy(paths.file);
        if (!kept) {
            const quarn::Catalog texts = app_catalog(app);
            app.session_workspace.last_notice =
                warning_notice_owned(quarn::lookup_text(texts, "notice.settings_save_title"),
                                     quarn::format_text(texts, "notice.settings_not_kept",
                                                        {{"error", kept.error().detail}}));
            return;
        }
        paths.keep_before_write = false;
    }
    auto saved = save_settings_file(paths.file, app.session_workspace.settings);
    if (!saved) {
        // The title says what failed; the message says why.
        app.session_workspace.last_notice =
            warning_notice_owned(quarn::lookup_text(app_catalog(app), "notice.settings_save_title"),
                                 std::move(saved.error().detail));
    }
}

void release_row_focus(AnalyzerApp& app) {
    quarn::Context* ctx = app.ui_context.context;
    if (!ctx || !ctx->focused() || ctx->text_editor_focused()) return;
    ctx->surrender_focus(*ctx->focused());
}

}  // namespace korvane
