// The six menus through the real title bar: what each row pushes or writes, the rows each
// capture state shows, the check marks of the View menu, the labels in Chinese, and the
// keyboard and pointer navigation across the bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/workspace_ops.hpp"
#include "menu_fixture.hpp"
#include "quarn/i18n/language.hpp"
#include "ui/shell/menus.hpp"

namespace korvane {
namespace {

using namespace korvane::shell;

using shell_test::ShellHarness;

// Works the title bar's menus the way a user does and checks what comes out. A test opens a
// heading, finds a row through that menu's navigation state and clicks it or reaches it with keys;
// the row then either pushes an action into s.actions or writes to s.draft. The harness collects
// actions without carrying them out, so the capture state, the tab and the adapters are written
// into the workspace before the menu is drawn. The last tests follow focus and open popups across
// the bar, where the number of frames between two inputs matters.
constexpr std::string_view kOpen = "Open Capture (.kvane / .pcap / .pcapng)…";
constexpr std::string_view kQuickStart = "Quick Start & Recents";
// Used for the File and the Export menu, which both have a row of this name.
constexpr std::string_view kSave = "Save Session (.kvane)…";

TEST(FileMenu, RowsPushTheirActionsAndQuickStartOnlyShowsTheStartupScreen) {
    ShellHarness s;
    s.choose("File", kOpen);
    // Stops the test before actions[0] is read from an empty list.
    ASSERT_EQ(s.actions.size(), 1u);
    EXPECT_EQ(s.actions[0], UiAction{action::ShowOpenDialog{}});
    EXPECT_FALSE(s.any_menu_open());
    s.actions.clear();
    // The row chosen before closed the menu, so choose clicks the heading again before it looks
    // for this one.
    s.choose("File", kSave);
    ASSERT_EQ(s.actions.size(), 1u);
    EXPECT_EQ(s.actions[0], UiAction{action::ShowSaveDialog{}});
    s.actions.clear();
    s.choose("File", kQuickStart);
    // This row writes to the draft itself and leaves nothing for the controller to do.
    EXPECT_TRUE(s.actions.empty());
    EXPECT_TRUE(s.draft.startup_visible);
    EXPECT_FALSE(s.heading_open("File"));
    s.draft.startup_visible = false;
    // Three rows: the examples row is the toolkit's own submenu row.
    ShellHarness fresh;
    fresh.click("File");
    ASSERT_TRUE(fresh.menu_state("File"));
    EXPECT_EQ(fresh.menu_state("File")->rows.size(), 3u);
}

TEST(FileMenu, EachExampleTitlePushesOneOpenExampleAndClosesTheChain) {
    // Paired with kExampleRows by index, so the order here must be the order of the titles there.
    const LabCapture selectors[] = {LabCapture::Stm32EnumStall, LabCapture::HidKeyboardJitter,
                                    LabCapture::CdcAtModem, LabCapture::MscScsiSense};
    for (std::size_t i = 0; i < 4; ++i) {
        ShellHarness s;
        s.click("File");
        // Resting the pointer on the row is enough to open its submenu; the two frames after it
        // give the submenu time to appear.
        s.hover("Example Captures");
        s.frames(2);
        const std::string title(kExampleRows[i].title);
        ASSERT_TRUE(s.find(title)) << title;
        s.click(title);
        ASSERT_EQ(s.actions.size(), 1u) << title;
        EXPECT_EQ(s.actions[0], UiAction{action::OpenExample{selectors[i]}});
        // Checks the whole chain: neither the submenu nor the File menu may stay open after the
        // choice.
        EXPECT_FALSE(s.any_menu_open());
    }
}

TEST(ExportMenu, NineRowsInThreeGroupsWithTheirPayloads) {
    // In the order the rows stand in the menu, since the spacing check below subtracts
    // neighbouring positions.
    const std::vector<std::pair<std::string_view, UiAction>> rows{
        {kSave, action::ShowSaveDialog{}},
        {"Export Wireshark Capture (.pcapng)…", action::ShowExportDialog{ExportKind::Pcapng}},
        {"Export CSV Table (.csv)…", action::ShowExportDialog{ExportKind::Csv}},
        {"Export JSON (.json)…", action::ShowExportDialog{ExportKind::Json}},
        {"Export Plain Text (.txt)…", action::ShowExportDialog{ExportKind::PlainText}},
        {"Export Capture Report (.pdf)…", action::ShowExportDialog{ExportKind::Pdf}},
        {"Export HTML Report (.html)…", action::ShowExportDialog{ExportKind::Html}},
        {"Export Capture Summary (.md)…", action::ShowExportDialog{ExportKind::Markdown}},
        {"Copy Capture Summary", action::CopySummary{}},
    };
    ShellHarness s;
    s.click("Export");
    ASSERT_TRUE(s.menu_state("Export"));
    EXPECT_EQ(s.menu_state("Export")->rows.size(), 9u);
    // A separator (6 points and the item spacing) stands after rows 1, 5 and 8.
    std::vector<float> tops;
    // All positions are read from one open menu before any row is clicked, because a click closes
    // it.
    for (const auto& [label, expected] : rows)
        tops.push_back(s.rect_of(s.find_row("Export", label)).min.y);
    for (std::size_t i = 1; i < tops.size(); ++i) {
        // i is the row below the gap, counted from 0, so i == 1 is the gap after the first row.
        // This splits the nine rows into runs of 1, 4, 3 and 1.
        const bool after_separator = i == 1 || i == 5 || i == 8;
        // Rows stand 30 points apart; a separator adds 8, its own 6 and 2 of item spacing, which
        // makes 38.
        EXPECT_NEAR(tops[i] - tops[i - 1], after_separator ? 38.0f : 30.0f, 0.5f) << i;
    }
    for (const auto& [label, expected] : rows) {
        s.actions.clear();
        // The first round finds the menu still open from the measuring above; later rounds open it
        // again, as each choice closes it.
        s.choose("Export", label);
        ASSERT_EQ(s.actions.size(), 1u) << label;
        EXPECT_EQ(s.actions[0], expected) << label;
        EXPECT_FALSE(s.any_menu_open());
    }
}

TEST(ViewMenu, ChecksTheCommittedTabAndNeverTheToggles) {
    for (WorkspaceTab tab : {WorkspaceTab::Trace, WorkspaceTab::Descriptors}) {
        ShellHarness s;
        // Set directly and drawn once, so the menu opens on a tab that is already committed.
        s.app.session_workspace.workspace_tab = tab;
        s.frame();
        s.click("View");
        // Reads the check mark from the row's accessible selected state; a row that reports no
        // such state counts as unchecked.
        auto checked = [&](std::string_view label) {
            // Searches the View menu's own rows, as other widgets of the shell may carry the same
            // name.
            auto id = s.find_row("View", label);
            EXPECT_TRUE(id) << label;
            const quarn::AccessNode* n = id ? s.h.ctx().accessibility().node(*id) : nullptr;
            return n && n->info.selected.value_or(false);
        };
        EXPECT_EQ(checked("Trace"), tab == WorkspaceTab::Trace);
        EXPECT_EQ(checked("Descriptors"), tab == WorkspaceTab::Descriptors);
        // The two toggles carry no check mark, whatever the sidebar or the oscilloscope shows.
        EXPECT_FALSE(checked("Toggle Devices Sidebar"));
        EXPECT_FALSE(checked("Toggle Bus Oscilloscope"));
    }
    ShellHarness s;
    s.app.session_workspace.workspace_tab = WorkspaceTab::Descriptors;
    // Choosing the tab that is already committed still pushes its action; the menu does not filter
    // it out.
    s.choose("View", "Descriptors");
    s.choose("View", "Toggle Devices Sidebar");
    s.choose("View", "Toggle Bus Oscilloscope");
    EXPECT_EQ(s.actions,
              (std::vector<UiAction>{action::SelectWorkspaceTab{WorkspaceTab::Descriptors},
                                     action::ToggleSidebar{}, action::ToggleScope{}}));
}

TEST(ToolsAndHelpMenus, RowsPushActionsOrOpenTheirDialogs) {
    ShellHarness s;
    s.choose("Tools", "Copy Capture Summary");
    s.choose("Tools", "Jump to Next Error");
    // The list was not cleared between the two choices, so this checks their order as well.
    EXPECT_EQ(s.actions, (std::vector<UiAction>{action::CopySummary{}, action::NextError{}}));
    s.actions.clear();
    // Starts away from the trace, where the search has to switch tabs first.
    s.app.session_workspace.workspace_tab = WorkspaceTab::Descriptors;
    s.choose("Tools", "Find in Trace…");
    EXPECT_EQ(s.actions, std::vector<UiAction>{action::SelectWorkspaceTab{WorkspaceTab::Trace}});
    // The row does two things: the action asks for the Trace tab, and the draft flag asks for the
    // filter's focus once it is drawn.
    EXPECT_TRUE(s.draft.focus_filter);
    s.actions.clear();
    s.choose("Tools", "Settings…");
    // Opening a dialog is a matter of the draft alone, so no action may appear.
    EXPECT_TRUE(s.actions.empty());
    EXPECT_EQ(s.draft.dialog, ShellDialog::Settings);

    const std::pair<std::string_view, ShellDialog> help[] = {
        {"Keyboard Shortcuts", ShellDialog::KeyboardShortcuts},
        {"About Korvane", ShellDialog::About},
        {"Third-party notices", ShellDialog::Notices}};
    for (const auto& [label, dialog] : help) {
        // A new shell for each row, since the dialog opened by the row before would still be in
        // the draft.
        ShellHarness h;
        h.choose("Help", label);
        EXPECT_EQ(h.draft.dialog, dialog) << label;
        EXPECT_TRUE(h.actions.empty());
    }
}

TEST(CaptureMenu, RowsFollowTheCaptureState) {
    // A status, rows that must be present in it, and the action of the first of them, which the
    // test clicks. The list may be partial, as the number of rows is checked separately.
    struct Case {
        CaptureStatus status;
        std::vector<std::string_view> rows;
        UiAction first;
    };
    const std::vector<Case> cases{
        {CaptureStatus::Idle,
         {"Start Live Capture", "Clear Trace", "Capture Stop Trigger…",
          "Refresh Adapters & Devices"},
         action::StartCapture{}},
        {CaptureStatus::Stopped, {"Start Live Capture"}, action::StartCapture{}},
        {CaptureStatus::Finished, {"Start Live Capture"}, action::StartCapture{}},
        {CaptureStatus::Failed, {"Start Live Capture"}, action::StartCapture{}},
        {CaptureStatus::Starting,
         {"Pause Capture", "Stop Capture", "Clear Trace", "Capture Stop Trigger…",
          "Refresh Adapters & Devices"},
         action::TogglePause{}},
        {CaptureStatus::Running, {"Pause Capture", "Stop Capture"}, action::TogglePause{}},
        {CaptureStatus::Paused, {"Resume Capture", "Stop Capture"}, action::TogglePause{}},
    };
    for (const Case& c : cases) {
        ShellHarness s;
        s.app.session_workspace.document.state.status = c.status;
        s.frame();
        s.click("Capture");
        auto st = s.menu_state("Capture");
        ASSERT_TRUE(st);
        // An active capture replaces the start row with two, pause or resume and stop: 4 - 1 + 2 =
        // 5.
        EXPECT_EQ(st->rows.size(), is_capture_active(c.status) ? 5u : 4u);
        for (std::string_view label : c.rows)
            EXPECT_TRUE(s.find_row("Capture", label)) << label;
        s.choose("Capture", c.rows.front());
        ASSERT_EQ(s.actions.size(), 1u);
        // Pause and resume push the same toggle; only the row's label follows the status.
        EXPECT_EQ(s.actions[0], c.first);
    }
    ShellHarness s;
    s.app.session_workspace.document.state.status = CaptureStatus::Running;
    // The harness does not carry out the stop, so the status stays Running and the menu keeps the
    // same rows for the choices after it.
    s.choose("Capture", "Stop Capture");
    s.choose("Capture", "Clear Trace");
    s.choose("Capture", "Refresh Adapters & Devices");
    EXPECT_EQ(s.actions, (std::vector<UiAction>{action::StopCapture{}, action::ClearSession{},
                                                action::RefreshAdapters{}}));
}

TEST(CaptureMenu, WithUsbmonBusesARowOpensTheLinuxAccessDialogFreshFromAScan) {
    ShellHarness s;
    s.frame();
    s.click("Capture");
    EXPECT_FALSE(s.find_row("Capture", "Linux usbmon Access…"));  // no usbmon adapter
    ShellHarness linux;
    // Stands in for a scan result on Linux, so the row can be tested on any system.
    CaptureAdapter bus;
    bus.id = "linux-usbmon0";
    bus.platform = CapturePlatform::Linux;
    bus.status = AdapterStatus::Available;
    linux.app.session_workspace.adapters = {bus};
    linux.choose("Capture", "Linux usbmon Access…");
    EXPECT_EQ(linux.draft.dialog, ShellDialog::LinuxCaptureAccess);
    // Opened from the menu, the dialog has no live start waiting behind it.
    EXPECT_FALSE(linux.draft.pending_live_start);
    // The same click also asks for a new scan, so the dialog does not rest on an old adapter list.
    EXPECT_EQ(linux.actions, (std::vector<UiAction>{action::RefreshAdapters{}}));
}

TEST(CaptureMenu, TriggerRowLoadsTheAppliedTriggerAndOpensItsDialog) {
    ShellHarness s;
    s.app.session_workspace.trigger.enabled = true;
    // A number in the workspace but text in the draft, where it is edited; 5000 must arrive there
    // as "5000".
    s.app.session_workspace.trigger.packet_limit = 5000;
    s.app.session_workspace.trigger.hex = "a5 5a";
    // Left over from an earlier edit; opening the dialog must replace it with the applied
    // trigger's own text.
    s.draft.trigger_text = "stale draft";
    s.choose("Capture", "Capture Stop Trigger…");
    EXPECT_TRUE(s.actions.empty());
    EXPECT_EQ(s.draft.dialog, ShellDialog::CaptureTrigger);
    EXPECT_TRUE(s.draft.trigger_enabled);
    EXPECT_EQ(s.draft.trigger_limit, "5000");
    EXPECT_EQ(s.draft.trigger_hex, "a5 5a");
    EXPECT_EQ(s.draft.trigger_text, "");
}

TEST(MenuBar, HeadingsInChineseAndJapanese) {
    ShellHarness s;
    // The language belongs to the context, so the headings change with the next frame and not at
    // once.
    quarn::set_language(s.h.ctx(), quarn::kSimplifiedChinese);
    s.frame();
    for (std::string_view label : {"文件", "抓包", "视图", "导出", "工具", "帮助"})
        EXPECT_TRUE(s.find(label)) << label;
    s.click("文件");
    EXPECT_TRUE(s.find_row("文件", "打开抓包文件 (.kvane / .pcap / .pcapng)…"));
    EXPECT_TRUE(s.find("示例抓包"));
    // File and Help come from the kit's catalog, which has a Japanese table.
    quarn::set_language(s.h.ctx(), quarn::kJapanese);
    // Closes the menu and draws the frame that describes the headings in the new language; a
    // heading whose menu is open is not described.
    s.tap(quarn::Key::Escape);
    for (std::string_view label : {"ファイル", "Capture", "View", "Export", "Tools", "ヘルプ"})
        EXPECT_TRUE(s.find(label)) << label;
}

// ---- navigation

TEST(MenuNavigation, LeftAndRightWrapAcrossTheBarAndEscapeReturnsToTheHeading) {
    ShellHarness s;
    s.click("File");
    // File is the first heading, so going left wraps round to Help at the other end.
    s.tap(quarn::Key::ArrowLeft);
    EXPECT_TRUE(s.heading_open("Help"));
    EXPECT_FALSE(s.heading_open("File"));
    EXPECT_TRUE(s.focused("Help"));
    s.frame();  // the switched menu highlights its first row
    s.tap(quarn::Key::ArrowRight);
    s.frame();  // the pending open of the next heading
    EXPECT_TRUE(s.heading_open("File"));
    EXPECT_FALSE(s.heading_open("Help"));
    s.tap(quarn::Key::Escape);
    EXPECT_FALSE(s.any_menu_open());
    // After Escape the focus is back on the heading, so the keyboard keeps its place in the bar.
    EXPECT_TRUE(s.focused("File"));
}

TEST(MenuNavigation, DownAndUpInAFreshMenuAndAcrossSeparators) {
    ShellHarness s;
    s.click("File");
    // A menu opened by a click has no row focused yet, so the first press goes to the first row
    // and not to the second.
    s.tap(quarn::Key::ArrowDown);
    EXPECT_TRUE(s.h.ctx().has_focus(*s.find_row("File", kOpen)));
    s.tap(quarn::Key::ArrowDown);
    EXPECT_TRUE(s.h.ctx().has_focus(*s.find_row("File", kQuickStart)));
    s.tap(quarn::Key::ArrowDown);  // over the examples row and the separator
    EXPECT_TRUE(s.h.ctx().has_focus(*s.find_row("File", kSave)));
    s.tap(quarn::Key::Enter);
    // Gives the chosen row one more frame to deliver its action before the count.
    s.frame();
    EXPECT_EQ(s.count<action::ShowSaveDialog>(), 1u);

    ShellHarness c;
    c.click("Capture");
    // With no row focused yet, going up enters the menu from its last row.
    c.tap(quarn::Key::ArrowUp);
    EXPECT_TRUE(c.h.ctx().has_focus(*c.find_row("Capture", "Refresh Adapters & Devices")));
    c.tap(quarn::Key::ArrowDown);  // wraps to the first row
    c.tap(quarn::Key::ArrowDown);
    EXPECT_TRUE(c.h.ctx().has_focus(*c.find_row("Capture", "Clear Trace")));
    c.tap(quarn::Key::ArrowDown);
    EXPECT_TRUE(c.h.ctx().has_focus(*c.find_row("Capture", "Capture Stop Trigger…")));
}

TEST(MenuNavigation, PointerSwitchesOnlyFromAnOpenMenuOnMotionOnlyPasses) {
    ShellHarness s;
    // Two headings in turn, so the pointer really crosses from one to the other while no menu is
    // open.
    s.hover("View");
    s.hover("Tools");
    EXPECT_FALSE(s.any_menu_open());  // no menu open: moving makes no switch
    s.click("File");
    ASSERT_TRUE(s.heading_open("File"));
    s.hover("Capture");
    EXPECT_TRUE(s.heading_open("Capture"));
    EXPECT_FALSE(s.heading_open("File"));
    // A pass that also presses a key does not switch.
    s.h.move_to(s.rect("Export").center());
    // Queued before the frame together with the move, so both reach the same pass.
    s.h.tap_key(quarn::Key::Q);
    s.frame();
    EXPECT_TRUE(s.heading_open("Capture"));
    s.frame();  // the resting pointer does not switch either
    EXPECT_TRUE(s.heading_open("Capture"));
}

TEST(MenuNavigation, PopupWidthsFollowTheWidestRow) {
    ShellHarness s;
    s.click("View");  // every row narrower than 200
    s.frames(2);
    ASSERT_TRUE(s.menu_state("View"));
    // A heading's popup is known by an id derived from the heading's own; heading_open and
    // menu_state build it in the same way.
    const quarn::Id view = s.find("View")->with("popup");
    // The width a menu gets when no row needs more; the File menu below has to exceed it.
    EXPECT_FLOAT_EQ(quarn::menu_popup_width(s.h.ctx(), view), 232.0f);
    // Shuts this menu first, so the click on File opens a menu rather than switching between two.
    s.tap(quarn::Key::Escape);
    s.click("File");  // the open row's label and hint are wider
    s.frames(2);
    const float file = quarn::menu_popup_width(s.h.ctx(), s.find("File")->with("popup"));
    EXPECT_GT(file, 232.0f);
    // Rows fill the popup whatever their text: the short row here and the widest one below both
    // take its full width.
    EXPECT_NEAR(s.rect_of(s.find_row("File", kQuickStart)).width(), file, 0.5f);
    EXPECT_NEAR(s.rect_of(s.find_row("File", kOpen)).width(), file, 0.5f);
}

}  // namespace
}  // namespace korvane
