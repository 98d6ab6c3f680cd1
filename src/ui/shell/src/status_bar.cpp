#include "quarn/components/status_bar.hpp"
#include "domain/workspace.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace korvane {

quarn::Response draw_status_bar(quarn::Ui& ui, const ShellFrameContext& frame) {
    quarn::StatusBarSpec spec;
    spec.id = quarn::Id::make("korvane-statusbar");
    spec.message = frame.status_text;
    spec.summary = frame.stats_text;
    spec.tone = status_tone(frame.workspace);
    return quarn::status_bar(spec, ui);
}

}  // namespace korvane
