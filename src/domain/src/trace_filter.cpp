/*
 * Decides which transactions and raw transfer rows stay visible under a packet filter, a quick
 * preset, an errors-only switch and a set of bookmarks. TraceFilter prepares the packet filter
 * once and tests items against it, and the append functions walk a list and push the passing
 * positions in ascending order. The text test can also be run ahead over a whole list; it gives
 * one byte per item, which the overloads with `text_found` use in place of a new search.
 * Transactions and raw rows have separate preset tests, because raw rows are judged without a
 * badge.
 */
#include "domain/trace_filter.hpp"

#include <algorithm>
#include <array>

#include "base/utf8.hpp"
#include "usb/diagnostics.hpp"

namespace korvane {
namespace {

// A bookmark on either the first row or the completion row marks the whole transaction. The
// completion row is compared with kNoRow before its id is looked up, since a transaction without a
// completion has no such row.
bool is_bookmarked(const TransactionView& t, const BookmarkSet& bookmarks) {
    if (bookmarks.empty()) return false;
    const UsbTransaction& record = t.record();
    if (bookmarks.contains(t.rows().id(record.first_row))) return true;
    return record.completion_row != kNoRow &&
           bookmarks.contains(t.rows().id(record.completion_row));
}

// The raw column of the preset table.
bool matches_row_preset(const TransferTable& rows, std::size_t i, QuickFilterPreset preset,
                        const BookmarkSet& bookmarks) {
    const TransferRow& row = rows[i];
    const TransferType type = row.transfer_type();
    switch (preset) {
        case QuickFilterPreset::All:
            return true;
        case QuickFilterPreset::Errors:
            return row.is_failed_completion();
        case QuickFilterPreset::Control:
            return type == TransferType::Control;
        case QuickFilterPreset::Hid:
            return type == TransferType::Interrupt;
        // The raw test goes by transfer type alone, so a bulk row passes both Cdc and Msc. The
        // transaction test tells the two apart by badge.
        case QuickFilterPreset::Cdc:
        case QuickFilterPreset::Msc:
            return type == TransferType::Bulk;
        case QuickFilterPreset::Uvc:
            return type == TransferType::Isochronous;
        case QuickFilterPreset::Bookmarked:
            return bookmarks.contains(rows.id(i));
    }
    return true;  // a byte outside the table sets no preset test
}

// Errors-only and the raw column of the preset table.
bool row_switches_pass(const TransferTable& rows, std::size_t i, QuickFilterPreset preset,
                       bool errors_only, const BookmarkSet& bookmarks) {
    if (errors_only && !rows[i].is_failed_completion()) return false;
    return matches_row_preset(rows, i, preset, bookmarks);
}

// The texts of the text test but the summary, formatted into `room`.
struct TextTestTexts {
    // Scratch space: each text is searched right after it is formatted, so one instance can serve
    // a whole list.
    PreviewBuffer preview;
    char label[8];
    char urb_id[16];
};

// The summary is left out because text_matches searches it first. Label and URB id are taken from
// the transaction's first row.
bool other_texts_match(const TransactionView& t, std::string_view needle, TextTestTexts& room) {
    const std::uint32_t first = t.record().first_row;
    if (contains_folded(t.rows().endpoint_label(first, room.label), needle) ||
        contains_folded(t.badge(), needle)) {
        return true;
    }
    if (contains_folded(t.payload_preview_ascii(room.preview), needle)) return true;
    return contains_folded(t.rows().urb_id(first, room.urb_id), needle);
}

// The text test over a whole list: a text that many transactions share (a stored
// summary, a badge, a label Korvane formats from the endpoint and direction) is
// searched once; the previews and URB ids each time, into stack buffers.
class ListTextSearch {
  public:
    // Only a view of the needle is kept, so its characters must outlive this object. The needle
    // "3af" leaves the URB id search on, "hid" turns it off because 'h' is no hex digit, and an
    // empty needle leaves it on, as all_of is true for an empty range.
    explicit ListTextSearch(std::string_view needle)
        : needle_(needle), urb_ids_can_match_(std::all_of(needle.begin(), needle.end(), [](char c) {
              return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
          })) {}

    // Searches the same texts as text_matches. A text added to one must be added to the other, or
    // a list and a single transaction would be filtered differently.
    bool matches(const TransactionView& t) {
        const UsbTransaction& record = t.record();
        if (summary_verdict(t, record.summary)) return true;
        if (badge_verdict(record.badge, t.badge())) return true;
        const TransferRow& first = t.rows()[record.first_row];
        // The label cache is keyed by endpoint and direction, which holds only for labels
        // formatted from those two. A row flagged kExceptions has its label fetched and searched
        // each time.
        const bool own_label = !first.has(TransferRow::kExceptions);
        if (own_label ? label_verdict(first)
                      : contains_folded(t.rows().endpoint_label(record.first_row, room_.label),
                                        needle_)) {
            return true;
        }
        if (contains_folded(t.payload_preview_ascii(room_.preview), needle_)) return true;
        // A URB id Korvane formats is lower-case hex digits: no other needle is in one. A row
        // with side texts may keep a URB id of another form, as it was read.
        if (!urb_ids_can_match_ && !first.has(TransferRow::kExceptions)) return false;
        return contains_folded(t.rows().urb_id(record.first_row, room_.urb_id), needle_);
    }

  private:
    // 0: not yet searched, 1: no, 2: yes.
    bool summary_verdict(const TransactionView& t, TextStore::Id id) {
        // The id is the index, so equal ids must mean equal summaries. A first id of 5 grows the
        // vector to six zeroed slots and then sets slot 5 to 1 or 2. The resize has to come before
        // the reference is taken, because it can move the storage.
        if (id >= summaries_.size()) summaries_.resize(id + 1, 0);
        std::uint8_t& v = summaries_[id];
        if (v == 0) v = contains_folded(t.summary(), needle_) ? 2 : 1;
        return v == 2;
    }
    // The first text seen for a badge settles the verdict for that badge, so the text must depend
    // on the badge number alone. The number must be below kTransactionBadges.size(), as it indexes
    // the array directly.
    bool badge_verdict(std::uint8_t badge, std::string_view text) {
        std::uint8_t& v = badges_[badge];
        if (v == 0) v = contains_folded(text, needle_) ? 2 : 1;
        return v == 2;
    }
    // Each endpoint has four slots, one per direction value: endpoint 129 with direction value 1
    // uses slot 129 * 4 + 1 = 517 of 1024. Direction values must stay below 4, or they would run
    // into the next endpoint's slots.
    bool label_verdict(const TransferRow& row) {
        std::uint8_t& v =
            labels_[std::size_t{row.endpoint} * 4 + static_cast<std::size_t>(row.direction())];
        if (v == 0) {
            v = contains_folded(format_endpoint_label(row.endpoint, row.direction()), needle_) ? 2
                                                                                               : 1;
        }
        return v == 2;
    }

    std::string_view needle_;
    bool urb_ids_can_match_;
    std::vector<std::uint8_t> summaries_;
    std::array<std::uint8_t, kTransactionBadges.size()> badges_{};
    std::array<std::uint8_t, 256 * 4> labels_{};
    TextTestTexts room_;
};

// The form for a single transaction: no verdict is remembered between calls, and the buffers last
// only for this one.
bool text_matches(const TransactionView& t, std::string_view needle) {
    TextTestTexts room;
    return contains_folded(t.summary(), needle) || other_texts_match(t, needle, room);
}

bool bytes_match(const TransactionView& t, const HexPattern& pattern) {
    // An invalid pattern matches nothing, so it hides every transaction that gets this far.
    if (pattern.is_invalid()) return false;
    const std::span<const std::uint8_t> stored = t.payload();
    // Stored bytes settle the matter: when the pattern is not in them, the preview is not tried.
    if (!stored.empty()) return find_byte_pattern(stored, pattern);
    // No row holds bytes: only previews stored apart from their payload can spell some.
    const std::uint32_t preview_row = t.record().preview_row();
    // An empty preview is searched as zero bytes, which leaves it to find_byte_pattern what a
    // pattern means on empty input.
    if (t.rows().preview_empty(preview_row)) return find_byte_pattern({}, pattern);
    return find_byte_pattern(preview_hex_bytes(t.rows().preview_hex(preview_row)), pattern);
}

// `text_found`: the text test's verdict when the caller already knows it.
bool transaction_passes(const TransactionView& t, const PreparedPacketFilter& c,
                        QuickFilterPreset preset, bool errors_only, const BookmarkSet& bookmarks,
                        std::optional<bool> text_found = {}) {
    // All tests must pass and the first failure ends the check. The text and byte searches come
    // last, so they run only for transactions that the comparisons before them let through.
    if (errors_only && !t.is_error()) return false;
    if (!matches_quick_preset(t, preset, bookmarks)) return false;
    if (c.device_key() && *c.device_key() != t.device_key()) return false;
    // The endpoint needle may match in two ways: as part of the label, or as an address that
    // is_address_needle accepts for this endpoint.
    const auto& endpoint = c.endpoint_needle();
    if (endpoint && !contains_folded(t.endpoint_label(), *endpoint) &&
        !is_address_needle(*endpoint, t.endpoint())) {
        return false;
    }
    if (c.direction() && *c.direction() != t.direction()) return false;
    if (c.transfer_type() && *c.transfer_type() != t.transfer_type()) return false;
    // An empty `text_found` means "search now", while one that holds false means "searched, not
    // found", so the optional itself is tested before its value. Without a text needle the verdict
    // is ignored, and a false one hides nothing.
    if (c.text_needle()) {
        // Tested here only when the caller does not already know the verdict.
        const bool found = text_found ? *text_found : text_matches(t, *c.text_needle());
        if (!found) return false;
    }
    if (c.pattern() && !bytes_match(t, *c.pattern())) return false;
    return true;
}

}  // namespace

std::string_view quick_filter_label_key(QuickFilterPreset preset) {
    switch (preset) {
        case QuickFilterPreset::All:
            return "preset.all";
        case QuickFilterPreset::Errors:
            return "preset.errors";
        case QuickFilterPreset::Control:
            return "preset.control";
        case QuickFilterPreset::Hid:
            return "preset.hid";
        case QuickFilterPreset::Cdc:
            return "preset.cdc";
        case QuickFilterPreset::Msc:
            return "preset.msc";
        case QuickFilterPreset::Uvc:
            return "preset.uvc";
        case QuickFilterPreset::Bookmarked:
            return "preset.bookmarked";
    }
    // A value outside the table gets the label of All, in line with matches_quick_preset, which
    // lets everything through for it.
    return "preset.all";
}

// Every annotation counts as a bookmark, whatever else it holds. The ids are later compared with
// row ids, so a target that is no row's id selects nothing.
BookmarkSet collect_bookmarks(std::span<const SessionAnnotation> annotations) {
    BookmarkSet set;
    set.reserve(annotations.size());
    for (const SessionAnnotation& a : annotations)
        set.insert(a.target_id);
    return set;
}

bool matches_quick_preset(const TransactionView& transaction, QuickFilterPreset preset,
                          const BookmarkSet& bookmarks) {
    const TransferType type = transaction.transfer_type();
    const std::string_view badge = transaction.badge();
    switch (preset) {
        case QuickFilterPreset::All:
            return true;
        case QuickFilterPreset::Errors:
            return transaction.is_error();
        case QuickFilterPreset::Control:
            return type == TransferType::Control;
        // Hid and Uvc accept the badge or the transfer type, so an interrupt transaction without a
        // badge still passes Hid. Cdc and Msc need the badge, and a bulk transaction without one
        // passes neither.
        case QuickFilterPreset::Hid:
            return badge == "HID" || type == TransferType::Interrupt;
        case QuickFilterPreset::Cdc:
            return badge == "CDC";
        case QuickFilterPreset::Msc:
            return badge == "MSC";
        case QuickFilterPreset::Uvc:
            return badge == "UVC" || type == TransferType::Isochronous;
        case QuickFilterPreset::Bookmarked:
            return is_bookmarked(transaction, bookmarks);
    }
    return true;  // a byte outside the table sets no preset test
}

bool matches_transaction_filter(const TransactionView& transaction, const PacketFilter& filter,
                                QuickFilterPreset preset, bool errors_only,
                                const BookmarkSet& bookmarks) {
    // The filter is prepared anew on each call. For a whole list, build one TraceFilter and reuse
    // it.
    return transaction_passes(transaction, PreparedPacketFilter(filter), preset, errors_only,
                              bookmarks);
}

bool matches_transfer_row_filter(const TransferTable& rows, std::size_t i,
                                 const PacketFilter& filter, QuickFilterPreset preset,
                                 bool errors_only, const BookmarkSet& bookmarks) {
    // The switches are tested first, so a row they reject does not cost the preparation of the
    // filter.
    return row_switches_pass(rows, i, preset, errors_only, bookmarks) &&
           PreparedPacketFilter(filter).matches_row(rows, i);
}

// Splits the preview at white space and keeps the pieces that parse as a hex byte; the others are
// dropped without an error. "80 zz 06" gives the two bytes 80 and 06.
Bytes preview_hex_bytes(std::string_view preview) {
    Bytes out;
    std::size_t piece = std::string_view::npos;  // start of the current piece
    auto end_piece = [&](std::size_t end) {
        // With no piece open there is nothing to end, so leading or repeated white space adds no
        // bytes.
        if (piece == std::string_view::npos) return;
        if (const auto byte = parse_hex_byte(preview.substr(piece, end - piece))) {
            out.push_back(*byte);
        }
        piece = std::string_view::npos;
    };
    for (std::size_t i = 0; i < preview.size();) {
        const utf8::Decoded d = utf8::decode(preview, i);
        // Pieces end at Unicode white space.
        if (is_unicode_whitespace(d.code_point)) {
            end_piece(i);
        } else if (piece == std::string_view::npos) {
            piece = i;
        }
        // Moves on by the whole decoded character, so a piece never starts or ends inside a
        // multi-byte one.
        i += d.length;
    }
    // The last piece has no white space after it: in "80 06" the 06 is added only by this call.
    end_piece(preview.size());
    return out;
}

// The filter holds its own bookmark set, so a later change to the caller's set takes effect only
// in a new TraceFilter.
TraceFilter::TraceFilter(const PacketFilter& filter, QuickFilterPreset preset, bool errors_only,
                         BookmarkSet bookmarks)
    : prepared_(filter),
      preset_(preset),
      errors_only_(errors_only),
      bookmarks_(std::move(bookmarks)) {}

bool TraceFilter::matches(const TransactionView& transaction) const {
    return transaction_passes(transaction, prepared_, preset_, errors_only_, bookmarks_);
}

// `text_found` must be the verdict for this filter's own text needle; that is not checked here.
bool TraceFilter::matches(const TransactionView& transaction, bool text_found) const {
    return transaction_passes(transaction, prepared_, preset_, errors_only_, bookmarks_,
                              text_found);
}

// Tests errors-only and the preset without the packet filter, so true does not yet mean that the
// row is visible.
bool TraceFilter::row_passes_switches(const TransferTable& rows, std::size_t i) const {
    return row_switches_pass(rows, i, preset_, errors_only_, bookmarks_);
}

bool TraceFilter::matches(const TransferTable& rows, std::size_t i) const {
    return row_passes_switches(rows, i) && prepared_.matches_row(rows, i);
}

bool TraceFilter::matches(const TransferTable& rows, std::size_t i, bool text_found) const {
    return row_passes_switches(rows, i) && prepared_.matches_row(rows, i, text_found);
}

namespace {

// Positions [first, end) appended at once.
void append_all(VisibleRowIndex& visible, std::size_t first, std::size_t end) {
    // Also keeps `end - first` from wrapping around when `first` lies past the end. With two
    // entries present, first 3 and end 6, the list grows to five and slots 2 to 4 receive 3, 4 and
    // 5.
    if (first >= end) return;
    const std::size_t at = visible.size();
    visible.resize(at + (end - first));
    for (std::size_t i = first; i < end; ++i)
        visible[at + (i - first)] = static_cast<std::uint32_t>(i);
}

}  // namespace

// Adds to what `visible` holds and does not look at positions before `first`, so a grown list can
// be continued from its old size. If earlier items or the filter changed, the caller has to clear
// `visible` and start from 0.
void append_visible_transactions(VisibleRowIndex& visible, TransactionViews transactions,
                                 std::size_t first, const TraceFilter& filter) {
    if (filter.passes_everything()) return append_all(visible, first, transactions.size());
    for (std::size_t i = first; i < transactions.size(); ++i) {
        if (filter.matches(transactions[i])) visible.push_back(static_cast<std::uint32_t>(i));
    }
}

void append_visible_transactions(VisibleRowIndex& visible, TransactionViews transactions,
                                 const TraceFilter& filter,
                                 std::span<const std::uint8_t> text_found) {
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        // A transaction past the end of `text_found` counts as not found, so a verdict list that
        // is too short hides the rest when the filter has a text needle.
        if (filter.matches(transactions[i], i < text_found.size() && text_found[i])) {
            visible.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

// The slots are all, errors, Control, HID, CDC, MSC and UVC, in that order; bookmarks are not
// counted. The groups overlap: a failed control transaction with the badge HID is counted in slots
// 0, 1, 2 and 3, so the slots do not add up to the total.
std::array<std::uint64_t, 7> count_quick_presets(TransactionViews transactions) {
    std::array<std::uint64_t, 7> counts{};
    counts[0] = transactions.size();
    for (const TransactionView t : transactions) {
        if (t.is_error()) ++counts[1];
        if (t.transfer_type() == TransferType::Control) ++counts[2];
        const std::string_view b = t.badge();
        // The four badges compared below all have three letters, so other lengths skip the
        // comparisons. A badge of another length would have to be counted outside this test.
        if (b.size() == 3) {
            if (b == "HID") {
                ++counts[3];
            } else if (b == "CDC") {
                ++counts[4];
            } else if (b == "MSC") {
                ++counts[5];
            } else if (b == "UVC") {
                ++counts[6];
            }
        }
    }
    return counts;
}

std::vector<std::uint8_t> transactions_with_text(TransactionViews transactions,
                                                 std::string_view needle) {
    std::vector<std::uint8_t> found(transactions.size(), 0);
    // The cached verdicts hold for one needle and one set of summary ids, so each call starts with
    // a new search object.
    ListTextSearch search(needle);
    for (std::size_t i = 0; i < transactions.size(); ++i)
        found[i] = search.matches(transactions[i]) ? 1 : 0;
    return found;
}

void append_visible_transfer_rows(VisibleRowIndex& visible, const TransferTable& rows,
                                  std::size_t first, const TraceFilter& filter) {
    // A filter that passes everything needs no test per row, and the positions are filled in as
    // one block.
    if (filter.passes_everything()) return append_all(visible, first, rows.size());
    for (std::size_t i = first; i < rows.size(); ++i) {
        if (filter.matches(rows, i)) visible.push_back(static_cast<std::uint32_t>(i));
    }
}

// Gives one byte per row, indexed by row position, as the overload with `text_found` below expects
// it. The rows must not be reordered or removed between the two calls, or verdicts would land on
// other rows.
std::vector<std::uint8_t> transfer_rows_with_text(const TransferTable& rows,
                                                  std::string_view needle) {
    std::vector<std::uint8_t> found(rows.size(), 0);
    RowTextSearch search(rows, needle);
    for (std::size_t i = 0; i < rows.size(); ++i)
        found[i] = search.found(i) ? 1 : 0;
    return found;
}

void append_visible_transfer_rows(VisibleRowIndex& visible, const TransferTable& rows,
                                  const TraceFilter& filter,
                                  std::span<const std::uint8_t> text_found) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The index is checked before the verdict is read, so a row beyond `text_found` counts as
        // not found.
        if (filter.matches(rows, i, i < text_found.size() && text_found[i])) {
            visible.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

}  // namespace korvane
