#include "ui/shell/dialogs.hpp"

namespace korvane {

void draw_dialog_host(quarn::Ui& ui, const ShellFrameContext&, ShellState& draft,
                      Actions& actions) {
    switch (draft.dialog) {
        case ShellDialog::CaptureTrigger:
            draw_trigger_dialog(ui, draft, actions);
            break;
        default:
            break;  // the other dialogs and the startup screen come with their parts
    }
}

}  // namespace korvane
