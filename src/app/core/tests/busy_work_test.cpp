// The work in flight: every busy task ends with its own request's reply and no other's, the
// progress of the running one is kept, and a cancelled open, save or export leaves the session,
// the settings and the files as they were.
#include "app/core/busy_work.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/core/notices.hpp"
#include "app/core/reducer.hpp"
#include "app/core/replies.hpp"
#include "app_fixture.hpp"
#include "domain/workspace_ops.hpp"

namespace korvane::apptest {
namespace {

using namespace std::chrono_literals;

// Replies applied by hand: the worker only records.
class BusyBookkeeping : public AppTest {
  protected:
    void SetUp() override {
        app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
        ASSERT_TRUE(app);
        recorder.wait_entered(1);
    }
    SessionWorkspace& ws() { return app->session_workspace; }

    RecordingDispatch recorder;
    std::unique_ptr<AnalyzerApp> app;
};

// The start-up's environment refresh answers while the command line's load runs: the load's
// label stays, and so do its progress and its task, until the load's own reply.
TEST_F(BusyBookkeeping, OtherRepliesLeaveTheLoadsStatusAlone) {
    open_capture_path(*app, "/caps/big.pcapng", false);
    const std::uint64_t load = app->request_counter - 1;
    const std::uint64_t epoch = ws().session_epoch;
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");

    apply_worker_reply(*app, reply::EnvironmentReady{{}, {}, {}, 1, 0});
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
    apply_worker_reply(*app, reply::WorkUpdate{{WorkStage::Decoding, 250, 1000}, load, epoch});
    apply_worker_reply(*app, reply::InfoNotice{"Other", "work", load + 50, epoch});
    apply_worker_reply(*app, reply::ErrorNotice{"Other", "failure", load + 51, epoch});
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
    const BusyTask* shown = shown_busy_task(*app);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->file_name, "big.pcapng");
    EXPECT_EQ(shown->kind, BusyKind::Open);
    EXPECT_EQ(busy_fraction(*shown), 0.25);

    apply_worker_reply(*app, reply::ErrorNotice{"Could not open capture", "bad", load, epoch});
    EXPECT_FALSE(ws().busy_message);
    EXPECT_EQ(shown_busy_task(*app), nullptr);
}

// An open and a save sent one after the other: the status shows the open (the worker runs it
// first) until its reply, whichever reply comes first; then the save until its own.
TEST_F(BusyBookkeeping, TheOldestTaskIsShownUntilItsOwnReply) {
    open_capture_path(*app, "/caps/a.pcap", false);
    const std::uint64_t open = app->request_counter - 1;
    save_session_to(*app, home / "s.kvane");
    const std::uint64_t save = app->request_counter - 1;
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
    apply_worker_reply(*app, reply::UsbmonRepaired{{}, open + 10, 0});  // nobody's
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");
    apply_worker_reply(*app, reply::ErrorNotice{"Could not open capture", "bad", open, 0});
    EXPECT_EQ(ws().busy_message, "Saving .kvane session…");
    apply_worker_reply(*app, reply::WorkCancelled{save, 0});
    EXPECT_FALSE(ws().busy_message);
    EXPECT_EQ(*ws().last_notice,
              info_notice("Cancelled", "s.kvane was not written; nothing changed."));
}

// CancelWork sets the task's flag, which the request carries to the worker; a task without a
// flag (a repair) and one that is gone are left alone.
TEST_F(BusyBookkeeping, CancelSetsTheFlagTheRequestCarries) {
    // The worker thread hands the flag over once it has the request (entering the dispatch
    // comes before the answer runs).
    std::promise<CancelFlag> handed;
    recorder.set_answer([&](WorkerRequest request) -> WorkerReply {
        if (auto* open = std::get_if<request::OpenCapture>(&request))
            handed.set_value(open->cancel);
        return reply::InfoNotice{"done", "", request_id_of(request), epoch_of(request)};
    });
    open_capture_path(*app, "/caps/a.pcap", false);
    const std::uint64_t open = app->request_counter - 1;
    std::future<CancelFlag> arriving = handed.get_future();
    ASSERT_EQ(arriving.wait_for(60s), std::future_status::ready);
    const CancelFlag carried = arriving.get();
    ASSERT_TRUE(carried);
    EXPECT_FALSE(carried->load());
    apply_ui_action(*app, action::CancelWork{open});
    EXPECT_TRUE(carried->load());
    EXPECT_TRUE(shown_busy_task(*app)->cancel_requested);
    apply_ui_action(*app, action::CancelWork{open + 99});
    apply_ui_action(*app, action::EnableUsbmon{});
    EXPECT_FALSE(cancel_busy_task(*app, app->request_counter - 1));
}

// A real worker: the open's work reports its progress, then waits for the window's cancel.
class CancelledWork : public AppTest {
  protected:
    // Waits for the next reply and applies it; false after 30 s.
    std::optional<WorkerReply> apply_next() {
        auto got = next_reply(*app);
        if (got) apply_worker_reply(*app, *got);
        return got;
    }
    SessionWorkspace& ws() { return app->session_workspace; }
    std::unique_ptr<AnalyzerApp> app;
};

TEST_F(CancelledWork, ACancelledImportKeepsThePreviousSessionAndSettings) {
    const fs::path capture = home / "probe.pcap";
    write_usbmon_capture(capture, 5'000);
    // The real import, stopped from the window once it has reported its first progress.
    WorkerSetup setup;
    setup.monitored = [](WorkerRequest request, WorkMonitor& monitor) -> WorkerReply {
        if (!std::holds_alternative<request::OpenCapture>(request))
            return dispatch_monitored_request(std::move(request), monitor);
        const CancelFlag flag = cancel_flag_of(request);
        bool reported = false;
        WorkMonitor waiting(flag, [&](const WorkProgress& p) {
            if (reported) return;
            reported = true;
            monitor.note(p.stage, p.done, p.total);  // reaches the window
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!flag->load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        });
        return dispatch_monitored_request(std::move(request), waiting);
    };
    app = start_ok({}, setup);
    ASSERT_TRUE(app);
    ASSERT_TRUE(apply_next());  // the environment
    install_session(ws(), imported_session(home, 7, "Before"), FileSource{"/before.pcap", 0});
    const std::uint64_t settings_before = fs::exists(settings_file()) ? 1 : 0;

    open_capture_path(*app, capture, false);
    const std::uint64_t open = app->request_counter - 1;
    auto update = apply_next();
    ASSERT_TRUE(update);
    ASSERT_TRUE(std::holds_alternative<reply::WorkUpdate>(*update));
    ASSERT_NE(shown_busy_task(*app), nullptr);
    EXPECT_TRUE(shown_busy_task(*app)->progress);
    EXPECT_EQ(ws().busy_message, "Loading USB capture…");

    apply_ui_action(*app, action::CancelWork{open});
    std::optional<WorkerReply> last;
    do {
        last = apply_next();
    } while (last && std::holds_alternative<reply::WorkUpdate>(*last));
    ASSERT_TRUE(last);
    ASSERT_TRUE(std::holds_alternative<reply::WorkCancelled>(*last));
    EXPECT_EQ(std::get<reply::WorkCancelled>(*last).request_id, open);

    EXPECT_EQ(ws().title, "Before");
    EXPECT_EQ(ws().transactions.size(), 7u);
    EXPECT_FALSE(ws().busy_message);
    EXPECT_EQ(*ws().last_notice,
              info_notice("Cancelled", "probe.pcap was not opened; nothing changed."));
    EXPECT_TRUE(ws().settings.recent_sessions.empty());
    EXPECT_EQ(fs::exists(settings_file()) ? 1u : 0u, settings_before);
}

// Taken with its flag set already, an open, a save and an export are not started: the
// reply says cancelled and no file appears.
TEST_F(CancelledWork, RequestsCancelledBeforeTheyStartAreNotStarted) {
    app = start_ok({}, {});
    ASSERT_TRUE(app);
    ASSERT_TRUE(apply_next());
    install_session(ws(), imported_session(home, 3, "Kept"), FileSource{"/kept.pcap", 0});
    const fs::path out = home / "out";
    fs::create_directories(out);
    const CancelFlag set = make_cancel_flag();
    set->store(true);
    send_worker_request(*app, request::OpenCapture{home / "none.pcap", 50, 0, false, set});
    send_worker_request(*app,
                        request::SaveSession{out / "s.kvane", snapshot_session(ws()), 51, 0, set});
    send_worker_request(
        *app, request::ExportSession{ExportRequest{out / "e.csv", "", snapshot_session(ws()), 52, 0,
                                                   ExportKind::Csv, set}});
    for (std::uint64_t id : {50u, 51u, 52u}) {
        auto got = next_reply(*app);
        ASSERT_TRUE(got);
        ASSERT_TRUE(std::holds_alternative<reply::WorkCancelled>(*got)) << got->index();
        EXPECT_EQ(std::get<reply::WorkCancelled>(*got).request_id, id);
    }
    EXPECT_TRUE(fs::is_empty(out));
}

}  // namespace
}  // namespace korvane::apptest
