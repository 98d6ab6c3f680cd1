// The one context every view of the window draws against in a pass: the session workspace it
// reads, the frame's ShellState draft it edits, the action list it appends to, the product's
// and the kit's text catalogs in the active language, the theme the window paints with and
// the trace palette of that theme. The shell makes it once per pass from the frame context;
// every view then has the shape `draw_x(quarn::Ui&, const ViewPass&, its own arguments)`.
//
// Invariants: (1) the workspace is only read; the draft and the actions are the only things a
// view writes; (2) made after the shell applied the pass's theme, so `theme` is the theme the
// kit's widgets paint with; (3) lives for one pass. UI thread only.
#pragma once

#include "app/core/shell_state.hpp"
#include "app/core/shell_view.hpp"
#include "app/core/trace_palette.hpp"
#include "app/core/ui_action.hpp"
#include "domain/workspace.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace korvane {

struct ViewPass {
    const ShellFrameContext& frame;     // the status texts, notices and hovered file of the pass
    const SessionWorkspace& workspace;  // frame.workspace
    ShellState& draft;                  // the frame's draft
    UiActions& actions;                 // the pass's actions, in drawing order
    quarn::Catalog catalog;             // the product's texts
    quarn::Catalog kit;                 // the kit's own texts
    quarn::Theme theme;                 // the theme of `ui` when the pass was made
    const TracePalette& palette;        // the trace palette of that theme
};

// The pass of `ui`'s context: its active language, the theme that applies in `ui`.
ViewPass make_view_pass(const quarn::Ui& ui, const ShellFrameContext& frame, ShellState& draft,
                        UiActions& actions);

}  // namespace korvane
