// The application object: the one value the window owns for its life and calls on the UI
// thread every pass: the active session with its derived views and state (settings, notice,
// busy label, session epoch), the committed window state and the frame's draft with its
// pending actions, the worker, the settings paths, the file dialog slot and the shell.
// new_analyzer_app builds it in the start-up order (fonts, kit language, settings, the settings'
// language and theme, worker, request 1 RefreshEnvironment, a given capture path as request 2);
// dropping it releases the members in their declared order. Invariants: (1) UI thread only; the
// worker shares only the two channels and the repaint handle; (2) every request takes the request
// counter's value and increments it; (3) every open of a path moves the session epoch on by one;
// (4) dropping it never waits for a thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/busy_state.hpp"
#include "app/core/capture_state.hpp"
#include "app/core/pending_file_dialog.hpp"
#include "app/core/product_theme.hpp"
#include "app/core/settings_paths.hpp"
#include "app/core/shell_state.hpp"
#include "app/core/shell_view.hpp"
#include "app/core/ui_action.hpp"
#include "app/core/worker.hpp"
#include "domain/workspace.hpp"
#include "platform/dialog/file_dialog.hpp"
#include "platform/dialog/native_dialog.hpp"
#include "quarn/context.hpp"
#include "quarn/host.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {

// The application's holder of the window's UI context, and its thread-safe
// repaint handle that the worker gets a copy of.
struct UiContextRef {
    quarn::Context* context = nullptr;  // owned by the window, which outlives the app
    quarn::RepaintHandle repaint;
};

// A step that would drop the session's unsaved changes, held while the user answers the
// question whether to save them first (reducer.hpp).
struct UnsavedGuard {
    enum class Stage : std::uint8_t {
        Asking,        // the question is shown
        ChoosingPath,  // the save dialog is open
        Saving,        // the save with `save_request_id` is under way
    };
    UiAction step;  // CloseWindow, ClearSession, OpenExample, ShowOpenDialog, OpenRecent or
                    // StartCapture
    Stage stage = Stage::Asking;
    std::uint64_t save_request_id = 0;
};

// What the application object is built with besides the UI context.
struct AppServices {
    WorkerSetup worker;    // dispatch and thread start of every worker spawned
    CaptureSetup capture;  // tools and thread start of every live capture
    // The window's shell, drawn every pass; none: a shell that draws nothing.
    std::shared_ptr<ShellView> shell_view;
    // What shows the file dialogs; none: the system's.
    std::shared_ptr<const NativeDialogFacility> dialog_facility;
};

// The window owns it as its application (window_app.hpp): every pass goes to
// update_frame; the other slots keep the host's defaults (no hook, nothing saved
// into the host's storage, since the settings file is the app's own; nothing on
// exit; 30 s auto-save; the host's clear colour; UI memory persisted; no raw-input
// hook).
class AnalyzerApp final : public quarn::ShellApplication {
  public:
    AnalyzerApp() = default;
    AnalyzerApp(const AnalyzerApp&) = delete;
    AnalyzerApp& operator=(const AnalyzerApp&) = delete;
    // Releases the members in the order below (invariant 4).
    ~AnalyzerApp() override;

    // update_frame (window_app.hpp).
    void update(quarn::Ui& ui, quarn::WindowFrame& frame) override;

    // In release order.
    SessionWorkspace session_workspace;
    UiContextRef ui_context;
    SettingsPaths settings_paths;
    WorkerHandle worker;
    CaptureControl capture;
    ShellState shell;
    std::optional<ShellState> frame_draft;  // the current frame's working copy
    std::vector<UiAction> pending_actions;  // kept from a pass until the frame commits
    DialogParent dialog_parent;             // the main window's native handles
    FileDialogSlot pending_dialog;          // the one file dialog that may be running
    std::optional<std::string> hovered_file_name;
    std::uint64_t request_counter = 2;          // the next request id
    BusyWork busy;                              // the work in flight (busy_work.hpp)
    std::uint64_t replies_owed = 0;             // requests offered whose own reply has not come
    std::optional<UnsavedGuard> unsaved_guard;  // the step waiting for the user's answer
    bool unsaved_step_passing = false;          // the answered step is being applied

    AppServices services;
};

// The start-up above; the system's text when the worker thread cannot be
// started (then nothing has been written).
Result<std::unique_ptr<AnalyzerApp>, std::string> new_analyzer_app(
    quarn::Context& ctx, std::optional<std::filesystem::path> capture_path, AppServices services);

// The request counter's value, incremented (invariant 2).
std::uint64_t take_request_id(AnalyzerApp& app);

// Offers the request to the worker without waiting. A full queue drops it with
// the warning "Background queue busy"; a worker that is gone drops it with the
// error "Worker restarted", ends every busy task (no reply would) and starts a
// new worker (kept only when its thread starts). A request that does not get in
// ends its own busy task.
void send_worker_request(AnalyzerApp& app, WorkerRequest request);

// Saves the application's settings to its settings file, keeping a copy of a
// file that could not be read at start-up first; a failure becomes the warning
// "Could not save settings" with the cause as its message.
void persist_settings(AnalyzerApp& app);

// The product catalog in the window's active language, which the notices are written in;
// English for an application without a window.
quarn::Catalog app_catalog(const AnalyzerApp& app);

// The shell every pass draws (one that draws nothing when the app was given none).
ShellView& shell_view(AnalyzerApp& app);
// The facility the file dialogs start on (the system's when the app was given none).
const NativeDialogFacility& dialog_facility(const AnalyzerApp& app);

// A newly installed session starts with no row or button focused (a text field keeps its
// focus).
void release_row_focus(AnalyzerApp& app);

// The open step every open shares: a live capture is stopped (one that was
// starting, running or paused ends stopped, its bus activity reset), the session
// epoch grows by one, a busy task "Loading USB capture…" with a cancel flag begins, and
// OpenCapture goes to the worker with that flag.
void open_capture_path(AnalyzerApp& app, std::filesystem::path path, bool as_reference);

}  // namespace korvane
