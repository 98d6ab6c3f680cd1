// Ingestion of live batches into the workspace, in the order the views
// depend on each other: document lists, rows and payloads, pairing, device
// list, bus activity, lint findings, visible rows, first selection.
#include "domain/live_ingest.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <span>
#include <utility>

#include "domain/inspector.hpp"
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

// In the natural order the visible lists hold ascending positions, and a
// row's verdict depends on the row and its payload alone. So appending the
// new rows, and listing or unlisting the transactions the batch completed,
// gives the lists of a full refresh.
bool can_extend_visible_rows(const SessionWorkspace& ws) {
    return natural_order(ws);
}

void append_positions(VisibleRowIndex& visible, std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i)
        visible.push_back(static_cast<std::uint32_t>(i));
}

void extend_visible_rows(SessionWorkspace& ws, const AssemblyOutcome& outcome,
                         std::size_t first_row) {
    if (filter_inactive(ws) && !ws.errors_only) {  // nothing can hide a row
        append_positions(ws.visible_paired, outcome.first_new_index, ws.transactions.size());
        if (!ws.visible_raw_stale) append_positions(ws.visible_raw, first_row, ws.transfers.size());
        return;
    }
    const TraceFilter filter(ws.filter, ws.quick_filter, ws.errors_only, ws.bookmarks);
    VisibleRowIndex& paired = ws.visible_paired;
    for (const TransactionUpdate& update : outcome.updates) {
        if (update.index >= ws.transactions.size()) continue;
        const auto position = static_cast<std::uint32_t>(update.index);
        const auto at = std::lower_bound(paired.begin(), paired.end(), position);
        const bool listed = at != paired.end() && *at == position;
        const bool passes = filter.matches(ws.transaction(update.index));
        if (passes && !listed) {
            paired.insert(at, position);
        } else if (!passes && listed) {
            paired.erase(at);
        }
    }
    append_visible_transactions(paired, ws.transaction_views(), outcome.first_new_index, filter);
    // A stale raw list is built whole when the raw view shows again.
    if (!ws.visible_raw_stale) {
        append_visible_transfer_rows(ws.visible_raw, ws.transfers, first_row, filter);
    }
}

}  // namespace

void ingest_live_batch(SessionWorkspace& ws, LiveBatch batch) {
    SessionDocument& doc = ws.document;
    doc.session_id = std::move(batch.capture_id);
    doc.state.started_at = std::move(batch.started_at);
    if (batch.devices) doc.devices = std::move(*batch.devices);
    doc.statistics = std::move(batch.statistics);

    const std::size_t first_event = doc.decoded_events.size();
    const std::size_t first_descriptor = doc.descriptors.size();
    const bool had_descriptors = !batch.descriptors.empty();
    append_moved(doc.descriptors, batch.descriptors);
    doc.decoded_events.append(batch.events);
    append_moved(doc.diagnostics, batch.diagnostics);

    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    ws.dropped_batches = batch.dropped_batches > kMax - ws.dropped_batches
                             ? kMax
                             : ws.dropped_batches + batch.dropped_batches;
    ws.kernel_dropped = std::max(ws.kernel_dropped, batch.kernel_dropped);  // cumulative
    ws.dirty = true;

    const std::size_t first_row = ws.transfers.size();
    if (first_row == 0) {
        ws.transfers = std::move(batch.transfers);
    } else {
        ws.transfers.append(batch.transfers);
    }
    ws.packets_seen = doc.statistics.total_packets;

    const AssemblyOutcome outcome = assemble_into(ws.assembler, ws.transfers, first_row,
                                                  doc.decoded_events, first_event, ws.transactions);
    detail::index_completed_transactions(ws, outcome);
    ws.rows_generation = next_workspace_generation();  // rows added and completed in place

    refresh_device_list(ws);
    ws.bus_activity = update_bus_activity(ws.activity_accumulator, ws.transaction_views(), outcome);

    // The linter runs for new descriptors and new errors, and also when a
    // batch changes what a protocol or timing rule counts without an error
    // (a slow interrupt read, a CLEAR_FEATURE after a bulk stall, a stall
    // reported by a submission that then completes cleanly).
    const bool rules_changed = detail::update_live_lint(ws, outcome, first_descriptor);
    if (had_descriptors || outcome.any_error || rules_changed) {
        ws.lint_findings = detail::live_lint_findings(ws);
    }

    if (can_extend_visible_rows(ws)) {
        extend_visible_rows(ws, outcome, first_row);
        advance_generation(ws);
    } else {
        refresh_visible_rows(ws);
    }

    if (!ws.selected_transaction_seq && !ws.transactions.empty()) {
        const TransactionView first = ws.transaction(0);
        ws.selected_transaction_seq = first.seq();
        ws.selected_packet_id = first.primary_packet_id();
        ws.inspector = build_inspector_details(ws, *ws.selected_packet_id);
    }
}

}  // namespace korvane
