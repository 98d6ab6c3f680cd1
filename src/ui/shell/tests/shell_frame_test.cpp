// The shell frame headless: panel sizes written back within their clamps, the layout of the
// workspace tabs and the views drawn in their panels, notice dismissal by time, the title bar's
// controls and drag region, the toolbar's capture buttons and the palettes.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/core/app.hpp"
#include "domain/examples.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/containers.hpp"
#include "quarn/testing/harness.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/shell.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

using quarn::testing::Harness;

// The fixture keeps the harness, the app and the draft for the length of one test, so a test
// changes the workspace or the draft, runs frame() and checks what came of it. The actions a frame
// returns are not applied to app_: a notice that was dismissed or a capture that was asked for
// leaves the workspace as it was. Tests read the layout through panel() and the actions through
// count(), both after a frame has run.
class ShellFrameTest : public ::testing::Test {
  protected:
    // The fixed points the tests click at and the widths they expect belong to this default size;
    // another size means working them out again.
    explicit ShellFrameTest(quarn::Vec2 size = {1380.0f, 860.0f})
        : harness_(quarn::testing::HarnessOptions{size}) {
        app_.session_workspace = new_live_workspace();
        draft_.startup_visible = false;  // the workbench itself; the startup screen has its own
    }

    // One frame; the actions of its last pass.
    std::vector<UiAction> frame(std::optional<std::string> hovered = std::nullopt) {
        std::vector<UiAction> actions;
        harness_.run([&](quarn::Ui& ui) {
            // A view into `hovered`, which is a parameter of frame() and so outlives the run
            // below.
            std::optional<std::string_view> file;
            if (hovered) file = *hovered;
            ShellFrameContext context{app_.session_workspace, "Ready", "0 tx · 0 B · 0 b/s", "",
                                      file};
            // Assigned, not appended: if the harness repeats the pass within one frame, the later
            // result replaces the earlier one and no action is counted twice. The draft is shared
            // by the passes and keeps what each of them wrote.
            actions = draw_shell_frame(ui, context, draft_);
        });
        return actions;
    }
    // The rectangle the panel stored under its id when it was drawn, or nullopt if the context
    // holds no state for that id. The tests that expect no panel hide it before their first frame,
    // so no earlier state can be found.
    std::optional<quarn::Rect> panel(std::string_view id) {
        auto state = harness_.ctx().memory().get_temp<quarn::PanelState>(quarn::Id::make(id));
        if (!state) return std::nullopt;
        return state->rect;
    }
    // Counts by the action's type alone; what the action carries is not compared.
    template <typename T>
    static std::size_t count(const std::vector<UiAction>& actions) {
        return std::count_if(actions.begin(), actions.end(),
                             [](const UiAction& a) { return std::holds_alternative<T>(a); });
    }

    Harness harness_;
    AnalyzerApp app_;
    ShellState draft_;
};

TEST_F(ShellFrameTest, StoredSidebarWidthIsClampedAndWrittenBack) {
    // 500 lies above the sidebar's upper limit, so a single frame must both draw the panel at 320
    // and put 320 back into the draft.
    draft_.panel_sizes[kSidebarWidth] = 500.0f;
    frame();
    EXPECT_FLOAT_EQ(draft_.panel_sizes[kSidebarWidth], 320.0f);
    ASSERT_TRUE(panel("korvane-left-sidebar"));
    EXPECT_FLOAT_EQ(panel("korvane-left-sidebar")->width(), 320.0f);
    // The inspector starts at its stored 244 and spans only the width right of the sidebar.
    EXPECT_FLOAT_EQ(draft_.panel_sizes[kInspectorHeight], 244.0f);
    // The inspector's left edge is the sidebar's right edge: 0 + 320.
    EXPECT_FLOAT_EQ(panel("korvane-inspector-panel")->min.x, 320.0f);
}

TEST_F(ShellFrameTest, ClosedSidebarGivesTheInspectorTheFullWidth) {
    // Set before the first frame, so the sidebar has never been drawn and the inspector takes the
    // window's whole 1380.
    app_.session_workspace.settings.left_sidebar_open = false;
    frame();
    EXPECT_FALSE(panel("korvane-left-sidebar"));
    ASSERT_TRUE(panel("korvane-inspector-panel"));
    EXPECT_FLOAT_EQ(panel("korvane-inspector-panel")->width(), 1380.0f);
}

TEST_F(ShellFrameTest, DescriptorsTabDrawsNoTracePanels) {
    app_.session_workspace.workspace_tab = WorkspaceTab::Descriptors;
    frame();
    EXPECT_FALSE(panel("korvane-left-sidebar"));
    EXPECT_FALSE(panel("korvane-inspector-panel"));
}

TEST_F(ShellFrameTest, InfoNoticeIsDismissedOnceAfterFiveSeconds) {
    app_.session_workspace.last_notice =
        Notice{"Cleared", "Trace buffer cleared.", NoticeLevel::Info};
    std::size_t dismissed = 0;
    for (int i = 0; i < 10 * 20; ++i) {  // 10 s of frames at 20 per second
        // The frame itself moves the clock on by 1/60 s, so only the rest is added here and each
        // turn of the loop lasts 0.05 s.
        harness_.advance_time(0.05 - 1.0 / 60.0);
        std::vector<UiAction> actions = frame();
        dismissed += count<action::DismissNotice>(actions);
        // The loop ends with the first dismissal, so the time checked below is the moment it came.
        if (dismissed) break;
        // Only the message changes, while title and level stay, and that has to be enough to
        // restart the countdown. The frame for i = 40 is the 41st, at about 2.05 s, so the
        // dismissal is due a little after 7 s; without the restart it would come near 5 s and fail
        // the time check.
        if (i == 40) {  // at 2 s the notice is replaced: the 5 s start again
            app_.session_workspace.last_notice->message = "Another.";
        }
    }
    EXPECT_EQ(dismissed, 1u);
    // 2 s before the replacement plus 5 s after it, with 0.2 s of slack for the frame steps.
    EXPECT_GE(harness_.time(), 7.0 - 0.2);
}

TEST_F(ShellFrameTest, WarningNoticeStaysUntilClicked) {
    app_.session_workspace.last_notice = Notice{"Busy", "Queue full.", NoticeLevel::Warning};
    // A minute in steps of 1 s, far beyond the 5 s after which an info notice goes.
    for (int i = 0; i < 60; ++i) {
        harness_.advance_time(1.0);
        EXPECT_EQ(count<action::DismissNotice>(frame()), 0u);
    }
    // A click on the status bar dismisses it.
    harness_.move_to({400.0f, 850.0f});
    // Press and release reach the shell in separate frames. The dismissal is expected from the
    // frame that sees the release.
    harness_.press();
    frame();
    harness_.release();
    EXPECT_EQ(count<action::DismissNotice>(frame()), 1u);
}

TEST_F(ShellFrameTest, SystemThemeChoosesThePalette) {
    // With this setting the palette follows what the harness reports as the system's theme, so the
    // same workspace gives both palettes below.
    app_.session_workspace.settings.theme = ThemeMode::System;
    harness_.set_system_theme(quarn::ThemePreference::Light);
    frame();
    EXPECT_FALSE(quarn::context_theme(harness_.ctx()).dark);
    EXPECT_EQ(quarn::context_theme(harness_.ctx()).background,
              quarn::Color32::from_rgb(0xF4, 0xF6, 0xF9));
    // A system that reports no preference gets the dark palette.
    harness_.set_system_theme(std::nullopt);
    frame();
    EXPECT_TRUE(quarn::context_theme(harness_.ctx()).dark);
    EXPECT_EQ(quarn::context_theme(harness_.ctx()).background,
              quarn::Color32::from_rgb(0x0D, 0x10, 0x14));
}

TEST_F(ShellFrameTest, TitleBarDoubleClickMaximizesAndDragMoves) {
    // One frame before the pointer moves, so the title bar has been laid out when the first press
    // arrives.
    frame();
    harness_.move_to({700.0f, 22.0f});
    harness_.press();
    frame();
    harness_.release();
    frame();
    // The second press follows at the same point with no time added in between, which makes the
    // two clicks a double click.
    harness_.press();
    frame();
    harness_.release();
    frame();
    // The commands of the last frame only, the one that saw the second release. The flag tells
    // maximizing (true) from going back.
    const auto& commands = harness_.last_output().commands;
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().kind, quarn::ViewportCommand::Kind::Maximized);
    EXPECT_TRUE(commands.back().flag);
}

TEST_F(ShellFrameTest, CloseControlAppendsCloseWindow) {
    frame();
    harness_.move_to({1361.0f, 22.0f});  // the rightmost control of the title bar
    frame();
    harness_.press();
    // The closes of the press frame and the release frame are added up, so the test holds
    // whichever of them acts, but fails if both do.
    std::size_t closes = count<action::CloseWindow>(frame());
    harness_.release();
    closes += count<action::CloseWindow>(frame());
    EXPECT_EQ(closes, 1u);
}

TEST_F(ShellFrameTest, ToolbarShowsTheCaptureButtonsOfTheState) {
    // Draws a frame first, so a change to the workspace shows in the very next call. A node
    // without a label gives an empty string.
    auto labels = [&] {
        frame();
        std::vector<std::string> out;
        for (const auto& node : harness_.ctx().accessibility().nodes())
            out.push_back(node.info.label.value_or(""));
        return out;
    };
    auto has = [](const std::vector<std::string>& v, std::string_view s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    // Needed before the first call of labels(), which reads the accessibility nodes.
    harness_.ctx().accessibility().set_active(true);
    auto idle = labels();
    EXPECT_TRUE(has(idle, "Capture"));
    EXPECT_FALSE(has(idle, "Stop"));
    // A capture that is still starting already counts as active: it can be stopped and paused.
    app_.session_workspace.document.state.status = CaptureStatus::Starting;
    auto starting = labels();
    EXPECT_TRUE(has(starting, "Stop"));
    EXPECT_TRUE(has(starting, "Pause"));
    app_.session_workspace.document.state.status = CaptureStatus::Paused;
    EXPECT_TRUE(has(labels(), "Resume"));
    // Back to idle, because the setup and access buttons checked next take the place of the button
    // that starts a capture.
    app_.session_workspace.document.state.status = CaptureStatus::Idle;
    CaptureAdapter windows;
    windows.platform = CapturePlatform::Windows;
    windows.status = AdapterStatus::MissingDependency;
    app_.session_workspace.adapters = {windows};
    auto repair = labels();
    EXPECT_TRUE(has(repair, "Setup USBPcap"));
    // Only the title bar's Capture menu heading is left.
    EXPECT_EQ(std::count(repair.begin(), repair.end(), "Capture"), 1);

    // usbmon buses that cannot be read yet: the Linux access, never USBPcap's setup.
    CaptureAdapter bus;
    bus.id = "linux-usbmon0";
    bus.platform = CapturePlatform::Linux;
    bus.status = AdapterStatus::PermissionDenied;
    app_.session_workspace.adapters = {bus};
    auto access = labels();
    EXPECT_TRUE(has(access, "Enable Capture"));
    EXPECT_FALSE(has(access, "Setup USBPcap"));
    EXPECT_EQ(std::count(access.begin(), access.end(), "Capture"), 1);
    bus.status = AdapterStatus::Available;
    // The list holds its own copy of the bus, so the new status counts only once the list is
    // assigned again.
    app_.session_workspace.adapters = {bus};
    auto ready = labels();
    EXPECT_FALSE(has(ready, "Enable Capture"));
    // The menu heading and the toolbar button share this label, so the count tells them apart: 1
    // is the heading alone, 2 is both.
    EXPECT_EQ(std::count(ready.begin(), ready.end(), "Capture"), 2);
}

// With an example session the trace tab draws the trace rows, the scope above them and the
// inspector on the selected transaction; tab 1 draws the descriptors workspace instead.
TEST_F(ShellFrameTest, ExampleSessionDrawsTheViewsInTheirPanels) {
    install_session(app_.session_workspace, build_lab_session(LabCapture::HidKeyboardJitter),
                    ExampleSource{LabCapture::HidKeyboardJitter});
    const std::size_t transactions = app_.session_workspace.transactions.size();
    // Without this, an empty session would pass the row check below as 0 == 0.
    ASSERT_GT(transactions, 0u);
    harness_.ctx().accessibility().set_active(true);
    auto labels = [&] {
        frame();
        std::vector<std::string> out;
        for (const auto& node : harness_.ctx().accessibility().nodes())
            out.push_back(node.info.label.value_or(""));
        return out;
    };
    auto has = [](const std::vector<std::string>& v, std::string_view s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    const std::vector<std::string> trace = labels();
    // One "Row " label for each transaction, so none is left out and none is drawn twice.
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                            [](const std::string& l) { return l.starts_with("Row "); }),
              static_cast<std::ptrdiff_t>(transactions));
    EXPECT_TRUE(has(trace, "BUS ACTIVITY OSCILLOSCOPE"));
    EXPECT_TRUE(has(trace, "Decoded Fields"));
    EXPECT_TRUE(has(trace, "#1 · 0x00 OUT"));  // the inspector's badge of the selection
    EXPECT_TRUE(has(trace, "TRANSACTION METADATA"));

    app_.session_workspace.settings.show_oscilloscope = false;
    EXPECT_FALSE(has(labels(), "BUS ACTIVITY OSCILLOSCOPE"));

    // The oscilloscope is still switched off from the step before; only the tab changes what is
    // drawn here.
    app_.session_workspace.workspace_tab = WorkspaceTab::Descriptors;
    const std::vector<std::string> descriptors = labels();
    EXPECT_TRUE(has(descriptors, "USB Topology & Descriptors"));
    EXPECT_TRUE(has(descriptors, "Q1 Pro Mechanical Keyboard"));  // the selected device
    EXPECT_TRUE(has(descriptors, "Descriptor Specification"));
    EXPECT_FALSE(has(descriptors, "Decoded Fields"));
}

TEST(TriggerDrafts, LoadTheStoredTrigger) {
    ShellState draft;
    // Text left over from earlier typing, which loading has to replace.
    draft.trigger_limit = "typed";
    CaptureTrigger trigger;
    trigger.packet_limit = 250;
    trigger.enabled = true;
    trigger.hex = "01 06";
    load_trigger_drafts(trigger, draft);
    EXPECT_EQ(draft.trigger_limit, "250");
    EXPECT_TRUE(draft.trigger_enabled);
    EXPECT_FALSE(draft.trigger_status_error);
    EXPECT_EQ(draft.trigger_hex, "01 06");
    EXPECT_EQ(draft.trigger_endpoint, "");
    // A default trigger has no limit, so the field goes back to empty text and the 250 of the
    // first load does not stay.
    load_trigger_drafts(CaptureTrigger{}, draft);
    EXPECT_EQ(draft.trigger_limit, "");
}

}  // namespace
}  // namespace korvane
