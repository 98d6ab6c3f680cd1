/*
 * Chooses what to draw over the window from the draft's dialog selector, with the startup screen
 * drawn only when no dialog is open and startup_visible is set.
 */
#include "ui/shell/dialogs.hpp"
#include "ui/shell/help_dialogs.hpp"

namespace korvane::shell {

void draw_dialog_host(quarn::Ui& ui, const ViewPass& pass) {
    switch (pass.draft.dialog) {
        case ShellDialog::Settings:
            show_settings_dialog(ui, pass);
            break;
        case ShellDialog::LinuxCaptureAccess:
            draw_linux_access_dialog(ui, pass);
            break;
        case ShellDialog::CaptureTrigger:
            draw_trigger_dialog(ui, pass);
            break;
        // These three share one host, which reads the selector again to choose the title, width
        // and body.
        case ShellDialog::KeyboardShortcuts:
        case ShellDialog::About:
        case ShellDialog::Notices:
            draw_help_dialog(ui, pass);
            break;
        case ShellDialog::UnsavedChanges:
            draw_unsaved_changes_dialog(ui, pass);
            break;
        case ShellDialog::None:
            if (pass.draft.startup_visible) draw_startup_dialog(ui, pass);
            break;
        default:
            break;  // an unknown selector shows nothing
    }
}

}  // namespace korvane::shell
