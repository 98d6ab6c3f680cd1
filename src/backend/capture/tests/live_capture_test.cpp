// The live capture record: numbering, previews, statistics, the trigger, the
// device filter and the batches a flush sends.
#include "capture/live_capture.hpp"

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "recording_sink.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

using testing::RecordingSink;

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
    t.direction = endpoint & 0x80 ? TransferDirection::In : TransferDirection::Out;
    t.endpoint = endpoint;
    t.endpoint_label = format_endpoint_label(endpoint, t.direction);
    t.transfer_type = type;
    return t;
}

Bytes bytes_of_size(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>('A' + i % 26);
    return b;
}

LiveCapture capture_of(CaptureRequest request = {}, std::vector<UsbDeviceSummary> devices = {}) {
    return new_live_capture(request, std::move(devices), new_shared_flag());
}

LiveBatch flush_one(LiveCapture& capture) {
    RecordingSink sink;
    flush_live_capture(capture, sink);
    auto batches = sink.log()->batches();
    EXPECT_EQ(batches.size(), 1u);
    return batches.empty() ? LiveBatch{} : batches.front();
}

TEST(NewLiveCapture, StartsStartingWithAFreshIdAndNothingCounted) {
    const LiveCapture capture = capture_of();
    EXPECT_TRUE(std::regex_match(
        capture.capture_id,
        std::regex("live-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    EXPECT_EQ(capture.state.status, CaptureStatus::Starting);
    EXPECT_EQ(capture.state.started_at, capture.started_at);
    EXPECT_TRUE(parse_rfc3339(capture.started_at).has_value());
    EXPECT_FALSE(capture.state.ended_at);
    EXPECT_FALSE(capture.trigger.armed());
    EXPECT_EQ(capture.statistics, TransferStatistics{});
    EXPECT_FALSE(capture.devices_sent);
    EXPECT_NE(capture.capture_id, capture_of().capture_id);
}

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
        EXPECT_EQ(capture.device_filter.has_value(), c.filters) << c.key.value_or("(none)");
        if (c.filters) {
            EXPECT_EQ(*capture.device_filter, *c.key);
        }
    }
}

TEST(IngestLivePacket, NumbersTransfersAndKeysPayloadsByTransferId) {
    LiveCapture capture = capture_of();
    ingest_live_packet(capture, transfer_of(kEventCallback), bytes_of_size(10));
    UsbTransfer bare = transfer_of(kEventSubmission);
    bare.captured_length = 3;  // as the parser left it
    ingest_live_packet(capture, bare, {});

    ASSERT_EQ(capture.pending_transfers.size(), 2u);
    const UsbTransfer& first = capture.pending_transfers[0].transfer;
    EXPECT_EQ(first.id, "packet-1");
    EXPECT_EQ(first.data_ref, "payload-1");
    EXPECT_EQ(first.captured_length, 10u);
    const UsbTransfer& second = capture.pending_transfers[1].transfer;
    EXPECT_EQ(second.id, "packet-2");
    EXPECT_FALSE(second.data_ref);
    EXPECT_EQ(second.captured_length, 3u);
    ASSERT_EQ(capture.pending_payloads.size(), 1u);
    EXPECT_EQ(capture.pending_payloads.at("packet-1"), bytes_of_size(10));
    EXPECT_EQ(capture.packet_counter, 2u);
}

TEST(IngestLivePacket, PreviewsCoverTheFirst96Bytes) {
    for (const std::size_t size : {0u, 5u, 96u, 100u}) {
        LiveCapture capture = capture_of();
        const Bytes payload = bytes_of_size(size);
        ingest_live_packet(capture, transfer_of(kEventCallback), payload);
        const TransferRow& row = capture.pending_transfers.at(0);
        const std::size_t shown = std::min<std::size_t>(size, 96);
        const std::span<const std::uint8_t> preview(payload.data(), shown);
        EXPECT_EQ(row.payload_preview_length, shown) << size;
        EXPECT_EQ(row.payload_preview_hex, format_hex_bytes(preview)) << size;
        EXPECT_EQ(row.payload_preview_ascii, format_ascii_bytes(preview)) << size;
        EXPECT_EQ(row.payload_truncated, size > 96) << size;
    }
}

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
        EXPECT_EQ(capture.endpoint_counters.at("0x81 IN"), (EndpointCounts{1, c.bytes}));
    }
}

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

TEST(IngestLivePacket, NumbersDescriptorsEventsAndFindingsOnTheirOwnCounters) {
    LiveCapture capture = capture_of();
    // A device descriptor answering GET_DESCRIPTOR, an interrupt report and a
    // failed completion.
    UsbTransfer control = transfer_of(kEventCallback, 0x80, TransferType::Control);
    const Bytes device = {0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0xcd,
                          0xab, 0xef, 0x12, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
    ingest_live_packet(capture, control, device);
    ingest_live_packet(capture, transfer_of(kEventCallback, 0x82, TransferType::Interrupt),
                       Bytes{0, 0, 4, 0, 0, 0, 0, 0});
    UsbTransfer stall = transfer_of(kEventCallback);
    stall.status = -32;
    ingest_live_packet(capture, stall, {});
    ingest_live_packet(capture, stall, {});

    ASSERT_EQ(capture.pending_descriptors.size(), 1u);
    EXPECT_EQ(capture.pending_descriptors[0].id, "desc-0");
    EXPECT_EQ(capture.pending_descriptors[0].packet_id, "packet-1");
    ASSERT_EQ(capture.pending_events.size(), 1u);
    EXPECT_EQ(capture.pending_events[0].id, "ev-0");
    EXPECT_EQ(capture.pending_events[0].packet_id, "packet-2");
    ASSERT_EQ(capture.pending_diagnostics.size(), 2u);
    EXPECT_EQ(capture.pending_diagnostics[0].id, "diag-0");
    EXPECT_EQ(capture.pending_diagnostics[0].rule_id, kRuleFailedCompletion);
    EXPECT_EQ(capture.pending_diagnostics[1].id, "diag-1");
    EXPECT_EQ(capture.pending_diagnostics[1].related.at(0).id, "packet-4");
}

TEST(AddLiveDiagnostic, AnOwnIdIsKeptButTheCounterStillAdvances) {
    LiveCapture capture = capture_of();
    Diagnostic mine = new_generic_diagnostic(Severity::Warning, "t", "e", "c", "a", {});
    mine.id = "mine";
    add_live_diagnostic(capture, mine);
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

TEST(IngestLivePacket, ATriggerMatchQueuesAFindingAndSetsTheStopFlag) {
    CaptureRequest request;
    CaptureTrigger trigger;
    trigger.enabled = true;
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
    EXPECT_EQ(d.related, (std::vector<EvidenceRef>{{"packet", "packet-2"}}));
    EXPECT_EQ(capture.pending_diagnostics[1].id, "diag-1");
    EXPECT_EQ(capture.pending_diagnostics[1].related.at(0).id, "packet-3");
}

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
    EXPECT_EQ(capture.pending_transfers[0].transfer.id, "packet-1");
    EXPECT_EQ(capture.statistics.total_packets, 1u);
    EXPECT_EQ(capture.trigger.seen, 1u);  // the trigger did not count the others
    EXPECT_FALSE(read_flag(capture.stop_flag));

    // A key of the device list's form sets no filter: every device is captured.
    request.device_key = "windows:usb/vid_abcd&pid_12ef/sn0042";
    LiveCapture all = capture_of(request);
    ingest_live_packet(all, other, {});
    ingest_live_packet(all, transfer_of(kEventCallback), {});
    EXPECT_EQ(all.pending_transfers.size(), 2u);
}

TEST(FlushLiveCapture, ThroughputDividesByAtLeastFiftyMilliseconds) {
    LiveCapture capture = capture_of();
    capture.started = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    UsbTransfer t = transfer_of(kEventCallback);
    t.actual_length = 1000;
    ingest_live_packet(capture, t, {});
    const LiveBatch batch = flush_one(capture);
    EXPECT_DOUBLE_EQ(batch.statistics.throughput_bps, 160'000.0);

    capture.started = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    ingest_live_packet(capture, t, {});
    const LiveBatch later = flush_one(capture);
    EXPECT_NEAR(later.statistics.throughput_bps, 2000 * 8 / 2.0, 20.0);
}

TEST(FlushLiveCapture, TopEndpointsAreTheEightBusiestInLabelOrderAmongEquals) {
    LiveCapture capture = capture_of();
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
    EXPECT_EQ(collect_endpoint_stats(capture).size(), 9u);
    EXPECT_EQ(collect_endpoint_stats(capture).front().endpoint, "0x81 IN");

    // Bytes first, then packets.
    UsbTransfer busy = transfer_of(kEventCallback, 0x89);
    busy.actual_length = 100;
    ingest_live_packet(capture, busy, {});
    ingest_live_packet(capture, transfer_of(kEventSubmission, 0x85), {});
    const LiveBatch next = flush_one(capture);
    EXPECT_EQ(next.statistics.top_endpoints[0], (EndpointStat{"0x89 IN", 2, 110}));
    EXPECT_EQ(next.statistics.top_endpoints[1], (EndpointStat{"0x85 IN", 2, 10}));
    EXPECT_EQ(next.statistics.top_endpoints[2].endpoint, "0x81 IN");
}

TEST(FlushLiveCapture, MovesThePendingItemsOutAndSendsTheDevicesOnlyFirst) {
    UsbDeviceSummary board;
    board.key = "windows:usb/vid_abcd&pid_12ef/sn0042";
    LiveCapture capture = capture_of({}, {board});
    ingest_live_packet(capture, transfer_of(kEventCallback), bytes_of_size(3));

    const LiveBatch first = flush_one(capture);
    EXPECT_EQ(first.capture_id, capture.capture_id);
    EXPECT_EQ(first.started_at, capture.started_at);
    EXPECT_EQ(first.statistics, capture.statistics);
    ASSERT_EQ(first.transfers.size(), 1u);
    EXPECT_EQ(first.payloads.size(), 1u);
    EXPECT_EQ(first.devices, (std::vector<UsbDeviceSummary>{board}));
    EXPECT_EQ(first.dropped_batches, 0u);
    EXPECT_FALSE(has_pending_items(capture));
    EXPECT_TRUE(capture.pending_payloads.empty());

    ingest_live_packet(capture, transfer_of(kEventCallback), {});
    const LiveBatch second = flush_one(capture);
    EXPECT_FALSE(second.devices);
    EXPECT_EQ(second.transfers.at(0).transfer.id, "packet-2");

    // Nothing pending and the devices sent: nothing leaves.
    RecordingSink sink;
    flush_live_capture(capture, sink);
    EXPECT_TRUE(sink.log()->snapshot().empty());
}

TEST(FlushLiveCapture, TheFirstBatchCarriesTheDeviceListEvenWhenEmpty) {
    LiveCapture capture = capture_of();
    const LiveBatch batch = flush_one(capture);  // nothing pending yet
    ASSERT_TRUE(batch.devices);
    EXPECT_TRUE(batch.devices->empty());
    EXPECT_TRUE(batch.transfers.empty());
    EXPECT_TRUE(capture.devices_sent);
}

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
    EXPECT_EQ(sent[2], capture.state);
}

// ---- no record lost on the way to the window ---------------------------------------------

// A window that has room or not, as the test says; it records how each batch came.
class WindowSink : public CaptureSink {
  public:
    bool room = true;
    std::vector<LiveBatch> offered;  // taken at once
    std::vector<LiveBatch> waited;   // sent waiting for room

    void emit_capture_status(CaptureState) override {}
    void emit_capture_batch(LiveBatch batch) override {
        EXPECT_TRUE(room) << "a batch was offered to a full window";
        offered.push_back(std::move(batch));
    }
    bool has_batch_room() const override { return room; }
    void send_capture_batch(LiveBatch batch) override { waited.push_back(std::move(batch)); }
};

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
    EXPECT_GT(capture.pending_bytes, 450u * 8);

    sink.room = true;
    EXPECT_TRUE(offer_live_capture(capture, sink));
    ASSERT_EQ(sink.offered.size(), 2u);
    const LiveBatch& merged = sink.offered[1];
    ASSERT_EQ(merged.transfers.size(), 450u);
    EXPECT_EQ(merged.transfers.front().transfer.id, "packet-201");
    EXPECT_EQ(merged.transfers.back().transfer.id, "packet-650");
    EXPECT_EQ(merged.payloads.size(), 450u);
    EXPECT_EQ(merged.statistics.total_packets, 650u);
    EXPECT_EQ(merged.dropped_batches, 0u);
    EXPECT_EQ(capture.pending_bytes, 0u);
    EXPECT_TRUE(sink.waited.empty());
}

TEST(OfferLiveCapture, PastTheBoundTheBatchWaitsForRoomAndTheLastOneAlwaysWaits) {
    LiveCapture capture = capture_of();
    capture.max_pending_bytes = 64 * 1024;
    WindowSink sink;
    sink.room = false;
    std::size_t ingested = 0;
    while (capture.pending_bytes < capture.max_pending_bytes) {
        ingest_live_packet(capture, transfer_of("callback"), bytes_of_size(64));
        ++ingested;
        if (capture.pending_bytes < capture.max_pending_bytes) {
            EXPECT_FALSE(offer_live_capture(capture, sink));
        }
    }
    EXPECT_TRUE(offer_live_capture(capture, sink));
    ASSERT_EQ(sink.waited.size(), 1u);
    EXPECT_EQ(sink.waited[0].transfers.size(), ingested);
    EXPECT_TRUE(sink.offered.empty());

    ingest_live_packet(capture, transfer_of("submit"), {});
    deliver_live_capture(capture, sink);
    ASSERT_EQ(sink.waited.size(), 2u);
    EXPECT_EQ(sink.waited[1].transfers.size(), 1u);
    deliver_live_capture(capture, sink);  // nothing left: nothing sent
    EXPECT_EQ(sink.waited.size(), 2u);
}

TEST(OfferLiveCapture, ANewKernelDropCountLeavesEvenWithoutRecords) {
    LiveCapture capture = capture_of();
    WindowSink sink;
    EXPECT_FALSE(offer_live_capture(capture, sink));  // nothing to send yet
    capture.kernel_dropped = 17;
    CaptureClock::time_point last = CaptureClock::now() - std::chrono::seconds(1);
    flush_after_quiet_read(capture, sink, CaptureClock::now(), last);
    ASSERT_EQ(sink.offered.size(), 1u);
    EXPECT_TRUE(sink.offered[0].transfers.empty());
    EXPECT_EQ(sink.offered[0].kernel_dropped, 17u);
    EXPECT_FALSE(has_unsent_items(capture));
}

}  // namespace
}  // namespace korvane
