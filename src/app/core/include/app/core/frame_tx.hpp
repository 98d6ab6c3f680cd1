// The frame transaction: the shell draws against a working copy of the committed ShellState,
// the frame draft, which replaces the committed state only after a pass that the toolkit
// keeps. A discarded pass leaves the draft and the pending actions for the next pass, so no
// edit is lost and no action is applied twice.
//
//   [no draft] --begin_frame--> [draft open] --pass discarded--> [draft open]
//        ^                           |
//        +-------commit_frame--------+  (draft replaces the committed state; actions taken)
//
// Invariants: (1) between frames there is no draft and no pending action; (2) a commit
// without a draft stops the program with "logical frame has working draft". UI thread only.
#pragma once

#include <string_view>
#include <vector>

#include "app/core/app.hpp"
#include "app/core/ui_action.hpp"

namespace korvane {

inline constexpr std::string_view kFrameBeginsBeforeRendering =
    "logical frame begins before rendering";
inline constexpr std::string_view kFrameHasWorkingDraft = "logical frame has working draft";

// Drops any draft, opens a new one as a copy of the committed state, empties the pending
// actions.
void begin_frame(AnalyzerApp& app);

// Takes the draft out (stopping the program when there is none), makes it the committed
// state and gives the pending actions, leaving none behind.
std::vector<UiAction> commit_frame(AnalyzerApp& app);

// A broken invariant of the frame: writes the message to standard error and aborts.
[[noreturn]] void frame_invariant_failed(std::string_view message);

}  // namespace korvane
