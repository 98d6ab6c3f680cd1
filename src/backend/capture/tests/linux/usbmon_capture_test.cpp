// The usbmon capture: the capture loop fed by a classic pcap stream through a
// pipe (the code after the open is the live capture's), the failures before
// it runs, the stop, the trigger, and one run against the machine's own
// usbmon where it can be read.
#include "capture/linux/usbmon_capture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "capture/capture_thread.hpp"
#include "linux/fake_machine.hpp"
#include "recording_sink.hpp"
#include "testsupport/usb_records.hpp"

namespace korvane {
namespace {

using testing::FakeMachine;
using testing::RecordingSink;
using testing::SinkLog;

// `pairs` bulk IN transfers of device 1:5: submissions and completions with
// 8 bytes each, as usbmon records them (link type 220).
Bytes usbmon_stream(std::size_t pairs) {
    testing::PcapWriter writer(220);
    for (std::size_t i = 0; i < pairs; ++i) {
        // The first argument differs for each pair, and the completion below is built from this
        // same submission, so the two records of a pair belong together.
        const auto submission = testing::usbmon_submission(0x100 + i, 3, 0x81, 5, 8);
        // Pair i is stamped i * 20 for the submission and i * 20 + 10 for the completion, so pair
        // 2 gives 40 and 50. Even 3000 pairs end at 59,990, so the seconds field can stay the same
        // and time still rises from record to record.
        writer.packet(testing::usbmon_record(submission), 1'700'000'000,
                      static_cast<std::uint32_t>(i * 20));
        // The fill byte is i cut to eight bits, so it repeats after 256 pairs. Tests should tell
        // records apart by position, not by payload.
        const Bytes payload(8, static_cast<std::uint8_t>(i));
        writer.packet(testing::usbmon_record(testing::usbmon_completion(submission), payload),
                      1'700'000'000, static_cast<std::uint32_t>(i * 20 + 10));
    }
    return writer.bytes();
}

// A pipe whose read end the capture opens as its source; the test writes.
struct StreamPipe {
    // -1 means that the pipe holds no descriptor for that end, because it was never made, was
    // closed or was handed to the capture.
    int read_end = -1, write_end = -1;
    std::vector<std::pair<std::string, std::uint64_t>> opened;  // what the capture asked for

    StreamPipe() {
        int fds[2];
        // If the pipe cannot be made, both ends stay -1: write() gives up on its first call and
        // the destructor closes nothing.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~StreamPipe() {
        close_writer();
        // The read end is still here only when the capture never called open, as with an adapter
        // id refused beforehand.
        if (read_end >= 0) ::close(read_end);
    }
    void write(const Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(write_end, bytes.data() + done, bytes.size() - done);
            // A short write goes on from `done`. An error ends the writing without a report, so
            // lost records show up as wrong counts in the test that wrote them.
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The reader sees the end of the stream only after this. Setting -1 lets the destructor call
    // it again without closing a descriptor number that may since belong to something else.
    void close_writer() {
        if (write_end >= 0) ::close(write_end);
        write_end = -1;
    }
    UsbmonCaptureTools tools(const UsbmonSystem& system) {
        UsbmonCaptureTools t;
        t.system = system;
        // The lambda keeps a pointer to this pipe, so the pipe has to outlive the capture that
        // uses these tools.
        t.open = [this](std::string_view name, std::uint64_t snaplen) {
            opened.emplace_back(std::string(name), snaplen);
            // The descriptor leaves the pipe here, so the destructor will not close it under the
            // source. The tools serve one open: a second one would get -1.
            const int fd = std::exchange(read_end, -1);
            return UsbmonSource::open_stream(fd);
        };
        return t;
    }
};

CaptureRequest usbmon_request(std::string adapter) {
    CaptureRequest request;
    request.adapter_id = std::move(adapter);
    return request;
}

// Drops the error texts so that the order of the states can be compared as one list; the tests
// check the texts separately.
std::vector<CaptureStatus> usbmon_statuses(SinkLog& log) {
    std::vector<CaptureStatus> out;
    for (const CaptureState& s : log.statuses())
        out.push_back(s.status);
    return out;
}

// A stream that ends and a capture that is stopped go through the same three states. Only the
// error of the last state tells them apart: the end of the stream has a text, a stop or a trigger
// has none.
const std::vector<CaptureStatus> kUsbmonRanAndStopped{
    CaptureStatus::Starting, CaptureStatus::Running, CaptureStatus::Stopped};

TEST(UsbmonCapture, AStreamThroughAPipeIsCapturedToItsEndWithTheSysfsDevices) {
    FakeMachine machine;
    // Bus 1 and device 5 are the numbers in the records of usbmon_stream, so the sysfs row and the
    // captured rows share the key linux:1:5.
    machine.device("1-2", {{"busnum", "1"}, {"devnum", "5"}, {"idVendor", "0483"}});
    StreamPipe pipe;
    // More than a pipe holds: the writer runs beside the capture.
    std::thread writer([&] {
        // 3000 pairs are 6000 records. With a 16-byte pcap header and the 64-byte header of link
        // type 220 each, they take at least 480,000 bytes, while a Linux pipe holds 65,536 by
        // default.
        pipe.write(usbmon_stream(3000));
        pipe.close_writer();
    });
    CaptureRequest request = usbmon_request("linux-usbmon1");
    request.snaplen = 4096;
    RecordingSink sink;
    // This runs on the test's own thread and returns when the writer closes its end.
    run_linux_capture(request, new_shared_flag(), new_shared_flag(), sink,
                      pipe.tools(machine.system()));
    // The join comes before the first ASSERT, because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    writer.join();

    EXPECT_EQ(pipe.opened, (std::vector<std::pair<std::string, std::uint64_t>>{{"usbmon1", 4096}}));
    EXPECT_EQ(usbmon_statuses(*sink.log()), kUsbmonRanAndStopped);
    EXPECT_EQ(sink.log()->statuses().back().error, "The capture stream ended.");
    const auto batches = sink.log()->batches();
    ASSERT_FALSE(batches.empty());
    ASSERT_TRUE(batches.front().devices);
    ASSERT_EQ(batches.front().devices->size(), 1u);
    EXPECT_EQ(batches.front().devices->front().key, "linux:1:5");
    // How the records are split into batches depends on timing, so the rows are put into one table
    // before they are counted.
    TransferTable rows;
    for (const LiveBatch& b : batches)
        rows.append(b.transfers);
    // Two rows for each of the 3000 pairs. Rows count from 0 and packet ids from 1, so row 5999 is
    // packet-6000, the completion of the last pair.
    ASSERT_EQ(rows.size(), 6000u);
    EXPECT_EQ(rows.id(0), "packet-1");
    EXPECT_EQ(rows.id(5999), "packet-6000");
    EXPECT_EQ(rows.device_key(0), "linux:1:5");
    EXPECT_EQ(rows.event_type(5999), "callback");
    EXPECT_EQ(rows.preview_length(5999), 8u);
    EXPECT_EQ(batches.back().statistics.total_packets, 6000u);
    EXPECT_EQ(batches.back().kernel_dropped, 0u);  // a stream has no kernel
}

TEST(UsbmonCapture, FailuresBeforeItRunsAreReportedWithTheirText) {
    FakeMachine machine;
    // One id without a bus number, one of another platform and one with a leading zero. The empty
    // `opened` list shows that each is refused before the source is touched.
    for (const char* id : {"linux-usbmon", "windows-USBPcap1", "linux-usbmon01"}) {
        SCOPED_TRACE(id);
        StreamPipe pipe;
        RecordingSink sink;
        run_linux_capture(usbmon_request(id), new_shared_flag(), new_shared_flag(), sink,
                          pipe.tools(machine.system()));
        EXPECT_TRUE(pipe.opened.empty());
        EXPECT_EQ(usbmon_statuses(*sink.log()),
                  (std::vector<CaptureStatus>{CaptureStatus::Starting, CaptureStatus::Failed}));
        EXPECT_EQ(sink.log()->statuses().back().error, "Select a valid usbmon bus adapter.");
    }

    UsbmonCaptureTools tools;
    tools.system = machine.system();
    tools.open = [](std::string_view, std::uint64_t) -> Result<UsbmonSource, std::string> {
        return make_error(std::string("You don't have permission to perform this capture"));
    };
    RecordingSink sink;
    run_linux_capture(usbmon_request("linux-usbmon3"), new_shared_flag(), new_shared_flag(), sink,
                      tools);
    EXPECT_EQ(sink.log()->statuses().back().status, CaptureStatus::Failed);
    EXPECT_EQ(sink.log()->statuses().back().error,
              "Could not open usbmon3: You don't have permission to perform this capture");
    EXPECT_TRUE(sink.log()->batches().empty());

    // A stream that is not a pcap stream fails the open.
    StreamPipe garbage;
    // 64 bytes fit in the pipe, so they can be written before the capture starts reading, without
    // a second thread.
    garbage.write(Bytes(64, 0x17));
    garbage.close_writer();
    RecordingSink garbage_sink;
    run_linux_capture(usbmon_request("linux-usbmon0"), new_shared_flag(), new_shared_flag(),
                      garbage_sink, garbage.tools(machine.system()));
    EXPECT_EQ(garbage_sink.log()->statuses().back().status, CaptureStatus::Failed);
    // Only the start is compared, since the reason after it comes from the code that read the
    // stream header.
    EXPECT_TRUE(
        garbage_sink.log()->statuses().back().error->starts_with("Could not open usbmon0: "));
}

TEST(UsbmonCapture, StopEndsARunningCaptureSilentlyWithEverythingReadDelivered) {
    FakeMachine machine;
    StreamPipe pipe;
    // The sink moves into the capture thread, so the test keeps its own share of the log to watch
    // it from outside.
    auto log = std::make_shared<SinkLog>();
    SharedFlag stop = new_shared_flag();
    CaptureThreadInput input;
    input.request = usbmon_request("linux-usbmon2");
    input.sink = std::make_unique<RecordingSink>(log);
    input.stop_flag = stop;
    input.pause_flag = new_shared_flag();
    input.usbmon = pipe.tools(machine.system());
    auto thread = start_capture_thread(std::move(input));
    ASSERT_TRUE(thread.ok()) << thread.error();
    pipe.write(usbmon_stream(10));  // the writer stays open: the bus goes on
    // Ten pairs are 20 transfers. Waiting for all of them before the stop makes the final count of
    // 20 exact instead of a matter of timing.
    ASSERT_TRUE(log->wait_for_transfers(20));
    write_flag(stop, true);
    ASSERT_TRUE(log->wait_for_status(CaptureStatus::Stopped));
    // The Stopped state can be logged shortly before the thread itself ends, so this polls for up
    // to 3000 * 10 ms, or 30 seconds.
    for (int i = 0; i < 3000 && !thread->finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(thread->join_if_finished());
    EXPECT_EQ(usbmon_statuses(*log), kUsbmonRanAndStopped);
    EXPECT_FALSE(log->statuses().back().error);
    EXPECT_EQ(log->transfer_count(), 20u);
    EXPECT_EQ(log->thread_name, "korvane-live");
}

TEST(UsbmonCapture, APacketLimitStopsTheCaptureWithTheTriggerFinding) {
    FakeMachine machine;
    StreamPipe pipe;
    // Twenty small records fit in the pipe. With the write end open there is no end of stream, so
    // the packet limit has to be what ends the run.
    pipe.write(usbmon_stream(10));  // the writer stays open
    CaptureRequest request = usbmon_request("linux-usbmon1");
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.packet_limit = 5;
    request.trigger = normalize_capture_trigger(trigger);
    RecordingSink sink;
    SharedFlag stop = new_shared_flag();
    run_linux_capture(request, stop, new_shared_flag(), sink, pipe.tools(machine.system()));
    // The test never sets this flag: the capture raises it itself when the trigger matches.
    EXPECT_TRUE(read_flag(stop));
    EXPECT_EQ(usbmon_statuses(*sink.log()), kUsbmonRanAndStopped);
    EXPECT_FALSE(sink.log()->statuses().back().error);
    std::vector<Diagnostic> findings;
    // The finding may come in any batch, so those of all batches are collected first.
    for (const LiveBatch& b : sink.log()->batches())
        findings.insert(findings.end(), b.diagnostics.begin(), b.diagnostics.end());
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings.front().rule_id, "capture.trigger.matched");
    // With a limit of 5 the finding points at the fifth packet, although 20 were written.
    EXPECT_EQ(findings.front().related.at(0).id, "packet-5");
}

// The machine's own buses, where the node of every bus can be read. These
// machines have no USB bus: the test then says why it did not run.
TEST(UsbmonCapture, TheMachinesOwnUsbmonOpensAsLinkType220) {
    if (::access("/dev/usbmon0", R_OK) != 0) {
        GTEST_SKIP() << "/dev/usbmon0 is not readable here (usbmon not loaded, or no access)";
    }
    auto source = UsbmonSource::open_live("usbmon0", 65535);
    ASSERT_TRUE(source.ok()) << source.error();
    EXPECT_EQ(source->link_type(), 220u);
    EXPECT_GE(source->selectable_fd(), 0);
    std::size_t seen = 0;
    const SourceRead read = source->read_ready([&](const PcapRecordView&) { ++seen; });
    // The text after << is evaluated only when the check fails, so the empty optional is not
    // dereferenced on success.
    EXPECT_FALSE(read.error) << *read.error;
    // An idle bus may give no records at all, so the test compares the reported count with the
    // callbacks and does not ask for a minimum.
    EXPECT_EQ(read.records, seen);
    EXPECT_TRUE(source->kernel_dropped().has_value());
}

}  // namespace
}  // namespace korvane
