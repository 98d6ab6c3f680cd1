// The live capture record: numbering, previews, statistics, the trigger, the
// device filter and the batches a flush sends.
#include "capture/live_capture.hpp"

#include <algorithm>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "recording_sink.hpp"
#include "testsupport/usb_records.hpp"
#include "usb/helpers.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

using testing::RecordingSink;

// Builds a valid transfer that each test then bends. It carries the device key "windows:1:7",
// which the device filter tests rely on, and an id of "pcap-0" that ingestion must replace with
// its own number. No status, length or payload is set here, so a test that counts bytes or errors
// has to supply them.
UsbTransfer transfer_of(std::string_view event, std::uint8_t endpoint = 0x81,
                        TransferType type = TransferType::Bulk) {
    UsbTransfer t;
    t.id = "pcap-0";
    t.timestamp = "2026-01-01T00:00:00.000000Z";
    t.urb_id = "ffff0001";
    t.event_type = std::string(event);
    t.device_key = "windows:1:7";
    t.bus = 1;
    t.address = 7;
    // Bit 7 of an endpoint address is its direction: 0x81 and 0x80 give In, 0x02 gives Out. The
    // label on the next lines is formed from the same direction, so the two agree.
    t.direction = endpoint & 0x80 ? TransferDirection::In : TransferDirection::Out;
    t.endpoint = endpoint;
    t.endpoint_label = format_endpoint_label(endpoint, t.direction);
    t.transfer_type = type;
    return t;
}

// The letters run A to Z and start again, so byte 26 is 'A' once more and a payload of 100 ends in
// 'V'. Neighbouring bytes differ, which lets a shifted or wrongly cut payload show up in a
// comparison.
Bytes bytes_of_size(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>('A' + i % 26);
    return b;
}

// Each call makes a new stop flag, so a trigger that fires in one capture cannot stop another
// capture in the same test.
LiveCapture capture_of(CaptureRequest request = {}, std::vector<UsbDeviceSummary> devices = {}) {
    return new_live_capture(request, std::move(devices), new_shared_flag());
}

// Flushes into a sink of its own, so the result holds just what this one flush sent. The capture
// must have something to send, or the count check fails.
LiveBatch flush_one(LiveCapture& capture) {
    RecordingSink sink;
    flush_live_capture(capture, sink);
    auto batches = sink.log()->batches();
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // batch. The check is an EXPECT, and an empty batch stands in when none came, so front() is
    // not called on an empty list.
    EXPECT_EQ(batches.size(), 1u);
    return batches.empty() ? LiveBatch{} : batches.front();
}

TEST(NewLiveCapture, StartsStartingWithAFreshIdAndNothingCounted) {
    const LiveCapture capture = capture_of();
    // regex_match must cover the whole string, so nothing may follow the id. The fixed 4 and the
    // [89ab] are the version and variant digits of a random UUID.
    EXPECT_TRUE(std::regex_match(
        capture.capture_id,
        std::regex("live-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(capture.state.status, CaptureStatus::Starting);
    EXPECT_EQ(capture.state.started_at, capture.started_at);
    EXPECT_TRUE(parse_rfc3339(capture.started_at).has_value());
    // The end time is optional and stays unset until a terminal status is given to
    // set_capture_status.
    EXPECT_FALSE(capture.state.ended_at);
    EXPECT_FALSE(capture.trigger.armed());
    EXPECT_EQ(capture.statistics, TransferStatistics{});
    EXPECT_FALSE(capture.devices_sent);
    // The second capture is built from the same default request, so the difference can only come
    // from the id itself.
    EXPECT_NE(capture.capture_id, capture_of().capture_id);
}

// A key filters when it has three parts split by colons and the last two hold digits or nothing.
// "windows:1a:7" fails on the letter, "windows:1:7:9" on a fourth part and "windows:1" on a
// missing one. The device list's own keys have another form and so set no filter, and the scope
// must be Device as well.
TEST(NewLiveCapture, OnlyADeviceScopeWithATransferStyleKeyFilters) {
    struct Case {
        CaptureScope scope;
        std::optional<std::string> key;
        bool filters;
    };
    const Case cases[] = {
        {CaptureScope::Device, "windows:1:7", true},
        {CaptureScope::Device, "windows::7", true},  // an empty bus passes
        {CaptureScope::Device, "linux:12:", true},
        {CaptureScope::Device, "windows:usb/vid_abcd&pid_12ef/sn0042", false},
        {CaptureScope::Device, "windows:1a:7", false},
        {CaptureScope::Device, "windows:1:7:9", false},
        {CaptureScope::Device, "windows:1", false},
        {CaptureScope::Device, std::nullopt, false},
        {CaptureScope::All, "windows:1:7", false},
    };
    for (const Case& c : cases) {
        CaptureRequest request;
        request.scope = c.scope;
        request.device_key = c.key;
        const LiveCapture capture = capture_of(request);
        // The key is streamed into the failure text because the loop runs many cases through one
        // line, and a missing key needs a printable substitute.
        EXPECT_EQ(capture.device_filter.has_value(), c.filters) << c.key.value_or("(none)");
        if (c.filters) {
            // The filter is kept as the exact text of the request, since it is compared with the
            // device key of each transfer.
            EXPECT_EQ(*capture.device_filter, *c.key);
        }
    }
}

// Row and payload share one number, so packet-1 goes with payload-1. A transfer without bytes
// still takes a number but gets no payload reference, which means payload numbers can have gaps.
TEST(IngestLivePacket, NumbersTransfersAndKeepsEachPayloadWithItsRow) {
    LiveCapture capture = capture_of();
    ingest_live_packet(capture, transfer_of(kEventCallback), bytes_of_size(10));
    UsbTransfer bare = transfer_of(kEventSubmission);
    // With a payload, the captured length becomes the payload's size. Without one, the value
    // already in the transfer has to survive, so 3 is expected below although no bytes were handed
    // over.
    bare.captured_length = 3;  // as the parser left it
    ingest_live_packet(capture, bare, {});

    const TransferTable& rows = capture.pending_transfers;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.id(0), "packet-1");
    EXPECT_EQ(rows.data_ref(0), "payload-1");
    EXPECT_EQ(rows.captured_length(0), 10u);
    EXPECT_TRUE(rows.has_payload(0));
    EXPECT_TRUE(std::ranges::equal(rows.payload(0), bytes_of_size(10)));
    EXPECT_EQ(rows.id(1), "packet-2");
    // An absent reference, not an empty text, marks a row without payload.
    EXPECT_FALSE(rows.data_ref(1));
    EXPECT_EQ(rows.captured_length(1), 3u);
    EXPECT_FALSE(rows.has_payload(1));
    EXPECT_TRUE(rows.payload(1).empty());
    // Every text is in the form the row's numbers give: nothing in the side table.
    EXPECT_FALSE(rows[0].has(TransferRow::kExceptions));
    EXPECT_FALSE(rows[1].has(TransferRow::kExceptions));
    EXPECT_EQ(capture.packet_counter, 2u);
    // A row costs memory even without a payload, so the pending size adds pending_row_bytes(0) for
    // the second row. This total is what offer_live_capture holds against max_pending_bytes.
    EXPECT_EQ(capture.pending_bytes, pending_row_bytes(10) + pending_row_bytes(0));
}

TEST(IngestLivePacket, PreviewsCoverTheFirst96Bytes) {
    // The sizes sit around the limit: nothing, a short payload, exactly 96 bytes and four more
    // than that. At 96 everything is shown and the row is not marked truncated; at 100 the preview
    // stops at 96 and it is.
    for (const std::size_t size : {0u, 5u, 96u, 100u}) {
        LiveCapture capture = capture_of();
        const Bytes payload = bytes_of_size(size);
        ingest_live_packet(capture, transfer_of(kEventCallback), payload);
        const TransferTable& rows = capture.pending_transfers;
        ASSERT_EQ(rows.size(), 1u);
        const std::size_t shown = std::min<std::size_t>(size, 96);
        // The expected texts are formatted from the cut payload with the shared helpers, so the
        // preview must look the same as any other hex or ASCII text they make.
        const std::span<const std::uint8_t> preview(payload.data(), shown);
        EXPECT_EQ(rows.preview_length(0), shown) << size;
        EXPECT_EQ(rows.preview_hex(0), format_hex_bytes(preview)) << size;
        EXPECT_EQ(rows.preview_ascii(0), format_ascii_bytes(preview)) << size;
        EXPECT_EQ(rows.preview_truncated(0), size > 96) << size;
    }
}

// Bytes count only on a completion, as the larger of the actual length and the payload size: 64
// and 8 give 64, 4 and 8 give 8. A negative status is an error on a completion or a submit error,
// but not on an event of the other kind, as the last case with -5 shows.
TEST(IngestLivePacket, CountsBytesOnCompletionsAndErrorsOnNegativeStatuses) {
    struct Case {
        std::string_view event;
        std::optional<std::int32_t> status;
        std::uint64_t actual;
        std::size_t payload;
        std::uint64_t bytes;
        std::uint64_t errors;
    };
    const Case cases[] = {
        {kEventSubmission, std::nullopt, 64, 8, 0, 0},  // submissions add no bytes
        {kEventCallback, 0, 64, 8, 64, 0},              // the larger of actual and captured
        {kEventCallback, 0, 4, 8, 8, 0},
        {kEventCallback, -32, 0, 0, 0, 1},
        {kEventSubmitError, std::nullopt, 0, 0, 0, 0},  // no status: no error
        {kEventSubmitError, -19, 0, 0, 0, 1},
        {kEventOther, -5, 64, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A new capture per case keeps the totals from adding up across the table.
        LiveCapture capture = capture_of();
        UsbTransfer t = transfer_of(c.event);
        t.status = c.status;
        t.actual_length = c.actual;
        ingest_live_packet(capture, t, bytes_of_size(c.payload));
        const TransferStatistics& s = capture.statistics;
        EXPECT_EQ(s.total_packets, 1u) << c.event;
        EXPECT_EQ(s.total_bytes, c.bytes) << c.event << " " << c.actual;
        EXPECT_EQ(s.error_count, c.errors) << c.event;
        EXPECT_EQ(s.transfer_types, (std::map<std::string, std::uint64_t>{{"bulk", 1}}));
        // The endpoint counter gains a packet even when the transfer adds no bytes. It is keyed by
        // the label, so the text made in transfer_of must match "0x81 IN" exactly, or at() throws.
        EXPECT_EQ(capture.endpoint_counters.at("0x81 IN"), (EndpointCounts{1, c.bytes}));
    }
}

// Two spellings of a type exist side by side: the statistics map uses lower case keys, while
// write_transfer_type_name gives a capital first letter. Code that looks up a count by the written
// name would find nothing.
TEST(IngestLivePacket, TransferTypesAreCountedUnderLowerCaseNames) {
    LiveCapture capture = capture_of();
    for (const TransferType type :
         {TransferType::Control, TransferType::Bulk, TransferType::Bulk, TransferType::Interrupt,
          TransferType::Isochronous, TransferType::Unknown}) {
        ingest_live_packet(capture, transfer_of(kEventSubmission, 0x81, type), {});
    }
    EXPECT_EQ(
        capture.statistics.transfer_types,
        (std::map<std::string, std::uint64_t>{
            {"bulk", 2}, {"control", 1}, {"interrupt", 1}, {"isochronous", 1}, {"unknown", 1}}));
    EXPECT_EQ(write_transfer_type_name(TransferType::Control), "Control");
    EXPECT_EQ(write_transfer_type_name(TransferType::Bulk), "Bulk");
    EXPECT_EQ(write_transfer_type_name(TransferType::Interrupt), "Interrupt");
    EXPECT_EQ(write_transfer_type_name(TransferType::Isochronous), "Isochronous");
    EXPECT_EQ(write_transfer_type_name(TransferType::Unknown), "Unknown");
}

// Packets are numbered from 1, but descriptors, events and findings each start from 0. Four
// packets go in, and the ids below show that none of the other counters follows the packet number;
// the packet_id and related fields carry that link instead.
TEST(IngestLivePacket, NumbersDescriptorsEventsAndFindingsOnTheirOwnCounters) {
    LiveCapture capture = capture_of();
    // A device descriptor answering GET_DESCRIPTOR, an interrupt report and a
    // failed completion.
    UsbTransfer control = transfer_of(kEventCallback, 0x80, TransferType::Control);
    // Eighteen bytes, as the first byte 0x12 says, with 0x01 as the type of a device descriptor.
    // The transfer must be a control completion on an IN endpoint for these bytes to be taken as
    // an answer.
    const Bytes device = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xcd,
                          0xab, 0xef, 0x12, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
    ingest_live_packet(capture, control, device);
    ingest_live_packet(capture, transfer_of(kEventCallback, 0x82, TransferType::Interrupt),
                       Bytes{0, 0, 4, 0, 0, 0, 0, 0});
    UsbTransfer stall = transfer_of(kEventCallback);
    stall.status = -32;
    ingest_live_packet(capture, stall, {});
    // The same failure twice gives two findings, since ingestion does not merge equal ones.
    ingest_live_packet(capture, stall, {});

    ASSERT_EQ(capture.pending_descriptors.size(), 1u);
    EXPECT_EQ(capture.pending_descriptors[0].id, "desc-0");
    EXPECT_EQ(capture.pending_descriptors[0].packet_id, "packet-1");
    ASSERT_EQ(capture.pending_events.size(), 1u);
    EXPECT_EQ(capture.pending_events.id(0), "ev-0");
    EXPECT_EQ(capture.pending_events.packet_id(0), "packet-2");
    ASSERT_EQ(capture.pending_diagnostics.size(), 2u);
    EXPECT_EQ(capture.pending_diagnostics[0].id, "diag-0");
    EXPECT_EQ(capture.pending_diagnostics[0].rule_id, kRuleFailedCompletion);
    EXPECT_EQ(capture.pending_diagnostics[1].id, "diag-1");
    // The second stall is the fourth packet, after the descriptor, the report and the first stall.
    EXPECT_EQ(capture.pending_diagnostics[1].related.at(0).id, "packet-4");
}

// The counter moves for a finding that brings its own id too. "mine" uses up 0, so the next
// finding is diag-1 and the stall's is diag-2, with the counter at 3. The id of a finding
// therefore tells its place in the sequence.
TEST(AddLiveDiagnostic, AnOwnIdIsKeptButTheCounterStillAdvances) {
    LiveCapture capture = capture_of();
    Diagnostic mine = new_generic_diagnostic(Severity::Warning, "t", "e", "c", "a", {});
    mine.id = "mine";
    add_live_diagnostic(capture, mine);
    // An empty id asks for a number from the counter.
    add_live_diagnostic(capture, new_generic_diagnostic(Severity::Warning, "t", "e", "c", "a", {}));
    UsbTransfer stall = transfer_of(kEventCallback);
    stall.status = -32;
    ingest_live_packet(capture, stall, {});
    ASSERT_EQ(capture.pending_diagnostics.size(), 3u);
    EXPECT_EQ(capture.pending_diagnostics[0].id, "mine");
    EXPECT_EQ(capture.pending_diagnostics[1].id, "diag-1");
    EXPECT_EQ(capture.pending_diagnostics[2].id, "diag-2");
    EXPECT_EQ(capture.diagnostic_counter, 3u);
}

// A match does two things: it queues a finding that names the matching packet, and it sets the
// shared stop flag. Ingestion itself does not refuse later packets; ending the capture is left to
// whoever reads the flag.
TEST(IngestLivePacket, ATriggerMatchQueuesAFindingAndSetsTheStopFlag) {
    CaptureRequest request;
    CaptureTrigger trigger;
    trigger.enabled = true;
    // With a limit of 2, the first packet must leave the flag alone and the second must set it.
    trigger.packet_limit = 2;
    request.trigger = trigger;
    LiveCapture capture = capture_of(request);

    ingest_live_packet(capture, transfer_of(kEventSubmission), {});
    EXPECT_FALSE(read_flag(capture.stop_flag));
    EXPECT_TRUE(capture.pending_diagnostics.empty());
    ingest_live_packet(capture, transfer_of(kEventSubmission), {});
    EXPECT_TRUE(read_flag(capture.stop_flag));
    // Transfers ingested before the loop sees the flag can match again.
    ingest_live_packet(capture, transfer_of(kEventSubmission), {});

    ASSERT_EQ(capture.pending_diagnostics.size(), 2u);
    const Diagnostic& d = capture.pending_diagnostics[0];
    EXPECT_EQ(d.id, "diag-0");
    EXPECT_EQ(d.rule_id, "capture.trigger.matched");
    EXPECT_EQ(d.confidence, 1.0f);
    EXPECT_EQ(d.severity, Severity::Info);
    EXPECT_EQ(d.title, "Capture trigger matched");
    EXPECT_EQ(d.evidence, "packet limit 2 reached");
    EXPECT_EQ(d.possible_cause, "The configured capture trigger matched a live USB transfer.");
    EXPECT_EQ(d.suggested_action, "Inspect the matched transfer and preceding context window.");
    // The evidence points at the packet's new number, so the transfer has to be numbered before
    // the trigger's finding is made.
    EXPECT_EQ(d.related, (std::vector<EvidenceRef>{{"packet", "packet-2"}}));
    EXPECT_EQ(capture.pending_diagnostics[1].id, "diag-1");
    // The third packet is past the limit and matches again, which gives a second finding under the
    // next id.
    EXPECT_EQ(capture.pending_diagnostics[1].related.at(0).id, "packet-3");
}

// The filter comes before numbering, statistics and the trigger. The first transfer is of another
// device, yet the one that passes is still packet-1. Three transfers go in against a limit of 2,
// and the flag stays clear because only one was seen.
TEST(IngestLivePacket, TheDeviceFilterDropsOtherDevicesUncounted) {
    CaptureRequest request;
    request.scope = CaptureScope::Device;
    request.device_key = "windows:1:7";
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.packet_limit = 2;
    request.trigger = trigger;
    LiveCapture capture = capture_of(request);

    UsbTransfer other = transfer_of(kEventCallback);
    other.device_key = "windows:1:8";
    ingest_live_packet(capture, other, bytes_of_size(4));
    ingest_live_packet(capture, transfer_of(kEventCallback), bytes_of_size(4));
    ingest_live_packet(capture, other, bytes_of_size(4));

    ASSERT_EQ(capture.pending_transfers.size(), 1u);
    EXPECT_EQ(capture.pending_transfers.id(0), "packet-1");
    EXPECT_EQ(capture.statistics.total_packets, 1u);
    EXPECT_EQ(capture.trigger.seen, 1u);  // the trigger did not count the others
    EXPECT_FALSE(read_flag(capture.stop_flag));

    // A key of the device list's form sets no filter: every device is captured.
    request.device_key = "windows:usb/vid_abcd&pid_12ef/sn0042";
    // The capture made earlier keeps the filter it was built with, because capture_of takes the
    // request by value.
    LiveCapture all = capture_of(request);
    ingest_live_packet(all, other, {});
    ingest_live_packet(all, transfer_of(kEventCallback), {});
    EXPECT_EQ(all.pending_transfers.size(), 2u);
}

// One captured record of `link_type`, `at_us` into the capture.
struct Record {
    std::uint32_t link_type;
    Bytes data;
    std::uint32_t at_us = 0;

    // All records share one second and differ by their microseconds. The original length equals
    // the data size, so a parser sees a record that was not cut short at capture.
    PcapRecordView view() const {
        PcapRecordView v;
        v.data = data;
        v.ts_sec = 1'700'000'000;
        v.ts_usec = at_us;
        v.link_type = link_type;
        v.orig_len = static_cast<std::uint32_t>(data.size());
        return v;
    }
};

// Records of every link type a live capture reads: a GET_DESCRIPTOR and the
// device descriptor answering it, a long bulk read, a stalled completion, an
// interrupt report, a bare submission, a macOS completion, and two records no
// parser accepts.
std::vector<Record> mixed_records() {
    using namespace testing;
    // The order matters to the tests that read the result: the record at index 1 holds the
    // descriptor and the one at index 3 is the stall, so they become packet-2 and packet-4.
    // Records that no parser accepts come last and must not take a number.
    std::vector<Record> out;
    UsbpcapHeader get;
    get.irp_id = 0x10;
    get.device = 7;
    get.endpoint = 0x80;
    get.transfer = 2;
    get.stage = 0;
    // The setup bytes ask for 0x0012, or 18, bytes in little-endian order, the exact size of the
    // descriptor in the answer.
    out.push_back({kLinkTypeUsbpcap,
                   usbpcap_record(get, Bytes{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}), 1});
    // Copying the request keeps its irp_id, device and endpoint, which tie the answer to it.
    UsbpcapHeader answer = get;
    answer.info = 1;
    answer.stage = 3;
    out.push_back(
        {kLinkTypeUsbpcap,
         usbpcap_record(answer, Bytes{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xcd, 0xab,
                                      0xef, 0x12, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01}),
         2});
    UsbpcapHeader read;
    read.irp_id = 0x11;
    read.info = 1;
    read.device = 7;
    read.endpoint = 0x81;
    // At 100 bytes the payload is over the 96 byte preview limit, so this record also compares
    // truncated previews on both paths.
    out.push_back({kLinkTypeUsbpcap, usbpcap_record(read, bytes_of_size(100)), 3});
    // Starts from the bulk read, then takes a new irp_id and a failing status. It has no payload,
    // so its row has no payload reference.
    UsbpcapHeader stall = read;
    stall.irp_id = 0x12;
    stall.status = 0xC0000004;
    out.push_back({kLinkTypeUsbpcap, usbpcap_record(stall), 4});
    // The completion is derived from a submission, so id, endpoint and device match. Device 5
    // gives the key "linux:1:5" that is checked later.
    const UsbmonHeader report = usbmon_completion(usbmon_submission(0x20, 1, 0x82, 5, 8));
    out.push_back({kLinkTypeUsbmon64, usbmon_record(report, Bytes{0, 0, 4, 0, 0, 0, 0, 0}), 5});
    out.push_back(
        {kLinkTypeUsbmon48,
         usbmon_record(usbmon_submission(0x21, 3, 0x02, 5, 512), {}, UsbmonForm::Header48), 6});
    // Neither bus nor address is set, so the header's defaults decide the key, "macos:1:1".
    DarwinHeader mac;
    mac.request_type = 1;
    mac.io_id = 0x30;
    mac.endpoint = 0x83;
    out.push_back({kLinkTypeDarwinUsb, darwin_record(mac, bytes_of_size(12)), 7});
    out.push_back({kLinkTypeUsbpcap, Bytes{1, 2, 3, 4, 5}, 8});  // shorter than a header
    out.push_back({1, bytes_of_size(40), 9});                    // Ethernet
    return out;
}

// Two routes must end in the same state. One capture takes the raw record; the other takes the
// transfer that the general parser makes of it. Any change to how a parser fills a transfer has to
// reach the direct route as well, or rows, counters or findings drift apart here.
TEST(IngestLiveRecord, GivesWhatTheParsersTransferGivesThroughIngestLivePacket) {
    LiveCapture fast = capture_of();
    LiveCapture reference = capture_of();
    for (const Record& record : mixed_records()) {
        ingest_live_record(fast, record.view());
        // The parser returns nothing for a record it cannot read, and the reference skips it. The
        // direct route gets such records too and has to drop them by itself: nine go in and seven
        // rows come out.
        if (auto event = dispatch_link_type(record.view(), 0)) {
            ingest_live_packet(reference, event->transfer, event->payload);
        }
    }

    const TransferTable& rows = fast.pending_transfers;
    const TransferTable& expected = reference.pending_transfers;
    ASSERT_EQ(rows.size(), 7u);
    ASSERT_EQ(expected.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows.transfer(i), expected.transfer(i)) << i;
        EXPECT_EQ(rows.has_payload(i), expected.has_payload(i)) << i;
        EXPECT_TRUE(std::ranges::equal(rows.payload(i), expected.payload(i))) << i;
        EXPECT_EQ(rows.preview(i), expected.preview(i)) << i;
        // The equality above would hold if both routes numbered wrongly in the same way, so the id
        // is also checked against a fixed form.
        EXPECT_EQ(rows.id(i), "packet-" + std::to_string(i + 1));
        EXPECT_FALSE(rows[i].has(TransferRow::kExceptions)) << i;
    }
    EXPECT_TRUE(rows == expected);
    EXPECT_EQ(rows.data_ref(1), "payload-2");
    EXPECT_FALSE(rows.data_ref(3));
    EXPECT_EQ(rows.device_key(4), "linux:1:5");
    EXPECT_EQ(rows.device_key(6), "macos:1:1");

    EXPECT_EQ(fast.packet_counter, 7u);
    EXPECT_EQ(fast.statistics, reference.statistics);
    EXPECT_EQ(fast.endpoint_counters, reference.endpoint_counters);
    // Both routes must charge the same size for a row, since this total decides when a batch has
    // to wait for room.
    EXPECT_EQ(fast.pending_bytes, reference.pending_bytes);
    EXPECT_EQ(fast.pending_descriptors, reference.pending_descriptors);
    // The request and its answer together give one descriptor, because only the answer holds one.
    EXPECT_EQ(fast.pending_descriptors.size(), 1u);
    EXPECT_TRUE(fast.pending_events == reference.pending_events);
    EXPECT_EQ(fast.pending_events.size(), reference.pending_events.size());
    EXPECT_EQ(fast.pending_diagnostics, reference.pending_diagnostics);
    // The equality alone would pass with two empty lists; the size and the packet number pin the
    // stall's finding.
    ASSERT_EQ(fast.pending_diagnostics.size(), 1u);
    EXPECT_EQ(fast.pending_diagnostics[0].related.at(0).id, "packet-4");
}

// The keys are near misses. "linux:1:50" begins with the wanted key, "linux:11:5" differs by one
// digit in the bus, and "windows:1:5" has the same numbers on another platform. Only the third
// record may pass, and as packet-1.
TEST(IngestLiveRecord, TheDeviceFilterComparesTheWholeKey) {
    using namespace testing;
    CaptureRequest request;
    request.scope = CaptureScope::Device;
    request.device_key = "linux:1:5";
    LiveCapture capture = capture_of(request);

    const auto usbmon = [](std::uint16_t bus, std::uint8_t device) {
        UsbmonHeader h = usbmon_submission(0x40, 3, 0x81, device, 8);
        h.bus = bus;
        return Record{kLinkTypeUsbmon64, usbmon_record(h)};
    };
    UsbpcapHeader windows;
    windows.bus = 1;
    windows.device = 5;
    const Record records[] = {usbmon(1, 50), usbmon(11, 5), usbmon(1, 5),
                              Record{kLinkTypeUsbpcap, usbpcap_record(windows)}, usbmon(1, 0)};
    for (const Record& record : records)
        ingest_live_record(capture, record.view());

    ASSERT_EQ(capture.pending_transfers.size(), 1u);
    EXPECT_EQ(capture.pending_transfers.id(0), "packet-1");
    EXPECT_EQ(capture.pending_transfers.device_key(0), "linux:1:5");
    EXPECT_EQ(capture.statistics.total_packets, 1u);
    EXPECT_EQ(capture.trigger.seen, 1u);
}

TEST(FlushLiveCapture, ThroughputDividesByAtLeastFiftyMilliseconds) {
    LiveCapture capture = capture_of();
    // Moving the start back stands in for waiting. The first result is exact only while less than
    // 50 milliseconds have passed in total.
    capture.started = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    UsbTransfer t = transfer_of(kEventCallback);
    t.actual_length = 1000;
    ingest_live_packet(capture, t, {});
    const LiveBatch batch = flush_one(capture);
    EXPECT_DOUBLE_EQ(batch.statistics.throughput_bps, 160'000.0);

    capture.started = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    ingest_live_packet(capture, t, {});
    const LiveBatch later = flush_one(capture);
    // Both packets count, so the rate covers the whole capture and not just the time since the
    // last flush: 16000 bits in 2 seconds is 8000. The margin of 20 allows for about 5
    // milliseconds of running time.
    EXPECT_NEAR(later.statistics.throughput_bps, 2000 * 8 / 2.0, 20.0);
}

TEST(FlushLiveCapture, TopEndpointsAreTheEightBusiestInLabelOrderAmongEquals) {
    LiveCapture capture = capture_of();
    // The loop stops at 0x80, well before the unsigned counter could wrap. Going in reverse shows
    // that ties are ordered by label and not by arrival.
    for (std::uint8_t ep = 0x89; ep >= 0x81; --ep) {  // nine equal endpoints, in reverse
        UsbTransfer t = transfer_of(kEventCallback, ep);
        t.actual_length = 10;
        ingest_live_packet(capture, t, {});
    }
    const LiveBatch batch = flush_one(capture);
    ASSERT_EQ(batch.statistics.top_endpoints.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(batch.statistics.top_endpoints[i],
                  (EndpointStat{format_endpoint_label(static_cast<std::uint8_t>(0x81 + i),
                                                      TransferDirection::In),
                                1, 10}));
    }
    // The cut to eight is made for the batch. The full list still holds all nine, so 0x89, last by
    // label, is missing only from what was sent.
    EXPECT_EQ(collect_endpoint_stats(capture).size(), 9u);
    EXPECT_EQ(collect_endpoint_stats(capture).front().endpoint, "0x81 IN");

    // Bytes first, then packets.
    UsbTransfer busy = transfer_of(kEventCallback, 0x89);
    // 0x89 goes from 10 to 110 bytes and takes first place. The submission on 0x85 adds a packet
    // but no bytes, so it stays at 10 bytes and beats the other equals with 2 packets to 1.
    busy.actual_length = 100;
    ingest_live_packet(capture, busy, {});
    ingest_live_packet(capture, transfer_of(kEventSubmission, 0x85), {});
    const LiveBatch next = flush_one(capture);
    EXPECT_EQ(next.statistics.top_endpoints[0], (EndpointStat{"0x89 IN", 2, 110}));
    EXPECT_EQ(next.statistics.top_endpoints[1], (EndpointStat{"0x85 IN", 2, 10}));
    EXPECT_EQ(next.statistics.top_endpoints[2].endpoint, "0x81 IN");
}

// The summary an import makes for a device its records name.
UsbDeviceSummary learned_device(std::string key, CapturePlatform platform, std::uint16_t bus,
                                std::uint16_t address) {
    UsbDeviceSummary d;
    d.key = std::move(key);
    d.platform = platform;
    d.bus = bus;
    d.address = address;
    d.product = "USB Device Bus " + std::to_string(bus) + " Addr " + std::to_string(address);
    return d;
}

// Follows one capture through a chain of flushes. The device list goes out with the first batch
// and then only after a device was added or learned something new; in between, the batch's devices
// field is unset. Each step depends on the state the earlier flushes left.
TEST(FlushLiveCapture, MovesThePendingItemsOutAndSendsTheDevicesFirstAndWhenTheyChange) {
    UsbDeviceSummary board;
    board.key = "windows:usb/vid_abcd&pid_12ef/sn0042";
    LiveCapture capture = capture_of({}, {board});
    ingest_live_packet(capture, transfer_of(kEventCallback), bytes_of_size(3));

    // The list read at the start, then the device the record named.
    UsbDeviceSummary hub_device = learned_device("windows:1:7", CapturePlatform::Windows, 1, 7);
    const LiveBatch first = flush_one(capture);
    EXPECT_EQ(first.capture_id, capture.capture_id);
    EXPECT_EQ(first.started_at, capture.started_at);
    // The completion gave bytes and so a rate above zero. Equality here means the flush stores
    // that rate in the capture's own statistics and not just in the batch.
    EXPECT_EQ(first.statistics, capture.statistics);
    ASSERT_EQ(first.transfers.size(), 1u);
    EXPECT_TRUE(first.transfers.has_payload(0));
    EXPECT_TRUE(std::ranges::equal(first.transfers.payload(0), bytes_of_size(3)));
    EXPECT_EQ(first.devices, (std::vector<UsbDeviceSummary>{board, hub_device}));
    EXPECT_EQ(first.dropped_batches, 0u);
    EXPECT_FALSE(has_pending_items(capture));
    // The table must give up its payload bytes along with its rows, and the pending size must fall
    // to zero, or offer_live_capture would reach its bound too early.
    EXPECT_EQ(capture.pending_transfers.payload_bytes(), 0u);
    EXPECT_EQ(capture.pending_bytes, 0u);

    // The same device again: the list stays as sent.
    ingest_live_packet(capture, transfer_of(kEventCallback), {});
    const LiveBatch second = flush_one(capture);
    EXPECT_FALSE(second.devices);
    ASSERT_EQ(second.transfers.size(), 1u);
    // Numbering runs on across flushes; emptying the table does not reset the counter.
    EXPECT_EQ(second.transfers.id(0), "packet-2");

    // Its device descriptor tells its identity; a record of a macOS device adds it.
    const Bytes descriptor = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xcd,
                              0xab, 0xef, 0x12, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
    ingest_live_packet(capture, transfer_of(kEventCallback, 0x80, TransferType::Control),
                       descriptor);
    UsbTransfer other = transfer_of(kEventCallback);
    other.device_key = "macos:20:3";
    other.bus = 20;
    other.address = 3;
    ingest_live_packet(capture, other, {});
    const LiveBatch third = flush_one(capture);
    // The ids are little-endian in the descriptor: cd ab reads as "abcd" and ef 12 as "12ef". The
    // class byte is 0, which is written as "Per-interface".
    hub_device.vid = "abcd";
    hub_device.pid = "12ef";
    hub_device.device_class = "Per-interface";
    // The start list stays in front and learned devices follow it. macos:20:3 was seen after
    // windows:1:7 but stands before it, which fits an order by key and not by arrival.
    EXPECT_EQ(third.devices,
              (std::vector<UsbDeviceSummary>{
                  board, learned_device("macos:20:3", CapturePlatform::Macos, 20, 3), hub_device}));

    // The same descriptor once more changes nothing.
    ingest_live_packet(capture, transfer_of(kEventCallback, 0x80, TransferType::Control),
                       descriptor);
    // A batch still leaves, as there is a transfer in it, but without the list.
    EXPECT_FALSE(flush_one(capture).devices);

    // Nothing pending and the devices sent: nothing leaves.
    RecordingSink sink;
    flush_live_capture(capture, sink);
    EXPECT_TRUE(sink.log()->snapshot().empty());
}

// The key decides whether a device is already known. The entry from the start list wins and keeps
// its product name, where a learned entry would have said "USB Device Bus 1 Addr 7".
TEST(FlushLiveCapture, ADeviceTheStartListHoldsIsNotListedTwice) {
    UsbDeviceSummary sysfs = learned_device("linux:1:7", CapturePlatform::Linux, 1, 7);
    sysfs.product = "STM32 Virtual COM";
    LiveCapture capture = capture_of({}, {sysfs});
    UsbTransfer record = transfer_of(kEventCallback);
    record.device_key = "linux:1:7";
    ingest_live_packet(capture, record, {});
    EXPECT_EQ(flush_one(capture).devices, (std::vector<UsbDeviceSummary>{sysfs}));
}

TEST(FlushLiveCapture, TheFirstBatchCarriesTheDeviceListEvenWhenEmpty) {
    LiveCapture capture = capture_of();
    const LiveBatch batch = flush_one(capture);  // nothing pending yet
    // A list that is present but empty says there are no devices, while an unset one says nothing
    // changed. The receiver can tell them apart only because the first batch always sets the
    // field.
    ASSERT_TRUE(batch.devices);
    EXPECT_TRUE(batch.devices->empty());
    EXPECT_TRUE(batch.transfers.empty());
    EXPECT_TRUE(capture.devices_sent);
}

// The same sink takes all three changes, so each sent state must be a copy: the first still says
// Running after the capture has moved on. A later status is accepted even after a terminal one.
TEST(SetCaptureStatus, TerminalStatusesStampTheEndAndEveryChangeIsSent) {
    LiveCapture capture = capture_of();
    RecordingSink sink;
    set_capture_status(capture, CaptureStatus::Running, std::nullopt, sink);
    EXPECT_FALSE(capture.state.ended_at);
    set_capture_status(capture, CaptureStatus::Failed, "boom", sink);
    ASSERT_TRUE(capture.state.ended_at);
    EXPECT_TRUE(parse_rfc3339(*capture.state.ended_at).has_value());
    set_capture_status(capture, CaptureStatus::Stopped, std::nullopt, sink);
    EXPECT_FALSE(capture.state.error);  // replaced, also by nothing

    const auto sent = sink.log()->statuses();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].status, CaptureStatus::Running);
    EXPECT_EQ(sent[0].started_at, capture.started_at);
    EXPECT_EQ(sent[1].status, CaptureStatus::Failed);
    EXPECT_EQ(sent[1].error, "boom");
    EXPECT_TRUE(sent[1].ended_at);
    // What was sent last equals the state the capture holds, end time included, so the end is
    // stamped before the status goes out.
    EXPECT_EQ(sent[2], capture.state);
}

// ---- no record lost on the way to the window ---------------------------------------------

// A window that has room or not, as the test says; it records how each batch came.
class WindowSink : public CaptureSink {
  public:
    // Tests flip this between calls to play a window that falls behind or catches up.
    bool room = true;
    std::vector<LiveBatch> offered;  // taken at once
    std::vector<LiveBatch> waited;   // sent waiting for room

    void emit_capture_status(CaptureState) override {}
    void emit_capture_batch(LiveBatch batch) override {
        // Callers have to ask has_batch_room before they use this route. A batch offered without
        // room is a test failure here.
        EXPECT_TRUE(room) << "a batch was offered to a full window";
        offered.push_back(std::move(batch));
    }
    bool has_batch_room() const override { return room; }
    // Takes the batch with no look at the room, since this route stands for a sender that blocks
    // until there is some. Keeping the two lists apart shows which route was chosen.
    void send_capture_batch(LiveBatch batch) override { waited.push_back(std::move(batch)); }
};

// While the window is full, offering returns false and leaves the pending items alone. The first
// 200 packets leave at once; the next 450 build up over three rounds and go out together as
// packets 201 to 650, in order and with their payloads.
TEST(OfferLiveCapture, AFullWindowKeepsEverythingPendingAndTheNextBatchCarriesItAll) {
    LiveCapture capture = capture_of();
    WindowSink sink;
    for (int i = 0; i < 200; ++i)
        ingest_live_packet(capture, transfer_of("callback"), bytes_of_size(8));
    EXPECT_TRUE(offer_live_capture(capture, sink));
    ASSERT_EQ(sink.offered.size(), 1u);

    // The window falls behind for three flushes' worth of records.
    sink.room = false;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 150; ++i)
            ingest_live_packet(capture, transfer_of("callback"), bytes_of_size(8));
        EXPECT_FALSE(offer_live_capture(capture, sink));
    }
    EXPECT_EQ(capture.pending_transfers.size(), 450u);
    // The payloads alone are 3600 bytes, and the cost of each row comes on top.
    EXPECT_GT(capture.pending_bytes, 450u * 8);

    sink.room = true;
    EXPECT_TRUE(offer_live_capture(capture, sink));
    ASSERT_EQ(sink.offered.size(), 2u);
    const LiveBatch& merged = sink.offered[1];
    ASSERT_EQ(merged.transfers.size(), 450u);
    EXPECT_EQ(merged.transfers.id(0), "packet-201");
    EXPECT_EQ(merged.transfers.id(449), "packet-650");
    for (std::size_t i = 0; i < merged.transfers.size(); ++i) {
        ASSERT_TRUE(merged.transfers.has_payload(i)) << i;
        ASSERT_TRUE(std::ranges::equal(merged.transfers.payload(i), bytes_of_size(8))) << i;
        ASSERT_EQ(merged.transfers.data_ref(i), "payload-" + std::to_string(201 + i)) << i;
    }
    // The statistics cover the whole capture, 200 + 450, and not just the rows in this batch.
    EXPECT_EQ(merged.statistics.total_packets, 650u);
    EXPECT_EQ(merged.dropped_batches, 0u);
    EXPECT_EQ(capture.pending_bytes, 0u);
    EXPECT_TRUE(sink.waited.empty());
}

TEST(OfferLiveCapture, PastTheBoundTheBatchWaitsForRoomAndTheLastOneAlwaysWaits) {
    LiveCapture capture = capture_of();
    // A small bound lets the loop reach it with few records.
    capture.max_pending_bytes = 64 * 1024;
    WindowSink sink;
    sink.room = false;
    std::size_t ingested = 0;
    while (capture.pending_bytes < capture.max_pending_bytes) {
        ingest_live_packet(capture, transfer_of("callback"), bytes_of_size(64));
        ++ingested;
        // No offer is made once the bound is reached. It would empty the pending items and bring
        // the size back to zero, and the loop would not end.
        if (capture.pending_bytes < capture.max_pending_bytes) {
            EXPECT_FALSE(offer_live_capture(capture, sink));
        }
    }
    // There is still no room, yet the call reports a batch sent: at the bound, waiting is chosen
    // over letting the pending size grow on.
    EXPECT_TRUE(offer_live_capture(capture, sink));
    ASSERT_EQ(sink.waited.size(), 1u);
    EXPECT_EQ(sink.waited[0].transfers.size(), ingested);
    EXPECT_TRUE(sink.offered.empty());

    ingest_live_packet(capture, transfer_of("submit"), {});
    // One record is far below the bound and the window is still full, so offering would have kept
    // it. Delivering sends what is left by the waiting route, which is what the end of a capture
    // needs.
    deliver_live_capture(capture, sink);
    ASSERT_EQ(sink.waited.size(), 2u);
    EXPECT_EQ(sink.waited[1].transfers.size(), 1u);
    deliver_live_capture(capture, sink);  // nothing left: nothing sent
    EXPECT_EQ(sink.waited.size(), 2u);
}

TEST(OfferLiveCapture, ANewKernelDropCountLeavesEvenWithoutRecords) {
    LiveCapture capture = capture_of();
    WindowSink sink;
    // The empty device list has not been sent, but that alone is no reason to offer a batch.
    // flush_live_capture differs: it sends the list even when nothing is pending.
    EXPECT_FALSE(offer_live_capture(capture, sink));  // nothing to send yet
    capture.kernel_dropped = 17;
    // The last flush is placed a second back so that the flush interval counts as over at the
    // first quiet read.
    CaptureClock::time_point last = CaptureClock::now() - std::chrono::seconds(1);
    flush_after_quiet_read(capture, sink, CaptureClock::now(), last);
    ASSERT_EQ(sink.offered.size(), 1u);
    EXPECT_TRUE(sink.offered[0].transfers.empty());
    EXPECT_EQ(sink.offered[0].kernel_dropped, 17u);
    // Sending the count marks it as sent, so the same 17 does not cause another empty batch.
    EXPECT_FALSE(has_unsent_items(capture));
}

}  // namespace
}  // namespace korvane
