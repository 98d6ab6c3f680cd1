// The workspace record, its initial state, the session snapshot and the id
// indexes behind the selection and note lookups.
#include "domain/workspace.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <span>
#include <utility>

#include "workspace_detail.hpp"

namespace korvane {

// ---- position index -----------------------------------------------------------

namespace detail {

void PositionIndex::clear() {
    slots_.clear();
    // The count of filled slots goes with the slots; a stale value would make reserve enlarge the
    // table too early.
    used_ = 0;
}

std::uint32_t PositionIndex::tag_of(std::uint64_t hash) {
    // Finaliser of MurmurHash3: spreads the low bits of string hashes over the
    // whole table.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    // The low bits of the tag pick the first slot, and the tag is stored with the position, so
    // rehash can place an entry again without its id.
    return static_cast<std::uint32_t>(hash);
}

void PositionIndex::grow() {
    // Sizes start at 64 and double, so they stay powers of two, which the slot mask relies on.
    rehash(slots_.empty() ? 64 : slots_.size() * 2);
}

void PositionIndex::reserve(std::size_t more) {
    std::size_t count = slots_.empty() ? 64 : slots_.size();
    // Keeps the table at most half full, so probe runs stay short and end at an empty slot. With
    // 30 used and 10 more to come, 80 exceeds 64 and the count becomes 128.
    while (2 * (used_ + more) > count)
        count *= 2;
    if (count != slots_.size()) rehash(count);
}

// slot_count must be a power of two and larger than the number of entries; otherwise the mask
// misses slots or the probe below finds no empty one.
void PositionIndex::rehash(std::size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == kEmpty) continue;
        std::size_t i = slot.tag & mask;
        while (slots_[i].position != kEmpty)
            i = (i + 1) & mask;
        // No comparison of ids is needed, because the entries were already distinct in the old
        // table. For the same reason used_ keeps its value.
        slots_[i] = slot;
    }
}

}  // namespace detail

namespace {

// Mixed into the hashes of ids without a number. id_hash and row_id_hash must apply it alike, or a
// search by text would miss the row.
constexpr std::uint64_t kTextSalt = 0x5bd1e9955bd1e995ull;

std::uint64_t number_hash(std::uint32_t n) {
    // Widened before the addition, so the largest 32-bit number does not wrap to 0; the added one
    // keeps number 0 from hashing to 0.
    return (std::uint64_t{n} + 1) * 0x9E3779B97F4A7C15ull;
}

// The hash of an id text: of its number when it is "packet-{n}", so that a
// row's hash needs no text.
std::uint64_t id_hash(std::string_view id) {
    if (const auto n = numbered_text_number(id, kRowIdPrefix)) return number_hash(*n);
    return std::hash<std::string_view>{}(id) ^ kTextSalt;
}

// Must give the same value as id_hash gives for the text of this row's id, since one fills the
// index and the other searches it.
std::uint64_t row_id_hash(const TransferTable& rows, std::size_t i) {
    if (const auto n = rows.id_number(i)) return number_hash(*n);
    return std::hash<std::string_view>{}(rows.id(i)) ^ kTextSalt;
}

// Enters the transaction under the id of each row it has. Different ids can share a hash, so the
// callback checks whether an indexed transaction really names this packet, through either of its
// rows.
void index_transaction_ids(detail::WorkspaceLookup& lookup, const TransferTable& rows,
                           const TransactionList& transactions, std::uint32_t position) {
    const UsbTransaction& t = transactions[position];
    for (const std::uint32_t row : {t.first_row, t.completion_row}) {
        if (row == kNoRow) continue;
        lookup.packets.insert(row_id_hash(rows, row), position, [&](std::uint32_t p) {
            const UsbTransaction& other = transactions[p];
            return rows.id_equals(other.first_row, rows.id(row)) ||
                   (other.completion_row != kNoRow &&
                    rows.id_equals(other.completion_row, rows.id(row)));
        });
    }
}

void map_rows_of(detail::WorkspaceLookup& lookup, const TransactionList& transactions,
                 std::uint32_t position) {
    const UsbTransaction& t = transactions[position];
    for (const std::uint32_t row : {t.first_row, t.completion_row}) {
        if (row == kNoRow) continue;
        // The row may lie past the rows covered so far, when a completion is mapped before the
        // next extension. The gap is filled with kNoRow, meaning no transaction.
        if (lookup.row_transaction.size() <= row) lookup.row_transaction.resize(row + 1, kNoRow);
        lookup.row_transaction[row] = position;
    }
}

// Whether rows [from, rows.size()) keep the ids rising; notes the last one.
bool ids_keep_rising(detail::WorkspaceLookup& lookup, const TransferTable& rows, std::size_t from) {
    for (std::size_t i = from; i < rows.size(); ++i) {
        const auto id = rows.id_number(i);
        // The first row has no predecessor to compare with. An equal id fails too, so a successful
        // check also proves the ids unique.
        if (!id || (i > 0 && *id <= lookup.last_id)) return false;
        // Already advanced for the rows before a failure, so the caller has to discard the lookup
        // when this returns false.
        lookup.last_id = *id;
    }
    return true;
}

// Brings the indexes up to the lengths of the lists. Lists that became
// shorter than what was indexed were replaced: index them afresh.
void extend_lookup(detail::WorkspaceLookup& lookup, const TransferTable& rows,
                   const TransactionList& transactions) {
    if (lookup.rows_covered > rows.size() || lookup.transactions_covered > transactions.size()) {
        lookup = detail::WorkspaceLookup{};
    }
    // While ids rise, row numbers serve as the index: a binary search finds the row and
    // row_transaction its transaction, without hash tables.
    if (lookup.ids_ascend) {
        if (ids_keep_rising(lookup, rows, lookup.rows_covered)) {
            lookup.rows_covered = rows.size();
            // Rows that no transaction refers to keep kNoRow.
            if (lookup.row_transaction.size() < rows.size())
                lookup.row_transaction.resize(rows.size(), kNoRow);
            for (std::size_t i = lookup.transactions_covered; i < transactions.size(); ++i)
                map_rows_of(lookup, transactions, static_cast<std::uint32_t>(i));
            lookup.transactions_covered = transactions.size();
            return;
        }
        // One id without a number or out of order ends the cheap form. The reset puts the covered
        // counts back to zero, so the loops below index all rows and transactions, and ids_ascend
        // stays false until the next reset.
        lookup = detail::WorkspaceLookup{};
        lookup.ids_ascend = false;
    }
    // A transaction names two packets (its submission and its completion).
    lookup.rows.reserve(rows.size() - lookup.rows_covered);
    lookup.packets.reserve(2 * (transactions.size() - lookup.transactions_covered));
    for (std::size_t i = lookup.rows_covered; i < rows.size(); ++i) {
        lookup.rows.insert(row_id_hash(rows, i), static_cast<std::uint32_t>(i),
                           [&](std::uint32_t p) { return rows.id_equals(p, rows.id(i)); });
    }
    lookup.rows_covered = rows.size();
    for (std::size_t i = lookup.transactions_covered; i < transactions.size(); ++i)
        index_transaction_ids(lookup, rows, transactions, static_cast<std::uint32_t>(i));
    lookup.transactions_covered = transactions.size();
}

// Reached from queries on a const workspace, so a lookup that looks read-only may still write to
// ws.lookup.
void extend_lookup(const SessionWorkspace& ws) {
    extend_lookup(ws.lookup, ws.transfers, ws.transactions);
}

// Brings the diagnostic packets up to the list; a shorter list was replaced.
void extend_diagnostic_packets(detail::WorkspaceLookup& lookup,
                               const std::vector<Diagnostic>& diagnostics) {
    if (lookup.diagnostics_covered > diagnostics.size()) {
        lookup.diagnostic_packets.clear();
        lookup.diagnostic_ends.clear();
        lookup.diagnostics_covered = 0;
    }
    for (std::size_t d = lookup.diagnostics_covered; d < diagnostics.size(); ++d) {
        for (const EvidenceRef& ref : diagnostics[d].related) {
            // A reference without a packet number still takes a slot, so the slots keep the order
            // and count of the related list.
            const auto n = numbered_text_number(ref.id, kRowIdPrefix);
            lookup.diagnostic_packets.push_back(n ? std::uint64_t{*n}
                                                  : detail::WorkspaceLookup::kUnnumberedPacket);
        }
        // Written for diagnostics without references too. Diagnostics with 2, 0 and 1 references
        // give ends 2, 2 and 3, so each one's packets run from the previous end to its own.
        lookup.diagnostic_ends.push_back(
            static_cast<std::uint32_t>(lookup.diagnostic_packets.size()));
    }
    lookup.diagnostics_covered = diagnostics.size();
}

}  // namespace

namespace detail {

// Adds completion rows to transactions that were indexed while still open. extend_lookup visits
// only positions it has not covered, so without this step a search by the completion's id would
// not find them.
void index_completed_transactions(const SessionWorkspace& ws, const AssemblyOutcome& outcome) {
    for (const TransactionUpdate& update : outcome.updates) {
        // Not indexed yet: the next extension will enter it with both rows.
        if (update.index >= ws.lookup.transactions_covered) continue;
        const auto position = static_cast<std::uint32_t>(update.index);
        if (ws.lookup.ids_ascend) {
            map_rows_of(ws.lookup, ws.transactions, position);
        } else {
            index_transaction_ids(ws.lookup, ws.transfers, ws.transactions, position);
        }
    }
}

}  // namespace detail

std::uint64_t next_workspace_generation() {
    static std::atomic<std::uint64_t> last{0};
    // fetch_add returns the old value, so the first generation is 1 and 0 is not handed out until
    // the counter wraps. Relaxed order is enough, because only distinct numbers are needed and no
    // other data is published through the counter.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void advance_generation(SessionWorkspace& workspace) {
    workspace.generation = next_workspace_generation();
}

// Needed when the lists are replaced by others at least as long: extend_lookup notices replacement
// only by a shorter length and would keep the old positions.
void invalidate_workspace_lookup(SessionWorkspace& workspace) {
    workspace.lookup = detail::WorkspaceLookup{};
    workspace.rows_generation = next_workspace_generation();
}

// Computes from a finished session what a workspace would otherwise derive step by step: indexes,
// lint, activity, open submissions and counts. The views refer to session and are used only within
// this call.
PreparedSession prepare_session(const CaptureSession& session) {
    PreparedSession prepared;
    extend_lookup(prepared.lookup, session.transfers, session.transactions);
    extend_diagnostic_packets(prepared.lookup, session.document.diagnostics);
    const TransactionViews transactions(session.transfers, session.transactions);
    prepared.live_lint = detail::build_live_lint(transactions, session.document.descriptors);
    prepared.bus_activity = compute_bus_activity(transactions, kDefaultActivityBins);
    reseed_assembler(prepared.assembler, session.transfers, session.transactions);
    prepared.all_transactions.resize(session.transactions.size());
    // Lists all positions in order, 0 to size - 1, as does all_rows below.
    std::iota(prepared.all_transactions.begin(), prepared.all_transactions.end(), 0u);
    prepared.all_rows.resize(session.transfers.size());
    std::iota(prepared.all_rows.begin(), prepared.all_rows.end(), 0u);
    const auto error = std::find_if(session.transactions.begin(), session.transactions.end(),
                                    [](const UsbTransaction& t) { return t.is_error(); });
    // Equals the number of transactions when none has an error, so compare it with the size before
    // using it as a position.
    prepared.first_error = static_cast<std::size_t>(error - session.transactions.begin());
    prepared.preset_counts = count_quick_presets(transactions);
    return prepared;
}

// The reference is to the workspace's own lookup, which a later query may extend or reset.
const detail::WorkspaceLookup& diagnostic_lookup(const SessionWorkspace& ws) {
    extend_lookup(ws);
    extend_diagnostic_packets(ws.lookup, ws.document.diagnostics);
    return ws.lookup;
}

std::optional<std::size_t> find_transfer_row(const SessionWorkspace& ws, std::string_view id) {
    extend_lookup(ws);
    const detail::WorkspaceLookup& lookup = ws.lookup;
    if (lookup.ids_ascend) {
        const auto n = numbered_text_number(id, kRowIdPrefix);
        // While ids rise each row has a numbered id, so a text without a number cannot name one.
        if (!n) return std::nullopt;
        const auto rows = ws.transfers.rows().first(lookup.rows_covered);
        // The rising order makes binary search valid. It stops at the first id not below the
        // wanted one, which is a hit only if equal: with ids 1, 3 and 5, searching 4 stops at 5
        // and gives nothing.
        const auto it = std::lower_bound(
            rows.begin(), rows.end(), *n,
            [](const TransferRow& row, std::uint32_t value) { return row.id_number < value; });
        if (it == rows.end() || it->id_number != *n) return std::nullopt;
        return static_cast<std::size_t>(it - rows.begin());
    }
    // The hash only narrows the search; the callback compares the full id text.
    const auto position = lookup.rows.find(
        id_hash(id), [&](std::uint32_t p) { return ws.transfers.id_equals(p, id); });
    if (!position) return std::nullopt;
    return *position;
}

std::optional<TransactionView> find_transaction_by_packet(const SessionWorkspace& ws,
                                                          std::string_view packet_id) {
    extend_lookup(ws);
    if (ws.lookup.ids_ascend) {
        // Ids are unique: the transaction of the one row with the id.
        const auto row = find_transfer_row(ws, packet_id);
        if (!row || *row >= ws.lookup.row_transaction.size()) return std::nullopt;
        const std::uint32_t t = ws.lookup.row_transaction[*row];
        // The row exists but no transaction refers to it.
        if (t == kNoRow) return std::nullopt;
        return ws.transaction(t);
    }
    const auto position = ws.lookup.packets.find(id_hash(packet_id), [&](std::uint32_t p) {
        return ws.transaction(p).names_packet(packet_id);
    });
    if (!position) return std::nullopt;
    return ws.transaction(*position);
}

std::optional<TransactionView> find_transaction_by_seq(const SessionWorkspace& ws,
                                                       std::uint64_t seq) {
    // Sequence numbers start at one, so position 0 has seq 1. Zero is refused before the
    // subtraction, which would wrap.
    if (seq == 0 || seq > ws.transactions.size()) return std::nullopt;
    return ws.transaction(static_cast<std::size_t>(seq - 1));
}

// ---- the workspace ----------------------------------------------------------------

SessionWorkspace new_live_workspace() {
    SessionWorkspace ws;
    ws.document = new_capture_session(std::string(kIdleSessionId), std::string(kIdleSessionStart));
    ws.title = "USB Live Capture";
    ws.bus_activity = compute_bus_activity(ws.transaction_views(), kDefaultActivityBins);
    // Built last, since it reads the document and the transaction views set up above; there is no
    // comparison and no selection yet.
    ws.brief = build_ai_brief(ws.document, ws.transaction_views(), ws.lint_findings, nullptr,
                              std::nullopt, ws.brief_options);
    return ws;
}

void refresh_ai_brief(SessionWorkspace& ws) {
    ws.brief = build_ai_brief(ws.document, ws.transaction_views(), ws.lint_findings,
                              ws.comparison ? &*ws.comparison : nullptr,
                              ws.selected_transaction_seq, ws.brief_options);
}

// Copies only the document, the title and the two lists. Indexes and other derived state stay
// behind, and prepare_session can work them out again from the copy.
CaptureSession snapshot_session(const SessionWorkspace& ws) {
    CaptureSession session;
    session.document = ws.document;
    session.title = ws.title;
    session.transfers = ws.transfers;
    session.transactions = ws.transactions;
    return session;
}

}  // namespace korvane
