// The live capture's control, its sink and its wiring into the reducers and the frame
// controller. Captures that reach a tool run the replay tool, linked as USBPcapCMD.exe into the
// test's private PATH, with the capture pipe under a private $XDG_RUNTIME_DIR.
#include "app/core/capture_control.hpp"
#include "capture/live_capture.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "app/core/notices.hpp"
#include "app/core/product_catalog.hpp"
#include "app/core/reducer.hpp"
#include "app/core/replies.hpp"
#include "capture/windows/usbpcap_capture.hpp"
#include "capture_reader/pcap.hpp"
#include "domain/import.hpp"
#include "domain/workspace_ops.hpp"
#include "frame_fixture.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace korvane::apptest {
namespace {

// The CaptureTest constructor wraps each of these names in a ScopedEnv that clears it, which is
// also what undoes the plain setenv in set(). A replay variable that a test sets but that is not
// listed here would leak into the tests that run after it in the same process.
constexpr const char* kReplayVariables[] = {
    "KORVANE_REPLAY_FILE",   "KORVANE_REPLAY_GENERATE",  "KORVANE_REPLAY_PACE",
    "KORVANE_REPLAY_ARGV",   "KORVANE_REPLAY_PID",       "KORVANE_REPLAY_MODE",
    "KORVANE_REPLAY_STDERR", "KORVANE_REPLAY_EXIT_CODE", "KORVANE_REPLAY_INTERFACES",
};

// `count` bulk records of device 1:7, submissions and completions in turn, `spacing_us`
// apart, the completions carrying 8 bytes.
testing::Bytes usbpcap_capture(std::size_t count, std::uint32_t spacing_us = 10) {
    // 249 is the USBPcap link type, the same one usbpcap_captures() selects by; the records
    // written below carry USBPcap headers.
    testing::PcapWriter writer(249);
    for (std::size_t i = 0; i < count; ++i) {
        testing::UsbpcapHeader h;
        // Two neighbouring records share a request id, which is what pairs them into one
        // transaction: records 0 and 1 get 0x1000, records 2 and 3 get 0x1001. The low bit of info
        // marks the completion, so an odd count leaves the last submission without one.
        h.irp_id = 0x1000 + i / 2;
        h.info = i % 2;
        h.device = 7;
        h.endpoint = 0x81;
        // Each completion is filled with its own record index, so a mixed-up payload shows in a
        // comparison: record 1 carries eight bytes of 1, record 3 eight of 3. The cast wraps above
        // 255, so record 257 carries bytes of 1 again.
        const testing::Bytes payload =
            i % 2 ? testing::Bytes(8, static_cast<std::uint8_t>(i)) : testing::Bytes();
        // Microseconds since the first record, split below into whole seconds and the rest. With a
        // spacing of 100'000, record 12 is at 1'200'000, which is written as second 1'700'000'001
        // and microsecond 200'000.
        const std::uint64_t at = i * spacing_us;
        writer.packet(testing::usbpcap_record(h, payload),
                      static_cast<std::uint32_t>(1'700'000'000 + at / 1'000'000),
                      static_cast<std::uint32_t>(at % 1'000'000));
    }
    return writer.bytes();
}

// Waits until `done` holds; false after 30 s (a guard against a hang, not a timing check).
bool wait_for(const std::function<bool()>& done) {
    // The condition is checked before the deadline, so one that already holds returns at once
    // without sleeping. No frame runs in here: wait only for what another thread or process brings
    // about, since messages of the capture stay undrained meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The detail matters to the tests: it is the text that the setup warning shows when a start is
// refused.
CaptureAdapter adapter(std::string id, AdapterStatus status, std::string detail) {
    return new_windows_adapter(std::move(id), "USBPcap", status, std::move(detail));
}

// Looks in the session's own document, so it holds only once a frame or a reply has applied the
// finding there.
bool has_rule(const SessionWorkspace& ws, std::string_view rule) {
    return std::any_of(ws.document.diagnostics.begin(), ws.document.diagnostics.end(),
                       [&](const Diagnostic& d) { return d.rule_id == rule; });
}

// Fixture of the capture tests: a private runtime folder, cleared replay variables and, on
// request, a fake USBPcapCMD.exe. The usual order in a test is install_replay() and the replay
// variables first, then start_tapped(), then act() to send actions and frames_until() to let the
// capture's messages arrive. The application is a local of each test, so it is gone before the
// environment is put back.
class CaptureTest : public FrameTest {
  protected:
    // The names are cleared before the two set() calls. The other way round, each ScopedEnv would
    // save the test's own value as the one to restore and then clear it, and tool_gone() would
    // find no pid file.
    CaptureTest() {
        fs::create_directories(home / "run");
        for (const char* name : kReplayVariables)
            replay_env_.push_back(std::make_unique<testing::ScopedEnv>(name, std::nullopt));
        set("KORVANE_REPLAY_PID", (home / "pid.txt").string());
        set("KORVANE_REPLAY_ARGV", (home / "argv.txt").string());
    }

    // The replay tool as the PATH's USBPcapCMD.exe.
    void install_replay() {
        // PATH holds nothing but this folder, so the link alone decides whether a capture finds
        // its tool: a test without it gets the missing-tool failure, and a test may remove it
        // between two starts. A second call in one test throws, as the link exists already.
        fs::create_symlink(KORVANE_USBPCAP_REPLAY, bin.dir() / "USBPcapCMD.exe");
    }
    // A replay variable (each is put back by the fixture).
    static void set(const char* name, const std::string& value) {
        ::setenv(name, value.c_str(), 1);
    }
    // Must run before the capture is started, because the tool gets the file's name through its
    // environment. The capture is written to the test's home folder.
    void replay(const testing::Bytes& capture) {
        const fs::path file = home / "replay.pcap";
        testing::write_file_bytes(file, capture);
        set("KORVANE_REPLAY_FILE", file.string());
    }
    // The tool was started and its process is gone (reaped).
    bool tool_gone() const {
        // A pid file that is missing or has no number yet counts as not gone, so this can be
        // polled from the moment of the start. Values of 0 and below are refused because kill()
        // takes them as process groups. Signal 0 sends nothing and only asks whether the process
        // exists; a zombie still does, so ESRCH also proves that the capture reaped its child.
        std::ifstream in(home / "pid.txt");
        pid_t pid = 0;
        if (!(in >> pid) || pid <= 0) return false;
        return ::kill(pid, 0) != 0 && errno == ESRCH;
    }

    // The application with the test at the worker's end: no environment refresh is
    // answered, so the adapter list stays empty unless a test fills it; the replay tool's
    // root hub is selected.
    std::unique_ptr<AnalyzerApp> start_tapped() {
        // A null application is handed back as it is, for the caller's ASSERT_TRUE. The adapter id
        // is set by hand because no environment reply arrives to choose one.
        auto app = start_frames();
        if (!app) return app;
        tap_.emplace(tap_worker(*app));
        app->session_workspace.selected_adapter_id = "windows-USBPcap1";
        return app;
    }
    // Queues the action and runs one frame, so the state can be checked as soon as it returns.
    // That frame also drains the capture messages that are waiting, ahead of the action; tests
    // that need them left alone call start_live_capture() directly.
    void act(AnalyzerApp& app, UiAction action) {
        shell->push_actions({std::move(action)});
        frame(app);
    }
    // Suits a status the capture stays in. One that a later message replaces may be passed within
    // a single frame and missed.
    bool frames_until_status(AnalyzerApp& app, CaptureStatus status) {
        return frames_until(app,
                            [&] { return app.session_workspace.document.state.status == status; });
    }

    // Optional because a tap needs a running application: start_tapped() fills it, and it stays
    // empty in a test that uses start_frames() and so keeps the real worker.
    std::optional<WorkerTap> tap_;
    testing::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", (home / "run").string()};
    std::vector<std::unique_ptr<testing::ScopedEnv>> replay_env_;
};

// ---- the sink -----------------------------------------------------------------------------------

TEST_F(CaptureTest, DroppedBatchesTravelWithTheNextDeliveredMessageAndStartAgainAtZero) {
    // The sink is driven without a capture thread, with the test at both ends of the channel. The
    // rule under test is that a refused batch is counted, and that the count leaves with the next
    // message that gets through, so the window learns of the loss.
    auto [tx, rx] = make_bounded_channel<WorkerReply>(kCaptureChannelCapacity);
    ChannelCaptureSink sink(std::move(tx), harness.ctx().repaint_handle(), CaptureTag{7, 3});
    // Does not block: an empty channel fails the expectation and gives a default reply instead of
    // reading an empty optional. The receiver is captured by an init-capture because it is a
    // structured binding.
    auto take = [&rx = rx] {
        auto got = rx.try_recv();
        EXPECT_EQ(got.status, TryRecvStatus::Value);
        return got.value ? std::move(*got.value) : WorkerReply{};
    };
    // Start-up may have asked for repaints already, so the difference is checked and not the
    // total.
    const int repaints_before = repaints->load();

    // LiveBatch() rather than LiveBatch{}: g++ 12 warns of the aggregate temporaries' maps as
    // maybe uninitialized when their destructors are inlined here.
    for (std::size_t i = 0; i < kCaptureChannelCapacity; ++i)
        sink.emit_capture_batch(LiveBatch());
    // The loop above took every slot and nothing has been received, so these two have nowhere to
    // go. They raise the count to 2 and, as the repaint check shows, do not wake the window.
    sink.emit_capture_batch(LiveBatch());  // the channel is full: dropped twice
    sink.emit_capture_batch(LiveBatch());
    EXPECT_EQ(sink.dropped_batches(), 2u);
    EXPECT_EQ(repaints->load(), repaints_before + 16);

    // Taking one message frees exactly one slot. The next batch fills it, takes the count of 2
    // along and leaves the sink at 0.
    take();
    sink.emit_capture_batch(LiveBatch());
    EXPECT_EQ(sink.dropped_batches(), 0u);
    // Starts at 1 because one message was taken above. The remaining older batches were queued
    // before the loss and must report 0; the batch that carries the count stands behind them.
    for (std::size_t i = 1; i < kCaptureChannelCapacity; ++i)
        EXPECT_EQ(std::get<reply::CaptureBatch>(take()).batch.dropped_batches, 0u);
    // 7 and 3 are the capture number and the epoch of the CaptureTag given to the sink, which
    // marks each message with them so that the window can tell an old capture's messages from the
    // current one's.
    const auto carried = std::get<reply::CaptureBatch>(take());
    EXPECT_EQ(carried.batch.dropped_batches, 2u);
    EXPECT_EQ(carried.capture_number, 7u);
    EXPECT_EQ(carried.epoch, 3u);

    // The count goes with a status too, then starts again at 0.
    for (std::size_t i = 0; i < kCaptureChannelCapacity + 2; ++i)
        sink.emit_capture_batch(LiveBatch());
    // The channel is emptied before the status is sent. The test sends and receives on one thread,
    // so a status that waited for room would have nobody to make it.
    for (std::size_t i = 0; i < kCaptureChannelCapacity; ++i)
        take();
    CaptureState running;
    running.status = CaptureStatus::Running;
    sink.emit_capture_status(running);
    // Sent right after the status to show that the status took the count of 2 with it: this batch
    // must report 0.
    sink.emit_capture_batch(LiveBatch());
    const auto status = std::get<reply::CaptureStatus>(take());
    EXPECT_EQ(status.state, running);
    EXPECT_EQ(status.dropped_batches, 2u);
    EXPECT_EQ(status.capture_number, 7u);
    EXPECT_EQ(status.epoch, 3u);
    EXPECT_EQ(std::get<reply::CaptureBatch>(take()).batch.dropped_batches, 0u);

    // With the window gone a status does not wait and a batch is counted.
    { [[maybe_unused]] auto gone = std::move(rx); }
    // The sink stood at 0 before these two calls, so the count of 1 afterwards comes from the
    // batch alone; the status adds nothing.
    sink.emit_capture_status(running);
    sink.emit_capture_batch(LiveBatch());
    EXPECT_EQ(sink.dropped_batches(), 1u);
}

// ---- start -------------------------------------------------------------------------------------

TEST_F(CaptureTest, StartUpMakesAControlWithNoCaptureAndBothFlagsClear) {
    // The two flags must be separate objects, which the inequality of the pointers checks: with a
    // shared one, a pause would also stop the capture. Draining a control that has no receiver
    // gives an empty list and is no error.
    auto app = start_tapped();
    ASSERT_TRUE(app);
    const CaptureControl& control = app->capture;
    ASSERT_TRUE(control.stop_flag && control.pause_flag);
    EXPECT_NE(control.stop_flag, control.pause_flag);
    EXPECT_FALSE(read_flag(control.stop_flag));
    EXPECT_FALSE(read_flag(control.pause_flag));
    EXPECT_FALSE(control.events);
    EXPECT_FALSE(control.thread);
    EXPECT_TRUE(drain_capture_events(app->capture).empty());
}

// With adapters listed and none of them usable, the start is refused before anything is reset:
// neither the epoch nor the request counter moves. The notice takes its text from the first
// adapter, "Install it." and not "Restart.". The waiting live start stays set, so a later
// environment reply can still begin it.
TEST_F(CaptureTest, AdaptersThatAllNeedSetupWarnAndLeaveTheSessionAlone) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    ws.adapters = {adapter("windows-usbpcap", AdapterStatus::MissingDependency, "Install it."),
                   adapter("windows-USBPcap2", AdapterStatus::RebootRequired, "Restart.")};
    app->shell.pending_live_start = true;
    const std::uint64_t epoch = ws.session_epoch;
    const std::uint64_t counter = app->request_counter;

    act(*app, action::StartCapture{});
    EXPECT_EQ(*ws.last_notice, warning_notice("USB capture setup required", "Install it."));
    EXPECT_EQ(ws.session_epoch, epoch);
    EXPECT_EQ(app->request_counter, counter);
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Idle);
    EXPECT_FALSE(app->capture.events);
    EXPECT_FALSE(app->capture.thread);
    EXPECT_FALSE(app->shell.startup_visible);
    EXPECT_TRUE(app->shell.pending_live_start);
}

// An empty adapter list means that nothing is known yet, not that setup is required, so the
// capture is tried. No replay tool is installed here, and the failure therefore comes from the
// capture thread, through the channel, as a finding and a Failed status.
TEST_F(CaptureTest, AStartWithNoAdaptersRunsAndAMissingToolReachesTheSessionAsItsFinding) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    // Turned off beforehand, so that finding it on after the start proves that the start itself
    // switched it, for this session and not in the settings file.
    ws.settings.follow_tail = false;
    app->shell.pending_live_start = true;
    const std::uint64_t epoch = ws.session_epoch;
    const std::uint64_t number = app->request_counter;

    act(*app, action::StartCapture{});
    EXPECT_EQ(ws.session_epoch, epoch + 1);
    // The capture takes its number from the same counter as the worker's requests, which is why a
    // start moves it by one.
    EXPECT_EQ(app->request_counter, number + 1);
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Starting);
    EXPECT_EQ(ws.source, SessionSource{LiveSource{}});
    EXPECT_EQ(ws.title, "Live USB Capture");
    EXPECT_TRUE(ws.settings.follow_tail);
    EXPECT_FALSE(fs::exists(settings_file()));  // follow-tail is not written
    EXPECT_FALSE(app->shell.pending_live_start);
    EXPECT_FALSE(app->shell.startup_visible);
    ASSERT_TRUE(app->capture.events && app->capture.thread);

    ASSERT_TRUE(frames_until_status(*app, CaptureStatus::Failed));
    EXPECT_EQ(*ws.last_notice, error_notice("Live capture failed", "USBPcapCMD.exe not found"));
    EXPECT_TRUE(has_rule(ws, "capture.windows.usbpcap-missing"));
    EXPECT_TRUE(ws.document.state.ended_at);
    // The thread has gone: its channel closes and the receiver with it.
    EXPECT_TRUE(frames_until(*app, [&] { return !app->capture.events; }));
}

// The session is reset before the thread is started. A thread that cannot start therefore still
// moves the epoch on, and it is the new, empty session that is marked Failed. That same epoch step
// is what makes the first capture's waiting messages stale.
TEST_F(CaptureTest, AThreadThatCannotStartFailsTheResetSessionAndTheOldCaptureStaysUnheard) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    // A first capture (no tool) ends by itself; its messages wait undrained.
    start_live_capture(*app);
    ASSERT_TRUE(wait_for([&] { return app->capture.thread->finished(); }));
    const SharedFlag first_stop = app->capture.stop_flag;

    // The services hold the thread's start as a replaceable function, so the failure can be
    // produced at will without exhausting the system's threads.
    app->services.capture.start_thread =
        [](CaptureThreadInput) -> Result<CaptureThreadHandle, std::string> {
        return make_error(std::string("Resource temporarily unavailable"));
    };
    const std::uint64_t epoch = ws.session_epoch;
    start_live_capture(*app);  // a frame would drain the first capture before its actions
    EXPECT_EQ(*ws.last_notice,
              error_notice("Capture failed to start", "Resource temporarily unavailable"));
    EXPECT_EQ(ws.session_epoch, epoch + 1);
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Failed);
    EXPECT_EQ(ws.document.state.error, "Resource temporarily unavailable");
    EXPECT_TRUE(ws.document.state.ended_at);
    // The control kept the first capture's flags and receiver; that capture's
    // messages are of the older epoch and change nothing.
    EXPECT_EQ(app->capture.stop_flag, first_stop);
    ASSERT_TRUE(app->capture.events);
    // One frame is enough: the first thread has finished, so its messages are all queued and its
    // channel is closed. If they were applied, its own failure notice and its missing-tool finding
    // would show in the checks below.
    frame(*app);
    EXPECT_FALSE(app->capture.events);
    EXPECT_EQ(ws.last_notice->title, "Capture failed to start");
    EXPECT_FALSE(has_rule(ws, "capture.windows.usbpcap-missing"));
}

// Each start makes its own pair of flags. The old capture keeps the pair it was given, so its stop
// flag can stay set without ending the new capture, and its late messages fail the epoch check.
TEST_F(CaptureTest, AStartWhileACaptureRunsStopsItAndDropsItsMessages) {
    install_replay();
    // The last record is due 9.9 s after the first, so the first capture is still streaming when
    // the second start arrives.
    replay(usbpcap_capture(100, 100'000));  // one record every 100 ms
    set("KORVANE_REPLAY_PACE", "record");
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    act(*app, action::StartCapture{});
    ASSERT_TRUE(frames_until(*app, [&] { return !ws.transfers.empty(); }));
    const SharedFlag first_stop = app->capture.stop_flag;
    const std::uint64_t epoch = ws.session_epoch;

    // The second capture finds no tool; the first is asked to stop and detached, and
    // nothing it still sends (its last rows, its stopped report) reaches the new session.
    fs::remove(bin.dir() / "USBPcapCMD.exe");
    act(*app, action::StartCapture{});
    EXPECT_EQ(ws.session_epoch, epoch + 1);
    EXPECT_TRUE(read_flag(first_stop));
    EXPECT_NE(app->capture.stop_flag, first_stop);
    EXPECT_FALSE(read_flag(app->capture.stop_flag));
    EXPECT_TRUE(wait_for([&] { return tool_gone(); }));  // the first capture has ended
    ASSERT_TRUE(frames_until(*app, [&] { return !app->capture.events; }));
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Failed);
    EXPECT_EQ(ws.document.state.error, "USBPcapCMD.exe not found");
    EXPECT_TRUE(ws.transfers.empty());
}

// ---- stop, pause, drain
// --------------------------------------------------------------------------

TEST_F(CaptureTest, AStopAfterTheThreadEndedJoinsItAndASecondStopFindsNoHandle) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    start_live_capture(*app);
    ASSERT_TRUE(app->capture.thread);
    // Waiting without a frame keeps the three messages in the channel for the drain at the end of
    // the test.
    ASSERT_TRUE(wait_for([&] { return app->capture.thread->finished(); }));
    stop_live_capture(app->capture);
    EXPECT_FALSE(app->capture.thread);
    EXPECT_TRUE(read_flag(app->capture.stop_flag));
    stop_live_capture(app->capture);
    EXPECT_FALSE(app->capture.thread);

    // The messages sent before the thread ended are all there, then the channel is closed.
    const std::vector<WorkerReply> messages = drain_capture_events(app->capture);
    // A stop gives up the thread's handle but keeps the receiver, so the final report is not lost.
    // The drain returns what is queued in sending order and drops the receiver once it finds the
    // channel closed; the second drain then has nothing to read.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(std::get<reply::CaptureStatus>(messages[0]).state.status, CaptureStatus::Starting);
    EXPECT_TRUE(std::holds_alternative<reply::CaptureBatch>(messages[1]));
    EXPECT_EQ(std::get<reply::CaptureStatus>(messages[2]).state.status, CaptureStatus::Failed);
    EXPECT_FALSE(app->capture.events);
    EXPECT_TRUE(drain_capture_events(app->capture).empty());
}

// No capture thread runs here; the status and the flag are set by hand. The toggle has to change
// both together: the flag steers the thread, the status is what the window shows.
TEST_F(CaptureTest, TogglePauseActsOnlyOnAnActiveCapture) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    struct Row {
        CaptureStatus before;
        CaptureStatus after;
        std::optional<bool> paused;  // the pause flag afterwards; none: untouched
    };
    const Row rows[] = {
        {CaptureStatus::Starting, CaptureStatus::Paused, true},
        {CaptureStatus::Running, CaptureStatus::Paused, true},
        {CaptureStatus::Paused, CaptureStatus::Running, false},
        {CaptureStatus::Idle, CaptureStatus::Idle, {}},
        {CaptureStatus::Stopped, CaptureStatus::Stopped, {}},
        {CaptureStatus::Finished, CaptureStatus::Finished, {}},
        {CaptureStatus::Failed, CaptureStatus::Failed, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.before));
        // A fresh flag for each row keeps the previous row's result out. It is then set to agree
        // with the status, which means true for Paused alone.
        app->capture.pause_flag = new_shared_flag();
        const bool was = row.before == CaptureStatus::Paused;
        write_flag(app->capture.pause_flag, was);
        app->session_workspace.document.state.status = row.before;
        act(*app, action::TogglePause{});
        EXPECT_EQ(app->session_workspace.document.state.status, row.after);
        // Rows with no expected value must keep the flag they started with: Idle starts at false
        // and stays false, while Paused starts at true and must end at false.
        EXPECT_EQ(read_flag(app->capture.pause_flag), row.paused.value_or(was));
        EXPECT_FALSE(read_flag(app->capture.stop_flag));
    }
}

// Each of these actions must raise the stop flag and clear the pause flag, whatever it does to the
// session afterwards. The pause flag starts as true, so finding it false proves that the action
// cleared it.
TEST_F(CaptureTest, EveryActionThatEndsTheSessionStopsTheCaptureFirst) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    struct Row {
        const char* name;
        UiAction action;
        CaptureStatus after;
    };
    // The last column is the status after the action's frame. CloseWindow raises the flag but
    // leaves the status at Running, and ClearSession ends at Idle because the session is replaced.
    const Row rows[] = {
        {"CloseWindow", action::CloseWindow{}, CaptureStatus::Running},
        {"StopCapture", action::StopCapture{}, CaptureStatus::Stopped},
        {"ClearSession", action::ClearSession{}, CaptureStatus::Idle},
        {"OpenRecent", action::OpenRecent{home / "none.pcap"}, CaptureStatus::Stopped},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        app->capture.stop_flag = new_shared_flag();
        app->capture.pause_flag = new_shared_flag();
        write_flag(app->capture.pause_flag, true);
        app->session_workspace.document.state.status = CaptureStatus::Running;
        act(*app, row.action);
        EXPECT_TRUE(read_flag(app->capture.stop_flag));
        EXPECT_FALSE(read_flag(app->capture.pause_flag));
        EXPECT_EQ(app->session_workspace.document.state.status, row.after);
    }
    // An example replaces the session (its own state) after the stop.
    app->capture.stop_flag = new_shared_flag();
    // The status is not checked here, since the example brings its own.
    act(*app, action::OpenExample{LabCapture::Stm32EnumStall});
    EXPECT_TRUE(read_flag(app->capture.stop_flag));
}

// Starting, Running and Paused count as active and become Stopped; Idle and Failed must not be
// rewritten as if a capture had been stopped. The epoch moves on in either case, so messages still
// on their way from the capture no longer apply.
TEST_F(CaptureTest, AnOpenEndsAnActiveCaptureStoppedAndLeavesAnEndedOneAsItWas) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    const std::pair<CaptureStatus, CaptureStatus> rows[] = {
        {CaptureStatus::Starting, CaptureStatus::Stopped},
        {CaptureStatus::Running, CaptureStatus::Stopped},
        {CaptureStatus::Paused, CaptureStatus::Stopped},
        {CaptureStatus::Idle, CaptureStatus::Idle},
        {CaptureStatus::Failed, CaptureStatus::Failed},
    };
    for (const auto& [before, after] : rows) {
        SCOPED_TRACE(static_cast<int>(before));
        ws.document.state.status = before;
        // Emptied so that the 56 bins checked below can only come from the reset that goes with
        // ending an active capture.
        ws.bus_activity = BusActivity{};
        const std::uint64_t epoch = ws.session_epoch;
        // A reference open keeps the live session: it must not stay "running".
        open_capture_path(*app, home / "reference.pcap", true);
        EXPECT_EQ(ws.document.state.status, after);
        EXPECT_EQ(ws.session_epoch, epoch + 1);
        EXPECT_TRUE(read_flag(app->capture.stop_flag));
        if (after == CaptureStatus::Stopped) {
            // reset_bus_activity put the scope's bins back.
            EXPECT_EQ(ws.bus_activity.bins.size(), 56u);
        }
    }
}

// ---- replies -----------------------------------------------------------------------------------

TEST_F(CaptureTest, AnUnaskedEndWarnsWithItsTextAndAnAskedOneIsSilent) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    ws.last_notice = info_notice("Earlier", "");
    CaptureState stopped;
    stopped.status = CaptureStatus::Stopped;
    // The error text decides: a Stopped status without one is an end the user asked for and leaves
    // the earlier notice alone, one with a text becomes a warning. The current epoch is passed
    // because a message of an older one would be ignored.
    apply_worker_reply(*app, reply::CaptureStatus{stopped, 3, ws.session_epoch, 0});
    EXPECT_EQ(ws.last_notice->title, "Earlier");
    stopped.error = "USBPcapCMD closed the capture pipe.";
    apply_worker_reply(*app, reply::CaptureStatus{stopped, 3, ws.session_epoch, 0});
    EXPECT_EQ(*ws.last_notice,
              warning_notice("Live capture stopped", "USBPcapCMD closed the capture pipe."));
    EXPECT_EQ(describe_capture_failure(product_catalog(quarn::kEnglish)),
              "Could not start live USB capture.");
}

// A capture the stop trigger ended says so, with what matched; the records
// lost on the way follow in the same notice.
TEST_F(CaptureTest, AStopByTheTriggerSaysItFired) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    Diagnostic fired;
    fired.rule_id = std::string(kRuleTriggerMatched);
    fired.title = "Capture trigger matched";
    fired.evidence = "packet limit 52 reached";
    // The finding has to be in the document before the Stopped status arrives, because the notice
    // is built from it: its evidence goes between "The capture stopped: " and the full stop.
    ws.document.diagnostics.push_back(fired);
    CaptureState stopped;
    stopped.status = CaptureStatus::Stopped;
    apply_worker_reply(*app, reply::CaptureStatus{stopped, 3, ws.session_epoch, 0});
    ASSERT_TRUE(ws.last_notice);
    EXPECT_EQ(ws.last_notice->title, "Stop trigger fired");
    EXPECT_EQ(ws.last_notice->message, "The capture stopped: packet limit 52 reached.");
    EXPECT_EQ(ws.last_notice->level, NoticeLevel::Info);

    // An end the user did not ask for keeps its own warning.
    stopped.error = "USBPcapCMD closed the capture pipe.";
    // The trigger's finding is still in the document, so this also shows the order of precedence:
    // an error text wins over a fired trigger.
    apply_worker_reply(*app, reply::CaptureStatus{stopped, 3, ws.session_epoch, 0});
    EXPECT_EQ(*ws.last_notice,
              warning_notice("Live capture stopped", "USBPcapCMD closed the capture pipe."));
}

// The replies are applied directly and no frame runs, so the capture that begins here finds no
// tool but its failure stays in the channel. That is why the status can still be checked as
// Starting.
TEST_F(CaptureTest, AWaitingLiveStartBeginsOnceTheEnvironmentAllowsIt) {
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    app->shell.pending_live_start = true;
    app->shell.dialog = ShellDialog::LinuxCaptureAccess;
    const std::uint64_t epoch = ws.session_epoch;

    reply::EnvironmentReady none;
    none.adapters = {adapter("windows-usbpcap", AdapterStatus::MissingDependency, "Install.")};
    apply_worker_reply(*app, none);
    EXPECT_TRUE(app->shell.pending_live_start);
    EXPECT_EQ(app->shell.dialog, ShellDialog::LinuxCaptureAccess);
    EXPECT_EQ(ws.session_epoch, epoch);
    EXPECT_FALSE(app->capture.thread);

    // The adapter that needs setup stays in the list: one usable adapter is enough to begin the
    // waiting start. The access dialog is closed with it because it asked for just that.
    reply::EnvironmentReady one = none;
    one.adapters.push_back(adapter("windows-USBPcap1", AdapterStatus::Available, ""));
    apply_worker_reply(*app, one);
    EXPECT_FALSE(app->shell.pending_live_start);
    EXPECT_EQ(app->shell.dialog, ShellDialog::None);
    EXPECT_EQ(ws.session_epoch, epoch + 1);
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Starting);
    EXPECT_TRUE(app->capture.thread);

    // Another dialog stays open.
    app->shell.pending_live_start = true;
    app->shell.dialog = ShellDialog::Settings;
    apply_worker_reply(*app, one);
    EXPECT_FALSE(app->shell.pending_live_start);
    EXPECT_EQ(app->shell.dialog, ShellDialog::Settings);
    EXPECT_EQ(ws.session_epoch, epoch + 2);
}

// ---- end to end through the replay tool
// ----------------------------------------------------------

// Rewrites live packet ids to an import's, by position.
using IdMap = std::map<std::string, std::string, std::less<>>;

// An id the map does not know keeps its text behind a "?", so the comparison fails with the stray
// id in its output instead of passing over it.
std::string mapped(const IdMap& ids, const std::string& id) {
    const auto it = ids.find(id);
    return it == ids.end() ? "?" + id : it->second;
}

// Clears the ids of a whole descriptor tree, as they differ between a live session and an import.
// The live tree is passed with the map, so its packet references are rewritten to the import's;
// the import's tree is passed with null and keeps its own.
void blank_ids(UsbDescriptorNode& node, const IdMap* ids) {
    node.id.clear();
    if (ids && node.packet_id) node.packet_id = mapped(*ids, *node.packet_id);
    for (UsbDescriptorNode& child : node.children)
        blank_ids(child, ids);
}

// What a transaction reads as, its rows by position (live ids differ from an import's).
auto transaction_fields(const TransactionView& t) {
    // The key, the summary, the badge and the payload bytes are copied out, so two tuples compare
    // by content. The transaction's own id is left out on purpose. A new field that live capture
    // and import must agree on has to be added here to be checked.
    const UsbTransaction& r = t.record();
    return std::make_tuple(
        r.first_row, r.completion_row, r.flags, t.primary_row(), t.submit_row(), t.complete_row(),
        t.urb_id(), t.timestamp(), t.rel_ms(), t.duration_us(), std::string(t.device_key()),
        t.endpoint(), t.endpoint_label(), t.direction(), t.transfer_type(), t.status(),
        t.is_error(), t.requested_length(), t.actual_length(), t.captured_length(), t.setup(),
        std::string(t.summary()), std::string(t.badge()), t.payload_preview_hex(),
        t.payload_preview_ascii(), t.payload_truncated(),
        std::vector<std::uint8_t>(t.payload().begin(), t.payload().end()));
}

// The live session's transactions, descriptors, events and finding rule ids equal the
// import's, ids aside.
void expect_session_equals_import(const SessionWorkspace& live, const CaptureSession& session) {
    // The sizes are asserted first because the loops index both sides by one position. A failed
    // ASSERT returns from this helper only, not from the test that called it.
    ASSERT_EQ(live.transfers.size(), session.transfers.size());
    // Built by position: the live transfer in row i stands for the import's transfer in row i. The
    // events and descriptors below are translated through it, so the rows must be in the same
    // order on both sides.
    IdMap ids;
    for (std::size_t i = 0; i < live.transfers.size(); ++i)
        ids[live.transfers.id(i)] = session.transfers.id(i);

    ASSERT_EQ(live.transactions.size(), session.transactions.size());
    for (std::size_t i = 0; i < live.transactions.size(); ++i) {
        ASSERT_EQ(transaction_fields(live.transaction(i)),
                  transaction_fields(session.transaction(i)))
            << "transaction " << i;
    }

    // Copies, because blank_ids() changes the nodes and the live session must stay intact for the
    // caller.
    auto descriptors = live.document.descriptors;
    auto expected_descriptors = session.document.descriptors;
    for (UsbDescriptorNode& n : descriptors)
        blank_ids(n, &ids);
    for (UsbDescriptorNode& n : expected_descriptors)
        blank_ids(n, nullptr);
    EXPECT_EQ(descriptors, expected_descriptors);

    const DecodedEventList& live_events = live.document.decoded_events;
    const DecodedEventList& import_events = session.document.decoded_events;
    std::vector<DecodedEvent> events(live_events.begin(), live_events.end());
    std::vector<DecodedEvent> expected_events(import_events.begin(), import_events.end());
    for (DecodedEvent& e : events) {
        e.id.clear();
        e.packet_id = mapped(ids, e.packet_id);
    }
    for (DecodedEvent& e : expected_events)
        e.id.clear();
    EXPECT_EQ(events, expected_events);

    // Findings are compared by rule id, in their order and with repeats; their titles and evidence
    // are not looked at.
    auto rules = [](const std::vector<Diagnostic>& findings) {
        std::vector<std::string> out;
        for (const Diagnostic& d : findings)
            out.push_back(d.rule_id);
        return out;
    };
    EXPECT_EQ(rules(live.document.diagnostics), rules(session.document.diagnostics));
}

// This test keeps the real worker, so the adapter list and the selection come from an actual
// environment refresh. The 300 records make 150 transactions. The tool closes the pipe after the
// last one, which ends the capture as unasked and hence with a warning. The same file, imported,
// gives the expected session.
TEST_F(CaptureTest, StartCaptureOnTheReplayToolFillsTheSessionAsAnImportWould) {
    install_replay();
    const fs::path file = home / "replay.pcap";
    testing::write_file_bytes(file, usbpcap_capture(300));
    set("KORVANE_REPLAY_FILE", file.string());
    set("KORVANE_REPLAY_MODE", "close");
    auto app = start_frames();  // the real worker lists the replay tool's root hub
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    ASSERT_TRUE(frames_until(*app, [&] { return !ws.adapters.empty(); }));
    // The usbmon buses of a machine without usbmon first, then the tool's root hub.
    ASSERT_EQ(ws.adapters.size(), 2u);
    EXPECT_EQ(ws.adapters[0].id, "linux-usbmon0");
    EXPECT_EQ(ws.adapters[0].status, AdapterStatus::MissingDependency);
    EXPECT_EQ(ws.adapters[1].id, "windows-USBPcap1");
    EXPECT_EQ(ws.adapters[1].status, AdapterStatus::Available);
    EXPECT_EQ(ws.selected_adapter_id, "windows-USBPcap1");

    act(*app, action::StartCapture{});
    ASSERT_TRUE(frames_until_status(*app, CaptureStatus::Stopped));
    EXPECT_EQ(*ws.last_notice,
              warning_notice("Live capture stopped", "USBPcapCMD closed the capture pipe."));
    auto imported = import_capture_file(file);
    ASSERT_TRUE(imported.ok());
    expect_session_equals_import(ws, *imported);
    // A dropped batch would make the comparison above fail for lack of rows; this check tells that
    // case from a decoding difference.
    EXPECT_EQ(ws.dropped_batches, 0u);
    EXPECT_TRUE(wait_for([&] { return tool_gone(); }));
}

// The 40 records span 3.9 s, which leaves the tool streaming while the test pauses, resumes and
// stops. Waiting for two transfers first makes sure the status has reached Running.
TEST_F(CaptureTest, PauseAndResumeSteerTheRunningCaptureAndAStopEndsItSilently) {
    install_replay();
    replay(usbpcap_capture(40, 100'000));  // one record every 100 ms
    set("KORVANE_REPLAY_PACE", "record");
    auto app = start_tapped();
    ASSERT_TRUE(app);
    SessionWorkspace& ws = app->session_workspace;
    act(*app, action::StartCapture{});
    ASSERT_TRUE(frames_until(*app, [&] { return ws.transfers.size() >= 2; }));
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Running);

    act(*app, action::TogglePause{});
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Paused);
    EXPECT_TRUE(read_flag(app->capture.pause_flag));
    act(*app, action::TogglePause{});
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Running);
    EXPECT_FALSE(read_flag(app->capture.pause_flag));

    // Cleared so that any notice found at the end must come from the stop. The action sets Stopped
    // at once; the thread's own report comes later with no error text, and so stays silent.
    ws.last_notice.reset();
    act(*app, action::StopCapture{});
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Stopped);
    // The thread's own stopped report follows, without a notice; then its channel closes.
    ASSERT_TRUE(frames_until(*app, [&] { return !app->capture.events; }));
    EXPECT_EQ(ws.document.state.status, CaptureStatus::Stopped);
    EXPECT_FALSE(ws.document.state.error);
    EXPECT_FALSE(ws.last_notice);
    EXPECT_TRUE(wait_for([&] { return tool_gone(); }));
}

TEST_F(CaptureTest, DroppingTheAppMidStreamSetsTheStopFlagAndTheToolEndsSoon) {
    install_replay();
    replay(usbpcap_capture(100, 100'000));
    set("KORVANE_REPLAY_PACE", "record");
    auto app = start_tapped();
    ASSERT_TRUE(app);
    act(*app, action::StartCapture{});
    ASSERT_TRUE(frames_until(*app, [&] { return !app->session_workspace.transfers.empty(); }));
    // A copy of the shared flag, since the control that holds the other one goes away with the
    // application.
    const SharedFlag stop = app->capture.stop_flag;
    EXPECT_FALSE(read_flag(stop));
    app.reset();  // never waits for the capture thread
    EXPECT_TRUE(read_flag(stop));
    EXPECT_TRUE(wait_for([&] { return tool_gone(); }));
}

// Captures whose every record is USBPcap: the replay tool writes those alone.
std::vector<fs::path> usbpcap_captures(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".pcap") && !name.ends_with(".pcapng")) continue;
        const auto bytes = testing::read_file_bytes(entry.path());
        if (!bytes) continue;
        const auto packets = parse_capture_file(*bytes);
        // The empty case needs its own check: all_of holds for an empty range, so a capture
        // without packets would otherwise be listed. Files that cannot be read or parsed are
        // passed over too, and one with a mix of link types is left out.
        if (!packets || packets->empty()) continue;
        if (std::all_of(packets->begin(), packets->end(),
                        [](const PcapPacket& p) { return p.link_type == 249; }))
            out.push_back(entry.path());
    }
    // A directory is listed in no fixed order; sorting makes the sweep run the files in the same
    // order each time.
    std::sort(out.begin(), out.end());
    return out;
}

// Offers each batch again until the window has room: the sweep compares whole sessions, so a
// loaded machine must not drop a batch the test then misses (the dropped count still grows).
class PatientSink final : public CaptureSink {
  public:
    // The inner sink is declared before the pointer and so is moved in first, which lets the cast
    // look at the member. With another kind of sink the cast gives null, and batches are then
    // passed on once without a retry.
    explicit PatientSink(std::unique_ptr<CaptureSink> inner)
        : inner_(std::move(inner)), channel_(dynamic_cast<ChannelCaptureSink*>(inner_.get())) {}
    void emit_capture_status(CaptureState state) override {
        inner_->emit_capture_status(std::move(state));
    }
    // A delivered batch takes the dropped count along and leaves it at 0, so a count above 0 after
    // the call means that this batch was refused. Refused twice and then accepted, it arrives
    // carrying 2. Each try sends a copy, as the batch may be needed again. The loop relies on the
    // test draining the channel until the capture ends.
    void emit_capture_batch(LiveBatch batch) override {
        for (;;) {
            inner_->emit_capture_batch(batch);
            if (!channel_ || channel_->dropped_batches() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    std::unique_ptr<CaptureSink> inner_;
    ChannelCaptureSink* channel_;
};

TEST_F(CaptureTest, EveryUsbpcapCaptureReplayedLiveEqualsItsImport) {
    const auto folder = testing::captures_dir();
    if (!folder) GTEST_SKIP() << "no captures folder";
    const auto files = usbpcap_captures(*folder);
    // A folder that holds no USBPcap capture fails the test, which would otherwise pass without
    // comparing anything.
    ASSERT_FALSE(files.empty());
    install_replay();
    set("KORVANE_REPLAY_MODE", "close");
    auto app = start_tapped();
    ASSERT_TRUE(app);
    // Wraps the sink on its way in and then starts the real capture thread, so all but the retry
    // is the normal path.
    app->services.capture.start_thread = [](CaptureThreadInput input) {
        input.sink = std::make_unique<PatientSink>(std::move(input.sink));
        return start_capture_thread(std::move(input));
    };
    SessionWorkspace& ws = app->session_workspace;
    // One application serves all the files; each start resets the session, so nothing of the
    // previous file remains in the comparison.
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        set("KORVANE_REPLAY_FILE", file.string());
        act(*app, action::StartCapture{});
        // Waits for the channel to close and not just for the Stopped status: the receiver goes
        // away once the last message has been drained, and the session is complete from then on.
        ASSERT_TRUE(frames_until(*app, [&] { return !app->capture.events; }));
        ASSERT_EQ(ws.document.state.status, CaptureStatus::Stopped);
        auto imported = import_capture_file(file);
        ASSERT_TRUE(imported.ok());
        expect_session_equals_import(ws, *imported);
    }
}

}  // namespace
}  // namespace korvane::apptest
