/*
 * Turns captured USB traffic into batches for a CaptureSink, with one LiveCapture holding the
 * state in between. Packets enter through ingest_live_packet, already decoded, or
 * ingest_live_record, still raw; both number the packet, fill capture.scratch and let
 * decode_and_count derive descriptors, events, diagnostics and statistics before the row is
 * stored. The flush, offer and deliver functions then decide whether take_live_batch may empty the
 * pending lists into a batch. Counters and statistics run on across batches. Nothing here locks
 * the LiveCapture, so calls on one capture must not overlap.
 */
#include "capture/live_capture.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <set>
#include <utility>

#include "base/uuid.hpp"
#include "usb/descriptors.hpp"
#include "usb/helpers.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

bool is_terminal(CaptureStatus status) {
    return status == CaptureStatus::Stopped || status == CaptureStatus::Finished ||
           status == CaptureStatus::Failed;
}

// A device key of the transfers' form "{platform}:{bus}:{address}" with a
// decimal bus filters; any other key (a Plug and Play path) captures every
// device.
std::optional<std::string> device_filter_of(const CaptureRequest& request) {
    if (request.scope != CaptureScope::Device || !request.device_key) return std::nullopt;
    const std::string_view key = *request.device_key;
    const std::size_t first = key.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = key.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    // A key needs exactly two colons. In "linux:3:7" they stand at 5 and 7, so the bus is
    // substr(6, 1), "3"; a third colon means another key form, and the result is no filter. The
    // address part is not checked.
    if (key.find(':', second + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view bus = key.substr(first + 1, second - first - 1);
    if (!std::all_of(bus.begin(), bus.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::string(key);
}

// The statistics key of a transfer type: its name in lower case.
const std::string& transfer_type_key(TransferType type) {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and counting a packet builds no new string.
    static const std::array<std::string, 5> keys = [] {
        std::array<std::string, 5> k;
        for (std::size_t i = 0; i < k.size(); ++i)
            k[i] = ascii_lowercase(write_transfer_type_name(static_cast<TransferType>(i)));
        return k;
    }();
    const auto i = static_cast<std::size_t>(type);
    // A value outside the five known types falls back to the last key instead of reading past the
    // array.
    return keys[i < keys.size() ? i : keys.size() - 1];
}

// Whether the parsed record's device key, "{prefix}{bus}:{address}", is `key`;
// formatted on the stack.
bool has_device_key(const ParsedUrb& urb, std::string_view key) {
    // The key is a by-value view, so removing the prefix leaves the caller's filter as it was.
    // With prefix "linux:", bus 3 and address 7, what is left of "linux:3:7" is compared with
    // "3:7". The comparison is on text: to_chars writes no leading zeros, so a filter "linux:03:7"
    // does not match bus 3.
    if (!key.starts_with(urb.device_prefix)) return false;
    key.remove_prefix(urb.device_prefix.size());
    // The longest text takes 11 of the 16 characters, which is why the error codes of to_chars go
    // unread. Wider bus or address numbers would need a larger buffer.
    char text[16];  // "65535:65535"
    char* end = std::to_chars(text, text + sizeof text, urb.bus).ptr;
    *end++ = ':';
    end = std::to_chars(end, text + sizeof text, urb.address).ptr;
    return key == std::string_view(text, static_cast<std::size_t>(end - text));
}

// The platform of a device key given as text, by its prefix.
CapturePlatform platform_of_device_key(std::string_view key) {
    if (key.starts_with("windows:")) return CapturePlatform::Windows;
    if (key.starts_with("macos:")) return CapturePlatform::Macos;
    // Linux is also the answer for a key with neither prefix, so this does not check that a key is
    // well formed.
    return CapturePlatform::Linux;
}

// What the numbered record in capture.scratch gives besides its row: its
// payload decoded (what its descriptors tell of `device` learned), a failed
// completion diagnosed, the trigger tested, the statistics counted.
void decode_and_count(LiveCapture& capture, UsbDeviceSummary& device,
                      std::span<const std::uint8_t> payload) {
    // The caller must have put the id and lengths into scratch already: the trigger evidence below
    // copies the id, and the byte count reads captured_length.
    const UsbTransfer& transfer = capture.scratch;
    DecodedPayload decoded = decode_transfer_payload(transfer, payload, capture.hid_pointers);
    for (UsbDescriptorNode& node : decoded.descriptors) {
        if (node.id.empty()) node.id = numbered_text("desc-", capture.descriptor_counter);
        // The counter advances even when the node brought its own id, so generated numbers can
        // have gaps but do not repeat.
        ++capture.descriptor_counter;
        // Learning has to come before the push, which moves the node's contents away.
        capture.learned_devices.learn(device, node);
        capture.pending_descriptors.push_back(std::move(node));
    }
    for (DecodedEvent& event : decoded.events) {
        if (event.id.empty()) event.id = numbered_text("ev-", capture.event_counter);
        ++capture.event_counter;
        capture.pending_events.push_back(event);
    }
    for (Diagnostic& finding : diagnose_failed_completion(transfer)) {
        // Replaces whatever id the finding had, unlike add_live_diagnostic, which keeps one that
        // is set.
        finding.id = numbered_text("diag-", capture.diagnostic_counter);
        ++capture.diagnostic_counter;
        capture.pending_diagnostics.push_back(std::move(finding));
    }

    if (auto matched = match_capture_trigger(capture.trigger, transfer, payload)) {
        Diagnostic finding =
            new_generic_diagnostic(Severity::Info, "Capture trigger matched", std::move(*matched),
                                   "The configured capture trigger matched a live USB transfer.",
                                   "Inspect the matched transfer and preceding context window.",
                                   {EvidenceRef{std::string(kEvidencePacket), transfer.id}});
        finding.rule_id = std::string(kRuleTriggerMatched);
        finding.confidence = 1.0f;
        add_live_diagnostic(capture, std::move(finding));
        // Raising the shared flag does not cut this record short: it is still counted below, and
        // the caller still appends its row, so the evidence id refers to a row that exists.
        write_flag(capture.stop_flag, true);
    }

    TransferStatistics& stats = capture.statistics;
    ++stats.total_packets;
    std::uint64_t bytes = 0;
    // Bytes count on completions alone, so a transfer seen as a submission and a completion of 64
    // bytes adds 2 packets but 64 bytes, not 128.
    if (is_completion_event(transfer)) {
        // The larger length wins: if 4096 bytes were transferred but 256 captured, 4096 are
        // counted.
        bytes = std::max(transfer.actual_length, transfer.captured_length);
        stats.total_bytes += bytes;
        // A completion without a status is not counted as an error.
        if (transfer.status && *transfer.status < 0) ++stats.error_count;
    }
    ++stats.transfer_types[transfer_type_key(transfer.transfer_type)];
    auto entry = capture.endpoint_counters.find(std::string_view(transfer.endpoint_label));
    if (entry == capture.endpoint_counters.end()) {
        entry = capture.endpoint_counters.emplace(transfer.endpoint_label, EndpointCounts{}).first;
    }
    ++entry->second.packets;
    entry->second.bytes += bytes;
}

// The device list a batch carries (invariant 4): the list read at the start,
// then the devices the records named that it does not hold, in key order.
std::vector<UsbDeviceSummary> live_device_list(const LiveCapture& capture) {
    std::vector<UsbDeviceSummary> out = capture.devices;
    if (capture.learned_devices.empty()) return out;
    // The views point into capture.devices, not into out, whose strings may move when push_back
    // reallocates.
    std::set<std::string_view> listed;
    for (const UsbDeviceSummary& d : capture.devices)
        listed.insert(d.key);
    for (UsbDeviceSummary& d : capture.learned_devices.list()) {
        if (!listed.contains(d.key)) out.push_back(std::move(d));
    }
    return out;
}

// Takes everything pending as one batch; none when nothing is pending and the
// devices and the drop count went out already.
std::optional<LiveBatch> take_live_batch(LiveCapture& capture) {
    // Asked before the early return, so a newly learned device reopens the device list even when
    // nothing else is pending.
    if (capture.learned_devices.take_changed()) capture.devices_sent = false;
    if (!has_unsent_items(capture) && capture.devices_sent) return std::nullopt;

    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - capture.started;
    TransferStatistics& stats = capture.statistics;
    // An average in bits per second since the capture began, not since the last batch: 1,000,000
    // bytes after 4 seconds give 2,000,000. The lower bound on the time keeps the first moments
    // from dividing by almost zero.
    stats.throughput_bps = static_cast<double>(stats.total_bytes) * 8.0 /
                           std::max(elapsed.count(), kMinThroughputSeconds);

    // Busiest first; the stable sort keeps equal entries in label order.
    std::vector<EndpointStat> top = collect_endpoint_stats(capture);
    std::stable_sort(top.begin(), top.end(), [](const EndpointStat& a, const EndpointStat& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return a.packets > b.packets;
    });
    if (top.size() > kTopEndpointCount) top.resize(kTopEndpointCount);
    stats.top_endpoints = std::move(top);

    LiveBatch batch;
    batch.capture_id = capture.capture_id;
    batch.started_at = capture.started_at;
    // A copy of the running totals, so a receiver should replace its earlier figures rather than
    // add to them.
    batch.statistics = stats;
    // The next batch is likely as large as this one, unless this one carried
    // what piled up while the window was behind.
    const std::size_t rows = std::min(capture.pending_transfers.size(), kFlushPendingTransfers * 4);
    // std::exchange leaves a new, empty table behind, where a plain move would leave its state
    // unspecified. The devices interned in the old table leave with its rows.
    batch.transfers = std::exchange(capture.pending_transfers, {});
    capture.pending_transfers.reserve(rows);
    batch.descriptors = std::exchange(capture.pending_descriptors, {});
    batch.events = std::exchange(capture.pending_events, {});
    batch.diagnostics = std::exchange(capture.pending_diagnostics, {});
    if (!capture.devices_sent) {
        batch.devices = live_device_list(capture);
        // Marked as sent when the batch is built, as is the drop count below. A caller that
        // discarded the batch would lose its rows and keep both from being sent again until they
        // change.
        capture.devices_sent = true;
    }
    capture.pending_bytes = 0;
    batch.dropped_batches = 0;
    batch.kernel_dropped = capture.kernel_dropped;
    capture.kernel_dropped_sent = capture.kernel_dropped;
    return batch;
}

}  // namespace

LiveCapture new_live_capture(const CaptureRequest& request, std::vector<UsbDeviceSummary> devices,
                             SharedFlag stop_flag) {
    LiveCapture capture;
    capture.started_at = now_timestamp_text();
    capture.state.started_at = capture.started_at;
    capture.state.status = CaptureStatus::Starting;
    capture.device_filter = device_filter_of(request);
    capture.capture_id = "live-" + random_uuid_v4();
    // The steady clock measures elapsed time for the throughput, unaffected by changes to the
    // system clock; started_at is the text form that batches and the state carry.
    capture.started = std::chrono::steady_clock::now();
    capture.trigger = arm_capture_trigger(request.trigger);
    capture.devices = std::move(devices);
    capture.stop_flag = std::move(stop_flag);
    return capture;
}

// Stores the new state first and then emits it whole. The error is replaced on each call, so
// passing none clears an earlier one. The end time is stamped for terminal statuses alone.
void set_capture_status(LiveCapture& capture, CaptureStatus status,
                        std::optional<std::string> error, CaptureSink& sink) {
    capture.state.status = status;
    capture.state.error = std::move(error);
    if (is_terminal(status)) capture.state.ended_at = now_timestamp_text();
    sink.emit_capture_status(capture.state);
}

// Keeps an id the caller has set but advances the counter regardless: with the counter at 3, a
// finding with its own id uses up 3, and the next one without an id gets 4.
void add_live_diagnostic(LiveCapture& capture, Diagnostic diagnostic) {
    if (diagnostic.id.empty()) diagnostic.id = numbered_text("diag-", capture.diagnostic_counter);
    ++capture.diagnostic_counter;
    capture.pending_diagnostics.push_back(std::move(diagnostic));
}

void ingest_live_packet(LiveCapture& capture, const UsbTransfer& transfer,
                        std::span<const std::uint8_t> payload) {
    // Filtered packets leave before the counter moves, so they use up no row number.
    if (capture.device_filter && *capture.device_filter != transfer.device_key) return;

    const std::uint64_t n = ++capture.packet_counter;
    UsbTransfer& t = capture.scratch;
    t = transfer;
    t.id = numbered_text(kRowIdPrefix, n);
    // Without a payload, the data reference and captured length stay as the caller gave them.
    if (!payload.empty()) {
        t.data_ref = numbered_text(kDataRefPrefix, n);
        t.captured_length = payload.size();
    }
    UsbDeviceSummary& device = capture.learned_devices.device(t.device_key, t.bus, t.address,
                                                              platform_of_device_key(t.device_key));
    // Decoding works on scratch, so it must follow the id and length changes above. The row is
    // stored afterwards, from the same scratch.
    decode_and_count(capture, device, payload);
    capture.pending_transfers.push_back(t, payload, !payload.empty());
    capture.pending_bytes += pending_row_bytes(payload.size());
}

void ingest_live_record(LiveCapture& capture, const PcapRecordView& record) {
    std::optional<ParsedUrb> urb = parse_link_record(record);
    if (!urb) return;  // records that do not parse are skipped
    // Tested on the parsed record, before a transfer is filled in, so traffic of other devices
    // costs little.
    if (capture.device_filter && !has_device_key(*urb, *capture.device_filter)) return;

    const std::uint64_t n = ++capture.packet_counter;
    UsbTransfer& t = capture.scratch;
    fill_transfer(*urb, numbered_text(kRowIdPrefix, n), t);
    const bool has_payload = !urb->payload.empty();
    if (has_payload) t.data_ref = numbered_text(kDataRefPrefix, n);
    UsbDeviceSummary& device = capture.learned_devices.device(
        t.device_key, urb->bus, urb->address, capture_platform_of_link_type(record.link_type));
    decode_and_count(capture, device, urb->payload);
    capture.pending_bytes += pending_row_bytes(urb->payload.size());

    TransferTable& rows = capture.pending_transfers;
    // The row number has 32 bits, so 4294967295 is the last that fits; from 4294967296 on, the
    // slower path stores the full transfer with its text id.
    if (n > UINT32_MAX) {  // past what a row's number holds: the id is kept as its text
        rows.push_back(t, urb->payload, has_payload);
        return;
    }
    TransferRow& row = urb->row;
    row.id_number = static_cast<std::uint32_t>(n);
    // Added with |= so that flags the parser has set in the row survive.
    if (has_payload) row.flags |= TransferRow::kHasDataRef | TransferRow::kHasPayload;
    // The device number has meaning only within this table, so the row must be pushed into the
    // same table, before a batch takes it away.
    row.device = rows.intern_device(t.device_key, t.bus, t.address);
    rows.push_back_row(row, urb->payload);
}

bool has_pending_items(const LiveCapture& capture) {
    return !capture.pending_transfers.empty() || !capture.pending_descriptors.empty() ||
           !capture.pending_events.empty() || !capture.pending_diagnostics.empty();
}

// A changed drop count is enough to make a batch worth sending, even with no rows. Newly learned
// devices alone are not.
bool has_unsent_items(const LiveCapture& capture) {
    return has_pending_items(capture) || capture.kernel_dropped != capture.kernel_dropped_sent;
}

// Sends without asking for room, and can send a batch that carries nothing but the device list.
void flush_live_capture(LiveCapture& capture, CaptureSink& sink) {
    if (auto batch = take_live_batch(capture)) sink.emit_capture_batch(std::move(*batch));
}

// Returns whether a batch was handed over; the flush functions move last_flush on that answer.
bool offer_live_capture(LiveCapture& capture, CaptureSink& sink) {
    if (!has_unsent_items(capture)) return false;
    if (sink.has_batch_room()) {
        auto batch = take_live_batch(capture);
        if (!batch) return false;
        sink.emit_capture_batch(std::move(*batch));
        return true;
    }
    // Invariant 5: the window is behind; the next batch carries this one too.
    if (capture.pending_bytes < capture.max_pending_bytes) return false;
    // At the byte limit the batch goes out through send_capture_batch although the window has no
    // room, which bounds the rows held in memory.
    deliver_live_capture(capture, sink);
    return true;
}

void deliver_live_capture(LiveCapture& capture, CaptureSink& sink) {
    if (!has_unsent_items(capture)) return;
    if (auto batch = take_live_batch(capture)) sink.send_capture_batch(std::move(*batch));
}

// Flushes on row count or on elapsed time, whichever comes first. The caller owns last_flush and
// must pass the same variable on each call.
void flush_after_records(LiveCapture& capture, CaptureSink& sink, CaptureClock::time_point now,
                         CaptureClock::time_point& last_flush) {
    // Enough rows skip the interval. If the offer is refused, last_flush stays and the rows keep
    // collecting.
    if (capture.pending_transfers.size() >= kFlushPendingTransfers) {
        if (offer_live_capture(capture, sink)) last_flush = now;
        return;
    }
    if (now - last_flush < kFlushInterval) return;
    // A window without room keeps last_flush, so the next read tries again.
    if (!has_unsent_items(capture) || offer_live_capture(capture, sink)) last_flush = now;
}

void flush_after_quiet_read(LiveCapture& capture, CaptureSink& sink, CaptureClock::time_point now,
                            CaptureClock::time_point& last_flush) {
    const bool drops_unsent = capture.kernel_dropped != capture.kernel_dropped_sent;
    // Descriptors, events or diagnostics without a row do not cause a flush here; they wait for
    // the next row, a changed drop count or another flush.
    if (capture.pending_transfers.empty() && !drops_unsent) return;
    if (now - last_flush < kFlushInterval) return;
    if (!has_unsent_items(capture) || offer_live_capture(capture, sink)) last_flush = now;
}

// Copies the counters in the map's own order, unsorted and uncut. take_live_batch relies on that
// order to settle ties.
std::vector<EndpointStat> collect_endpoint_stats(const LiveCapture& capture) {
    std::vector<EndpointStat> stats;
    stats.reserve(capture.endpoint_counters.size());
    for (const auto& [label, counts] : capture.endpoint_counters)
        stats.push_back(EndpointStat{label, counts.packets, counts.bytes});
    return stats;
}

// transfer_type_key lowercases this title into the statistics key, so changing a title changes the
// key too.
std::string_view write_transfer_type_name(TransferType type) {
    return transfer_type_title(type);
}

}  // namespace korvane
