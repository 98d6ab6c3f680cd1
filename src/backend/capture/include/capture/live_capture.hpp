// The capture thread's working record of one live capture: it numbers every
// record the link-layer parser yields, decodes its payload, diagnoses failed
// completions, tests the stop trigger, keeps the running statistics and holds
// all of it in pending lists until a flush sends them as one LiveBatch. It
// also holds the capture's state and reports every change of it.
//
// Invariants: (1) the pending lists are emptied together by a flush; (2)
// statistics, endpoint_counters, the counters and the trigger live for the
// whole capture, and counters only grow; (3) the n-th ingested record is the
// row "packet-{n}", holding its own payload, with the data reference
// "payload-{n}" when it has payload bytes; (4) the device list travels in the
// first batch, and again in the next batch whenever it changed: the list read
// at the start, then every device the records named that it does not hold,
// learned as an import learns them; (5) no ingested record is dropped on its way to the
// window: while the window has no room, everything stays pending and the next
// batch carries it (batches merge); past kMaxPendingBytes the batch is sent
// waiting for room, so the capture stops reading and what the source drops
// meanwhile is its own count (kernel_dropped). Capture thread only, except
// stop_flag, which the window thread writes too.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_sink.hpp"
#include "capture_reader/pcap.hpp"
#include "domain/capture_devices.hpp"
#include "domain/live.hpp"
#include "domain/session.hpp"
#include "domain/transactions.hpp"
#include "usb/classes.hpp"
#include "usb/decoded_events.hpp"
#include "usb/diagnostics.hpp"
#include "usb/records.hpp"
#include "usb/statistics.hpp"
#include "usb/transfer_table.hpp"
#include "usb/trigger.hpp"

namespace korvane {

// Packets and bytes of one endpoint label over the whole capture.
struct EndpointCounts {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;

    friend bool operator==(const EndpointCounts&, const EndpointCounts&) = default;
};

// What the pending lists may hold while the window is behind before the
// capture waits for it (invariant 5): a window that stalls costs at most this
// much memory on the capture side.
inline constexpr std::size_t kMaxPendingBytes = std::size_t{256} << 20;

struct LiveCapture {
    ArmedCaptureTrigger trigger;  // with its own packet count
    std::string capture_id;       // "live-{uuid}"
    std::string started_at;       // RFC 3339 with milliseconds
    CaptureState state;
    std::vector<UsbDeviceSummary> devices;  // read when the capture started
    CaptureDevices learned_devices;         // the devices the records named (invariant 4)
    TransferStatistics statistics;          // of the whole capture
    TransferTable pending_transfers;        // the rows with their payloads
    std::vector<UsbDescriptorNode> pending_descriptors;
    DecodedEventList pending_events;
    std::vector<Diagnostic> pending_diagnostics;
    // The record being ingested as texts, for the decoders, the diagnosis and
    // the trigger; reused, so its texts keep their room from record to record.
    UsbTransfer scratch;
    HidPointerEndpoints hid_pointers;               // the mouse interfaces' endpoints seen so far
    std::optional<std::string> device_filter;       // only this device key is ingested
    std::chrono::steady_clock::time_point started;  // origin of the throughput span
    SharedFlag stop_flag;                           // set when the trigger matches
    std::map<std::string, EndpointCounts, std::less<>> endpoint_counters;  // by label, bytewise
    std::uint64_t descriptor_counter = 0;                                  // numbers "desc-{}"
    std::uint64_t event_counter = 0;                                       // numbers "ev-{}"
    std::uint64_t diagnostic_counter = 0;                                  // numbers "diag-{}"
    std::uint64_t packet_counter = 0;                  // numbers "packet-{}" and "payload-{}"
    bool devices_sent = false;                         // a batch carried the device list as it is
    std::size_t pending_bytes = 0;                     // the pending rows and their payload bytes
    std::size_t max_pending_bytes = kMaxPendingBytes;  // invariant 5
    std::uint64_t kernel_dropped = 0;       // records the source dropped, over the capture
    std::uint64_t kernel_dropped_sent = 0;  // the count the last batch carried
};

using CaptureClock = std::chrono::steady_clock;

// The pending transfers that make a flush at once, and the interval after
// which anything pending leaves.
inline constexpr std::size_t kFlushPendingTransfers = 128;
inline constexpr std::chrono::milliseconds kFlushInterval{45};

// The throughput span of a flush is at least this long.
inline constexpr double kMinThroughputSeconds = 0.05;

inline constexpr std::string_view kRuleTriggerMatched = "capture.trigger.matched";

// A capture of `request` (its scope, device key and trigger), status
// starting, nothing counted.
LiveCapture new_live_capture(const CaptureRequest& request, std::vector<UsbDeviceSummary> devices,
                             SharedFlag stop_flag);

// Sets status and error (an absent error clears it); a terminal status
// stamps the end time. Then sends a copy of the state.
void set_capture_status(LiveCapture& capture, CaptureStatus status,
                        std::optional<std::string> error, CaptureSink& sink);

// Queues a finding: an empty id becomes "diag-{n}"; the counter advances
// either way.
void add_live_diagnostic(LiveCapture& capture, Diagnostic diagnostic);

// What one pending row counts against max_pending_bytes: the row and its
// payload bytes.
inline constexpr std::size_t pending_row_bytes(std::size_t payload_bytes) {
    return sizeof(TransferRow) + payload_bytes;
}

// Ingests one transfer given as texts: numbered (invariant 3), decoded,
// diagnosed, tested against the trigger (a match queues a finding and sets the
// stop flag), counted, its device learned (invariant 4; the platform from the
// key's "windows:", "macos:" or other prefix) and queued as a row. A transfer
// of another device than the filter's is dropped uncounted.
void ingest_live_packet(LiveCapture& capture, const UsbTransfer& transfer,
                        std::span<const std::uint8_t> payload);

// Ingests one captured record of the link type it names, as
// ingest_live_packet does with the transfer its parser gives, the row made
// from the parser's numbers and the payload copied once, out of the record.
// A record the parser does not accept is skipped uncounted.
void ingest_live_record(LiveCapture& capture, const PcapRecordView& record);

// Sends everything pending as one batch (the device list with the first, and
// again after it changed); nothing when nothing is pending and the devices went
// out already.
void flush_live_capture(LiveCapture& capture, CaptureSink& sink);

// Flushes, when anything is unsent, if the window has room for a batch;
// otherwise keeps everything pending, except past max_pending_bytes, where the
// batch is sent waiting for room (invariant 5). True when a batch left.
bool offer_live_capture(LiveCapture& capture, CaptureSink& sink);

// Sends everything unsent, waiting for room: the last batch of a capture.
void deliver_live_capture(LiveCapture& capture, CaptureSink& sink);

// The flush rules of a capture loop, after the records of one read: 128
// pending transfers flush at once, anything pending leaves 45 ms after the
// last flush. `last_flush` moves on when a batch leaves.
void flush_after_records(LiveCapture& capture, CaptureSink& sink, CaptureClock::time_point now,
                         CaptureClock::time_point& last_flush);
// After a read deadline passed without data: anything pending (a new drop
// count included) leaves 45 ms after the last flush.
void flush_after_quiet_read(LiveCapture& capture, CaptureSink& sink, CaptureClock::time_point now,
                            CaptureClock::time_point& last_flush);

// The endpoint counters as statistics rows, in ascending label order.
std::vector<EndpointStat> collect_endpoint_stats(const LiveCapture& capture);

// "Control", "Bulk", "Interrupt", "Isochronous", "Unknown".
std::string_view write_transfer_type_name(TransferType type);

// True when any of the four pending lists holds something.
bool has_pending_items(const LiveCapture& capture);
// True when something pending or a drop count the window has not seen waits.
bool has_unsent_items(const LiveCapture& capture);

}  // namespace korvane
