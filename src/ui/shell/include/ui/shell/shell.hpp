// The window's shell: draw_shell_frame draws the whole window once per pass, in this order:
// theme, title bar, status bar, notice dismissal (click, 5 s timeout for info and success),
// the progress strip of long work,
// toolbar, central area (descriptors workspace, or the trace layout of left sidebar, bottom
// inspector and trace centre), the open dialog or the startup screen, the drop overlay and
// the window's resize edges. Each part appends its UiActions in drawing order; view state
// (panel sizes, dialog, drafts) is edited in the draft.
//
// Invariants: (1) reads the session workspace as const; (2) panel_sizes[0] (inspector
// height) and panel_sizes[1] (sidebar width) are written back every pass from the panels as
// shown, within their clamps; (3) no drop overlay while a dialog is open. UI thread only.
#pragma once

#include <memory>
#include <vector>

#include "app/core/shell_state.hpp"
#include "app/core/shell_view.hpp"
#include "app/core/ui_action.hpp"
#include "app/core/view_pass.hpp"
#include "quarn/ui.hpp"
#include "usb/trigger.hpp"

namespace korvane::shell {

inline constexpr std::size_t kInspectorHeight = 0;  // panel_sizes slots
inline constexpr std::size_t kSidebarWidth = 1;
inline constexpr float kSidebarMinWidth = 196.0f;
inline constexpr float kSidebarMaxWidth = 320.0f;
inline constexpr float kInspectorMinHeight = 165.0f;

// The whole window; makes the pass's ViewPass once, after applying the theme, and hands it
// to every part.
UiActions draw_shell_frame(quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft);

// The title bar; true when its close control was clicked.
bool draw_title_bar(quarn::Ui& ui, const ViewPass& pass);
void draw_toolbar(quarn::Ui& ui, const ViewPass& pass);
// The status bar; its response covers the bar's panel.
quarn::Response draw_status_bar(quarn::Ui& ui, const ViewPass& pass);
// While an open, a save or an export runs: the strip above the status bar with its file,
// stage, progress bar, percent, elapsed time and Cancel (CancelWork).
void draw_work_progress(quarn::Ui& ui, const ViewPass& pass);
// The capture trigger dialog's drafts from the stored trigger (the packet limit in decimal,
// an absent condition as the empty text).
void load_trigger_drafts(const CaptureTrigger& trigger, ShellState& draft);
// The open dialog, else the startup screen while it is shown.
void draw_dialog_host(quarn::Ui& ui, const ViewPass& pass);

// The program's shell view: draw_shell_frame with the status texts in the active language.
std::shared_ptr<ShellView> make_shell_view();

}  // namespace korvane::shell
