#include "domain/trace_filter.hpp"

#include "base/utf8.hpp"
#include "usb/diagnostics.hpp"

namespace korvane {
namespace {

bool is_bookmarked(const UsbTransaction& t, const BookmarkSet& bookmarks) {
    if (bookmarks.empty()) return false;
    return bookmarks.contains(t.primary_packet_id) ||
           (t.submit_packet_id && bookmarks.contains(*t.submit_packet_id)) ||
           (t.complete_packet_id && bookmarks.contains(*t.complete_packet_id));
}

// The raw column of the preset table.
bool matches_row_preset(const TransferRow& row, QuickFilterPreset preset,
                        const BookmarkSet& bookmarks) {
    const TransferType type = row.transfer.transfer_type;
    switch (preset) {
        case QuickFilterPreset::All:
            return true;
        case QuickFilterPreset::Errors:
            return is_failed_completion(row.transfer);
        case QuickFilterPreset::Control:
            return type == TransferType::Control;
        case QuickFilterPreset::Hid:
            return type == TransferType::Interrupt;
        case QuickFilterPreset::Cdc:
        case QuickFilterPreset::Msc:
            return type == TransferType::Bulk;
        case QuickFilterPreset::Uvc:
            return type == TransferType::Isochronous;
        case QuickFilterPreset::Bookmarked:
            return bookmarks.contains(row.transfer.id);
    }
    return true;  // a byte outside the table sets no preset test
}

// Errors-only and the raw column of the preset table.
bool row_switches_pass(const TransferRow& row, QuickFilterPreset preset, bool errors_only,
                       const BookmarkSet& bookmarks) {
    if (errors_only && !is_failed_completion(row.transfer)) return false;
    return matches_row_preset(row, preset, bookmarks);
}

bool text_matches(const UsbTransaction& t, std::string_view needle) {
    return contains_folded(t.summary, needle) || contains_folded(t.endpoint_label, needle) ||
           contains_folded(t.badge, needle) || contains_folded(t.payload_preview_ascii, needle) ||
           contains_folded(t.urb_id, needle);
}

bool bytes_match(const UsbTransaction& t, const HexPattern& pattern, const PayloadStore& payloads) {
    if (pattern.is_invalid()) return false;
    const std::span<const std::uint8_t> stored = transaction_payload(t, payloads);
    if (!stored.empty()) return find_byte_pattern(stored, pattern);
    return find_byte_pattern(preview_hex_bytes(t.payload_preview_hex), pattern);
}

// `text_found`: the text test's verdict when the caller already knows it.
bool transaction_passes(const UsbTransaction& t, const PreparedPacketFilter& c,
                        QuickFilterPreset preset, bool errors_only, const BookmarkSet& bookmarks,
                        const PayloadStore& payloads, std::optional<bool> text_found = {}) {
    if (errors_only && !t.is_error) return false;
    if (!matches_quick_preset(t, preset, bookmarks)) return false;
    if (c.device_key() && *c.device_key() != t.device_key) return false;
    const auto& endpoint = c.endpoint_needle();
    if (endpoint && !contains_folded(t.endpoint_label, *endpoint) &&
        !is_address_needle(*endpoint, t.endpoint)) {
        return false;
    }
    if (c.direction() && *c.direction() != t.direction) return false;
    if (c.transfer_type() && *c.transfer_type() != t.transfer_type) return false;
    if (c.text_needle() && !text_found.value_or(text_matches(t, *c.text_needle()))) return false;
    if (c.pattern() && !bytes_match(t, *c.pattern(), payloads)) return false;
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
    return "preset.all";
}

BookmarkSet collect_bookmarks(std::span<const SessionAnnotation> annotations) {
    BookmarkSet set;
    set.reserve(annotations.size());
    for (const SessionAnnotation& a : annotations)
        set.insert(a.target_id);
    return set;
}

bool matches_quick_preset(const UsbTransaction& transaction, QuickFilterPreset preset,
                          const BookmarkSet& bookmarks) {
    const TransferType type = transaction.transfer_type;
    const std::string_view badge = transaction.badge;
    switch (preset) {
        case QuickFilterPreset::All:
            return true;
        case QuickFilterPreset::Errors:
            return transaction.is_error;
        case QuickFilterPreset::Control:
            return type == TransferType::Control;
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

bool matches_transaction_filter(const UsbTransaction& transaction, const PacketFilter& filter,
                                QuickFilterPreset preset, bool errors_only,
                                const BookmarkSet& bookmarks, const PayloadStore& payloads) {
    return transaction_passes(transaction, PreparedPacketFilter(filter), preset, errors_only,
                              bookmarks, payloads);
}

bool matches_transfer_row_filter(const TransferRow& row, const PacketFilter& filter,
                                 QuickFilterPreset preset, bool errors_only,
                                 const BookmarkSet& bookmarks,
                                 std::optional<std::span<const std::uint8_t>> payload) {
    return row_switches_pass(row, preset, errors_only, bookmarks) &&
           matches_packet_filter(row.transfer, filter, payload);
}

Bytes preview_hex_bytes(std::string_view preview) {
    Bytes out;
    std::size_t piece = std::string_view::npos;  // start of the current piece
    auto end_piece = [&](std::size_t end) {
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
        i += d.length;
    }
    end_piece(preview.size());
    return out;
}

TraceFilter::TraceFilter(const PacketFilter& filter, QuickFilterPreset preset, bool errors_only,
                         BookmarkSet bookmarks)
    : prepared_(filter),
      preset_(preset),
      errors_only_(errors_only),
      bookmarks_(std::move(bookmarks)) {}

bool TraceFilter::matches(const UsbTransaction& transaction, const PayloadStore& payloads) const {
    return transaction_passes(transaction, prepared_, preset_, errors_only_, bookmarks_, payloads);
}

bool TraceFilter::matches(const UsbTransaction& transaction, const PayloadStore& payloads,
                          bool text_found) const {
    return transaction_passes(transaction, prepared_, preset_, errors_only_, bookmarks_, payloads,
                              text_found);
}

bool TraceFilter::row_passes_switches(const TransferRow& row) const {
    return row_switches_pass(row, preset_, errors_only_, bookmarks_);
}

bool TraceFilter::matches(const TransferRow& row,
                          std::optional<std::span<const std::uint8_t>> payload) const {
    return row_passes_switches(row) && prepared_.matches(row.transfer, payload);
}

void append_visible_transactions(VisibleRowIndex& visible,
                                 std::span<const UsbTransaction> transactions, std::size_t first,
                                 const TraceFilter& filter, const PayloadStore& payloads) {
    // A text test reads three heap texts of every transaction: ask for those
    // of a later transaction early, so that the memory reads overlap.
    constexpr std::size_t kAhead = 16;
    const bool prefetch = filter.prepared_.text_needle().has_value();
    for (std::size_t i = first; i < transactions.size(); ++i) {
        if (prefetch && i + kAhead < transactions.size()) {
            const UsbTransaction& later = transactions[i + kAhead];
            __builtin_prefetch(later.summary.data());
            __builtin_prefetch(later.payload_preview_ascii.data());
            __builtin_prefetch(later.urb_id.data());
        }
        if (filter.matches(transactions[i], payloads)) {
            visible.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

void append_visible_transactions(VisibleRowIndex& visible,
                                 std::span<const UsbTransaction> transactions,
                                 const TraceFilter& filter, const PayloadStore& payloads,
                                 std::span<const std::uint8_t> text_found) {
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        if (filter.matches(transactions[i], payloads, i < text_found.size() && text_found[i])) {
            visible.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

TransactionSearchText build_transaction_search_text(std::span<const UsbTransaction> transactions) {
    TransactionSearchText search;
    std::size_t length = 0;
    for (const UsbTransaction& t : transactions) {
        length += t.summary.size() + t.endpoint_label.size() + t.badge.size() +
                  t.payload_preview_ascii.size() + t.urb_id.size() + 5;
    }
    search.text.resize(length);
    search.starts.reserve(transactions.size() + 1);
    char* out = search.text.data();
    const auto put = [&](const std::string& piece) {
        for (const char c : piece)
            *out++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        *out++ = '\0';
    };
    for (const UsbTransaction& t : transactions) {
        search.starts.push_back(static_cast<std::size_t>(out - search.text.data()));
        put(t.summary);
        put(t.endpoint_label);
        put(t.badge);
        put(t.payload_preview_ascii);
        put(t.urb_id);
    }
    search.starts.push_back(length);
    return search;
}

std::vector<std::uint8_t> transactions_with_text(const TransactionSearchText& search,
                                                 std::string_view needle) {
    const std::size_t count = search.starts.empty() ? 0 : search.starts.size() - 1;
    std::vector<std::uint8_t> found(count, 0);
    const std::string_view text(search.text);
    std::size_t at = 0;
    std::size_t row = 0;
    while (row < count) {
        at = text.find(needle, at);
        if (at == std::string_view::npos) break;
        // The row the hit lies in: the texts hold no NUL of the needle's, so a hit never
        // spans two texts or two rows.
        while (search.starts[row + 1] <= at)
            ++row;
        found[row] = 1;
        at = search.starts[++row];
    }
    return found;
}

void append_visible_transfer_rows(VisibleRowIndex& visible, std::span<const TransferRow> rows,
                                  std::size_t first, const TraceFilter& filter,
                                  const PayloadStore& payloads) {
    for (std::size_t i = first; i < rows.size(); ++i) {
        const TransferRow& row = rows[i];
        // The store is asked only when a text or hex condition reads the payload.
        const auto payload_of = [&]() -> OptionalPayload {
            const auto it = payloads.find(row.transfer.id);
            if (it == payloads.end()) return std::nullopt;
            return std::span<const std::uint8_t>(it->second);
        };
        if (filter.row_passes_switches(row) &&
            filter.prepared_.matches_lazily(row.transfer, payload_of)) {
            visible.push_back(static_cast<std::uint32_t>(i));
        }
    }
}

}  // namespace korvane
