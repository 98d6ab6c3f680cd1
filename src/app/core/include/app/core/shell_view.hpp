// The window's shell as the frame controller sees it: the views lie above the application
// core, so the program hands the application object a ShellView, through which every pass
// draws the whole window against the frame draft and returns the user's intents of that
// pass. ShellFrameContext is what a pass reads besides the draft.
//
// Invariants: (1) a view reads the session workspace only as const and writes only the draft
// and the actions it returns; (2) the context's texts live for one pass. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/busy_work.hpp"
#include "app/core/shell_state.hpp"
#include "app/core/ui_action.hpp"
#include "domain/workspace.hpp"
#include "quarn/ui.hpp"

namespace korvane {

// What run_frame hands the shell for one pass besides the UI and the draft.
struct ShellFrameContext {
    const SessionWorkspace& workspace;             // the model the views draw
    std::string status_text;                       // the status line of this pass
    std::string stats_text;                        // the status bar's statistics of this pass
    std::string_view notices_text;                 // the licence notices, plain text
    std::optional<std::string_view> hovered_file;  // name of a file dragged over the window
    const BusyTask* work = nullptr;  // the work in flight the status shows; none when idle
};

class ShellView {
  public:
    virtual ~ShellView() = default;

    // Draws the whole window for one pass against `draft`, editing its fields, and returns
    // the actions its controls appended, in the order they were appended.
    virtual UiActions draw_shell_frame(quarn::Ui& ui, const ShellFrameContext& frame,
                                       ShellState& draft) = 0;
    // The status line, in the active language.
    virtual std::string build_status_text(const SessionWorkspace& workspace, quarn::Ui& ui) = 0;
    // The statistics text of the status bar.
    virtual std::string format_status_stats(const SessionWorkspace& workspace, quarn::Ui& ui) = 0;
    // The fixed licence notices text the notices dialog shows.
    virtual std::string_view notices_text() const = 0;
};

// A shell that draws nothing, asks for nothing and has empty texts: the view of an
// application object that was given none.
class EmptyShellView final : public ShellView {
  public:
    UiActions draw_shell_frame(quarn::Ui&, const ShellFrameContext&, ShellState&) override {
        return {};
    }
    std::string build_status_text(const SessionWorkspace&, quarn::Ui&) override { return {}; }
    std::string format_status_stats(const SessionWorkspace&, quarn::Ui&) override { return {}; }
    std::string_view notices_text() const override { return {}; }
};

}  // namespace korvane
