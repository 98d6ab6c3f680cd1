/*
 * Adapts the shell's free functions to the ShellView interface, so that a caller holds one shared
 * object from make_shell_view and reaches them through virtual calls; the adapter keeps no state.
 */
#include "domain/workspace.hpp"
#include "quarn/i18n/language.hpp"
#include "ui/shell/help_dialogs.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/status.hpp"

namespace korvane::shell {

namespace {

class KorvaneShellView final : public ShellView {
  public:
    UiActions draw_shell_frame(quarn::Ui& ui, const ShellFrameContext& frame,
                               ShellState& draft) override {
        return shell::draw_shell_frame(ui, frame, draft);
    }
    // The language is looked up from the Ui's context at each call, so the text follows the
    // language active at that moment.
    std::string build_status_text(const SessionWorkspace& workspace, quarn::Ui& ui) override {
        return shell::build_status_text(quarn::active_language(ui.ctx()), workspace);
    }
    std::string format_status_stats(const SessionWorkspace& workspace, quarn::Ui&) override {
        return shell::format_status_stats(workspace);
    }
    std::string_view notices_text() const override { return kNoticesText; }
};

}  // namespace

std::shared_ptr<ShellView> make_shell_view() {
    return std::make_shared<KorvaneShellView>();
}

}  // namespace korvane::shell
