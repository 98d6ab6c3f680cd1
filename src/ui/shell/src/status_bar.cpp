/*
 * Draws the status bar from the texts already prepared in the frame context; only the tone is
 * worked out here, directly from the workspace.
 */
#include "quarn/components/status_bar.hpp"
#include "domain/workspace.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace korvane::shell {

quarn::Response draw_status_bar(quarn::Ui& ui, const ViewPass& pass) {
    quarn::StatusBarSpec spec;
    spec.id = quarn::Id::make("korvane-statusbar");
    spec.message = pass.frame.status_text;
    spec.summary = pass.frame.stats_text;
    spec.tone = status_tone(pass.workspace);
    return quarn::status_bar(spec, ui);
}

}  // namespace korvane::shell
