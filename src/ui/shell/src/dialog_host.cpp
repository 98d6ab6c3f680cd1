#include "ui/shell/dialogs.hpp"
#include "ui/shell/help_dialogs.hpp"

namespace korvane {

void draw_dialog_host(quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft,
                      Actions& actions) {
    switch (draft.dialog) {
        case ShellDialog::Settings:
            show_settings_dialog(ui.ctx(), frame, draft, actions);
            break;
        case ShellDialog::LinuxCaptureAccess:
            draw_linux_access_dialog(ui.ctx(), frame, draft, actions);
            break;
        case ShellDialog::CaptureTrigger:
            draw_trigger_dialog(ui, draft, actions);
            break;
        case ShellDialog::KeyboardShortcuts:
        case ShellDialog::About:
        case ShellDialog::Notices:
            draw_help_dialog(ui.ctx(), frame, draft);
            break;
        case ShellDialog::UnsavedChanges:
            draw_unsaved_changes_dialog(ui, frame, draft, actions);
            break;
        case ShellDialog::None:
            if (draft.startup_visible) draw_startup_dialog(ui, frame, draft, actions);
            break;
        default:
            break;  // an unknown selector shows nothing
    }
}

}  // namespace korvane
