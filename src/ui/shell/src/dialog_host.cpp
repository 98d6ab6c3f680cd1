#include "ui/shell/shell.hpp"

namespace korvane {

void draw_dialog_host(quarn::Ui&, const ShellFrameContext&, ShellState&, Actions&) {}

}  // namespace korvane
