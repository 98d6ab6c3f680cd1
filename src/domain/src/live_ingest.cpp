// Ingestion of live batches into the workspace, in the order the views
// depend on each other: document lists, rows and payloads, pairing, device
// list, bus activity, lint findings, visible rows, first selection.
#include "domain/live_ingest.hpp"

#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include "domain/inspector.hpp"
#include "domain/lint.hpp"
#include "domain/workspace_ops.hpp"
#include "usb/search.hpp"
#include "workspace_detail.hpp"

namespace korvane {

namespace {

template <typename T>
void append_moved(std::vector<T>& to, std::vector<T>& from) {
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// ---- when the linter can change its mind ---------------------------------------
//
// lint_capture reads the descriptors and, of the transactions, only those that
// one of its protocol or timing rules counts: a stall or overflow status, a
// CLEAR_FEATURE(ENDPOINT_HALT) SETUP, an interrupt transfer at or above the
// jitter threshold. A batch that adds no descriptor and adds, completes or
// changes none of these leaves the findings as they are.

bool is_rule_status(const std::optional<std::int32_t>& status) {
    constexpr std::int32_t kStall = -32;                                // -EPIPE
    constexpr auto kStallPid = static_cast<std::int32_t>(0xC0000004u);  // USBD_STATUS_STALL_PID
    constexpr std::int32_t kOverflow = -75;                             // -EOVERFLOW
    return status && (*status == kStall || *status == kStallPid || *status == kOverflow);
}

bool is_rule_transaction(const UsbTransaction& t) {
    const bool clears_halt = t.setup && t.setup->b_request == 1 && t.setup->w_value == 0;
    const bool slow_interrupt = t.transfer_type == TransferType::Interrupt && t.duration_us &&
                                *t.duration_us >= kInterruptJitterUs;
    return clears_halt || slow_interrupt || is_rule_status(t.status);
}

bool batch_can_change_lint(SessionWorkspace& ws, const AssemblyOutcome& outcome,
                           bool had_descriptors) {
    bool changed = had_descriptors || outcome.any_error;
    for (const TransactionUpdate& update : outcome.updates) {
        if (update.index >= ws.transactions.size()) continue;
        const UsbTransaction& t = ws.transactions[update.index];
        const bool was_slow_interrupt = t.transfer_type == TransferType::Interrupt &&
                                        update.previous_duration_us &&
                                        *update.previous_duration_us >= kInterruptJitterUs;
        const bool was_watched =
            !ws.lint_watch.positions.empty() && ws.lint_watch.positions.erase(update.index) > 0;
        if (was_watched || update.previous_is_error || was_slow_interrupt ||
            is_rule_transaction(t)) {
            changed = true;
        }
    }
    for (std::size_t i = outcome.first_new_index; !changed && i < ws.transactions.size(); ++i) {
        changed = is_rule_transaction(ws.transactions[i]);
    }
    return changed;
}

// ---- visible rows ------------------------------------------------------------------

bool filter_inactive(const SessionWorkspace& ws) {
    const PacketFilter& f = ws.filter;
    const bool no_device = !f.device_key || f.device_key->empty();
    const bool any_direction = !f.direction || *f.direction == TransferDirection::Unknown;
    const bool any_type = !f.transfer_type || *f.transfer_type == TransferType::Unknown;
    return no_device && !trimmed_condition(f.endpoint) && any_direction && any_type &&
           !trimmed_condition(f.text) && !trimmed_condition(f.hex) &&
           ws.quick_filter == QuickFilterPreset::All;
}

bool natural_order(const SessionWorkspace& ws) {
    return ws.sort_column == TraceSortKey::Seq && ws.sort_direction == SortDirection::Ascending;
}

// Appending the new rows gives the lists of a full refresh when the order is
// the natural one and no listed row can have changed its verdict: no earlier
// transaction was completed, or nothing can hide a completed one. A replaced
// payload of an earlier row can change the verdict of a byte pattern.
bool can_extend_visible_rows(const SessionWorkspace& ws, const AssemblyOutcome& outcome,
                             bool replaced_payload) {
    if (!natural_order(ws)) return false;
    if (replaced_payload && trimmed_condition(ws.filter.hex)) return false;
    return outcome.updates.empty() || (filter_inactive(ws) && !ws.errors_only);
}

void extend_visible_rows(SessionWorkspace& ws, const AssemblyOutcome& outcome,
                         std::size_t first_row) {
    const TraceFilter filter(ws.filter, ws.quick_filter, ws.errors_only,
                             collect_bookmarks(ws.document.annotations));
    append_visible_transactions(ws.visible_paired, ws.transactions, outcome.first_new_index, filter,
                                ws.payloads);
    append_visible_transfer_rows(ws.visible_raw, ws.transfers, first_row, filter, ws.payloads);
}

// Moves the batch's payloads into the store, node by node (no key or byte
// copies). True when one replaced the bytes of an existing entry.
bool merge_payloads(PayloadStore& store, PayloadStore& batch) {
    bool replaced = false;
    while (!batch.empty()) {
        auto node = batch.extract(batch.begin());
        auto result = store.insert(std::move(node));
        if (!result.inserted) {
            result.position->second = std::move(result.node.mapped());
            replaced = true;
        }
    }
    return replaced;
}

}  // namespace

namespace detail {

void watch_open_lint_statuses(SessionWorkspace& ws, std::size_t first) {
    for (std::size_t i = first; i < ws.transactions.size(); ++i) {
        const UsbTransaction& t = ws.transactions[i];
        if (!t.complete_packet_id && is_rule_status(t.status)) ws.lint_watch.positions.insert(i);
    }
}

}  // namespace detail

void ingest_live_batch(SessionWorkspace& ws, LiveBatch batch) {
    SessionDocument& doc = ws.document;
    doc.session_id = std::move(batch.capture_id);
    doc.state.started_at = std::move(batch.started_at);
    if (batch.devices) doc.devices = std::move(*batch.devices);
    doc.statistics = std::move(batch.statistics);

    const std::size_t first_event = doc.decoded_events.size();
    const bool had_descriptors = !batch.descriptors.empty();
    append_moved(doc.descriptors, batch.descriptors);
    append_moved(doc.decoded_events, batch.events);
    append_moved(doc.diagnostics, batch.diagnostics);

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    ws.dropped_batches = batch.dropped_batches > kMax - ws.dropped_batches
                             ? kMax
                             : ws.dropped_batches + batch.dropped_batches;
    ws.dirty = true;

    const std::size_t first_row = ws.transfers.size();
    append_moved(ws.transfers, batch.transfers);
    const bool replaced_payload = merge_payloads(ws.payloads, batch.payloads);
    ws.packets_seen = doc.statistics.total_packets;

    const AssemblyOutcome outcome = assemble_into(
        ws.assembler, std::span<const TransferRow>(ws.transfers).subspan(first_row),
        std::span<const DecodedEvent>(doc.decoded_events).subspan(first_event), ws.transactions);
    detail::index_completed_transactions(ws, outcome);

    refresh_device_list(ws);
    ws.bus_activity = update_bus_activity(ws.activity_accumulator, ws.transactions, outcome);

    if (batch_can_change_lint(ws, outcome, had_descriptors)) {
        ws.lint_findings = lint_capture(doc.descriptors, ws.transactions);
    }
    detail::watch_open_lint_statuses(ws, outcome.first_new_index);

    if (can_extend_visible_rows(ws, outcome, replaced_payload)) {
        extend_visible_rows(ws, outcome, first_row);
    } else {
        refresh_visible_rows(ws);
    }

    if (!ws.selected_transaction_seq && !ws.transactions.empty()) {
        const UsbTransaction& first = ws.transactions.front();
        ws.selected_transaction_seq = first.seq;
        ws.selected_packet_id = first.primary_packet_id;
        ws.inspector = build_inspector_details(ws, first.primary_packet_id);
    }
}

}  // namespace korvane
