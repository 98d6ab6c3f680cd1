/*
 * Runs the application frame by frame against a scripted shell, scripted file dialogs and a worker
 * that is either running or tapped, then checks the state, worker requests and notices that
 * result. A frame first takes in worker replies, then a finished dialog's result, then dropped
 * files, and only then draws. Each pass draws on a draft of the shell state; a pass that is not
 * discarded commits the draft and applies the pending actions, so their effects show from the next
 * pass or frame on. The order of set-up matters: dialog answers are queued before the frame that
 * opens the dialog, and the worker is tapped before the requests to be counted are made.
 */
#include "app/core/controller.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/frame_tx.hpp"
#include "app/core/notices.hpp"
#include "app/core/reducer.hpp"
#include "app/core/settings_file.hpp"
#include "domain/workspace_ops.hpp"
#include "frame_fixture.hpp"
#include "quarn/i18n/language.hpp"

namespace korvane::apptest {
namespace {

// Gives null when the request holds another alternative, so a test that has not already settled
// the kind must check the pointer before reading through it.
const request::OpenCapture* as_open(const WorkerRequest& request) {
    return std::get_if<request::OpenCapture>(&request);
}

// ---- the frame transaction ------------------------------------------------------------------

TEST_F(FrameTest, ADiscardedPassKeepsItsActionsForTheCommitAndDropsTheNextList) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    // A scripted pass is a list of actions, a flag that discards the pass, and optionally an edit
    // of the draft. This one hands over ToggleScope and is discarded, so the frame draws a second
    // time.
    shell->push({{action::ToggleScope{}}, true});
    // This list comes from pass 1, when one is already pending, so it is dropped. Were it appended
    // or swapped in, the sidebar would end up closed.
    shell->push_actions({action::ToggleSidebar{}});
    const quarn::FrameOutput& out = frame(*app);

    EXPECT_EQ(out.passes, 2u);
    ASSERT_EQ(shell->seen().size(), 2u);
    // Nothing was applied while the second pass drew: the first pass's list waited for it.
    EXPECT_EQ(shell->seen()[1].pass_index, 1u);
    EXPECT_EQ(shell->seen()[1].pending_actions, 1u);
    EXPECT_TRUE(shell->seen()[1].settings.show_oscilloscope);
    // ToggleScope once, ToggleSidebar never.
    const AppSettings& settings = app->session_workspace.settings;
    EXPECT_FALSE(settings.show_oscilloscope);
    EXPECT_TRUE(settings.left_sidebar_open);
    EXPECT_TRUE(app->pending_actions.empty());
    EXPECT_FALSE(app->frame_draft);
    // Both layers are tested before the double dereference below: the result of the load, then the
    // optional inside it. Equality with the settings in memory shows that the change also reached
    // the disk.
    auto on_disk = load_settings_file(settings_file());
    ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
    EXPECT_EQ(**on_disk, settings);
}

TEST_F(FrameTest, ALaterPassListIsTakenWhenTheFirstPassHadNone) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    // An empty list does not count as the frame's list. Pass 0 is discarded with nothing pending,
    // so the ToggleSidebar of pass 1 is still taken and applied at the commit.
    shell->push({{}, true});
    shell->push_actions({action::ToggleSidebar{}});
    frame(*app);
    EXPECT_FALSE(app->session_workspace.settings.left_sidebar_open);
}

TEST_F(FrameTest, TextTypedOnADiscardedPassIsInTheNextDraftAndCommittedWithIt) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    // The two edits touch different fields on different passes. Pass 0 starts from an empty state
    // and leaves "abc" in the draft; pass 1 must find it there and add the hex filter, so that one
    // commit carries both.
    shell->push({{}, true, [](ShellState& draft) { draft.filter_text += "abc"; }});
    shell->push({{}, false, [](ShellState& draft) { draft.filter_hex = "81"; }});
    frame(*app);
    ASSERT_EQ(shell->seen().size(), 2u);
    EXPECT_EQ(shell->seen()[0].draft, ShellState{});
    EXPECT_EQ(shell->seen()[1].draft.filter_text, "abc");
    EXPECT_EQ(app->shell.filter_text, "abc");
    EXPECT_EQ(app->shell.filter_hex, "81");
}

TEST_F(FrameTest, APassAfterACommittedPassStartsFromTheCommittedStateWithNoActions) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    // This pass asks for no discard itself, so it commits: its action is applied and "x" becomes
    // shell state before the second pass begins.
    shell->push({{action::ToggleSidebar{}}, false, [](ShellState& d) { d.filter_text = "x"; }});
    // Appending rather than assigning shows where the pass started: "xy" needs a draft copied from
    // the committed "x", while a draft from before the commit would give just "y".
    shell->push({{}, false, [](ShellState& d) { d.filter_text += "y"; }});
    // Something drawn after the controller asks for another pass of this frame.
    harness.run([&](quarn::Ui& ui) {
        run_frame(*app, ui);
        // Limited to pass 0, because an unconditional request would ask for yet another pass after
        // the second one too.
        if (ui.ctx().pass_index() == 0) ui.ctx().request_discard("drawn after the controller");
    });
    ASSERT_EQ(shell->seen().size(), 2u);
    EXPECT_EQ(shell->seen()[1].draft.filter_text, "x");
    EXPECT_EQ(shell->seen()[1].pending_actions, 0u);
    EXPECT_FALSE(shell->seen()[1].settings.left_sidebar_open);        // applied after pass 0
    EXPECT_FALSE(app->session_workspace.settings.left_sidebar_open);  // and only then
    EXPECT_EQ(app->shell.filter_text, "xy");
}

TEST_F(FrameTest, TheShellGetsThePassTextsAndActionsSeeTheEffectsOfThoseBefore) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    // The list is applied in order within one commit, and each action depends on what came
    // earlier: the example supplies the session that the next two work on, and the dismissal needs
    // the notice that the endpoint filter has just shown.
    shell->push_actions({action::OpenExample{LabCapture::CdcAtModem}, action::NextError{},
                         action::FilterEndpoint{"0x81 IN"}, action::DismissNotice{}});
    frame(*app);
    // The first frame's texts are made before its actions are applied, so it takes a second frame
    // for the shell to receive the title and the transaction count of the example.
    frame(*app);
    ASSERT_EQ(shell->seen().size(), 2u);
    EXPECT_EQ(shell->seen()[0].status_text, "status: USB Live Capture");
    EXPECT_EQ(shell->seen()[0].notices_text, "Fonts: Inter, Noto Sans CJK SC.");
    const SessionWorkspace& ws = app->session_workspace;
    EXPECT_EQ(shell->seen()[1].status_text, "status: " + ws.title);
    EXPECT_EQ(shell->seen()[1].stats_text,
              std::to_string(ws.transactions.size()) + " transactions");
    EXPECT_EQ(ws.filter.endpoint, "0x81 IN");
    EXPECT_FALSE(ws.last_notice);  // the last one dismissed what FilterEndpoint showed
    // The endpoint set by the action has to reach the shell's own field as well as the workspace
    // filter; otherwise the next draft would still show the old one.
    EXPECT_EQ(app->shell.filter_endpoint, "0x81 IN");
    EXPECT_EQ(shell->seen()[1].draft.filter_endpoint, "0x81 IN");
}

TEST(FrameTransaction, ACommitWithoutADraftStopsTheProgram) {
    // In this style the death test's child process runs the test binary afresh up to the
    // statement, instead of carrying on from a bare fork. That matters in a program whose other
    // tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    AnalyzerApp app;
    // No begin_frame has run, so there is no draft to commit. The statement dies in the child
    // process, which leaves this app untouched for the steps below.
    EXPECT_DEATH(commit_frame(app), "logical frame has working draft");
    begin_frame(app);
    app.pending_actions.push_back(action::ToggleScope{});
    // Changed after the first begin_frame, so the draft already taken lacks it. The equality below
    // holds only if the second call takes a new copy of the shell state.
    app.shell.filter_text = "kept";
    begin_frame(app);  // drops the draft and the actions
    EXPECT_EQ(app.frame_draft, std::optional<ShellState>(app.shell));
    EXPECT_TRUE(app.pending_actions.empty());
}

// ---- intake ---------------------------------------------------------------------------------

TEST_F(FrameTest, RepliesAreAppliedBeforeTheDroppedFileIsOpened) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    // From here the test plays the worker: requests pile up in the tap until they are taken, and
    // replies are sent by hand.
    WorkerTap tap = tap_worker(*app);
    open_capture_path(*app, "/captures/first.pcap", false);
    // Read after the open, because opening moves the epoch on. With E here, installing the reply
    // gives E+1 and opening the drop gives E+2, which the new request must carry.
    const std::uint64_t epoch = app->session_workspace.session_epoch;
    // Throws away the request of the first open, so that the single request counted at the end can
    // only be the drop's.
    tap.take_requests();
    CaptureSession session = imported_session(home, 3, "First");
    // The reply and the drop are both waiting when the frame starts, so the result depends purely
    // on which is handled first. Had the drop gone first, it would have moved the epoch past the
    // one in this reply.
    ASSERT_EQ(
        tap.replies->try_send(reply::SessionLoaded{"/captures/first.pcap", std::move(session), 2,
                                                   epoch, false, std::nullopt, std::nullopt}),
        TrySendStatus::Sent);
    harness.drop_files({"/captures/dropped.pcapng"});
    frame(*app);

    const SessionWorkspace& ws = app->session_workspace;
    EXPECT_EQ(ws.title, "First");  // installed before the drop moved the epoch on
    EXPECT_EQ(ws.busy_message, "Loading USB capture…");
    EXPECT_FALSE(app->shell.startup_visible);
    const auto requests = tap.take_requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(as_open(requests[0]));
    EXPECT_EQ(as_open(requests[0])->path, fs::path("/captures/dropped.pcapng"));
    EXPECT_EQ(as_open(requests[0])->epoch, ws.session_epoch);
    EXPECT_EQ(ws.session_epoch, epoch + 2);  // the install, then the open
}

TEST_F(FrameTest, DroppedAndHoveredFilesLookAtTheFirstItemOnly) {
    struct Case {
        std::vector<std::string> hovered;
        std::vector<std::string> dropped;
        std::optional<std::string> name;  // seen by the shell
        std::optional<std::string> opened;
    };
    // An empty first item hides a usable second one, for hovering and dropping alike. A trailing
    // slash still yields the folder's name, a byte that is not valid UTF-8 becomes the replacement
    // character U+FFFD, and a drop in the same frame suppresses the hovered name.
    const Case cases[] = {
        {{"/caps/run one.pcapng", "/caps/b.pcap"}, {}, "run one.pcapng", std::nullopt},
        {{"/caps/dir/"}, {}, "dir", std::nullopt},
        {{"/caps/\xff.pcap"}, {}, "\xEF\xBF\xBD.pcap", std::nullopt},
        {{"", "/caps/b.pcap"}, {}, std::nullopt, std::nullopt},
        {{}, {"/caps/a.pcap", "/caps/b.pcap"}, std::nullopt, "/caps/a.pcap"},
        {{"/caps/a.pcap"}, {"/caps/a.pcap"}, std::nullopt, "/caps/a.pcap"},
        {{}, {"", "/caps/b.pcap"}, std::nullopt, std::nullopt},
        {{}, {}, std::nullopt, std::nullopt},
    };
    auto app = start_frames();
    ASSERT_TRUE(app);
    WorkerTap tap = tap_worker(*app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hovered.empty() ? (c.dropped.empty() ? "" : c.dropped[0]) : c.hovered[0]);
        // Rows share one app, so the state is spoiled before each: the stale name shows whether a
        // row without a hovered file clears it, and the start-up screen has to be visible again
        // because an earlier row's open hid it.
        app->hovered_file_name = "stale";
        app->shell.startup_visible = true;
        shell->clear_seen();
        harness.hover_files(c.hovered);
        harness.drop_files(c.dropped);
        frame(*app);
        ASSERT_EQ(shell->seen().size(), 1u);
        EXPECT_EQ(shell->seen()[0].hovered_file, c.name);
        EXPECT_EQ(app->hovered_file_name, c.name);
        const auto requests = tap.take_requests();
        if (c.opened) {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(as_open(requests[0])->path, fs::path(*c.opened));
            EXPECT_FALSE(as_open(requests[0])->as_reference);
            EXPECT_FALSE(app->shell.startup_visible);
        } else {
            EXPECT_TRUE(requests.empty());
            EXPECT_TRUE(app->shell.startup_visible);
        }
    }
}

TEST_F(FrameTest, AClosedReplyChannelStartsANewWorkerSilentlyAfterTheRepliesBeforeIt) {
    RecordingDispatch recorder;
    // The recorder takes the place of the worker's dispatch and is part of the set-up, so the
    // worker started later reports to it as well.
    auto app = start_frames(WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    // Without this wait the first worker might not have dispatched its refresh when the channels
    // are swapped, and the count of two at the end would be unreliable.
    recorder.wait_entered(1);  // the start-up refresh reached the first worker
    WorkerTap tap = tap_worker(*app);
    // A reply that leaves the busy label alone, then the channel closes.
    const std::uint64_t epoch = app->session_workspace.session_epoch;
    CaptureState running;
    running.status = CaptureStatus::Running;
    // The final 3 is the dropped-batch count expected in the workspace below, which shows that a
    // reply queued before the closure is still applied.
    ASSERT_EQ(tap.replies->try_send(reply::CaptureStatus{running, 1, epoch, 3}),
              TrySendStatus::Sent);
    tap.replies.reset();  // the worker thread has gone
    // Set by hand so there is a label to clear. Without the clearing, the window would stay busy
    // for a reply that can no longer come.
    app->session_workspace.busy_message = "Saving .kvane session…";
    app->session_workspace.last_notice.reset();
    frame(*app);

    const SessionWorkspace& ws = app->session_workspace;
    EXPECT_EQ(ws.dropped_batches, 3u);  // the reply before the closure
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Running);
    EXPECT_FALSE(ws.last_notice);
    EXPECT_FALSE(ws.busy_message);  // its request went with the old worker
    // The new worker takes requests.
    apply_ui_action(*app, action::RefreshAdapters{});
    recorder.wait_entered(2);
    ASSERT_EQ(recorder.seen().size(), 2u);
    EXPECT_EQ(recorder.seen()[1].kind, 0u);
    EXPECT_TRUE(tap.take_requests().empty());  // nothing went to the old channel
    EXPECT_FALSE(ws.last_notice);
}

// While a request's own reply is on its way the window is not at rest; its arrival ends that.
TEST_F(FrameTest, TheContextKnowsWhileARequestsReplyIsOwed) {
    RecordingDispatch recorder;
    // Holding the dispatch keeps the reply from arriving before the first check, which would
    // otherwise race with the worker thread.
    recorder.hold();
    auto app = start_frames(WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    recorder.wait_entered(1);  // the start-up refresh, held
    const quarn::Context& ctx = *app->ui_context.context;
    frame(*app);
    EXPECT_TRUE(ctx.work_in_flight());
    recorder.release();
    // Replies are taken in only while a frame runs, so frames are pumped until the context is at
    // rest. The counter of owed replies must then be back at zero.
    EXPECT_TRUE(frames_until(*app, [&] { return !ctx.work_in_flight(); }));
    EXPECT_EQ(app->replies_owed, 0u);
}

TEST_F(FrameTest, OpeningAThenBDropsTheSessionOfA) {
    const fs::path a = home / "a.pcap";
    const fs::path b = home / "b.pcap";
    write_usbmon_capture(a, 3);
    write_usbmon_capture(b, 6);
    auto app = start_frames();
    ASSERT_TRUE(app);
    // Both opens are applied in one commit, so the second moves the epoch on before the first can
    // be answered. The reply for A then carries an outdated epoch and is dropped.
    shell->push_actions({action::OpenRecent{a}, action::OpenRecent{b}});
    ASSERT_TRUE(frames_until(*app, [&] {
        return app->session_workspace.title == "b.pcap" && !app->session_workspace.busy_message;
    }));
    const SessionWorkspace& ws = app->session_workspace;
    EXPECT_EQ(ws.transactions.size(), 6u);
    // A single entry shows that A was never installed, not even briefly: only the session that was
    // accepted is in the recent list.
    ASSERT_EQ(ws.settings.recent_sessions.size(), 1u);
    EXPECT_EQ(ws.settings.recent_sessions[0].path, b.string());
}

// ---- the file dialogs -------------------------------------------------------------------------

TEST_F(FrameTest, EachDialogActionRoutesItsChosenPathToItsStep) {
    struct Case {
        UiAction show;
        const char* title;
        std::size_t request;  // the WorkerRequest alternative
        bool as_reference;
        std::optional<ExportKind> kind;
        const char* busy;
    };
    // Index 4 is an open, 5 a save and 6 an export. Exporting as a session file is routed to the
    // save. In the last row 0x0A is binary 1010, whose three low bits give 2, so title, kind and
    // label are all those of CSV.
    const Case cases[] = {
        {action::ShowOpenDialog{}, "Open USB Capture", 4, false, {}, "Loading USB capture…"},
        {action::ShowReferenceDialog{},
         "Open Reference Capture to Compare",
         4,
         true,
         {},
         "Loading USB capture…"},
        {action::ShowSaveDialog{}, "Save Korvane Session", 5, false, {}, "Saving .kvane session…"},
        {action::ShowExportDialog{ExportKind::SessionFile},
         "Save Korvane Session",
         5,
         false,
         {},
         "Saving .kvane session…"},
        {action::ShowExportDialog{ExportKind::Pcapng}, "Export Wireshark PCAPNG Capture", 6, false,
         ExportKind::Pcapng, "Exporting .pcapng…"},
        {action::ShowExportDialog{ExportKind::Csv}, "Export Transaction CSV", 6, false,
         ExportKind::Csv, "Exporting .csv…"},
        {action::ShowExportDialog{ExportKind::Html}, "Export HTML Lab Report", 6, false,
         ExportKind::Html, "Exporting .html…"},
        {action::ShowExportDialog{ExportKind::Pdf}, "Export PDF Lab Report", 6, false,
         ExportKind::Pdf, "Exporting .pdf…"},
        {action::ShowExportDialog{ExportKind::Json}, "Export JSON Report", 6, false,
         ExportKind::Json, "Exporting .json…"},
        {action::ShowExportDialog{ExportKind::PlainText}, "Export Plain-Text Report", 6, false,
         ExportKind::PlainText, "Exporting .txt…"},
        {action::ShowExportDialog{ExportKind::Markdown}, "Export Capture Summary (Markdown)", 6,
         false, ExportKind::Markdown, "Exporting .md…"},
        {action::ShowExportDialog{static_cast<ExportKind>(0x0A)}, "Export Transaction CSV", 6,
         false, ExportKind::Csv, "Exporting .csv…"},  // the three low bits
    };
    auto app = start_frames();
    ASSERT_TRUE(app);
    WorkerTap tap = tap_worker(*app);
    // A recognisable text, so that the Markdown row can tell a rebuilt summary from the one that
    // was held.
    app->session_workspace.brief.markdown = "# Summary\n";
    // Values other than the defaults, so that the comparison below shows the parent window really
    // is passed on to the dialog.
    app->dialog_parent = DialogParent{0x4400007, 0x55};
    std::size_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const fs::path chosen = home / "chosen";
        // Queued before the frame that shows the dialog. Even with the answer ready, it takes two
        // frames: one opens the dialog after its commit, the next polls it and sends the request.
        dialogs->push_answer(ScriptedDialogAnswer::chosen(chosen));
        const int repaints_before = repaints->load();
        shell->push_actions({c.show});
        frame(*app);  // the action opens the dialog after the commit
        ASSERT_TRUE(app->pending_dialog);
        EXPECT_GT(repaints->load(), repaints_before);
        ASSERT_EQ(dialogs->shown().size(), ++shown);
        EXPECT_EQ(dialogs->shown().back().config.title, c.title);
        EXPECT_EQ(dialogs->shown().back().config.parent, app->dialog_parent);
        // Read between the two frames. The request sent at the poll must bear the id already
        // current here, so no new one is drawn when the dialog finishes.
        const std::uint64_t id = app->request_counter;
        const std::uint64_t epoch = app->session_workspace.session_epoch;
        frame(*app);  // the first pass polls it
        EXPECT_FALSE(app->pending_dialog);
        // The tapped worker answers nothing: the tasks stay, the newest is this one's.
        ASSERT_FALSE(app->busy.tasks.empty());
        EXPECT_EQ(app->busy.tasks.back().label, c.busy);
        EXPECT_EQ(app->busy.tasks.back().request_id, id);
        const auto requests = tap.take_requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].index(), c.request);
        EXPECT_EQ(request_id_of(requests[0]), id);
        // Opening starts a new epoch, for a reference capture as well, so its request carries one
        // more than before. Saving and exporting work on the current session and leave the epoch
        // alone.
        EXPECT_EQ(epoch_of(requests[0]), c.request == 4 ? epoch + 1 : epoch);
        if (const auto* open = as_open(requests[0])) {
            EXPECT_EQ(open->path, chosen);
            EXPECT_EQ(open->as_reference, c.as_reference);
        } else if (const auto* save = std::get_if<request::SaveSession>(&requests[0])) {
            EXPECT_EQ(save->path, chosen);
            EXPECT_EQ(save->session.title, app->session_workspace.title);
        } else {
            const ExportRequest& exp = std::get<request::ExportSession>(requests[0]).request;
            EXPECT_EQ(exp.path, chosen);
            EXPECT_EQ(exp.kind, c.kind);
            // The summary export carries the summary built afresh from the session (the one
            // held is refreshed first); the others carry the one held.
            EXPECT_EQ(exp.markdown, app->session_workspace.brief.markdown);
            if (c.kind == ExportKind::Markdown) {
                EXPECT_NE(exp.markdown, "# Summary\n");
            }
        }
    }
}

TEST_F(FrameTest, DialogFailuresShowTheirNoticesAndACancelChangesNothing) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    WorkerTap tap = tap_worker(*app);
    SessionWorkspace& ws = app->session_workspace;

    // This failure comes while the dialog is being opened, so one frame is enough and nothing is
    // ever pending. The failure at the poll further down needs a second frame and has its own
    // message.
    dialogs->push_answer(ScriptedDialogAnswer::failure_at_start());
    shell->push_actions({action::ShowOpenDialog{}});
    frame(*app);
    EXPECT_FALSE(app->pending_dialog);
    EXPECT_EQ(ws.last_notice,
              error_notice("File dialog unavailable",
                           "Could not open the native file chooser on this system."));

    dialogs->push_answer(ScriptedDialogAnswer::failure_at_poll());
    shell->push_actions({action::ShowSaveDialog{}});
    frame(*app);
    EXPECT_TRUE(app->pending_dialog);
    frame(*app);
    EXPECT_FALSE(app->pending_dialog);
    EXPECT_EQ(ws.last_notice, error_notice("File dialog unavailable",
                                           "The native file chooser closed unexpectedly."));
    // In the active language.
    quarn::set_language(harness.ctx(), quarn::kSimplifiedChinese);
    dialogs->push_answer(ScriptedDialogAnswer::failure_at_start());
    shell->push_actions({action::ShowOpenDialog{}});
    frame(*app);
    EXPECT_EQ(ws.last_notice,
              error_notice("文件对话框不可用", "无法在此系统上打开原生文件选择器。"));

    // Clean notice, foreign busy label and noted epoch: a cancel that touched any of them, or sent
    // a request, would be caught below.
    ws.last_notice.reset();
    ws.busy_message = "Exporting .csv…";
    const std::uint64_t epoch = ws.session_epoch;
    dialogs->push_answer(ScriptedDialogAnswer::cancel());
    shell->push_actions({action::ShowExportDialog{ExportKind::Pdf}});
    frame(*app);
    frame(*app);
    EXPECT_FALSE(app->pending_dialog);
    EXPECT_FALSE(ws.last_notice);
    EXPECT_EQ(ws.busy_message, "Exporting .csv…");
    EXPECT_EQ(ws.session_epoch, epoch);
    EXPECT_TRUE(tap.take_requests().empty());
}

TEST_F(FrameTest, ASecondDialogWhileOneIsPendingIsIgnored) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    dialogs->push_answer(ScriptedDialogAnswer::never_ready());
    // Both actions are in the same list, so the second is applied while the first one's dialog is
    // open. It is ignored without a notice, and the pending dialog keeps its kind.
    shell->push_actions({action::ShowOpenDialog{}, action::ShowSaveDialog{}});
    frame(*app);
    frame(*app);
    EXPECT_EQ(dialogs->shown().size(), 1u);
    ASSERT_TRUE(app->pending_dialog);
    EXPECT_EQ(app->pending_dialog->kind, FileDialogKind::OpenCapture);
    EXPECT_FALSE(app->session_workspace.last_notice);
}

// The dialog starts in the folder of the file the session came from or was saved to; a bare
// file name, the root or no file at all gives none.
TEST_F(FrameTest, ADialogStartsInTheFolderOfTheSessionsFile) {
    struct Case {
        std::optional<std::string> session_path;
        std::optional<fs::path> folder;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"/caps/lab/run 1.kvane", fs::path("/caps/lab")},
        {"run.kvane", std::nullopt},
        {"/", std::nullopt},
    };
    auto app = start_frames();
    ASSERT_TRUE(app);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session_path.value_or("(none)"));
        app->session_workspace.session_path.reset();
        if (c.session_path) app->session_workspace.session_path = SessionPath{*c.session_path, 0};
        // A cancel closes the dialog on the second frame without changing the session, so each row
        // can open one again; a dialog still pending would make the next action be ignored.
        dialogs->push_answer(ScriptedDialogAnswer::cancel());
        shell->push_actions({action::ShowExportDialog{ExportKind::Csv}});
        frame(*app);
        frame(*app);  // polled: cancelled
        ASSERT_FALSE(app->pending_dialog);
        // Kept in a local because the reference on the next line points into it.
        const auto shown = dialogs->shown();
        const NativeDialogConfig& config = shown.back().config;
        EXPECT_EQ(config.folder, c.folder);
        // The suggested name comes from the session title, "USB Live Capture", with hyphens for
        // the spaces and the extension of the export kind.
        EXPECT_EQ(config.file_name, "USB-Live-Capture.csv");
    }
}

TEST_F(FrameTest, DropsWaitForAPendingDialogAndFollowItsResult) {
    auto app = start_frames();
    ASSERT_TRUE(app);
    WorkerTap tap = tap_worker(*app);
    // Stays open until finish_waiting supplies an answer, which lets the test choose the frame in
    // which the dialog ends.
    dialogs->push_answer(ScriptedDialogAnswer::never_ready());
    shell->push_actions({action::ShowReferenceDialog{}});
    frame(*app);

    // While the dialog is open: the drop is not looked at and the overlay's name is gone.
    app->hovered_file_name = "earlier.pcap";
    harness.hover_files({"/caps/hovered.pcap"});
    // This drop is lost, not postponed: no request is made now, and the two requests taken at the
    // end do not include its path.
    harness.drop_files({"/caps/dropped-while-open.pcap"});
    frame(*app);
    EXPECT_FALSE(app->hovered_file_name);
    EXPECT_FALSE(shell->seen().back().hovered_file);
    EXPECT_TRUE(tap.take_requests().empty());
    EXPECT_TRUE(app->shell.startup_visible);

    // The frame in which it finished: its result first, then the drop. The dialog's thread
    // reaches the window only through the waker: a repaint.
    const int repaints_before = repaints->load();
    ASSERT_TRUE(dialogs->finish_waiting(ScriptedDialogAnswer::chosen("/caps/baseline.pcap")));
    EXPECT_GT(repaints->load(), repaints_before);
    harness.drop_files({"/caps/dropped.pcap"});
    frame(*app);
    const auto requests = tap.take_requests();
    // The order settles which capture wins. The drop is opened second and so has the later epoch,
    // one above that of the reference.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(as_open(requests[0])->path, fs::path("/caps/baseline.pcap"));
    EXPECT_TRUE(as_open(requests[0])->as_reference);
    EXPECT_EQ(as_open(requests[1])->path, fs::path("/caps/dropped.pcap"));
    EXPECT_FALSE(as_open(requests[1])->as_reference);
    EXPECT_EQ(as_open(requests[1])->epoch, as_open(requests[0])->epoch + 1);
    EXPECT_FALSE(app->shell.startup_visible);
}

// ---- end to end -------------------------------------------------------------------------------

TEST_F(FrameTest, OpenNoteSaveAndExportWithTheRealWorker) {
    const fs::path capture = home / "bench probe.pcap";
    write_usbmon_capture(capture, 4, true);
    auto app = start_frames();
    ASSERT_TRUE(app);
    // A reference to the app's own workspace, so the checks below see each later change without
    // fetching it again.
    SessionWorkspace& ws = app->session_workspace;
    shell->push_actions({action::OpenRecent{capture}});
    ASSERT_TRUE(
        frames_until(*app, [&] { return ws.transactions.size() == 4 && !ws.busy_message; }));
    EXPECT_FALSE(app->shell.startup_visible);
    const std::string target = ws.transaction(1).primary_packet_id();
    shell->push_actions({action::SaveNote{target, "retry here"}});
    frame(*app);
    EXPECT_TRUE(ws.dirty);
    EXPECT_EQ(ws.last_notice, success_notice("Bookmark updated", target));

    // As a save and an export dialog's results call them.
    const fs::path session_file = home / "x.kvane";
    const fs::path csv = home / "x.csv";
    // Both calls come without a frame between them, so the export is queued while the save is
    // still running. The busy message shows the oldest task, and the newest is at the back of the
    // list.
    save_session_to(*app, session_file);
    EXPECT_EQ(ws.busy_message, "Saving .kvane session…");
    export_session_to(*app, csv, ExportKind::Csv);
    EXPECT_EQ(ws.busy_message, "Saving .kvane session…");  // the export waits behind it
    EXPECT_EQ(app->busy.tasks.back().label, "Exporting .csv…");
    // The export was asked for last, so its notice is the one to wait for; the checks that follow
    // rely on the save being finished too.
    ASSERT_TRUE(frames_until(
        *app, [&] { return ws.last_notice && ws.last_notice->message == "Exported x.csv"; }));
    EXPECT_EQ(*ws.last_notice, success_notice("Saved", "Exported x.csv"));
    EXPECT_FALSE(ws.busy_message);
    // The note had made the session dirty. Saving clears that and records the path, which the
    // export alone has no part in.
    EXPECT_FALSE(ws.dirty);
    EXPECT_EQ(ws.session_path, (SessionPath{session_file.string(), 0}));
    ASSERT_TRUE(fs::exists(session_file));
    ASSERT_TRUE(fs::exists(csv));
    const std::string rows = testing::read_text(csv);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(rows.rfind("seq,rel_ms,", 0), 0u);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 5);  // the header and 4 transactions
    // Reading the saved file back shows that it holds the note as well as the four transactions,
    // not merely that a file was written.
    auto reopened = open_capture_file(session_file);
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened->transactions.size(), 4u);
    EXPECT_EQ(reopened->document.annotations.size(), 1u);
}

}  // namespace
}  // namespace korvane::apptest
