/*
 * Checks how worker replies change the application: its session workspace, notices, busy tasks,
 * recent sessions and the settings file. The worker only records requests, so a test usually
 * builds a reply by hand, passes it to apply_worker_reply and then inspects the state. Replies
 * carry a request id, which ends the matching busy task, and a session epoch, which ties them to
 * the session that was current when the request went out. Tests that load a capture therefore open
 * it first and put the epoch read after that into the reply, while others pass an epoch one lower
 * to play a late reply.
 */
#include "app/core/replies.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/core/notices.hpp"
#include "app/core/settings_file.hpp"
#include "app_fixture.hpp"
#include "domain/import.hpp"
#include "domain/workspace_ops.hpp"
#include "quarn/i18n/language.hpp"

namespace korvane::apptest {
namespace {

// An application whose worker only records (the replies are applied by hand).
class RepliesTest : public AppTest {
  protected:
    // Starting the application sends one request by itself. Its reply is applied and any notice
    // cleared here, so a notice seen later comes from the test. That request counts in
    // wait_entered, so the first one a test causes is number 2.
    void SetUp() override {
        app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
        ASSERT_TRUE(app);
        recorder.wait_entered(1);
        apply_next_replies(*app, 1);
        ws().last_notice.reset();
    }
    SessionWorkspace& ws() { return app->session_workspace; }
    std::uint64_t epoch() { return ws().session_epoch; }
    // The reply the worker sends for an open: with the session prepared, unless it is
    // a reference.
    reply::SessionLoaded loaded(fs::path path, CaptureSession session, std::uint64_t epoch,
                                bool as_reference = false) {
        // This must happen before the return statement, which moves the session away.
        std::optional<PreparedSession> prepared;
        if (!as_reference) prepared = prepare_session(session);
        // The fixed 2 is the request id of the first open after SetUp. The stale session test
        // depends on it: the reply has to end the busy task of a.pcap and leave that of b.pcap.
        return {std::move(path), std::move(session),  2,           epoch,
                as_reference,    std::move(prepared), std::nullopt};
    }
    // What open_capture_path leaves behind before its reply comes.
    std::uint64_t opened(const fs::path& path, bool as_reference = false) {
        open_capture_path(*app, path, as_reference);
        return epoch();
    }

    // The application is built with recorder.dispatch(), so the recorder is declared first:
    // members are destroyed in reverse order, and it outlives the application.
    RecordingDispatch recorder;
    std::unique_ptr<AnalyzerApp> app;
};

TEST_F(RepliesTest, ALoadedSessionIsInstalledRememberedAndSaved) {
    const std::uint64_t e = opened("/caps/probe.pcapng");
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
    // Raised by hand so that the check below proves the load takes it down.
    app->shell.startup_visible = true;
    apply_worker_reply(*app, loaded("/caps/probe.pcapng", imported_session(home, 42, "Probe"), e));
    EXPECT_FALSE(ws().busy_message);
    EXPECT_FALSE(app->shell.startup_visible);
    EXPECT_EQ(epoch(), e + 1);  // the install starts a new epoch
    EXPECT_EQ(ws().title, "Probe");
    EXPECT_EQ(*ws().last_notice, success_notice("Capture loaded", "Probe (42 transactions)"));
    ASSERT_FALSE(ws().settings.recent_sessions.empty());
    EXPECT_EQ(ws().settings.recent_sessions[0].title, "Probe");
    EXPECT_EQ(ws().settings.recent_sessions[0].path, "/caps/probe.pcapng");
    // The exact time depends on the clock, so only a lower bound is checked, which a field left at
    // zero would fail.
    EXPECT_GT(ws().settings.recent_sessions[0].opened_at_epoch, 1'700'000'000u);
    // Reading the file back shows that the load also saved the settings. The result has two
    // layers, success of the read and presence of settings, and both must hold before it is
    // dereferenced twice below.
    auto on_disk = load_settings_file(settings_file());
    ASSERT_TRUE(on_disk.ok() && on_disk->has_value());
    EXPECT_EQ((*on_disk)->recent_sessions, ws().settings.recent_sessions);
}

TEST_F(RepliesTest, ACaptureCutShortIsInstalledWithItsWarning) {
    // Both kinds of load run on the same application, so the second pass starts with the session
    // of the first still installed.
    for (const bool as_reference : {false, true}) {
        SCOPED_TRACE(as_reference);
        const std::uint64_t e = opened("/caps/cut.pcap", as_reference);
        auto reply = loaded("/caps/cut.pcap", imported_session(home, 2, "Cut"), e, as_reference);
        // A warning in the reply takes the place of the usual success notice, but the capture is
        // still installed.
        reply.warning = capture_cut_short_text(4);
        apply_worker_reply(*app, std::move(reply));
        ASSERT_TRUE(ws().last_notice);
        EXPECT_EQ(*ws().last_notice,
                  warning_notice("Capture cut short", capture_cut_short_text(4)));
        // A reference lands in its own slot, so the title to check depends on the kind of load.
        EXPECT_EQ(as_reference ? ws().reference->title : ws().title, "Cut");
    }
}

TEST_F(RepliesTest, AReferenceCaptureOnlyBecomesTheBaseline) {
    const std::string title_before = ws().title;
    const std::uint64_t e = opened("/caps/golden.kvane", true);
    apply_worker_reply(*app,
                       loaded("/caps/golden.kvane", imported_session(home, 3, "Golden"), e, true));
    EXPECT_EQ(*ws().last_notice,
              success_notice("Reference capture loaded", "Comparing against Golden"));
    ASSERT_TRUE(ws().reference);
    EXPECT_EQ(ws().reference->title, "Golden");
    EXPECT_EQ(ws().title, title_before);
    EXPECT_TRUE(ws().transactions.empty());
    EXPECT_TRUE(ws().settings.recent_sessions.empty());
    EXPECT_FALSE(ws().busy_message);
    // An ordinary load would have moved the epoch to e + 1. A reference leaves it alone, because
    // the session on screen is still the same one.
    EXPECT_EQ(epoch(), e);
    // A reference is not added to the recent sessions, and this load writes no settings file.
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(RepliesTest, AStaleSessionIsDroppedAndEndsOnlyItsOwnBusyTask) {
    const std::uint64_t first = opened("/caps/a.pcap");
    // Opening already advances the epoch, before any reply arrives. If the first open yields 5,
    // the second yields 6, and the reply below that carries 5 no longer matches.
    const std::uint64_t second = opened("/caps/b.pcap");
    ASSERT_EQ(second, first + 1);
    apply_worker_reply(*app, loaded("/caps/a.pcap", imported_session(home, 2, "A"), first));
    // The second open is still under way.
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
    ASSERT_EQ(app->busy.tasks.size(), 1u);
    // The late reply still ends the task with its own request id, so the one left belongs to the
    // second open.
    EXPECT_EQ(app->busy.tasks[0].file_name, "b.pcap");
    EXPECT_FALSE(ws().last_notice);
    EXPECT_TRUE(ws().transactions.empty());
    EXPECT_EQ(epoch(), second);
    EXPECT_TRUE(ws().settings.recent_sessions.empty());
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(RepliesTest, AFailingSettingsWriteDuringALoadKeepsItsWarning) {
    fs::create_directories(settings_dir().parent_path());
    // A plain file takes the path of the settings folder, so the folder can't be created and the
    // save fails. The parent has to exist first for this file to be written.
    testing::write_text(settings_dir(), "a file where the folder should be");
    const std::uint64_t e = opened("/caps/probe.pcap");
    apply_worker_reply(*app, loaded("/caps/probe.pcap", imported_session(home, 1, "Probe"), e));
    ASSERT_TRUE(ws().last_notice);
    // The load has a success notice of its own to give, and that must not replace the warning
    // about the failed save.
    EXPECT_EQ(ws().last_notice->level, NoticeLevel::Warning);
    EXPECT_EQ(ws().last_notice->title, "Could not save settings");
    // The message is the cause alone: the title already says what failed.
    EXPECT_FALSE(ws().last_notice->message.empty());
    EXPECT_EQ(ws().last_notice->message.find("Could not save settings"), std::string::npos)
        << ws().last_notice->message;
    EXPECT_EQ(ws().title, "Probe");  // the load itself stands
}

TEST_F(RepliesTest, WrittenFiles) {
    begin_busy_task(*app, 5, BusyKind::Export, "Exporting .pcapng…", "cap.pcapng");
    // Set so the checks can tell which writes count as saving the session: only the last of the
    // three below clears it.
    ws().dirty = true;
    apply_worker_reply(*app, reply::FileWritten{"/out/cap.pcapng", 5, epoch(), ExportKind::Pcapng});
    EXPECT_EQ(*ws().last_notice, success_notice("Saved", "Exported cap.pcapng"));
    EXPECT_FALSE(ws().busy_message);
    // An exported capture is not the session file, so the unsaved changes remain and nothing is
    // remembered.
    EXPECT_TRUE(ws().dirty);
    EXPECT_FALSE(fs::exists(settings_file()));

    // A session file of an older epoch: another session is on screen now.
    apply_worker_reply(
        *app, reply::FileWritten{"/out/old.kvane", 6, epoch() - 1, ExportKind::SessionFile});
    // The file was written all the same, so the notice appears even though the session's state is
    // left untouched.
    EXPECT_EQ(*ws().last_notice, success_notice("Saved", "Exported old.kvane"));
    EXPECT_TRUE(ws().dirty);
    EXPECT_FALSE(ws().session_path);
    EXPECT_TRUE(ws().settings.recent_sessions.empty());
    EXPECT_FALSE(fs::exists(settings_file()));

    // The session on screen was saved.
    apply_worker_reply(*app,
                       reply::FileWritten{"/out/now.kvane", 7, epoch(), ExportKind::SessionFile});
    EXPECT_EQ(*ws().last_notice, success_notice("Saved", "Exported now.kvane"));
    EXPECT_FALSE(ws().dirty);
    EXPECT_EQ(ws().session_path, (SessionPath{"/out/now.kvane", 0}));
    ASSERT_EQ(ws().settings.recent_sessions.size(), 1u);
    EXPECT_EQ(ws().settings.recent_sessions[0].path, "/out/now.kvane");
    EXPECT_EQ(ws().settings.recent_sessions[0].title, ws().title);
    EXPECT_TRUE(fs::exists(settings_file()));

    // A root path has no file name part, so the whole path is shown instead.
    EXPECT_EQ(written_file_display_name("/"), "/");
}

TEST_F(RepliesTest, NoticesFromTheWorker) {
    begin_busy_task(*app, 3, BusyKind::Other, "Repairing USBPcap setup…");
    apply_worker_reply(*app, reply::InfoNotice{"Windows restart requested", "soon", 3, 0});
    EXPECT_EQ(*ws().last_notice, info_notice("Windows restart requested", "soon"));
    EXPECT_FALSE(ws().busy_message);
    begin_busy_task(*app, 4, BusyKind::Other, "x");
    // The empty message stays empty here, unlike a failed capture status without an error text,
    // which gets a default sentence.
    apply_worker_reply(*app, reply::ErrorNotice{"Restart failed", "", 4, 0});
    EXPECT_EQ(*ws().last_notice, error_notice("Restart failed", ""));
    EXPECT_FALSE(ws().busy_message);
}

TEST_F(RepliesTest, WorkerAndCaptureNoticesFollowTheActiveLanguage) {
    quarn::set_language(harness.ctx(), quarn::kSimplifiedChinese);
    // A request goes out in the window's language (the worker words its notices in it).
    recorder.set_answer([](WorkerRequest request) -> WorkerReply {
        // The notice title carries the language tag of the request back to the test. Id and epoch
        // are copied from the request so that the reply belongs to the open that caused it.
        return reply::InfoNotice{std::string(quarn::language_tag(language_of(request))), "",
                                 request_id_of(request), epoch_of(request)};
    });
    opened(home / "a.pcap");
    recorder.wait_entered(2);
    apply_next_replies(*app, 1);
    EXPECT_EQ(ws().last_notice->title, "zh-CN");

    CaptureState failed;
    failed.status = CaptureStatus::Failed;
    apply_worker_reply(*app, reply::CaptureStatus{failed, 2, epoch(), 0});
    EXPECT_EQ(*ws().last_notice, error_notice("实时抓包失败", "无法启动实时 USB 抓包。"));
    // The two losses reach the notice by different ways: the 3 records are already in the
    // workspace, while the 2 batches arrive with the reply below.
    ws().kernel_dropped = 3;
    CaptureState stopped;
    stopped.status = CaptureStatus::Stopped;
    apply_worker_reply(*app, reply::CaptureStatus{stopped, 2, epoch(), 2});
    EXPECT_EQ(*ws().last_notice,
              warning_notice("实时抓包已停止", "内核丢弃了 3 条记录。 2 个批次未能送达窗口。"));
    quarn::set_language(harness.ctx(), quarn::kEnglish);
    // The counts stay in the workspace and are worded on demand, so the same 3 and 2 now come out
    // in English.
    EXPECT_EQ(describe_capture_losses(ws(), app_catalog(*app)),
              "The kernel dropped 3 record(s). 2 batch(es) did not reach the window.");
}

TEST_F(RepliesTest, TheEnvironmentChoosesTheAdapter) {
    using S = AdapterStatus;
    auto adapter = [](std::string id, S status) {
        return new_windows_adapter(std::move(id), "label", status, "");
    };
    struct Case {
        std::string current;
        std::vector<CaptureAdapter> adapters;
        std::string chosen;
    };
    // The cases in order: a current adapter that is Available is kept, even if another Available
    // one is listed before it; one that is not usable gives way to an Available one; with none
    // Available and the current one gone, the first listed is chosen; an empty list clears the
    // selection.
    const Case cases[] = {
        {"windows-USBPcap2",
         {adapter("windows-USBPcap1", S::Available), adapter("windows-USBPcap2", S::Available)},
         "windows-USBPcap2"},
        {"windows-USBPcap2",
         {adapter("windows-USBPcap1", S::RebootRequired),
          adapter("windows-USBPcap2", S::MissingDependency),
          adapter("windows-USBPcap3", S::Available)},
         "windows-USBPcap3"},
        {"gone",
         {adapter("windows-usbpcap", S::MissingDependency), adapter("b", S::RebootRequired)},
         "windows-usbpcap"},
        {"windows-USBPcap1", {}, ""},
    };
    UsbDeviceSummary device;
    device.key = "windows:usb/vid_0001&pid_0002/1";
    for (const Case& c : cases) {
        // The cases share one application, so the selection is set anew for each, and a fresh task
        // with id 9 is there for the reply to end.
        ws().selected_adapter_id = c.current;
        begin_busy_task(*app, 9, BusyKind::Other, "x");
        UsbmonAccess usbmon;
        usbmon.status = "unsupported";
        apply_worker_reply(*app, reply::EnvironmentReady{c.adapters, {device}, usbmon, 9, 0});
        EXPECT_EQ(ws().selected_adapter_id, c.chosen) << c.current;
        EXPECT_EQ(ws().adapters, c.adapters);
        EXPECT_EQ(ws().environment_devices, std::vector<UsbDeviceSummary>{device});
        EXPECT_EQ(ws().visible_devices, std::vector<UsbDeviceSummary>{device});  // idle workspace
        EXPECT_EQ(ws().environment.status, "unsupported");
        EXPECT_FALSE(ws().busy_message);
        EXPECT_FALSE(ws().last_notice);
    }
}

TEST_F(RepliesTest, RepairOutcomes) {
    UsbpcapSetupReport ready;
    ready.message = "USBPcap is ready (2 root-hub adapter(s) active).";
    ready.ready = true;
    // The counter holds the id that the next request will take, so the scan after the repair
    // carries next_id and leaves the counter at next_id + 1.
    const std::uint64_t next_id = app->request_counter;
    apply_worker_reply(*app, reply::UsbpcapRepaired{ready, 4, epoch()});
    EXPECT_EQ(*ws().last_notice, success_notice("USBPcap ready", ready.message));
    EXPECT_EQ(ws().usbpcap_repair, ready);
    EXPECT_EQ(app->request_counter, next_id + 1);
    // The request must have reached the recorder before seen().back() can be relied on to be the
    // new scan.
    recorder.wait_entered(2);
    EXPECT_EQ(recorder.seen().back(), (SeenRequest{kRefresh, next_id, epoch(), "", false}));

    UsbpcapSetupReport pending;
    pending.message = "USBPcap driver is registered but root-hub interfaces are not active yet.";
    // A live start waiting for the repair is given up when the repair does not end ready.
    app->shell.pending_live_start = true;
    apply_worker_reply(*app, reply::UsbpcapRepaired{pending, 5, epoch()});
    EXPECT_EQ(*ws().last_notice, warning_notice("USBPcap setup", pending.message));
    EXPECT_FALSE(app->shell.pending_live_start);

    UsbmonRepairReport usbmon;
    usbmon.message = "Linux usbmon access was not enabled: The authorization was dismissed.";
    app->shell.pending_live_start = true;
    apply_worker_reply(*app, reply::UsbmonRepaired{usbmon, 6, epoch()});
    EXPECT_EQ(*ws().last_notice, warning_notice("USB capture setup", usbmon.message));
    EXPECT_EQ(ws().usbmon_repair, usbmon);
    EXPECT_FALSE(app->shell.pending_live_start);
    // Even a failed repair may have changed something: a new scan follows.
    EXPECT_EQ(app->request_counter, next_id + 2);
    recorder.wait_entered(3);
    EXPECT_EQ(recorder.seen().back(), (SeenRequest{kRefresh, next_id + 1, epoch(), "", false}));
    usbmon.ready = true;
    apply_worker_reply(*app, reply::UsbmonRepaired{usbmon, 7, epoch()});
    EXPECT_EQ(*ws().last_notice, success_notice("USB capture ready", usbmon.message));
    EXPECT_EQ(app->request_counter, next_id + 3);
}

TEST_F(RepliesTest, CaptureMessages) {
    // Set directly, without a busy task, to show that status and batch replies leave it alone.
    ws().busy_message = "Loading USB capture…";
    CaptureState failed;
    failed.status = CaptureStatus::Failed;
    // The state has no error text yet, so the notice falls back to a default sentence. Once one is
    // set below, it is shown as it is.
    apply_worker_reply(*app, reply::CaptureStatus{failed, 2, epoch(), 0});
    EXPECT_EQ(*ws().last_notice,
              error_notice("Live capture failed", "Could not start live USB capture."));
    EXPECT_EQ(ws().document.state, failed);
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");  // capture messages keep it
    failed.error = "USBPcapCMD exited: Access denied";
    apply_worker_reply(*app, reply::CaptureStatus{failed, 2, epoch(), 0});
    EXPECT_EQ(ws().last_notice->message, "USBPcapCMD exited: Access denied");

    // Dropped batches saturate; an older epoch is ignored.
    ws().dropped_batches = std::numeric_limits<std::uint64_t>::max() - 5;
    CaptureState stopped;
    stopped.status = CaptureStatus::Stopped;
    apply_worker_reply(*app, reply::CaptureStatus{stopped, 2, epoch(), 10});
    EXPECT_EQ(ws().dropped_batches, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ws().document.state.status, CaptureStatus::Stopped);
    CaptureState running;
    running.status = CaptureStatus::Running;
    // Were this late reply applied, the stopped capture would be shown as running again.
    apply_worker_reply(*app, reply::CaptureStatus{running, 2, epoch() - 1, 1});
    EXPECT_EQ(ws().document.state.status, CaptureStatus::Stopped);

    const CaptureSession source = imported_session(home, 3, "Live");
    LiveBatch batch;
    batch.capture_id = "live-1";
    batch.transfers = source.transfers;
    // The same batch is sent twice and only the epoch differs, so the transfers that appear after
    // the second reply can't have come from the first.
    apply_worker_reply(*app, reply::CaptureBatch{batch, 2, epoch() - 1});
    EXPECT_TRUE(ws().transfers.empty());
    apply_worker_reply(*app, reply::CaptureBatch{batch, 2, epoch()});
    EXPECT_EQ(ws().transfers.size(), source.transfers.size());
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
}

}  // namespace
}  // namespace korvane::apptest
