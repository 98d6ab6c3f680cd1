// The application object: the one value the window owns for its whole life and
// calls on the UI thread every pass. It holds the active session with its
// derived views and the application state kept with them (settings, notice,
// busy label, session epoch), the committed window state, the background
// worker and the settings paths; new_analyzer_app builds it in the start-up
// order below, and dropping it releases its members in their declared order.
//
// Start-up: the kit's fonts, the kit's language, settings paths, the empty live workspace, the
// settings file (missing: defaults; unreadable: defaults and a warning; never
// written), the settings' language and theme, the worker, the window state,
// request 1 (RefreshEnvironment), and with a capture path the open of it as
// request 2.
//
// Invariants: (1) only the UI thread touches it; the worker shares nothing with
// it but the two channels and the repaint handle; (2) every worker request
// takes the request counter's value and increments it; (3) the session epoch
// grows by one on every open of a path (and on installs and clears, in the
// workspace); (4) dropping it never waits for a busy thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/core/product_theme.hpp"
#include "app/core/settings_file.hpp"
#include "app/core/shell_state.hpp"
#include "app/core/worker.hpp"
#include "dialog/pending_file_dialog.hpp"
#include "domain/workspace.hpp"
#include "platform/dialog/file_dialog.hpp"
#include "quarn/context.hpp"

namespace korvane {

// The application's holder of the window's UI context, and its thread-safe
// repaint handle that the worker gets a copy of.
struct UiContextRef {
    quarn::Context* context = nullptr;  // owned by the window, which outlives the app
    quarn::RepaintHandle repaint;
};

// What the application object is built with besides the UI context.
struct AppServices {
    ProductThemeInstaller* theme = nullptr;  // required; outlives the application object
    WorkerSetup worker;                      // dispatch and thread start of every worker spawned
};

class AnalyzerApp {
  public:
    AnalyzerApp() = default;
    AnalyzerApp(const AnalyzerApp&) = delete;
    AnalyzerApp& operator=(const AnalyzerApp&) = delete;
    // Releases the members in the order below (invariant 4).
    ~AnalyzerApp();

    // In release order; the live capture's control and the pending actions come
    // with the parts that use them.
    SessionWorkspace session_workspace;
    UiContextRef ui_context;
    SettingsPaths settings_paths;
    WorkerHandle worker;
    ShellState shell;
    std::optional<ShellState> frame_draft;  // the current frame's working copy
    DialogParent dialog_parent;             // the main window's native handles
    FileDialogSlot pending_dialog;          // the one file dialog that may be running
    std::optional<std::string> hovered_file_name;
    std::uint64_t request_counter = 2;  // the next request id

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
// error "Worker restarted", clears the busy label (no reply would) and starts a
// new worker (kept only when its thread starts).
void send_worker_request(AnalyzerApp& app, WorkerRequest request);

// The open step every open shares: the session epoch grows by one, the busy
// label becomes "Loading USB capture…", and OpenCapture goes to the worker.
void open_capture_path(AnalyzerApp& app, std::filesystem::path path, bool as_reference);

}  // namespace korvane
