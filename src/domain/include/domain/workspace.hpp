// The session workspace: the window's working copy of the active session, the
// views derived from it (visible rows, bus activity, lint findings, comparison
// with a reference capture, Markdown summary, inspector details) and the
// capture setup the user edits. Its operations live in workspace_ops.hpp
// (install, clear, refresh chain, notes, capture request), inspector.hpp
// (selection) and live_ingest.hpp (live batches).
//
// Invariants: (1) every position in visible_paired / visible_raw lies inside
// its list; (2) derived views are caches, rebuilt only by their refresh
// operations and never stored; (3) transactions refer to rows of transfers;
// (4) the lookup cache covers a prefix of transfers and transactions, and
// live_lint mirrors what the linter's rules count; the workspace operations
// reset both whenever they replace those lists; (5) `generation` changes with
// every refresh of the visible rows, live batch and note change, and takes a
// value no other workspace of the process had (a copy shares it until either
// changes), so a cache keyed by it is current exactly while it matches; (6) visible_paired is
// always current; visible_raw is current unless visible_raw_stale is set, which only a refresh made
// while the paired view shows does. Window thread only; other threads get copies
// (snapshot_session).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "domain/activity.hpp"
#include "domain/brief.hpp"
#include "domain/capture_diff.hpp"
#include "domain/examples.hpp"
#include "domain/lint.hpp"
#include "domain/live.hpp"
#include "domain/notice.hpp"
#include "domain/session.hpp"
#include "domain/settings.hpp"
#include "domain/trace_filter.hpp"
#include "domain/trace_order.hpp"
#include "domain/transactions.hpp"
#include "usb/trigger.hpp"

namespace korvane {

// ---- where the session came from --------------------------------------------

struct IdleSource {  // the initial empty live workspace
    friend bool operator==(const IdleSource&, const IdleSource&) = default;
};
struct ExampleSource {
    LabCapture selector = LabCapture::Stm32EnumStall;
    friend bool operator==(const ExampleSource&, const ExampleSource&) = default;
};
struct LiveSource {  // a live capture was started into the workspace
    friend bool operator==(const LiveSource&, const LiveSource&) = default;
};
struct FileSource {
    std::string path;
    std::uint8_t tag = 0;  // passed through from the caller
    friend bool operator==(const FileSource&, const FileSource&) = default;
};
using SessionSource = std::variant<IdleSource, ExampleSource, LiveSource, FileSource>;

// The file the session was opened from or last saved to, with its caller tag.
struct SessionPath {
    std::string path;
    std::uint8_t tag = 0;
    friend bool operator==(const SessionPath&, const SessionPath&) = default;
};

// ---- the selected row's details -----------------------------------------------

struct InspectorDetails {
    UsbTransfer transfer;  // copy of the selected row's transfer
    std::string hex_dump;  // format_hex_dump of the selected payload
    std::string ascii_text;
    // Entries of the session document that belong to the selection, in
    // document order (a descriptor comes with its children).
    std::vector<DecodedEvent> decoded_events;
    std::vector<UsbDescriptorNode> descriptors;
    std::vector<Diagnostic> diagnostics;

    friend bool operator==(const InspectorDetails&, const InspectorDetails&) = default;
};

// ---- id lookups ---------------------------------------------------------------

namespace detail {

// Positions of a list by the hash of a key. A slot holds only a hash tag and a
// position; the caller's `confirm(position)` says whether the item there
// carries the key, so colliding keys never answer for each other and no key
// text is copied. Among confirmed positions the smallest wins: find() answers
// "the first item with this key" exactly as a scan from the front would.
class PositionIndex {
  public:
    template <typename Confirm>
    std::optional<std::uint32_t> find(std::uint64_t hash, Confirm&& confirm) const {
        if (slots_.empty()) return std::nullopt;
        const std::uint32_t tag = tag_of(hash);
        const std::size_t mask = slots_.size() - 1;
        std::optional<std::uint32_t> best;
        for (std::size_t i = tag & mask; slots_[i].position != kEmpty; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.tag == tag && (!best || slot.position < *best) && confirm(slot.position)) {
                best = slot.position;
            }
        }
        return best;
    }

    // Records `position` for the key unless a confirmed position at or before
    // it is already recorded.
    template <typename Confirm>
    void insert(std::uint64_t hash, std::uint32_t position, Confirm&& confirm) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        const std::uint32_t tag = tag_of(hash);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = tag & mask;
        for (; slots_[i].position != kEmpty; i = (i + 1) & mask) {
            const Slot slot = slots_[i];
            if (slot.tag == tag && slot.position <= position && confirm(slot.position)) return;
        }
        slots_[i] = Slot{tag, position};
        ++used_;
    }

    // Makes room for `more` further keys at once, so that indexing a whole list
    // allocates the final table once instead of every table on the way to it.
    void reserve(std::size_t more);

    void clear();

  private:
    static constexpr std::uint32_t kEmpty = 0xFFFF'FFFFu;
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t position = kEmpty;
    };
    static std::uint32_t tag_of(std::uint64_t hash);
    void grow();
    void rehash(std::size_t slot_count);

    std::vector<Slot> slots_;  // power-of-two size, at most half full
    std::size_t used_ = 0;
};

// The id indexes of a workspace, extended on demand over what its lists
// gained since the last lookup (live batches only append). While every row id
// is "packet-{n}" with n rising from row to row (every import, live capture and
// file Korvane wrote), a row is found by binary search and its transaction
// through `row_transaction`, and the hash indexes stay empty; a session with
// any other ids indexes them all by hash.
struct WorkspaceLookup {
    bool ids_ascend = true;     // over rows [0, rows_covered)
    std::uint32_t last_id = 0;  // the id number of row rows_covered - 1
    PositionIndex rows;         // transfer id -> first row, when !ids_ascend
    PositionIndex packets;      // packet id -> first transaction naming it, when !ids_ascend
    std::vector<std::uint32_t> row_transaction;  // per covered row, when ids_ascend
    std::size_t rows_covered = 0;                // rows [0, rows_covered) are indexed
    std::size_t transactions_covered = 0;
    // The packets the related evidence of diagnostics [0, diagnostics_covered) names: those of
    // diagnostic d lie in [diagnostic_ends[d - 1], diagnostic_ends[d]) of diagnostic_packets,
    // each the n of "packet-{n}" or kUnnumberedPacket for an id of another form.
    static constexpr std::uint64_t kUnnumberedPacket = UINT64_MAX;
    std::vector<std::uint64_t> diagnostic_packets;
    std::vector<std::uint32_t> diagnostic_ends;
    std::size_t diagnostics_covered = 0;
};

// What the linter needs of a live session, kept per batch: the positions of
// the only transactions its protocol and timing rules can count (a stall or
// overflow status, a CLEAR_FEATURE(ENDPOINT_HALT) request, the slowest
// interrupt transfer at or above the jitter threshold), in list order, and
// the findings of the descriptor rules so far. Linting these gives the
// findings of linting the whole session.
struct LiveLint {
    std::vector<std::size_t> positions;  // ascending positions in transactions
    std::optional<std::size_t> slowest_interrupt;
    std::vector<LintFinding> descriptor_findings;
    // The positions of each evidence kind (lint_evidence_kinds, bit k), ascending: their
    // counts and first entries are what the protocol rules report.
    std::array<std::vector<std::size_t>, 4> by_kind;
};

}  // namespace detail

// ---- the workspace --------------------------------------------------------------

// A generation value no workspace of the process had before.
std::uint64_t next_workspace_generation();

// The window's two workspaces: the toolbar's tabs and the View menu choose one.
enum class WorkspaceTab : std::uint8_t { Trace = 0, Descriptors = 1 };

// The inspector panel's tabs, left to right.
enum class InspectorTab : std::uint8_t { Decoded = 0, Hex = 1, Codegen = 2, Notes = 3 };

struct SessionWorkspace {
    CaptureTrigger trigger;  // the trigger dialog's settings
    std::optional<std::uint64_t> selected_transaction_seq;
    TransactionAssembler assembler;  // live pairing state
    SessionDocument document;
    std::optional<CaptureDiff> comparison;
    std::optional<CaptureSession> reference;  // the baseline capture
    AppSettings settings;
    std::string title = "USB Live Capture";
    std::vector<CaptureAdapter> adapters;
    std::vector<UsbDeviceSummary> environment_devices;
    std::vector<UsbDeviceSummary> visible_devices;
    std::string selected_adapter_id;
    UsbmonAccess environment;
    TransferTable transfers;  // with their payloads
    TransactionList transactions;
    VisibleRowIndex visible_paired;  // positions into transactions, display order
    VisibleRowIndex visible_raw;     // positions into transfers, display order
    bool visible_raw_stale = false;  // rebuilt when the raw view is shown again
    BookmarkSet bookmarks;           // the target ids of the annotations
    std::uint64_t generation = next_workspace_generation();  // invariant 5
    // The same for the rows alone: changes with every install, clear and live batch (and
    // invalidate_workspace_lookup), not with a filter, order or note change.
    std::uint64_t rows_generation = next_workspace_generation();
    // The preset counts (count_quick_presets) the worker made for an installed session, with
    // the rows generation they count.
    std::optional<std::pair<std::uint64_t, std::array<std::uint64_t, 7>>> preset_counts;
    BusActivity bus_activity;
    std::vector<LintFinding> lint_findings;
    AiBrief brief;
    BusActivityAccumulator activity_accumulator;
    std::optional<SessionPath> session_path;
    std::optional<std::string> selected_device_key;
    std::optional<UsbmonRepairReport> usbmon_repair;
    std::optional<UsbpcapSetupReport> usbpcap_repair;
    PacketFilter filter;
    std::optional<std::string> selected_packet_id;
    std::optional<InspectorDetails> inspector;
    std::optional<std::string> busy_message;  // set and cleared by the application core
    std::optional<Notice> last_notice;
    SessionSource source = IdleSource{};
    BriefOptions brief_options;
    std::uint64_t dropped_batches = 0;
    std::uint64_t kernel_dropped = 0;  // records the capture's kernel buffer dropped
    std::uint64_t session_epoch = 1;   // +1 on every install and trace clear
    std::uint64_t packets_seen = 0;
    std::uint64_t progress_value = 0;
    WorkspaceTab workspace_tab = WorkspaceTab::Trace;
    InspectorTab inspector_tab = InspectorTab::Decoded;
    bool dirty = false;  // unsaved changes
    CaptureScope device_scope = CaptureScope::All;
    bool errors_only = false;
    SortDirection sort_direction = SortDirection::Ascending;
    TraceSortKey sort_column = TraceSortKey::Seq;
    bool progress_flag = false;
    QuickFilterPreset quick_filter = QuickFilterPreset::All;

    // Lookup cache of the selection and note operations; not part of the
    // session. Code that replaces `transfers` or `transactions` other than
    // through the workspace operations calls invalidate_workspace_lookup.
    mutable detail::WorkspaceLookup lookup;
    // Kept by install, clear and live ingestion for the linter's reruns.
    detail::LiveLint live_lint;

    TransactionViews transaction_views() const { return {transfers, transactions}; }
    TransactionView transaction(std::size_t i) const { return {transfers, transactions, i}; }
};

// The session id of the idle live workspace and its fixed start time.
inline constexpr std::string_view kIdleSessionId = "ready";
inline constexpr std::string_view kIdleSessionStart = "2026-01-01T00:00:00.000Z";

// The initial workspace: the idle document, default settings, 56 empty bins
// and the summary of the empty session.
SessionWorkspace new_live_workspace();

// A deep copy of the active session (document, title, rows with their
// payloads, transactions) for the worker to save or export.
CaptureSession snapshot_session(const SessionWorkspace& workspace);

// The Markdown summary alone, built again with the current comparison and
// selection (the end of the refresh chain, and every selection outside a live
// capture).
void refresh_ai_brief(SessionWorkspace& workspace);

// Gives the workspace a new generation (invariant 5).
void advance_generation(SessionWorkspace& workspace);

// Drops the lookup cache and the search texts and starts a new rows
// generation; the next lookup indexes the lists afresh.
void invalidate_workspace_lookup(SessionWorkspace& workspace);

// What install_session would otherwise compute over a whole session on the window thread,
// built where the session is made (the background worker that loaded it) and handed over
// with it: the id indexes, the linter's live state, the bus activity, the pairing state of
// the submissions still open, both views' lists as a filter that sets no condition shows
// them in position order, and the first error transaction. They hold positions, counts and
// copied URB ids only: they stay valid while the session's lists are moved.
struct PreparedSession {
    detail::WorkspaceLookup lookup;
    detail::LiveLint live_lint;
    BusActivity bus_activity;
    TransactionAssembler assembler;
    VisibleRowIndex all_transactions;  // 0 .. transactions - 1
    VisibleRowIndex all_rows;          // 0 .. rows - 1
    std::size_t first_error = 0;       // position of the first error transaction, or the count
    std::array<std::uint64_t, 7> preset_counts{};  // count_quick_presets
};
PreparedSession prepare_session(const CaptureSession& session);

// The position of the first row with that transfer id and the first
// transaction one of whose rows has the id `packet_id` (hash lookups, with the
// results of a scan from the front); the transaction with that seq, which
// sits at position seq - 1.
std::optional<std::size_t> find_transfer_row(const SessionWorkspace& workspace,
                                             std::string_view id);
// The lookup with its diagnostic packets brought up to the session's diagnostics.
const detail::WorkspaceLookup& diagnostic_lookup(const SessionWorkspace& workspace);
std::optional<TransactionView> find_transaction_by_packet(const SessionWorkspace& workspace,
                                                          std::string_view packet_id);
std::optional<TransactionView> find_transaction_by_seq(const SessionWorkspace& workspace,
                                                       std::uint64_t seq);

}  // namespace korvane
