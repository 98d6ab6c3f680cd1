// Fixtures of the frame controller's tests: a scripted shell that edits the draft, returns
// given actions per pass and asks for discards, recording what each pass saw; a tap that
// puts the test at the worker's end of both channels, so requests are read and replies are
// given synchronously; and an AppTest that starts the application object with both.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/app.hpp"
#include "app/core/controller.hpp"
#include "app/core/shell_view.hpp"
#include "app_fixture.hpp"
#include "platform/dialog/scripted_dialog.hpp"

namespace korvane::apptest {

// What one pass of the scripted shell does.
struct ScriptedPass {
    std::vector<UiAction> actions = {};
    bool discard = false;                        // asks the toolkit to run the pass again
    std::function<void(ShellState&)> edit = {};  // what the pass types into the draft
};

// What the shell saw when a pass began to draw.
struct SeenPass {
    std::uint32_t pass_index = 0;
    ShellState draft;
    std::size_t pending_actions = 0;  // the application object's list at that moment
    std::optional<std::string> hovered_file;
    AppSettings settings;
    std::string status_text;
    std::string stats_text;
    std::string notices_text;
};

class ScriptedShell final : public ShellView {
  public:
    // Passes are taken in order; a pass with no script left does nothing.
    void push(ScriptedPass pass) { script_.push_back(std::move(pass)); }
    void push_actions(std::vector<UiAction> actions) {
        push(ScriptedPass{std::move(actions), false, {}});
    }
    const std::vector<SeenPass>& seen() const { return seen_; }
    // The application object whose pending list a pass notes (the views see only the
    // workspace).
    void watch(const AnalyzerApp* app) { app_ = app; }
    void clear_seen() { seen_.clear(); }

    std::vector<UiAction> draw_shell_frame(quarn::Ui& ui, const ShellFrameContext& frame,
                                           ShellState& draft) override;
    std::string build_status_text(const SessionWorkspace& workspace, quarn::Ui& ui) override;
    std::string format_status_stats(const SessionWorkspace& workspace, quarn::Ui& ui) override;
    std::string_view notices_text() const override { return "Fonts: Inter, Noto Sans CJK SC."; }

  private:
    std::deque<ScriptedPass> script_;
    std::vector<SeenPass> seen_;
    const AnalyzerApp* app_ = nullptr;
};

// The test's ends of the application's worker channels (the real worker is shut down).
struct WorkerTap {
    ChannelReceiver<WorkerRequest> requests;
    std::optional<ChannelSender<WorkerReply>> replies;

    // Every request offered since the last call, in order.
    std::vector<WorkerRequest> take_requests();
};
WorkerTap tap_worker(AnalyzerApp& app);

class FrameTest : public AppTest {
  public:
    // The application object with the scripted shell, the scripted dialog facility and
    // `setup` for every worker it spawns.
    std::unique_ptr<AnalyzerApp> start_frames(WorkerSetup setup = {});
    // One frame of run_frame in the harness (all its passes).
    const quarn::FrameOutput& frame(AnalyzerApp& app);
    // Frames until `done` holds (false after 30 s).
    bool frames_until(AnalyzerApp& app, const std::function<bool()>& done);

    std::shared_ptr<ScriptedShell> shell = std::make_shared<ScriptedShell>();
    std::shared_ptr<ScriptedDialogFacility> dialogs = std::make_shared<ScriptedDialogFacility>();
};

}  // namespace korvane::apptest
