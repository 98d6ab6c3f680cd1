// The question before a step that would drop the session's unsaved changes (closing the
// window, clearing the trace, opening another capture, a recent session, an example or a
// dropped file, starting a new live capture): while the unsaved-changes flag is set the step
// waits and the shell asks save, discard or cancel. Save opens the save dialog, and the step
// follows once that save is written; discard applies the step; cancel, a closed save dialog or
// a failed save drops it, and nothing is lost.
//
//     Asking --Save--> ChoosingPath --path--> Saving --written--> the step is applied
//        |                  |                   |
//        +--Discard: the step is applied        +--failed or cancelled: dropped
//        +--Cancel: dropped    +--dialog closed: dropped
//
// Invariants: (1) at most one step waits; a second step asked for meanwhile is dropped;
// (2) the step applied after an answer is not asked about again. UI thread only.
#pragma once

#include <cstdint>

#include "app/core/app.hpp"
#include "app/core/ui_action.hpp"

namespace korvane {

// True when `step` must wait for the user's answer (unsaved changes exist, and it is not the
// answered step itself): it is held and the question is shown, or dropped when another step
// already waits.
bool hold_for_unsaved_changes(AnalyzerApp& app, const UiAction& step);

// The user's answer.
void resolve_unsaved_changes(AnalyzerApp& app, action::UnsavedChoice choice);

// The file dialog closed without a path (cancelled, or it failed).
void unsaved_guard_dialog_closed(AnalyzerApp& app);
// Whether the save dialog that a waiting step opened returned this path: then the live capture
// stops (the step stops it anyway, so the file holds the whole capture) and the save starts.
bool unsaved_guard_save_chosen(AnalyzerApp& app, std::filesystem::path& path);
// A reply to the request `request_id` ended it: `saved` when the session file was written for
// the session still open.
void unsaved_guard_request_ended(AnalyzerApp& app, std::uint64_t request_id, bool saved);

}  // namespace korvane
