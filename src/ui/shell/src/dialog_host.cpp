#include "ui/shell/dialogs.hpp"

namespace korvane {

void draw_dialog_host(quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft,
                      Actions& actions) {
    switch (draft.dialog) {
        case ShellDialog::CaptureTrigger:
            draw_trigger_dialog(ui, draft, actions);
            break;
        case ShellDialog::None:
            if (draft.startup_visible) draw_startup_dialog(ui, frame, draft, actions);
            break;
        default:
            break;  // the other dialogs come with their parts
    }
}

}  // namespace korvane
