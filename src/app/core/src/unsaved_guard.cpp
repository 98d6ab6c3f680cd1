#include "app/core/unsaved_guard.hpp"

#include <algorithm>
#include <utility>

#include "app/core/file_dialogs.hpp"
#include "app/core/reducer.hpp"

namespace korvane {
namespace {

// Applies the held step once (invariant 2).
void apply_held_step(AnalyzerApp& app) {
    if (!app.unsaved_guard) return;
    UiAction step = std::move(app.unsaved_guard->step);
    app.unsaved_guard.reset();
    app.unsaved_step_passing = true;
    apply_ui_action(app, std::move(step));
    app.unsaved_step_passing = false;
}

bool guard_at(const AnalyzerApp& app, UnsavedGuard::Stage stage) {
    return app.unsaved_guard && app.unsaved_guard->stage == stage;
}

// Whether the held step can still go on: its question is shown, its save dialog open or its
// save under way (a worker that went away took the save with it).
bool guard_alive(const AnalyzerApp& app) {
    const UnsavedGuard& guard = *app.unsaved_guard;
    switch (guard.stage) {
        case UnsavedGuard::Stage::Asking:
            return app.shell.dialog == ShellDialog::UnsavedChanges;
        case UnsavedGuard::Stage::ChoosingPath:
            return app.pending_dialog.has_value();
        case UnsavedGuard::Stage::Saving:
            return std::any_of(
                app.busy.tasks.begin(), app.busy.tasks.end(),
                [&](const BusyTask& t) { return t.request_id == guard.save_request_id; });
    }
    return false;
}

}  // namespace

bool hold_for_unsaved_changes(AnalyzerApp& app, const UiAction& step) {
    if (app.unsaved_step_passing || !app.session_workspace.dirty) return false;
    if (app.unsaved_guard && guard_alive(app)) return true;  // invariant 1
    app.unsaved_guard = UnsavedGuard{step};
    app.shell.dialog = ShellDialog::UnsavedChanges;
    return true;
}

void resolve_unsaved_changes(AnalyzerApp& app, action::UnsavedChoice choice) {
    if (!guard_at(app, UnsavedGuard::Stage::Asking)) return;
    if (app.shell.dialog == ShellDialog::UnsavedChanges) app.shell.dialog = ShellDialog::None;
    switch (choice) {
        case action::UnsavedChoice::Save: {
            // The one dialog slot is taken: the save dialog cannot show, nothing goes on.
            if (app.pending_dialog) break;
            app.unsaved_guard->stage = UnsavedGuard::Stage::ChoosingPath;
            open_file_dialog(app, FileDialogKind::SaveSession);
            if (!app.pending_dialog) app.unsaved_guard.reset();  // it did not start
            return;
        }
        case action::UnsavedChoice::Discard:
            apply_held_step(app);
            return;
        default:
            break;
    }
    app.unsaved_guard.reset();
}

void unsaved_guard_dialog_closed(AnalyzerApp& app) {
    if (guard_at(app, UnsavedGuard::Stage::ChoosingPath)) app.unsaved_guard.reset();
}

bool unsaved_guard_save_chosen(AnalyzerApp& app, std::filesystem::path& path) {
    if (!guard_at(app, UnsavedGuard::Stage::ChoosingPath)) return false;
    if (is_capture_active(app.session_workspace.document.state.status))
        apply_ui_action(app, action::StopCapture{});
    app.unsaved_guard->stage = UnsavedGuard::Stage::Saving;
    app.unsaved_guard->save_request_id = save_session_to(app, std::move(path));
    // A request that did not reach the worker ended its busy task at once: no reply comes.
    if (!guard_alive(app)) app.unsaved_guard.reset();
    return true;
}

void unsaved_guard_request_ended(AnalyzerApp& app, std::uint64_t request_id, bool saved) {
    if (!guard_at(app, UnsavedGuard::Stage::Saving) ||
        app.unsaved_guard->save_request_id != request_id)
        return;
    if (saved)
        apply_held_step(app);
    else
        app.unsaved_guard.reset();
}

}  // namespace korvane
