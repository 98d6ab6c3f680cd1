// The frame controller: run_frame is called once for every pass of every frame. On the first
// pass of a frame it takes in what arrived since the last frame (the pending file dialog's
// result, every waiting worker reply, then every waiting live capture message, then a file
// dropped onto the window unless a file dialog is still pending), then it opens the frame
// draft, lets the shell draw the pass against it and, after a pass the toolkit keeps, commits
// the draft and applies the kept actions in order through the reducer.
// Invariants: (1) the intake runs on pass 0 only, in the order dialog, replies, capture
// messages, drop; (2) the pass-0 action list is the frame's; a later pass's list is taken only
// when none is pending; (3) a discarded pass commits and applies nothing; (4) a closed reply
// channel starts a new worker without a notice and clears the busy label; (5) a committed
// pass that changed the shell state or applied actions asks for the next frame, which shows
// their result; (6) a committed pass tells the context whether a request's own reply is still
// owed, and the window is not at rest until it is shown. UI thread only; never waits.
#pragma once

#include <optional>
#include <string>

#include "app/core/app.hpp"
#include "quarn/context.hpp"
#include "quarn/ui.hpp"

namespace korvane {

void run_frame(AnalyzerApp& app, quarn::Ui& ui);

// The first hovered and the first dropped item of this frame's input.
struct DroppedPaths {
    // The last component of the first hovered item's path (invalid UTF-8 replaced); none
    // when nothing is hovered or the first item has no path.
    std::optional<std::string> hovered_name;
    // The first dropped item's path; none when nothing was dropped or it has no path.
    std::optional<std::filesystem::path> dropped;
};

DroppedPaths collect_dropped_paths(const quarn::Context& ctx);

// ---- the intake steps, in run_frame's order -------------------------------------------------

// Polls the pending file dialog once and routes a chosen path to the open, save or export
// step; a failed dialog shows "File dialog unavailable" / "The native file chooser closed
// unexpectedly." in the active language; a cancel changes nothing.
void take_file_dialog_result(AnalyzerApp& app);

// Applies every waiting worker reply; a closed channel restarts the worker (invariant 4).
void take_worker_replies(AnalyzerApp& app);
// Applies every waiting live capture message, in arrival order.
void take_capture_messages(AnalyzerApp& app);
// Opens a dropped file unless a dialog is pending; keeps the hovered file's name.
void take_dropped_file(AnalyzerApp& app, const quarn::Context& ctx);

}  // namespace korvane
