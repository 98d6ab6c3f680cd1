// The capture thread and its pipe task, run against the replay tool standing
// in for USBPcapCMD.exe: the tool's arguments, every failure before the tool
// attaches, the read loop's batches, pause, stop, the trigger and the ends
// nobody asked for.
#include "capture/windows/usbpcap_capture.hpp"

#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/capture_pipe.hpp"
#include "recording_sink.hpp"
#include "replay_fixture.hpp"

namespace korvane {
namespace {

using testing::CaptureMessage;
using testing::RecordingSink;
using testing::ReplayTool;
using testing::SinkLog;
namespace fs = std::filesystem;

// Sets only the adapter; tests that need a snaplen or a trigger add it to the returned request
// before the capture starts.
CaptureRequest request_for(std::string adapter = "windows-USBPcap1") {
    CaptureRequest request;
    request.adapter_id = std::move(adapter);
    return request;
}

// Reduces the log to its statuses in arrival order, with batches left out, so a test can compare
// the whole sequence in one equality check.
std::vector<CaptureStatus> status_list(SinkLog& log) {
    std::vector<CaptureStatus> out;
    for (const CaptureState& s : log.statuses())
        out.push_back(s.status);
    return out;
}

// A capture on its own thread, steered through its flags.
struct RunningCapture {
    // Shared with the sink that start() hands to the thread, so the messages and the `dropped`
    // mark can still be read after the capture has destroyed its sink.
    std::shared_ptr<SinkLog> log = std::make_shared<SinkLog>();
    // The same flag objects go into the thread's input; writing one here steers the capture while
    // it runs.
    SharedFlag stop = new_shared_flag();
    SharedFlag pause = new_shared_flag();
    // Empty until start() succeeds. finish() dereferences it, so start() has to come first.
    std::optional<CaptureThreadHandle> thread;

    void start(CaptureRequest request, UsbpcapCaptureTools tools) {
        CaptureThreadInput input{std::move(request),
                                 std::make_unique<RecordingSink>(log),
                                 stop,
                                 pause,
                                 std::move(tools),
                                 {}};
        auto started = start_capture_thread(std::move(input));
        ASSERT_TRUE(started.ok()) << started.error();
        thread.emplace(std::move(*started));
    }
    // Waits (bounded) for the thread to end after its last status.
    void finish() {
        ASSERT_TRUE(log->wait_for([](const std::vector<CaptureMessage>&) { return true; }));
        // 3000 polls 10 ms apart bound the wait to about 30 seconds, so a capture that hangs
        // reaches the assertion below instead of blocking the run.
        for (int i = 0; i < 3000 && !thread->finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(thread->join_if_finished());
        EXPECT_FALSE(thread->ended_abnormally());
    }
    void stop_and_finish() {
        write_flag(stop, true);
        finish();
    }
};

// Runs the capture to its end on this thread.
std::shared_ptr<SinkLog> run_to_end(const CaptureRequest& request,
                                    const UsbpcapCaptureTools& tools) {
    // Nobody else holds the two new flags, so the capture must end by itself: through a failure, a
    // broken stream, the tool closing the pipe or a trigger. The log is returned as a shared
    // pointer because the sink dies with this function.
    RecordingSink sink;
    run_windows_capture(request, new_shared_flag(), new_shared_flag(), sink, tools);
    return sink.log();
}

// ---- arguments and adapter ids ------------------------------------------------------

TEST(UsbpcapCapture, OnlyWindowsUsbpcapAdapterIdsNameAnInterface) {
    EXPECT_EQ(usbpcap_interface_of("windows-USBPcap1"), "USBPcap1");
    // The shortest id accepted: a number after the interface name is not required, and the part
    // after "windows-" comes back unchanged.
    EXPECT_EQ(usbpcap_interface_of("windows-USBPcap"), "USBPcap");  // 15 bytes
    EXPECT_EQ(usbpcap_interface_of("windows-USBPcap12"), "USBPcap12");
    // Matching respects case in both halves of the id, and a name one letter short, a bare prefix
    // and an empty id are refused too.
    for (const char* id : {"windows-usbpcap", "windows-USBPca", "windows-", "linux-USBPcap1",
                           "Windows-USBPcap1", "windows-usbpcap1", ""}) {
        EXPECT_FALSE(usbpcap_interface_of(id)) << id;
    }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and
// cleared replay variables. A capture declared in a test body is destroyed before `replay_`, whose
// destructor removes the folder and restores the environment.
class UsbpcapCaptureTest : public ::testing::Test {
  protected:
    ReplayTool replay_;
};

TEST_F(UsbpcapCaptureTest, StartsTheToolWithTheExactArgumentsOnAPrivatePipe) {
    // A capture with no records is enough here. The "close" mode makes the tool close the pipe,
    // which is what lets run_to_end() return without a stop.
    replay_.replay(testing::usbpcap_capture(0));
    replay_.set("KORVANE_REPLAY_MODE", "close");
    // The first round leaves the snaplen unset and expects the tool to be given 65535; the second
    // asks for 256 and expects exactly that.
    for (const std::optional<std::uint64_t> snaplen :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(256)}) {
        CaptureRequest request = request_for("windows-USBPcap2");
        request.snaplen = snaplen;
        auto log = run_to_end(request, replay_.tools());
        ASSERT_EQ(status_list(*log),
                  (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                              CaptureStatus::Stopped}));

        const std::vector<std::string> argv = replay_.recorded_argv();
        // Checked before argv[4] is used. It also holds in the second round only if the tool
        // rewrites argv.txt instead of appending to it.
        ASSERT_EQ(argv.size(), 9u);
        // The pipe's name differs from run to run, so it is taken from the arguments themselves,
        // where it follows "--fifo". Its form is checked separately below.
        const std::string pipe = argv[4];
        EXPECT_EQ(argv, (std::vector<std::string>{
                            "--capture", "--extcap-interface", "\\\\.\\USBPcap2", "--fifo", pipe,
                            "--capture-from-all-devices", "--capture-from-new-devices", "--snaplen",
                            snaplen ? "256" : "65535"}));
#if defined(_WIN32)
        // The named pipe, gone with the capture: the name may be made again.
        const std::regex form(R"(\\\\\.\\pipe\\korvane-usbpcap-[0-9a-f]{8}-[0-9a-f]{4}-4)"
                              "[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        EXPECT_TRUE(std::regex_match(pipe, form)) << pipe;
        // substr(9) cuts off the nine characters of the pipe namespace prefix, since create() is
        // given the bare name. Creating it succeeds only if the capture has let go of its own
        // pipe.
        EXPECT_TRUE(CapturePipeServer::create(pipe.substr(9)).ok());
#else
        // The folder's path becomes part of a pattern, so its special characters are escaped
        // first: "/tmp/a.b" turns into "/tmp/a\.b", and the dot then matches only a dot. The rest
        // demands a random (version 4) UUID: a 4 opens the third group and 8, 9, a or b the
        // fourth.
        const std::regex form(std::regex_replace(replay_.runtime_dir().string(),
                                                 std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                              "/korvane-[A-Za-z0-9]{6}/korvane-usbpcap-[0-9a-f]{8}-[0-9a-f]{4}-4"
                              "[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
        EXPECT_TRUE(std::regex_match(pipe, form)) << pipe;
        // Linux stores a Unix socket's path in a 108-byte field; with the closing NUL that leaves
        // 107 characters.
        EXPECT_LT(pipe.size(), 108u);
        // The socket and its folder are gone with the capture.
        EXPECT_TRUE(testing::folder_entries(replay_.runtime_dir()).empty());
#endif
        // On Linux a process that ended but was not reaped still answers the probe, so this also
        // proves that the capture waited for its child.
        EXPECT_TRUE(replay_.tool_gone());
    }
}

// ---- failures before the tool attaches --------------------------------------------------------

TEST_F(UsbpcapCaptureTest, AMissingToolSendsItsFindingWithTheDevicesBeforeTheFailure) {
    // The board is given to the tools' device list, so that its return in the batch shows the
    // devices are sent even when no tool can be found.
    UsbDeviceSummary board;
    board.key = "windows:usb/vid_abcd&pid_12ef/sn0042";
    UsbpcapCaptureTools tools = replay_.tools({board});
    // Overrides only the lookup; the device list set up by tools() stays in place.
    tools.locate_usbpcap_cmd = [] { return std::optional<std::filesystem::path>(); };
    auto log = run_to_end(request_for(), tools);

    const auto messages = log->snapshot();
    // Three messages and no Running among them: Starting, the batch with devices and finding, then
    // Failed. std::get throws on the wrong kind of message, so a changed order fails the test as
    // well.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(std::get<CaptureState>(messages[0]).status, CaptureStatus::Starting);
    const LiveBatch& batch = std::get<LiveBatch>(messages[1]);
    EXPECT_EQ(batch.devices, (std::vector<UsbDeviceSummary>{board}));
    ASSERT_EQ(batch.diagnostics.size(), 1u);
    const Diagnostic& d = batch.diagnostics[0];
    EXPECT_EQ(d.id, "diag-0");
    EXPECT_EQ(d.rule_id, "capture.windows.usbpcap-missing");
    EXPECT_EQ(d.confidence, 1.0f);
    EXPECT_EQ(d.severity, Severity::Error);
    EXPECT_EQ(d.title, "USBPcap is not installed");
    EXPECT_EQ(d.evidence, "USBPcapCMD.exe not found.");
    EXPECT_EQ(d.possible_cause, "Windows requires USBPcap for raw USB URB capture.");
    EXPECT_EQ(d.suggested_action, "Install USBPcap and refresh adapters.");
    EXPECT_TRUE(d.related.empty());
    const CaptureState& failed = std::get<CaptureState>(messages[2]);
    EXPECT_EQ(failed.status, CaptureStatus::Failed);
    EXPECT_EQ(failed.error, "USBPcapCMD.exe not found");
    EXPECT_TRUE(failed.ended_at);
}

TEST_F(UsbpcapCaptureTest, EveryFailureBeforeTheToolAttachesIsReportedWithItsText) {
    // Used only by the cases compiled outside Windows, hence maybe_unused. It exists but has no
    // execute permission, so the failure comes from the spawn and not from the lookup.
    [[maybe_unused]] const std::filesystem::path not_executable = replay_.folder() / "plain-file";
    testing::write_text(not_executable, "not a program");
    // A plain file where the runtime folder should be: creating the pipe's folder below it fails
    // with "Not a directory".
    [[maybe_unused]] const std::filesystem::path not_a_folder = replay_.folder() / "runtime-file";
    testing::write_text(not_a_folder, "x");

    // `env` is applied over a cleared environment. An empty `tool` keeps the replay tool, a path
    // replaces it, and `tool_started` says whether the tool must have got as far as recording its
    // arguments.
    struct Case {
        const char* name;
        std::string adapter;
        std::vector<std::pair<const char*, std::string>> env;
        std::optional<std::filesystem::path> tool;
        std::string text;
        bool tool_started;
    };
    // The tool's error text is used only if something readable is left of it: "Access denied\n"
    // loses its line end, while white space alone or bytes that are not UTF-8 (0xff never occurs
    // in it) give way to the exit status. Without KORVANE_REPLAY_EXIT_CODE the tool exits with 1.
    const Case cases[] = {
        {"placeholder adapter",
         "windows-usbpcap",
         {},
         {},
         "Select a valid USBPcap root-hub adapter.",
         false},
        {"tool with error text",
         "windows-USBPcap1",
         {{"KORVANE_REPLAY_MODE", "exit"}, {"KORVANE_REPLAY_STDERR", "Access denied\n"}},
         {},
         "USBPcapCMD exited: Access denied",
         true},
        {"silent exit 1",
         "windows-USBPcap1",
         {{"KORVANE_REPLAY_MODE", "exit"}},
         {},
         "USBPcapCMD exited before connecting (exit status: 1).",
         true},
        {"error text that is not UTF-8",
         "windows-USBPcap1",
         {{"KORVANE_REPLAY_MODE", "exit"},
          {"KORVANE_REPLAY_STDERR", "\xff\xfe denied"},
          {"KORVANE_REPLAY_EXIT_CODE", "3"}},
         {},
         "USBPcapCMD exited before connecting (exit status: 3).",
         true},
        {"white space only",
         "windows-USBPcap1",
         {{"KORVANE_REPLAY_MODE", "exit"}, {"KORVANE_REPLAY_STDERR", " \r\n\t"}},
         {},
         "USBPcapCMD exited before connecting (exit status: 1).",
         true},
#if !defined(_WIN32)
        // The system's own texts; Windows has no folder for the pipe.
        {"tool not executable",
         "windows-USBPcap1",
         {},
         not_executable,
         "Spawn USBPcapCMD failed: Permission denied",
         false},
        {"pipe folder impossible",
         "windows-USBPcap1",
         {{"XDG_RUNTIME_DIR", not_a_folder.string()}},
         {},
         "Pipe error: Not a directory",
         false},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // started() only asks whether this file exists, so one left by the previous case would
        // make a tool that never ran look started.
        std::filesystem::remove(replay_.folder() / "argv.txt");
        // Clears what the previous case set, but keeps the two paths the fixture chose, because
        // started() and tool_gone() read those files.
        for (const char* name : testing::kReplayVariables) {
            if (std::string_view(name) != "KORVANE_REPLAY_ARGV" &&
                std::string_view(name) != "KORVANE_REPLAY_PID") {
                testing::set_replay_env(name, std::nullopt);
            }
        }
        // This variable is not in kReplayVariables, so it needs its own reset. It must come before
        // the case's settings, since one case points it at a plain file.
        replay_.set("XDG_RUNTIME_DIR", replay_.runtime_dir().string());
        for (const auto& [name, value] : c.env)
            replay_.set(name, value);
        UsbpcapCaptureTools tools = replay_.tools();
        // Replaces the lookup for this case alone; `tools` is built anew in each round.
        if (c.tool) tools.locate_usbpcap_cmd = [p = *c.tool] { return std::optional(p); };

        auto log = run_to_end(request_for(c.adapter), tools);
        const auto states = log->statuses();
        // Exactly two statuses: a tool that never attached must not produce a Running in between.
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0].status, CaptureStatus::Starting);
        EXPECT_EQ(states[1].status, CaptureStatus::Failed);
        EXPECT_EQ(states[1].error, c.text);
        EXPECT_TRUE(states[1].ended_at);
        // Unlike a missing tool, these failures send no finding and no device list; their text
        // travels in the status alone.
        EXPECT_TRUE(log->batches().empty());
        EXPECT_EQ(replay_.started(), c.tool_started);
        // Cases that never start the tool write no pid, and pid.txt may still hold an earlier one,
        // so the check means something only here.
        if (c.tool_started) {
            EXPECT_TRUE(replay_.tool_gone());
        }
        // Looks in the fixture's own folder: whatever step failed, no socket or pipe folder may
        // stay behind.
        EXPECT_TRUE(testing::folder_entries(replay_.runtime_dir()).empty());
    }
}

// The one slow test: the tool gets its full 8 seconds.
TEST_F(UsbpcapCaptureTest, AToolThatNeverConnectsTimesOutAfterEightSecondsAndIsEnded) {
    replay_.set("KORVANE_REPLAY_MODE", "never-connect");
    const auto start = std::chrono::steady_clock::now();
    auto log = run_to_end(request_for(), replay_.tools());
    // Only the lower bound is checked, so a slow machine cannot fail the test, while giving up
    // early would.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    const auto states = log->statuses();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].status, CaptureStatus::Failed);
    EXPECT_EQ(states[1].error,
              "Timed out waiting 8s for USBPcapCMD to attach to the capture pipe.");
    // The tool would not end by itself in this mode, so the capture has to end it after the
    // timeout.
    EXPECT_TRUE(replay_.tool_gone());
}

// ---- the read loop ------------------------------------------------------------------------

TEST_F(UsbpcapCaptureTest, RecordsOfOneWriteLeaveAsOneBatch) {
    // 300 rows are well above the 128 at which held rows are flushed, so a single batch shows that
    // the count does not split records arriving together.
    replay_.replay(testing::usbpcap_capture(300));
    RunningCapture capture;
    capture.start(request_for(), replay_.tools());
    // Waiting for all rows before the stop keeps the stop from cutting the stream short.
    ASSERT_TRUE(capture.log->wait_for_transfers(300));
    capture.stop_and_finish();

    const auto batches = capture.log->batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].transfers.size(), 300u);
    const TransferTable& rows = batches[0].transfers;
    // Row ids count from 1 over the capture, so the last of 300 rows is packet-300.
    EXPECT_EQ(rows.id(0), "packet-1");
    EXPECT_EQ(rows.id(rows.size() - 1), "packet-300");
    std::size_t with_payload = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
        with_payload += rows.has_payload(i) ? 1 : 0;
    // usbpcap_capture() gives 8 bytes to the records with an odd index, the completions, and none
    // to the others: half of 300.
    EXPECT_EQ(with_payload, 150u);
    EXPECT_EQ(status_list(*capture.log),
              (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                          CaptureStatus::Stopped}));
    EXPECT_FALSE(capture.log->statuses().back().error);  // the user's stop is silent
    EXPECT_TRUE(replay_.tool_gone());
    // The sink notes the name of the thread that sent the first message, so this shows that
    // messages come from the capture's own thread and not from the test's.
    EXPECT_EQ(capture.log->thread_name, "korvane-live");
    // Set by the sink's destructor: the capture has released its sink by the time its thread is
    // joined. No lock is needed to read it, as no other thread uses the log any more.
    EXPECT_TRUE(capture.log->dropped);
}

TEST_F(UsbpcapCaptureTest, AStreamWithoutRecordsSendsNoBatchAndRunsUntilStopped) {
    // The tool sends a file header and no records, and in "stream" mode it keeps the pipe open
    // afterwards.
    replay_.replay(testing::usbpcap_capture(0));
    replay_.set("KORVANE_REPLAY_MODE", "stream");
    RunningCapture capture;
    capture.start(request_for(), replay_.tools());
    ASSERT_TRUE(capture.log->wait_for_status(CaptureStatus::Running));
    // Several read deadlines pass with the stream written.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A read that finds nothing for a while must count neither as an error nor as the end of the
    // stream.
    EXPECT_EQ(capture.log->statuses().back().status, CaptureStatus::Running);
    capture.stop_and_finish();
    // The device list does not go out alone either: it travels with the first batch of rows, and
    // there was none.
    EXPECT_TRUE(capture.log->batches().empty());
    EXPECT_EQ(status_list(*capture.log),
              (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                          CaptureStatus::Stopped}));
}

// A broken stream ends the capture at once with the reader's error; the
// complete records before the fault reach the window first.
TEST_F(UsbpcapCaptureTest, ABrokenStreamEndsTheCaptureWithTheReadersErrorKeepingTheRecordsBefore) {
    const Bytes good = testing::usbpcap_capture(30);
    // Thirty good records, then a bad header, to tell apart what is kept and what is refused.
    Bytes oversized = good;
    // A record header announcing 64 MiB and one byte.
    const std::uint32_t huge = static_cast<std::uint32_t>(kMaxStreamRecordBytes + 1);
    // The four words of a pcap record header: seconds, microseconds, captured length and original
    // length, each written lowest byte first. The length 67108865 is 0x04000001 and becomes 01 00
    // 00 04. No data follows, so the reader must refuse the record from its header alone.
    for (std::uint32_t field : {1'700'000'001u, 0u, huge, huge})
        for (int i = 0; i < 4; ++i)
            oversized.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    Bytes random(4096);
    // A fixed seed gives the same bytes on every run. The byte is taken from bit 16 upwards
    // because the low bits of such a generator repeat after short periods.
    std::uint32_t x = 12345;
    for (std::uint8_t& b : random) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    random[0] = 0x17;  // no magic of any kind
    // `transfers` is the number of rows that must still arrive, and `error` is only the beginning
    // of the expected text, compared with starts_with().
    struct Case {
        const char* name;
        Bytes stream;
        const char* mode;
        std::size_t transfers;
        const char* error;
    };
    const Case cases[] = {
        {"bad magic", testing::usbpcap_capture(20), "bad-magic", 0,
         "The capture stream is broken: "},
        {"random bytes", random, "raw", 0, "The capture stream is broken: "},
        {"record over 64 MiB", oversized, "raw", 30,
         "The capture stream is broken: pcap packet record of 67108865 bytes exceeds the limit "
         "of 67108864 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replay_.replay(c.stream);
        replay_.set("KORVANE_REPLAY_MODE", c.mode);
        auto log = run_to_end(request_for(), replay_.tools());
        EXPECT_EQ(log->transfer_count(), c.transfers);
        const auto states = log->statuses();
        // A fault after the tool has attached ends in Stopped with an error text, not in Failed,
        // which is the status for failures before that point.
        ASSERT_EQ(status_list(*log),
                  (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Running,
                                              CaptureStatus::Stopped}));
        // Stops here if there is no error text, because the next line dereferences it.
        ASSERT_TRUE(states.back().error);
        EXPECT_TRUE(states.back().error->starts_with(c.error)) << *states.back().error;
        EXPECT_TRUE(replay_.tool_gone());
    }
}

TEST_F(UsbpcapCaptureTest, StopEndsTheHelpersTheToolStartedAndTheWindowCanEndThemToo) {
    // The same setup ends in two ways: first through the stop flag, then through the slot with the
    // stop flag left untouched.
    for (const bool by_slot : {false, true}) {
        SCOPED_TRACE(by_slot ? "the window's slot" : "stop");
        const fs::path helper_file = replay_.folder() / "helper.txt";
        replay_.replay(testing::usbpcap_capture(4));
        replay_.set("KORVANE_REPLAY_MODE", "stream");
        replay_.set("KORVANE_REPLAY_HELPER", helper_file.string());
        UsbpcapCaptureTools tools = replay_.tools();
        // start() receives a copy of `tools`, but the pointer is shared, so the slot the capture
        // works with is the one this test can end.
        tools.child_group = std::make_shared<ChildGroupSlot>();
        RunningCapture capture;
        capture.start(request_for(), tools);
        // Rows arriving show that the tool is up and streaming. The helper's pid is read right
        // after this without a retry, so it has to be in the file by now.
        ASSERT_TRUE(capture.log->wait_for_transfers(4));
        long helper = 0;
        std::ifstream(helper_file) >> helper;
        // The number stays 0 if the file is missing or does not hold one, and process_ended() must
        // not be asked about pid 0.
        ASSERT_GT(helper, 0);
        // Without this, a helper that had died early would make the final check pass for the wrong
        // reason.
        ASSERT_FALSE(testing::process_ended(helper));
        if (by_slot) {
            // What the window does as it closes: the group ends, and the
            // capture sees its tool's pipe close.
            tools.child_group->end_group();
            capture.finish();
        } else {
            capture.stop_and_finish();
        }
        EXPECT_TRUE(replay_.tool_gone());
        bool gone = false;
#if defined(_WIN32)
        // The helper was in the tool's job, which ended with it.
        for (int i = 0; i < 2000 && !gone; ++i) {
            // Ending a job does not wait for its processes, so the helper is polled: 2000 tries 5
            // ms apart, about 10 seconds at most.
            gone = testing::process_ended(helper);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
#else
        // The helper, reparented once the tool is gone, is reaped by init.
        for (int i = 0; i < 2000 && !gone; ++i) {
            // The state letter stands two characters after the last ')', and the search runs from
            // the end because the process name in parentheses may itself contain one. In "4242
            // (sh) S 1" the ')' is at 8 and the state at 10. A file that cannot be read means the
            // process is gone; 'Z' counts as gone too, since it has ended and only waits to be
            // reaped.
            std::ifstream stat("/proc/" + std::to_string(helper) + "/stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            gone = !stat || (close != std::string::npos && close + 2 < line.size() &&
                             line[close + 2] == 'Z');
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
#endif
        EXPECT_TRUE(gone);
        testing::set_replay_env("KORVANE_REPLAY_HELPER", std::nullopt);
    }
}

TEST_F(UsbpcapCaptureTest, RecordsSpacedOutLeaveInBatchesOfTheirOwn) {
    // One record per 300 ms: far apart from the 45 ms flush interval even when a loaded
    // machine delays the tool's writes.
    replay_.replay(testing::usbpcap_capture(5, 300'000));
    // Makes the tool keep to the records' own timestamps, here 0, 0.3, 0.6, 0.9 and 1.2 seconds.
    replay_.set("KORVANE_REPLAY_PACE", "record");
    RunningCapture capture;
    capture.start(request_for(), replay_.tools());
    ASSERT_TRUE(capture.log->wait_for_transfers(5));
    capture.stop_and_finish();
    const auto batches = capture.log->batches();
    ASSERT_EQ(batches.size(), 5u);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        ASSERT_EQ(batches[i].transfers.size(), 1u);
        EXPECT_EQ(batches[i].transfers.id(0), "packet-" + std::to_string(i + 1));
        // The device list goes out once, with the first batch. It is present there even though it
        // is empty in this test; later batches carry no list at all.
        EXPECT_EQ(batches[i].devices.has_value(), i == 0);
    }
}

TEST_F(UsbpcapCaptureTest, NothingIsReadWhilePausedAndEverythingArrivesAfterResume) {
    replay_.replay(testing::usbpcap_capture(6));
    RunningCapture capture;
    // Set before the thread exists, so there is no moment in which the loop could read before it
    // sees the pause.
    write_flag(capture.pause, true);  // paused while starting
    capture.start(request_for(), replay_.tools());
    // The pause holds back reading only: the tool still attaches and Running is still reported.
    ASSERT_TRUE(capture.log->wait_for_status(CaptureStatus::Running));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 300 ms covers six flush intervals of 45 ms, so rows that had been read would have shown up
    // by now.
    EXPECT_TRUE(capture.log->batches().empty());
    write_flag(capture.pause, false);
    ASSERT_TRUE(capture.log->wait_for_transfers(6));
    capture.stop_and_finish();
    // All six records were waiting in the pipe, so the first read after the resume takes them
    // together.
    EXPECT_EQ(capture.log->batches().size(), 1u);
}

// A clock the test moves: with it standing still no flush interval passes.
struct TestClock {
    // Atomic because the capture thread reads it while the test moves it, and shared because the
    // function from now() keeps its own reference, in whichever copy of the tools it ends up.
    std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
    std::function<CaptureClock::time_point()> now() const {
        return
            [ms = ms] { return CaptureClock::time_point(std::chrono::milliseconds(ms->load())); };
    }
    void advance(std::chrono::milliseconds by) { ms->fetch_add(by.count()); }
};

TEST_F(UsbpcapCaptureTest, PendingRowsStayPendingWhilePausedAndLeaveAfterResume) {
    replay_.replay(testing::usbpcap_capture(6));
    TestClock clock;
    UsbpcapCaptureTools tools = replay_.tools();
    // Has to be set before start(), which gives the capture its own copy of the tools.
    tools.now = clock.now();
    RunningCapture capture;
    capture.start(request_for(), tools);
    ASSERT_TRUE(capture.log->wait_for_status(CaptureStatus::Running));
    // The six rows are read and held: fewer than 128, and no interval passed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The rows are held back by the still clock here, not by a pause, which is what separates this
    // test from the one above.
    EXPECT_TRUE(capture.log->batches().empty());

    write_flag(capture.pause, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the loop sees the pause
    // One second is far beyond the flush interval, so the rows are overdue from here on. It must
    // follow the wait above: moved before the loop has seen the pause, the clock would let a
    // normal flush send them.
    clock.advance(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(capture.log->batches().empty()) << "a flush check ran while paused";

    write_flag(capture.pause, false);
    ASSERT_TRUE(capture.log->wait_for_transfers(6));
    // Checked before the stop, so the batch came from the interval check after the resume and not
    // from the final flush.
    EXPECT_EQ(capture.log->batches().size(), 1u);
    capture.stop_and_finish();
}

TEST_F(UsbpcapCaptureTest, AStopWhilePausedSendsThePendingRowsWithTheFinalFlush) {
    replay_.replay(testing::usbpcap_capture(6));
    TestClock clock;
    UsbpcapCaptureTools tools = replay_.tools();
    // The clock is never moved in this test, so only the final flush can send the six rows.
    tools.now = clock.now();
    RunningCapture capture;
    capture.start(request_for(), tools);
    ASSERT_TRUE(capture.log->wait_for_status(CaptureStatus::Running));
    // Gives the loop time to read the rows before the pause; otherwise they would still be in the
    // pipe and not pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write_flag(capture.pause, true);
    capture.stop_and_finish();

    const auto messages = capture.log->snapshot();
    // Starting, Running, the batch, Stopped: the pending rows have to leave before the last
    // status.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(std::get<LiveBatch>(messages[2]).transfers.size(), 6u);
    EXPECT_EQ(std::get<CaptureState>(messages[3]).status, CaptureStatus::Stopped);
    EXPECT_TRUE(replay_.tool_gone());
}

TEST_F(UsbpcapCaptureTest, APacketLimitStopsTheCaptureWithTheTriggerFinding) {
    replay_.replay(testing::usbpcap_capture(20));
    CaptureRequest request = request_for();
    CaptureTrigger trigger;
    trigger.enabled = true;
    // The stream holds 20 records, so the limit is reached with more still to come.
    trigger.packet_limit = 5;
    request.trigger = trigger;
    // Nobody stops this capture: the trigger does.
    auto log = run_to_end(request, replay_.tools());

    const auto states = log->statuses();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[2].status, CaptureStatus::Stopped);
    EXPECT_FALSE(states[2].error);  // a trigger stop is silent
    std::vector<Diagnostic> findings;
    std::size_t transfers = 0;
    for (const LiveBatch& b : log->batches()) {
        transfers += b.transfers.size();
        for (const Diagnostic& d : b.diagnostics)
            if (d.rule_id == "capture.trigger.matched") findings.push_back(d);
    }
    // How many rows arrive depends on how the pipe splits the stream, so anything from 5 to 20 is
    // possible and only the lower bound is fixed.
    EXPECT_GE(transfers, 5u);  // the rest of the chunk in hand is ingested too
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().evidence, "packet limit 5 reached");
    EXPECT_EQ(findings.front().related.at(0).id, "packet-5");
    // Each packet from the fifth on yields a finding of its own, so four fewer than the rows: 16
    // findings if all 20 rows arrive, one if only five do.
    EXPECT_EQ(findings.size(), transfers - 4);
    EXPECT_TRUE(replay_.tool_gone());
}

TEST_F(UsbpcapCaptureTest, AToolThatClosesThePipeEndsTheCaptureStoppedWithThatText) {
    replay_.replay(testing::usbpcap_capture(40));
    // The tool closes the pipe after the last record, so the end of the stream and not a stop ends
    // this capture.
    replay_.set("KORVANE_REPLAY_MODE", "close");
    auto log = run_to_end(request_for(), replay_.tools());
    // The close must not cost any rows: what was written before it is still read and sent.
    EXPECT_EQ(log->transfer_count(), 40u);
    const auto states = log->statuses();
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[1].status, CaptureStatus::Running);
    EXPECT_EQ(states[2].status, CaptureStatus::Stopped);
    // Stopped carries a text here because nobody asked for this end; after a user's stop or a
    // trigger the error stays empty.
    EXPECT_EQ(states[2].error, "USBPcapCMD closed the capture pipe.");
    EXPECT_TRUE(states[2].ended_at);
    // The final flush comes before the status.
    EXPECT_TRUE(std::holds_alternative<LiveBatch>(log->snapshot().at(2)));
}

}  // namespace
}  // namespace korvane
