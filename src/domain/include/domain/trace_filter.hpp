// Trace filter: which paired transactions and which raw transfer rows the trace
// table lists, judged one row at a time against the filter bar's PacketFilter,
// the sidebar's quick-filter preset, the errors-only switch and the set of
// bookmarked transfer ids. Also the visible position lists the filter fills.
//
// Invariants: (1) a verdict depends only on the row, its payload bytes and the
// filter state, never on other rows or the order of the lists; (2) text tests
// trim Unicode white space, fold ASCII letters only and search byte-wise;
// (3) a TraceFilter gives the same verdicts as the free functions for the
// same inputs. Pure functions; the window thread runs them inside its refresh.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/session.hpp"
#include "domain/transactions.hpp"
#include "usb/helpers.hpp"
#include "usb/search.hpp"

namespace korvane {

// ---- presets, bookmarks and visible lists -----------------------------------

// The sidebar's quick filters.
enum class QuickFilterPreset : std::uint8_t {
    All = 0,
    Errors = 1,
    Control = 2,
    Hid = 3,  // badge HID, or any interrupt transfer
    Cdc = 4,
    Msc = 5,
    Uvc = 6,  // badge UVC, or any isochronous transfer
    Bookmarked = 7,
};

// The catalogue key the sidebar shows for a preset ("preset.all" ...).
std::string_view quick_filter_label_key(QuickFilterPreset preset);

// The target id of every annotation of a session.
using BookmarkSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
BookmarkSet collect_bookmarks(std::span<const SessionAnnotation> annotations);

// Positions of the rows shown, in display order: into the transaction list for
// the paired view, into the transfer-row list for the raw view (32 bits: a
// session in memory never holds 4 G rows).
using VisibleRowIndex = std::vector<std::uint32_t>;

// ---- single-row tests ------------------------------------------------------------

// The paired column of the preset table.
bool matches_quick_preset(const TransactionView& transaction, QuickFilterPreset preset,
                          const BookmarkSet& bookmarks);

// Errors-only, preset, device, endpoint, direction, transfer type, text and
// byte tests, in that order.
bool matches_transaction_filter(const TransactionView& transaction, const PacketFilter& filter,
                                QuickFilterPreset preset, bool errors_only,
                                const BookmarkSet& bookmarks);

// Errors-only and the raw column of the preset table, then matches_packet_filter
// with the payload the table holds for the row (none when it holds nothing).
bool matches_transfer_row_filter(const TransferTable& rows, std::size_t i,
                                 const PacketFilter& filter, QuickFilterPreset preset,
                                 bool errors_only, const BookmarkSet& bookmarks);

// The bytes a payload preview spells: pieces split at Unicode white space, each
// read with parse_hex_byte; pieces that do not parse are skipped.
Bytes preview_hex_bytes(std::string_view preview);

// The number of transactions each preset but Bookmarked passes, in preset order (All, Errors,
// Control, HID, CDC, MSC, UVC).
std::array<std::uint64_t, 7> count_quick_presets(TransactionViews transactions);

// ---- the text test over a whole list ------------------------------------------------------

// One flag per transaction: whether the needle (lower-cased, not empty, no
// NUL) occurs in one of its five texts (summary, endpoint label, badge, payload
// ASCII preview, URB id), ASCII letters folded, as the text test finds it.
std::vector<std::uint8_t> transactions_with_text(TransactionViews transactions,
                                                 std::string_view needle);

// One flag per transfer row: whether the needle (lower-cased, not empty) occurs in
// its search text or its payload's printable text, as the text test finds it.
std::vector<std::uint8_t> transfer_rows_with_text(const TransferTable& rows,
                                                  std::string_view needle);

// ---- the filter of one refresh ------------------------------------------------------

// The filter state prepared once for a whole refresh: the needles are trimmed
// and lower-cased and the hex pattern parsed a single time (a
// PreparedPacketFilter).
class TraceFilter {
  public:
    TraceFilter(const PacketFilter& filter, QuickFilterPreset preset, bool errors_only,
                BookmarkSet bookmarks);

    bool matches(const TransactionView& transaction) const;
    // The same with the text test's verdict already known (`text_found`).
    bool matches(const TransactionView& transaction, bool text_found) const;
    // The trimmed, lower-cased text needle, when the filter sets one.
    const std::optional<std::string>& text_needle() const { return prepared_.text_needle(); }
    // Whether every transaction and row passes (no condition, no preset, not errors only).
    bool passes_everything() const {
        return prepared_.sets_no_condition() && preset_ == QuickFilterPreset::All && !errors_only_;
    }
    bool matches(const TransferTable& rows, std::size_t i) const;
    // The same with the text test's verdict already known (`text_found`).
    bool matches(const TransferTable& rows, std::size_t i, bool text_found) const;

  private:
    // Errors-only and the raw column of the preset table.
    bool row_passes_switches(const TransferTable& rows, std::size_t i) const;

    PreparedPacketFilter prepared_;
    QuickFilterPreset preset_;
    bool errors_only_;
    BookmarkSet bookmarks_;
};

// Appends the positions from `first` on of the transactions that pass.
void append_visible_transactions(VisibleRowIndex& visible, TransactionViews transactions,
                                 std::size_t first, const TraceFilter& filter);

// The same for the whole list with the text test answered by `text_found`
// (transactions_with_text of the filter's needle, one flag per transaction).
void append_visible_transactions(VisibleRowIndex& visible, TransactionViews transactions,
                                 const TraceFilter& filter,
                                 std::span<const std::uint8_t> text_found);

// Appends the positions from `first` on of the transfer rows that pass, each
// judged with its payload.
void append_visible_transfer_rows(VisibleRowIndex& visible, const TransferTable& rows,
                                  std::size_t first, const TraceFilter& filter);

// The same for the whole table with the text test answered by `text_found`
// (transfer_rows_with_text of the filter's needle, one flag per row).
void append_visible_transfer_rows(VisibleRowIndex& visible, const TransferTable& rows,
                                  const TraceFilter& filter,
                                  std::span<const std::uint8_t> text_found);

}  // namespace korvane
