/*
 * Begins a frame with a copy of the shell as its draft and no pending actions, then commits it by
 * making the draft the shell and handing the actions to the caller.
 */
#include "app/core/frame_tx.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace korvane {

void frame_invariant_failed(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

void begin_frame(AnalyzerApp& app) {
    app.frame_draft.reset();
    app.frame_draft.emplace(app.shell);
    app.pending_actions.clear();
}

std::vector<UiAction> commit_frame(AnalyzerApp& app) {
    if (!app.frame_draft) frame_invariant_failed(kFrameHasWorkingDraft);
    ShellState draft = std::move(*app.frame_draft);
    // The emptied slot makes a second commit without begin_frame abort.
    app.frame_draft.reset();
    std::vector<UiAction> actions = std::move(app.pending_actions);
    app.pending_actions.clear();
    app.shell = std::move(draft);
    return actions;
}

}  // namespace korvane
