#include "capture/live_capture.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/uuid.hpp"
#include "usb/descriptors.hpp"
#include "usb/helpers.hpp"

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
    if (key.find(':', second + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view bus = key.substr(first + 1, second - first - 1);
    if (!std::all_of(bus.begin(), bus.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::string(key);
}

// The statistics key of a transfer type: its name in lower case.
const std::string& transfer_type_key(TransferType type) {
    static const std::array<std::string, 5> keys = [] {
        std::array<std::string, 5> k;
        for (std::size_t i = 0; i < k.size(); ++i)
            k[i] = ascii_lowercase(write_transfer_type_name(static_cast<TransferType>(i)));
        return k;
    }();
    const auto i = static_cast<std::size_t>(type);
    return keys[i < keys.size() ? i : keys.size() - 1];
}

// What one pending row holds: the row, its texts and its payload.
std::size_t estimated_row_bytes(const TransferRow& row, std::size_t payload) {
    return sizeof(TransferRow) + row.payload_preview_hex.size() + row.payload_preview_ascii.size() +
           payload + 64;
}

// Takes everything pending as one batch; none when nothing is pending and the
// devices and the drop count went out already.
std::optional<LiveBatch> take_live_batch(LiveCapture& capture) {
    if (!has_unsent_items(capture) && capture.devices_sent) return std::nullopt;

    const std::chrono::duration<double> elapsed =
        std::chrono::steady_clock::now() - capture.started;
    TransferStatistics& stats = capture.statistics;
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
    batch.statistics = stats;
    // The next batch is likely as large as this one, unless this one carried
    // what piled up while the window was behind.
    const std::size_t rows = std::min(capture.pending_transfers.size(), kFlushPendingTransfers * 4);
    batch.transfers = std::exchange(capture.pending_transfers, {});
    capture.pending_transfers.reserve(rows);
    batch.descriptors = std::exchange(capture.pending_descriptors, {});
    batch.events = std::exchange(capture.pending_events, {});
    batch.diagnostics = std::exchange(capture.pending_diagnostics, {});
    if (!capture.devices_sent) {
        batch.devices = capture.devices;
        capture.devices_sent = true;
    }
    const std::size_t payloads = std::min(capture.pending_payloads.size(), rows);
    batch.payloads = std::exchange(capture.pending_payloads, {});
    capture.pending_payloads.reserve(payloads);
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
    capture.started = std::chrono::steady_clock::now();
    capture.trigger = arm_capture_trigger(request.trigger);
    capture.devices = std::move(devices);
    capture.stop_flag = std::move(stop_flag);
    return capture;
}

void set_capture_status(LiveCapture& capture, CaptureStatus status,
                        std::optional<std::string> error, CaptureSink& sink) {
    capture.state.status = status;
    capture.state.error = std::move(error);
    if (is_terminal(status)) capture.state.ended_at = now_timestamp_text();
    sink.emit_capture_status(capture.state);
}

void add_live_diagnostic(LiveCapture& capture, Diagnostic diagnostic) {
    if (diagnostic.id.empty()) diagnostic.id = numbered_text("diag-", capture.diagnostic_counter);
    ++capture.diagnostic_counter;
    capture.pending_diagnostics.push_back(std::move(diagnostic));
}

void ingest_live_packet(LiveCapture& capture, UsbTransfer transfer, Bytes payload) {
    if (capture.device_filter && *capture.device_filter != transfer.device_key) return;

    const std::uint64_t n = ++capture.packet_counter;
    transfer.id = numbered_text("packet-", n);
    if (!payload.empty()) {
        transfer.data_ref = numbered_text("payload-", n);
        transfer.captured_length = payload.size();
    }

    DecodedPayload decoded = decode_transfer_payload(transfer, payload);
    for (UsbDescriptorNode& node : decoded.descriptors) {
        if (node.id.empty()) node.id = numbered_text("desc-", capture.descriptor_counter);
        ++capture.descriptor_counter;
        capture.pending_descriptors.push_back(std::move(node));
    }
    for (DecodedEvent& event : decoded.events) {
        if (event.id.empty()) event.id = numbered_text("ev-", capture.event_counter);
        ++capture.event_counter;
        capture.pending_events.push_back(std::move(event));
    }
    for (Diagnostic& finding : diagnose_failed_completion(transfer)) {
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
        write_flag(capture.stop_flag, true);
    }

    TransferStatistics& stats = capture.statistics;
    ++stats.total_packets;
    std::uint64_t bytes = 0;
    if (is_completion_event(transfer)) {
        bytes = std::max(transfer.actual_length, transfer.captured_length);
        stats.total_bytes += bytes;
        if (transfer.status && *transfer.status < 0) ++stats.error_count;
    }
    ++stats.transfer_types[transfer_type_key(transfer.transfer_type)];
    auto entry = capture.endpoint_counters.find(std::string_view(transfer.endpoint_label));
    if (entry == capture.endpoint_counters.end()) {
        entry = capture.endpoint_counters.emplace(transfer.endpoint_label, EndpointCounts{}).first;
    }
    ++entry->second.packets;
    entry->second.bytes += bytes;

    TransferRow row = make_transfer_row(std::move(transfer), payload);
    capture.pending_bytes += estimated_row_bytes(row, payload.size());
    if (!payload.empty()) {
        capture.pending_payloads.insert_or_assign(row.transfer.id, std::move(payload));
    }
    capture.pending_transfers.push_back(std::move(row));
}

bool has_pending_items(const LiveCapture& capture) {
    return !capture.pending_transfers.empty() || !capture.pending_descriptors.empty() ||
           !capture.pending_events.empty() || !capture.pending_diagnostics.empty();
}

bool has_unsent_items(const LiveCapture& capture) {
    return has_pending_items(capture) || capture.kernel_dropped != capture.kernel_dropped_sent;
}

void flush_live_capture(LiveCapture& capture, CaptureSink& sink) {
    if (auto batch = take_live_batch(capture)) sink.emit_capture_batch(std::move(*batch));
}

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
    deliver_live_capture(capture, sink);
    return true;
}

void deliver_live_capture(LiveCapture& capture, CaptureSink& sink) {
    if (!has_unsent_items(capture)) return;
    if (auto batch = take_live_batch(capture)) sink.send_capture_batch(std::move(*batch));
}

void flush_after_records(LiveCapture& capture, CaptureSink& sink, CaptureClock::time_point now,
                         CaptureClock::time_point& last_flush) {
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
    if (capture.pending_transfers.empty() && !drops_unsent) return;
    if (now - last_flush < kFlushInterval) return;
    if (!has_unsent_items(capture) || offer_live_capture(capture, sink)) last_flush = now;
}

std::vector<EndpointStat> collect_endpoint_stats(const LiveCapture& capture) {
    std::vector<EndpointStat> stats;
    stats.reserve(capture.endpoint_counters.size());
    for (const auto& [label, counts] : capture.endpoint_counters)
        stats.push_back(EndpointStat{label, counts.packets, counts.bytes});
    return stats;
}

std::string_view write_transfer_type_name(TransferType type) {
    return transfer_type_title(type);
}

}  // namespace korvane
