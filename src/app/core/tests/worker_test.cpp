#include "app/core/worker.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "app/core/notices.hpp"
#include "app/core/replies.hpp"
#include "app_fixture.hpp"
#include "dispatch_fixture.hpp"
#include "domain/import.hpp"
#include "platform/named_thread.hpp"
#include "storage/session_store.hpp"

namespace korvane::apptest {
namespace {

TEST(OpenByExtension, RoutesByTheLowerCasedExtensionOfTheLastComponent) {
    // Only a dot inside the last component, after its first character, starts an extension:
    // "dir.kvane/x" and ".kvane" have none. Names with no known extension, including the one with
    // a byte that is not valid UTF-8, go to the route that tries both readers.
    const std::pair<const char*, OpenRoute> cases[] = {
        {"x.PCAPNG", OpenRoute::Import},
        {"x.Cap", OpenRoute::Import},
        {"/a/b/x.tar.pcap", OpenRoute::Import},
        {"x.KVANE", OpenRoute::SessionFile},
        {"x.txt", OpenRoute::SessionThenImport},
        {"x", OpenRoute::SessionThenImport},
        {".kvane", OpenRoute::SessionThenImport},
        {"a.", OpenRoute::SessionThenImport},
        {"dir.kvane/x", OpenRoute::SessionThenImport},
        {"x.pc\xff", OpenRoute::SessionThenImport},
        {"", OpenRoute::SessionThenImport},
    };
    for (const auto& [path, route] : cases)
        EXPECT_EQ(open_route_for(path), route) << path;
    // An empty extension ("a.") differs from no extension at all (nullopt), though both take the
    // same route. The case is kept here, so the lower-casing belongs to the routing.
    EXPECT_EQ(capture_path_extension("a."), "");
    EXPECT_EQ(capture_path_extension("x.tar.Gz"), "Gz");
    EXPECT_EQ(capture_path_extension(".kvane"), std::nullopt);
    EXPECT_EQ(capture_path_extension("x"), std::nullopt);
}

TEST_F(DispatchTest, OpenCaptureByExtension) {
    // The stored session has three transactions and the captures two, so the count below shows
    // which reader produced each reply.
    const CaptureSession session = imported_session(dir, 3, "Saved");
    ASSERT_TRUE(save_session((dir / "x.KVANE").string(), session).ok());
    // One writer makes all three captures, so their names alone decide the route.
    write_usbmon_capture(dir / "x.PCAPNG", 2);
    write_usbmon_capture(dir / "x.Cap", 2);
    write_usbmon_capture(dir / "x.txt", 2);
    // A session file whose name counts as having no extension: it loads only if the store is tried
    // before the import.
    fs::copy_file(dir / "x.KVANE", dir / ".kvane");

    for (const char* name : {"x.KVANE", "x.PCAPNG", "x.Cap", "x.txt", ".kvane"}) {
        const auto reply = open(dir / name);
        const auto& loaded = as<reply::SessionLoaded>(reply);
        EXPECT_EQ(loaded.path, dir / name);
        // The fixture's open() sends id 7 and epoch 3, and both must come back unchanged.
        EXPECT_EQ(loaded.request_id, 7u);
        EXPECT_EQ(loaded.epoch, 3u);
        EXPECT_FALSE(loaded.as_reference);
        const bool stored = name[0] == '.' || std::string_view(name) == "x.KVANE";
        EXPECT_EQ(loaded.session.transactions.size(), stored ? 3u : 2u) << name;
        // It comes prepared, so the window thread does not index or scan it.
        ASSERT_TRUE(loaded.prepared) << name;
        // Covered counts equal to the row counts mean the lookup was built over the whole session
        // and not just a first part.
        EXPECT_EQ(loaded.prepared->lookup.rows_covered, loaded.session.transfers.size());
        EXPECT_EQ(loaded.prepared->lookup.transactions_covered, loaded.session.transactions.size());
    }
    // A reference capture is never installed: it needs none.
    const auto reference = dispatch_worker_request(request::OpenCapture{dir / "x.Cap", 8, 3, true});
    EXPECT_TRUE(as<reply::SessionLoaded>(reference).as_reference);
    EXPECT_FALSE(as<reply::SessionLoaded>(reference).prepared);
}

TEST_F(DispatchTest, OpenFailuresReportTheRightError) {
    // A damaged session file is the store's error: no import is tried.
    write_usbmon_capture(dir / "x.KVANE", 2);
    const auto damaged = open(dir / "x.KVANE");
    EXPECT_EQ(as<reply::ErrorNotice>(damaged).title, "Could not open capture");
    // The expected text comes from calling the store on the same file, so the check follows the
    // store's wording.
    EXPECT_EQ(as<reply::ErrorNotice>(damaged).message,
              format_backend_error(open_session_file((dir / "x.KVANE").string()).error()));
    // The title is in the language the request was sent in.
    request::OpenCapture in_chinese{dir / "x.KVANE", 7, 3};
    in_chinese.language = quarn::kSimplifiedChinese;
    EXPECT_EQ(as<reply::ErrorNotice>(dispatch_worker_request(std::move(in_chinese))).title,
              "无法打开抓包");

    // Other names try the store, then the import, whose error is reported.
    for (const char* name : {"x.txt", "x", ".kvane", "a.", ""}) {
        // Joining "" to dir would name the folder itself, so the empty name is turned into an
        // empty path, and no file is written for it.
        const fs::path path = std::string_view(name).empty() ? fs::path() : dir / name;
        if (!path.empty()) testing::write_text(path, "neither a session nor a capture");
        const auto failed = open(path);
        EXPECT_EQ(as<reply::ErrorNotice>(failed).message,
                  format_backend_error(import_capture_file(path).error()))
            << name;
        EXPECT_EQ(as<reply::ErrorNotice>(failed).request_id, 7u);
        EXPECT_EQ(as<reply::ErrorNotice>(failed).epoch, 3u);
    }
}

TEST_F(DispatchTest, ACaptureCutShortLoadsWithAWarning) {
    write_usbmon_capture(dir / "x.pcap", 3);
    auto bytes = testing::read_file_bytes(dir / "x.pcap");
    ASSERT_TRUE(bytes);
    // Five bytes are fewer than a pcap record header, so the cut falls within the last record and
    // the rows before it survive. The 5 expected below is the number of those rows and has nothing
    // to do with the bytes removed.
    bytes->resize(bytes->size() - 5);
    testing::write_file_bytes(dir / "cut.pcap", *bytes);
    const auto reply = open(dir / "cut.pcap");
    const auto& loaded = as<reply::SessionLoaded>(reply);
    ASSERT_EQ(loaded.session.transfers.size(), 5u);
    EXPECT_EQ(loaded.warning, capture_cut_short_text(5));
    // The uncut file gives no warning, so the warning above comes from the cut.
    EXPECT_FALSE(as<reply::SessionLoaded>(open(dir / "x.pcap")).warning);
}

TEST_F(DispatchTest, SaveAndExport) {
    const CaptureSession session = imported_session(dir, 2, "S");
    const auto saved =
        dispatch_worker_request(request::SaveSession{dir / "s.kvane", session, 3, 1});
    // A save request names no kind; the reply reports SessionFile, so saves and exports share one
    // reply type.
    EXPECT_EQ(as<reply::FileWritten>(saved).kind, ExportKind::SessionFile);
    EXPECT_EQ(as<reply::FileWritten>(saved).path, dir / "s.kvane");
    EXPECT_EQ(as<reply::FileWritten>(saved).request_id, 3u);
    EXPECT_TRUE(open_session_file((dir / "s.kvane").string()).ok());

    const auto exported = dispatch_worker_request(
        request::ExportSession{ExportRequest{dir / "cap.csv", "", session, 4, 1, ExportKind::Csv}});
    EXPECT_EQ(as<reply::FileWritten>(exported).kind, ExportKind::Csv);
    EXPECT_TRUE(fs::exists(dir / "cap.csv"));
    const auto markdown = dispatch_worker_request(request::ExportSession{
        ExportRequest{dir / "brief.md", "# Brief", session, 5, 1, ExportKind::Markdown}});
    EXPECT_EQ(as<reply::FileWritten>(markdown).kind, ExportKind::Markdown);
    // Markdown is written from the text in the request, whereas the CSV above had an empty text
    // and was built from the session.
    EXPECT_EQ(testing::read_text(dir / "brief.md"), "# Brief");

    // A plain file used as a parent folder makes any write beneath it fail, whatever rights the
    // test runs with.
    testing::write_text(dir / "file", "");
    const auto save_failed =
        dispatch_worker_request(request::SaveSession{dir / "file" / "s.kvane", session, 6, 1});
    EXPECT_EQ(as<reply::ErrorNotice>(save_failed).title, "Save session failed");
    EXPECT_FALSE(as<reply::ErrorNotice>(save_failed).message.empty());
    const auto export_failed = dispatch_worker_request(request::ExportSession{
        ExportRequest{dir / "file" / "x.csv", "", session, 7, 1, ExportKind::Csv}});
    EXPECT_EQ(as<reply::ErrorNotice>(export_failed).title, "Export failed");
    EXPECT_EQ(as<reply::ErrorNotice>(export_failed).request_id, 7u);
}

class WorkerTest : public AppTest {};

// Of the 18 requests, the start-up one is held in the work, 16 fill the queue and the last finds
// no place. Ids run from 1 to 18.
TEST_F(WorkerTest, ABlockedWorkerQueuesSixteenAndTheSeventeenthIsDropped) {
    RecordingDispatch recorder;
    recorder.hold();
    // The empty second member is the thread starter; left empty, the worker thread starts in the
    // default way.
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    // Without this wait the start-up request might still occupy a queue place, and then two of the
    // 17 sends could be refused.
    recorder.wait_entered(1);                      // RefreshEnvironment, held inside the work
    const int repaints_before = repaints->load();  // start-up asked for some itself

    for (int i = 0; i < 17; ++i)
        send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
    // A full queue is reported to the user as a warning, and send_worker_request returns without
    // blocking the caller.
    ASSERT_TRUE(app->session_workspace.last_notice);
    EXPECT_EQ(*app->session_workspace.last_notice,
              warning_notice("Background queue busy",
                             "Wait for the active file or adapter task to finish."));

    recorder.release();
    // The 17 replies are the start-up one and the 16 that were queued.
    apply_next_replies(*app, 17);
    const auto seen = recorder.seen();
    ASSERT_EQ(seen.size(), 17u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].request_id, i + 1);  // 18, the seventeenth sent, never arrived
    // A repaint may be counted a little after its reply can be read, so the test waits for the
    // total first; the exact check then catches a surplus.
    wait_count(*repaints, repaints_before + 17);
    EXPECT_EQ(repaints->load(), repaints_before + 17);  // one repaint per reply
}

TEST_F(WorkerTest, AGoneWorkerIsReplacedAndItsBusyLabelCleared) {
    RecordingDispatch recorder;
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    // Takes the start-up reply off the channel, so that the next reply read in the loop comes from
    // a replacement worker.
    apply_next_replies(*app, 1);

    // The two rounds cover the two ways a worker can be gone: a handle with no request channel,
    // and a channel whose receiver no longer exists.
    for (int dead_kind = 0; dead_kind < 2; ++dead_kind) {
        WorkerHandle dead;
        if (dead_kind == 1) {
            // rx lives only in this block, so the channel is already closed when the handle is put
            // into the app.
            auto [tx, rx] = make_bounded_channel<WorkerRequest>(kWorkerChannelCapacity);
            dead.requests.emplace(std::move(tx));  // its receiver is gone
        }
        app->worker = std::move(dead);
        app->session_workspace.busy_message = "Saving .kvane session…";
        // This request only discovers the loss and is not carried out later: the next reply read
        // below has the id of the second request.
        send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
        EXPECT_EQ(*app->session_workspace.last_notice,
                  error_notice("Worker restarted",
                               "The background worker stopped unexpectedly and is restarting."));
        // No reply will come for the lost work, so a label left in place would show it as busy for
        // good.
        EXPECT_FALSE(app->session_workspace.busy_message);

        const std::uint64_t id = take_request_id(*app);
        send_worker_request(*app, request::RefreshEnvironment{id, 1});
        const auto reply = next_reply(*app);
        EXPECT_EQ(as<reply::InfoNotice>(reply).request_id, id);  // the new worker answers
    }
}

TEST_F(WorkerTest, ANewWorkerThatCannotStartLeavesTheOldHandle) {
    RecordingDispatch recorder;
    int attempts = 0;
    // Post-increment lets the first call, made at start-up, see 0 and start a real thread; later
    // calls see 1 and 2 and are refused.
    ThreadStarter refuse_after_first =
        [&attempts](std::string name,
                    std::function<void()> body) -> Result<std::thread, std::string> {
        if (attempts++ > 0) return make_error(std::string("Resource temporarily unavailable"));
        return start_named_thread(std::move(name), std::move(body));
    };
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), refuse_after_first});
    ASSERT_TRUE(app);
    app->worker = WorkerHandle{};
    send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
    send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 1});
    EXPECT_EQ(attempts, 3);  // every request met the gone worker and tried again
    // A refused start leaves the handle without a channel, which is what makes the next send
    // notice the loss and try again.
    EXPECT_FALSE(app->worker.requests);
    EXPECT_EQ(app->session_workspace.last_notice->title, "Worker restarted");
}

TEST_F(WorkerTest, AThrowingDispatchAnswersOnceAndTheWorkerGoesOn) {
    RecordingDispatch recorder;
    // Only id 2 throws. Id 1 is the start-up request and id 3 shows that the thread outlived the
    // exception.
    recorder.set_answer([](WorkerRequest request) -> WorkerReply {
        if (request_id_of(request) == 2) throw std::runtime_error("broken invariant");
        return reply::InfoNotice{"done", "", request_id_of(request), epoch_of(request)};
    });
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    send_worker_request(*app, request::RepairUsbpcap{take_request_id(*app), 41});
    send_worker_request(*app, request::RepairUsbpcap{take_request_id(*app), 41});

    EXPECT_EQ(as<reply::InfoNotice>(next_reply(*app)).request_id, 1u);
    const auto failed = next_reply(*app);
    // The exception's own text, "broken invariant", does not reach the user; a fixed message takes
    // its place.
    EXPECT_EQ(as<reply::ErrorNotice>(failed).title, "Background worker error");
    EXPECT_EQ(as<reply::ErrorNotice>(failed).message,
              "An unexpected error occurred while processing the request.");
    // The dispatch threw without giving a reply, so the id and epoch must have been taken from the
    // request itself.
    EXPECT_EQ(as<reply::ErrorNotice>(failed).request_id, 2u);
    EXPECT_EQ(as<reply::ErrorNotice>(failed).epoch, 41u);
    EXPECT_EQ(as<reply::InfoNotice>(next_reply(*app)).request_id, 3u);
}

// Work that runs out of memory answers with its own failure's title and says so;
// the worker goes on, and the window keeps its session.
TEST_F(WorkerTest, WorkThatRunsOutOfMemorySaysSoUnderItsOwnTitle) {
    RecordingDispatch recorder;
    // Every kind but RefreshEnvironment throws, as does the refresh with id 5. Ids 1 and 6
    // therefore succeed, and 2 to 5 fail as open, save, export and refresh.
    recorder.set_answer([](WorkerRequest request) -> WorkerReply {
        if (!std::holds_alternative<request::RefreshEnvironment>(request) ||
            request_id_of(request) == 5)
            throw std::bad_alloc();
        return reply::InfoNotice{"done", "", request_id_of(request), epoch_of(request)};
    });
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(app);
    const std::string rows_before = std::to_string(app->session_workspace.transfers.size());
    // The recorder's answer replaces the real dispatch, so none of these paths is read or written.
    send_worker_request(*app, request::OpenCapture{"/tmp/big.pcap", take_request_id(*app), 7});
    send_worker_request(*app, request::SaveSession{"/tmp/a.kvane", {}, take_request_id(*app), 7});
    ExportRequest exported;
    exported.path = "/tmp/a.json";
    exported.request_id = take_request_id(*app);
    exported.epoch = 7;
    exported.kind = ExportKind::Json;
    send_worker_request(*app, request::ExportSession{std::move(exported)});
    send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 7});
    send_worker_request(*app, request::RefreshEnvironment{take_request_id(*app), 7});
    // Listed in sending order. The refresh comes last and shows the general title, used where the
    // request has no failure title of its own.
    const struct {
        const char* title;
        const char* message;
    } expected[] = {
        {"Could not open capture", "There is not enough memory to open this file."},
        {"Save session failed",
         "There is not enough memory to save the session; the file was not written."},
        {"Export failed",
         "There is not enough memory to write the export; the file was not written."},
        {"Not enough memory", "There is not enough memory to finish the request."},
    };
    EXPECT_EQ(as<reply::InfoNotice>(next_reply(*app)).request_id, 1u);  // the first refresh
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const auto failed = next_reply(*app);
        EXPECT_EQ(as<reply::ErrorNotice>(failed).title, expected[i].title);
        EXPECT_EQ(as<reply::ErrorNotice>(failed).message, expected[i].message);
        // Entry 0 is the open, sent with id 2, so the id is the index plus 2.
        EXPECT_EQ(as<reply::ErrorNotice>(failed).request_id, i + 2);
        EXPECT_EQ(as<reply::ErrorNotice>(failed).epoch, 7u);
    }
    EXPECT_EQ(as<reply::InfoNotice>(next_reply(*app)).request_id, 6u);
    EXPECT_EQ(std::to_string(app->session_workspace.transfers.size()), rows_before);
}

TEST_F(WorkerTest, ShutDownNeverWaitsForABusyWorker) {
    RecordingDispatch recorder;
    recorder.hold();
    auto worker =
        spawn_worker(harness.ctx().repaint_handle(), WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(worker.ok());
    // This worker is spawned without an app, so no start-up request goes first and the test picks
    // id 1 itself.
    ASSERT_EQ(worker->requests->try_send(request::RefreshEnvironment{1, 1}), TrySendStatus::Sent);
    recorder.wait_entered(1);
    // Copied out beforehand, because the flag has to be read after the handle has given up its
    // thread.
    const auto ended = worker->ended;
    shut_down_worker(*worker);  // returns although the work is held
    // The handle no longer owns the thread while the flag is still false: the thread was let go,
    // not joined.
    EXPECT_FALSE(worker->thread);
    EXPECT_FALSE(ended->load());
    recorder.release();  // the reply finds no receiver; the thread ends on its own
    // Nobody can join that thread any more, so the test stays here until it has finished.
    while (!ended->load())
        std::this_thread::yield();

    // An idle worker leaves its loop when its request channel closes.
    auto idle = spawn_worker(harness.ctx().repaint_handle(), WorkerSetup{recorder.dispatch(), {}});
    ASSERT_TRUE(idle.ok());
    // Dropping the sender closes the channel, which wakes a worker waiting for its next request.
    idle->requests.reset();
    wait_worker_ended(*idle);
    EXPECT_TRUE(idle->thread_ended());
    shut_down_worker(*idle);  // joins the finished thread
    EXPECT_FALSE(idle->thread);
}

// The window closes while the worker is busy: the save and the export sent behind the busy
// request are still carried out, in order, after the window (and with it every reply
// receiver) has gone; the open queued between them is dropped unread. The process's wait
// returns only once both files are complete, and the save leaves no temporary file.
TEST_F(WorkerTest, SavesAndExportsSentBeforeTheWindowClosedAreWrittenAfterIt) {
    RecordingDispatch recorder;
    // The real dispatch runs behind the recorder, so files are truly written while the test can
    // still hold the work and list what entered it.
    recorder.set_answer([](WorkerRequest r) { return dispatch_worker_request(std::move(r)); });
    recorder.hold();
    // Shared with the worker, so the count can still be read and waited on after the app is
    // destroyed.
    const auto writes = std::make_shared<PendingWrites>();
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}, writes});
    ASSERT_TRUE(app);
    recorder.wait_entered(1);  // RefreshEnvironment, held inside the work

    const fs::path out = home / "out";
    fs::create_directories(out);
    // The size makes the writes take some time, so a wait that returned too early would be likely
    // to meet an unfinished file. The session is made in home, which keeps the listing of out
    // exact.
    const CaptureSession session = imported_session(home, 5000, "Big");
    send_worker_request(*app, request::SaveSession{out / "big.kvane", session, 10, 1});
    send_worker_request(*app, request::OpenCapture{out / "never.pcap", 11, 1, false});
    send_worker_request(*app, request::ExportSession{ExportRequest{out / "big.csv", "", session, 12,
                                                                   1, ExportKind::Csv}});
    // Writes are counted when they are queued, before the worker has taken them.
    EXPECT_EQ(writes->count(), 2u);  // the open is not a write

    // The app must go before the release. Otherwise the worker could take the open while the
    // window still exists, and the expected order would not hold.
    app.reset();  // the window has closed: nothing waits for the held worker
    recorder.release();
    writes->wait_until_done();

    EXPECT_EQ(writes->count(), 0u);
    EXPECT_TRUE(open_session_file((out / "big.kvane").string()).ok());
    EXPECT_TRUE(fs::exists(out / "big.csv"));
    EXPECT_EQ(testing::folder_entries(out), (std::vector<std::string>{"big.csv", "big.kvane"}));
    const auto seen = recorder.seen();
    // The three are the start-up refresh, the save and the export.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].request_id, 10u);
    EXPECT_EQ(seen[2].request_id, 12u);  // 11, the open, was never taken into the work
}

// A write that does not get into the queue is not waited for: a full queue refuses it, and a
// gone worker loses it (the worker is restarted without it).
TEST_F(WorkerTest, AWriteThatNeverEnteredTheQueueIsNotWaitedFor) {
    RecordingDispatch recorder;
    recorder.hold();
    const auto writes = std::make_shared<PendingWrites>();
    auto app = start_ok({}, WorkerSetup{recorder.dispatch(), {}, writes});
    ASSERT_TRUE(app);
    recorder.wait_entered(1);
    const CaptureSession session = imported_session(home, 1, "S");
    for (int i = 0; i < 17; ++i)
        send_worker_request(
            *app, request::SaveSession{home / "s.kvane", session, take_request_id(*app), 1});
    // A refused write must be taken off the count again, or never added: nothing would ever
    // complete it, and wait_until_done would not return.
    EXPECT_EQ(writes->count(), 16u);  // the seventeenth was refused
    EXPECT_EQ(app->session_workspace.last_notice->title, "Background queue busy");
    recorder.release();
    // Brings the count to zero before the second half, so the last check sees only the lost write.
    writes->wait_until_done();

    app->worker = WorkerHandle{};  // a worker that has gone
    send_worker_request(*app,
                        request::SaveSession{home / "s.kvane", session, take_request_id(*app), 1});
    EXPECT_EQ(app->session_workspace.last_notice->title, "Worker restarted");
    EXPECT_EQ(writes->count(), 0u);
}

}  // namespace
}  // namespace korvane::apptest
