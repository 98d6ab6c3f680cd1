// The workspace record, its initial state, the session snapshot and the id
// indexes behind the selection and note lookups.
#include "domain/workspace.hpp"

#include <atomic>
#include <functional>
#include <span>
#include <utility>

#include "workspace_detail.hpp"

namespace korvane {

// ---- position index -----------------------------------------------------------

namespace detail {

bool names_packet(const UsbTransaction& t, std::string_view id) {
    return t.primary_packet_id == id || (t.submit_packet_id && *t.submit_packet_id == id) ||
           (t.complete_packet_id && *t.complete_packet_id == id);
}

void PositionIndex::clear() {
    slots_.clear();
    used_ = 0;
}

std::uint32_t PositionIndex::tag_of(std::uint64_t hash) {
    // Finaliser of MurmurHash3: spreads the low bits of string hashes over the
    // whole table.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

void PositionIndex::grow() {
    rehash(slots_.empty() ? 64 : slots_.size() * 2);
}

void PositionIndex::reserve(std::size_t more) {
    std::size_t count = slots_.empty() ? 64 : slots_.size();
    while (2 * (used_ + more) > count)
        count *= 2;
    if (count != slots_.size()) rehash(count);
}

void PositionIndex::rehash(std::size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == kEmpty) continue;
        std::size_t i = slot.tag & mask;
        while (slots_[i].position != kEmpty)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace detail

namespace {

std::uint64_t text_hash(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

void index_transaction_ids(detail::WorkspaceLookup& lookup,
                           std::span<const UsbTransaction> transactions, std::uint32_t position) {
    const UsbTransaction& t = transactions[position];
    const auto confirm_for = [&](std::string_view id) {
        return [transactions, id](std::uint32_t p) {
            return detail::names_packet(transactions[p], id);
        };
    };
    lookup.packets.insert(text_hash(t.primary_packet_id), position,
                          confirm_for(t.primary_packet_id));
    if (t.submit_packet_id) {
        lookup.packets.insert(text_hash(*t.submit_packet_id), position,
                              confirm_for(*t.submit_packet_id));
    }
    if (t.complete_packet_id) {
        lookup.packets.insert(text_hash(*t.complete_packet_id), position,
                              confirm_for(*t.complete_packet_id));
    }
}

// Brings both indexes up to the lengths of the lists. Lists that became
// shorter than what was indexed were replaced: index them afresh.
void extend_lookup(detail::WorkspaceLookup& lookup, std::span<const TransferRow> rows,
                   std::span<const UsbTransaction> transactions) {
    if (lookup.rows_covered > rows.size() || lookup.transactions_covered > transactions.size()) {
        lookup = detail::WorkspaceLookup{};
    }
    // A transaction names two packets (its submission and its completion).
    lookup.rows.reserve(rows.size() - lookup.rows_covered);
    lookup.packets.reserve(2 * (transactions.size() - lookup.transactions_covered));
    for (std::size_t i = lookup.rows_covered; i < rows.size(); ++i) {
        const std::string& id = rows[i].transfer.id;
        lookup.rows.insert(text_hash(id), static_cast<std::uint32_t>(i),
                           [&](std::uint32_t p) { return rows[p].transfer.id == id; });
    }
    lookup.rows_covered = rows.size();
    for (std::size_t i = lookup.transactions_covered; i < transactions.size(); ++i)
        index_transaction_ids(lookup, transactions, static_cast<std::uint32_t>(i));
    lookup.transactions_covered = transactions.size();
}

void extend_lookup(const SessionWorkspace& ws) {
    extend_lookup(ws.lookup, ws.transfers, ws.transactions);
}

}  // namespace

namespace detail {

void index_completed_transactions(const SessionWorkspace& ws, const AssemblyOutcome& outcome) {
    for (const TransactionUpdate& update : outcome.updates) {
        if (update.index < ws.lookup.transactions_covered) {
            index_transaction_ids(ws.lookup, ws.transactions,
                                  static_cast<std::uint32_t>(update.index));
        }
    }
}

}  // namespace detail

std::uint64_t next_workspace_generation() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void advance_generation(SessionWorkspace& workspace) {
    workspace.generation = next_workspace_generation();
}

void invalidate_workspace_lookup(SessionWorkspace& workspace) {
    workspace.lookup = detail::WorkspaceLookup{};
    workspace.rows_generation = next_workspace_generation();
    workspace.search_text = TransactionSearchText{};
}

SessionLookup build_session_lookup(const CaptureSession& session) {
    SessionLookup lookup;
    extend_lookup(lookup, session.transfers, session.transactions);
    return lookup;
}

const TransferRow* find_transfer_row(const SessionWorkspace& ws, std::string_view id) {
    extend_lookup(ws);
    const auto position = ws.lookup.rows.find(
        text_hash(id), [&](std::uint32_t p) { return ws.transfers[p].transfer.id == id; });
    return position ? &ws.transfers[*position] : nullptr;
}

const UsbTransaction* find_transaction_by_packet(const SessionWorkspace& ws,
                                                 std::string_view packet_id) {
    extend_lookup(ws);
    const auto position = ws.lookup.packets.find(text_hash(packet_id), [&](std::uint32_t p) {
        return detail::names_packet(ws.transactions[p], packet_id);
    });
    return position ? &ws.transactions[*position] : nullptr;
}

const UsbTransaction* find_transaction_by_seq(const SessionWorkspace& ws, std::uint64_t seq) {
    if (seq == 0 || seq > ws.transactions.size()) return nullptr;
    const UsbTransaction& t = ws.transactions[seq - 1];
    return t.seq == seq ? &t : nullptr;
}

// ---- the workspace ----------------------------------------------------------------

SessionWorkspace new_live_workspace() {
    SessionWorkspace ws;
    ws.document = new_capture_session(std::string(kIdleSessionId), std::string(kIdleSessionStart));
    ws.title = "USB Live Capture";
    ws.bus_activity = compute_bus_activity({}, kDefaultActivityBins);
    ws.brief = build_ai_brief(ws.document, ws.transactions, ws.payloads, ws.lint_findings, nullptr,
                              std::nullopt, ws.brief_options);
    return ws;
}

void refresh_ai_brief(SessionWorkspace& ws) {
    ws.brief = build_ai_brief(ws.document, ws.transactions, ws.payloads, ws.lint_findings,
                              ws.comparison ? &*ws.comparison : nullptr,
                              ws.selected_transaction_seq, ws.brief_options);
}

CaptureSession snapshot_session(const SessionWorkspace& ws) {
    CaptureSession session;
    session.document = ws.document;
    session.title = ws.title;
    session.transfers = ws.transfers;
    session.transactions = ws.transactions;
    session.payloads = ws.payloads;
    return session;
}

}  // namespace korvane
