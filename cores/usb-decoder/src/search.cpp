#include "usb/search.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace korvane {
namespace {

// The trimmed, lower-cased needle of a text condition, or none when the
// condition is absent or blank.
std::optional<std::string> needle_of(const std::optional<std::string>& condition) {
    const auto trimmed = trimmed_condition(condition);
    if (!trimmed) return std::nullopt;
    return ascii_lowercase(*trimmed);
}

constexpr unsigned char fold_ascii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// How a haystack byte reads in a search: record texts lower-case the ASCII
// letters; payload texts also read every byte outside 0x20..0x7E as "."
// (ascii_lowercase of format_ascii_bytes).
struct FoldLetters {
    static unsigned char read(unsigned char c) { return fold_ascii(c); }
};
struct FoldPrintable {
    static unsigned char read(unsigned char c) {
        return (c >= 0x20 && c <= 0x7E) ? fold_ascii(c) : '.';
    }
};

constexpr std::uint64_t kByteOnes = 0x0101'0101'0101'0101u;
constexpr std::uint64_t kByteHighs = 0x8080'8080'8080'8080u;
constexpr std::size_t kNoAnchor = static_cast<std::size_t>(-1);

// Whether `needle` (not empty) occurs in the haystack read through `Fold`.
// Candidates are found through the needle byte at `anchor`, eight haystack
// bytes at a time: a byte b can read as that needle byte only when
// (b | mask) equals it, mask 0x20 for a lower-case letter (its two cases) and 0
// otherwise. The anchor must be a byte for which that holds (kNoAnchor: every
// position is tried); every candidate is compared in full through `Fold`.
template <typename Fold>
bool contains_read(const unsigned char* hay, std::size_t size, std::string_view needle,
                   std::size_t anchor) {
    const std::size_t m = needle.size();
    if (m > size) return false;
    const std::size_t last = size - m;  // last possible start
    auto matches_at = [&](std::size_t start) {
        for (std::size_t k = 0; k < m; ++k) {
            if (Fold::read(hay[start + k]) != static_cast<unsigned char>(needle[k])) return false;
        }
        return true;
    };
    if (anchor == kNoAnchor) {
        for (std::size_t s = 0; s <= last; ++s) {
            if (matches_at(s)) return true;
        }
        return false;
    }
    const auto a = static_cast<unsigned char>(needle[anchor]);
    const unsigned char mask = (a >= 'a' && a <= 'z') ? 0x20 : 0x00;
    const std::uint64_t mask_word = mask * kByteOnes;
    const std::uint64_t anchor_word = a * kByteOnes;
    const unsigned char* at = hay + anchor;  // at[s]: the anchor byte of start s
    auto candidate = [&](std::size_t s) { return (at[s] | mask) == a && matches_at(s); };
    // Words may reach past the last start as long as they stay in the haystack.
    const std::size_t readable = size - anchor;  // at[0..readable) lies in the haystack
    std::size_t s = 0;
    for (; s <= last && s + 8 <= readable; s += 8) {
        std::uint64_t word;
        std::memcpy(&word, at + s, 8);
        const std::uint64_t diff = (word | mask_word) ^ anchor_word;  // 0 where a byte fits
        if (((diff - kByteOnes) & ~diff & kByteHighs) == 0) continue;
        for (std::size_t j = s; j < s + 8 && j <= last; ++j) {
            if (candidate(j)) return true;
        }
    }
    for (; s <= last; ++s) {
        if (candidate(s)) return true;
    }
    return false;
}

bool is_printable_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Whether ascii_lowercase(format_ascii_bytes(payload)) contains `needle` (not
// empty and printable), without building that text.
bool printable_contains(std::span<const std::uint8_t> payload, std::string_view needle) {
    // A "." may stand for any byte outside 0x20..0x7E, so it cannot anchor.
    const std::size_t dot_run = needle.find_first_not_of('.');
    const std::size_t anchor = dot_run == std::string_view::npos ? kNoAnchor : dot_run;
    return contains_read<FoldPrintable>(payload.data(), payload.size(), needle, anchor);
}

// The pieces transfer_search_text joins, before lower-casing: id, device key,
// direction word, type word, endpoint label and status, with blanks between.
// `status` receives the status digits.
using SearchPieces = std::array<std::string_view, 11>;
SearchPieces search_text_pieces(const RecordFields& t, std::array<char, 12>& status) {
    std::string_view status_text;
    if (t.status) {
        const auto end = std::to_chars(status.data(), status.data() + status.size(), *t.status).ptr;
        status_text =
            std::string_view(status.data(), static_cast<std::size_t>(end - status.data()));
    }
    return {t.id,
            " ",
            t.device_key,
            " ",
            direction_title(t.direction),
            " ",
            transfer_type_title(t.transfer_type),
            " ",
            t.endpoint_label,
            " ",
            status_text};
}

// Whether the lower-cased join of `pieces` contains `needle` (lower-cased, not
// empty), for joins too long for the stack copy: every start is compared
// across piece ends.
bool pieces_contain(const SearchPieces& pieces, std::string_view needle) {
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        for (std::size_t j = 0; j < pieces[p].size(); ++j) {
            std::size_t q = p, k = j, n = 0;
            while (n < needle.size()) {
                if (k == pieces[q].size()) {
                    if (++q == pieces.size()) return false;  // no later start fits either
                    k = 0;
                    continue;
                }
                if (fold_ascii(static_cast<unsigned char>(pieces[q][k])) !=
                    static_cast<unsigned char>(needle[n])) {
                    break;
                }
                ++k;
                ++n;
            }
            if (n == needle.size()) return true;
        }
    }
    return false;
}

// Whether the lower-cased search text of `fields` contains `needle` (lower-cased, not empty).
bool search_text_contains(const RecordFields& fields, std::string_view needle) {
    std::array<char, 12> status;
    const SearchPieces pieces = search_text_pieces(fields, status);
    // The joined text is short for every real record: searched in one stack copy.
    std::array<char, 256> joined;
    std::size_t length = 0;
    for (const std::string_view piece : pieces) {
        if (piece.empty()) continue;
        if (piece.size() > joined.size() - length) return pieces_contain(pieces, needle);
        std::memcpy(joined.data() + length, piece.data(), piece.size());
        length += piece.size();
    }
    return contains_read<FoldLetters>(reinterpret_cast<const unsigned char*>(joined.data()), length,
                                      needle, 0);
}

// The fields of row i with its id and endpoint label as the caller formatted them.
RecordFields row_fields(const TransferTable& rows, std::size_t i, std::string_view id,
                        std::string_view label) {
    const TransferRow& row = rows[i];
    return {id,           rows.device_key(i), label,
            row.endpoint, row.direction(),    row.transfer_type(),
            row.status()};
}

// Decimal digits of an endpoint address, as std::to_string writes them.
bool is_decimal_form(std::string_view needle, std::uint8_t endpoint) {
    char digits[3];
    const auto end = std::to_chars(digits, digits + sizeof digits, endpoint).ptr;
    return needle == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// `needle` equals the ASCII-lower-cased `text`.
bool equals_folded(std::string_view needle, std::string_view text) {
    if (needle.size() != text.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (fold_ascii(static_cast<unsigned char>(text[k])) !=
            static_cast<unsigned char>(needle[k])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string_view> trimmed_condition(const std::optional<std::string>& condition) {
    if (!condition) return std::nullopt;
    const std::string_view trimmed = trim_unicode_whitespace(*condition);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool contains_folded(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    return contains_read<FoldLetters>(reinterpret_cast<const unsigned char*>(haystack.data()),
                                      haystack.size(), needle, 0);
}

bool is_address_needle(std::string_view needle, std::uint8_t endpoint) {
    static constexpr char kDigits[] = "0123456789abcdef";
    return needle.size() == 4 && needle[0] == '0' && needle[1] == 'x' &&
           needle[2] == kDigits[endpoint >> 4] && needle[3] == kDigits[endpoint & 0x0F];
}

bool endpoint_needle_matches(std::string_view needle, const RecordFields& transfer) {
    return equals_folded(needle, transfer.endpoint_label) ||
           is_address_needle(needle, transfer.endpoint) ||
           is_decimal_form(needle, transfer.endpoint);
}

bool direction_condition_holds(std::optional<TransferDirection> direction,
                               const UsbTransfer& transfer) {
    const bool tested = direction == TransferDirection::In || direction == TransferDirection::Out;
    return !tested || *direction == transfer.direction;
}

bool transfer_type_condition_holds(std::optional<TransferType> type, const UsbTransfer& transfer) {
    const bool tested =
        type && static_cast<std::uint8_t>(*type) < static_cast<std::uint8_t>(TransferType::Unknown);
    return !tested || *type == transfer.transfer_type;
}

std::string transfer_search_text(const UsbTransfer& transfer) {
    std::array<char, 12> status;
    std::string text;
    for (const std::string_view piece : search_text_pieces(record_fields(transfer), status))
        text.append(piece);
    return ascii_lowercase(text);
}

bool find_byte_pattern(std::span<const std::uint8_t> payload, const HexPattern& pattern) {
    if (pattern.is_empty()) return true;
    const std::vector<std::uint8_t>* bytes = pattern.bytes();
    if (bytes == nullptr || bytes->size() > payload.size()) return false;
    // Candidates by the first byte (memchr), then the rest compared.
    const std::uint8_t first = bytes->front();
    const std::size_t rest = bytes->size() - 1;
    const std::uint8_t* p = payload.data();
    const std::uint8_t* const end = payload.data() + (payload.size() - rest);  // starts before
    while (p < end) {
        p = static_cast<const std::uint8_t*>(
            std::memchr(p, first, static_cast<std::size_t>(end - p)));
        if (p == nullptr) return false;
        if (std::memcmp(p + 1, bytes->data() + 1, rest) == 0) return true;
        ++p;
    }
    return false;
}

PreparedPacketFilter::PreparedPacketFilter(const PacketFilter& filter)
    : endpoint_needle_(needle_of(filter.endpoint)),
      text_needle_(needle_of(filter.text)),
      text_printable_(text_needle_ && is_printable_text(*text_needle_)) {
    if (filter.device_key && !filter.device_key->empty()) device_key_ = filter.device_key;
    if (filter.direction == TransferDirection::In || filter.direction == TransferDirection::Out) {
        direction_ = filter.direction;
    }
    if (filter.transfer_type && *filter.transfer_type < TransferType::Unknown) {
        transfer_type_ = filter.transfer_type;
    }
    if (filter.hex && !trim_unicode_whitespace(*filter.hex).empty()) {
        HexPattern pattern = parse_hex_bytes(*filter.hex);
        if (!pattern.is_empty()) pattern_ = std::move(pattern);  // separators only: no test
    }
}

RecordFields record_fields(const UsbTransfer& t) {
    return {t.id,        t.device_key,    t.endpoint_label, t.endpoint,
            t.direction, t.transfer_type, t.status};
}

bool PreparedPacketFilter::row_numbers_pass(const TransferTable& rows, std::size_t i) const {
    const TransferRow& row = rows[i];
    if (direction_ && *direction_ != row.direction()) return false;
    if (transfer_type_ && *transfer_type_ != row.transfer_type()) return false;
    return !device_key_ || *device_key_ == rows.device_key(i);
}

bool PreparedPacketFilter::matches_row(const TransferTable& rows, std::size_t i) const {
    // The numbers first: most rows are decided without a text.
    if (!row_numbers_pass(rows, i)) return false;
    if (!endpoint_needle_ && !text_needle_ && !pattern_) return true;
    // Only the endpoint and text tests read the id and the label.
    const bool texts = endpoint_needle_ || text_needle_;
    const std::string id = texts ? rows.id(i) : std::string();
    const std::string label = texts ? rows.endpoint_label(i) : std::string();
    return matches_lazily(row_fields(rows, i, id, label), [&]() -> OptionalPayload {
        if (!rows.has_payload(i)) return std::nullopt;
        return rows.payload(i);
    });
}

bool PreparedPacketFilter::matches_row(const TransferTable& rows, std::size_t i,
                                       bool text_found) const {
    if (!row_numbers_pass(rows, i)) return false;
    if (endpoint_needle_) {
        const std::string label = rows.endpoint_label(i);
        if (!endpoint_needle_matches(*endpoint_needle_, row_fields(rows, i, {}, label))) {
            return false;
        }
    }
    if (pattern_ && pattern_->is_invalid()) return false;
    if (text_needle_ && !text_found) return false;
    return !pattern_ || (rows.has_payload(i) && find_byte_pattern(rows.payload(i), *pattern_));
}

bool PreparedPacketFilter::record_conditions_hold(const RecordFields& transfer) const {
    if (device_key_ && *device_key_ != transfer.device_key) return false;
    if (endpoint_needle_ && !endpoint_needle_matches(*endpoint_needle_, transfer)) return false;
    if (direction_ && *direction_ != transfer.direction) return false;
    if (transfer_type_ && *transfer_type_ != transfer.transfer_type) return false;
    return !(pattern_ && pattern_->is_invalid());
}

bool PreparedPacketFilter::record_text_matches(const RecordFields& transfer) const {
    return search_text_contains(transfer, *text_needle_);
}

bool PreparedPacketFilter::payload_conditions_hold(OptionalPayload payload, bool text_open) const {
    if (text_open && !(payload && printable_contains(*payload, *text_needle_))) return false;
    return !pattern_ || (payload && find_byte_pattern(*payload, *pattern_));
}

RowTextSearch::RowTextSearch(const TransferTable& rows, std::string_view needle)
    : rows_(rows),
      needle_(needle),
      printable_(is_printable_text(needle)),
      may_start_in_id_(!needle.empty() &&
                       (kRowIdPrefix.find(needle.front()) != std::string_view::npos ||
                        (needle.front() >= '0' && needle.front() <= '9'))) {}

bool RowTextSearch::found(std::size_t i) {
    if (record_text_holds(i)) return true;
    return printable_ && rows_.has_payload(i) && printable_contains(rows_.payload(i), needle_);
}

bool RowTextSearch::record_text_holds(std::size_t i) {
    const TransferRow& row = rows_[i];
    if (row.has(TransferRow::kExceptions)) {  // texts as read: the whole text once
        const std::string id = rows_.id(i);
        const std::string label = rows_.endpoint_label(i);
        return search_text_contains(row_fields(rows_, i, id, label), needle_);
    }
    // The search text is the id, then a text that the row's numbers alone give: a needle in it
    // lies in that text, or starts in the id and ends at most needle.size() - 1 bytes into it.
    const Tail& tail = tail_of(i);
    if (tail.holds) return true;
    if (!may_start_in_id_) return false;
    char digits[10];
    char* end = std::to_chars(digits, digits + sizeof digits, row.id_number).ptr;
    scratch_.assign(kRowIdPrefix);
    scratch_.append(digits, static_cast<std::size_t>(end - digits));
    scratch_ += tail.lead;
    return contains_folded(scratch_, needle_);
}

const RowTextSearch::Tail& RowTextSearch::tail_of(std::size_t i) {
    const TransferRow& row = rows_[i];
    const TailKey key{std::uint64_t{row.device} | std::uint64_t{row.endpoint} << 32 |
                          std::uint64_t{row.kinds & 0x1Fu} << 40 |
                          std::uint64_t{row.has(TransferRow::kHasStatus)} << 45,
                      row.has(TransferRow::kHasStatus) ? row.status_code : 0};
    const std::uint64_t mixed =
        (key.fields ^ std::uint64_t{static_cast<std::uint32_t>(key.status)} << 46) *
        0x9E37'79B9'7F4A'7C15u;
    Recent& recent = recent_[mixed >> 58];  // one of 64
    if (recent.tail && recent.key == key) return *recent.tail;
    auto [it, fresh] = tails_.try_emplace(key);
    recent = {key, &it->second};
    if (!fresh) return it->second;
    const std::string label = format_endpoint_label(row.endpoint, row.direction());
    std::array<char, 12> status;
    const SearchPieces pieces = search_text_pieces(row_fields(rows_, i, {}, label), status);
    std::string text;
    for (const std::string_view piece : pieces)
        text.append(piece);
    it->second.holds = contains_folded(text, needle_);
    it->second.lead = text.substr(0, std::min(text.size(), needle_.size() - 1));
    return it->second;
}

bool matches_packet_filter(const UsbTransfer& transfer, const PacketFilter& filter,
                           OptionalPayload payload) {
    return PreparedPacketFilter(filter).matches(transfer, payload);
}

}  // namespace korvane
