// The start of a file dialog on behalf of the user's action: the dialog of a kind, described
// from the active session (starting folder, proposed name), parented to the main window and
// woken through the window's repaint, goes into the application object's one dialog slot. The
// frame controller polls it on the first pass of every frame and routes its result.
// Invariants: (1) at most one dialog is pending: a second start changes nothing, without a
// notice; (2) a start that fails leaves the slot empty, so the next one can try again;
// (3) a started dialog is followed by a repaint, whose frame gives it its first poll. UI
// thread only.
#pragma once

#include "app/core/app.hpp"
#include "app/core/file_dialog_kinds.hpp"

namespace korvane {

// Starts the dialog of `kind` into the application's dialog slot with a RepaintWaker and asks
// for a repaint; a start failure shows the error "File dialog unavailable" / "Could not open
// the native file chooser on this system." in the active language.
void open_file_dialog(AnalyzerApp& app, FileDialogKind kind);

}  // namespace korvane
