// The trace filter record and the test of one transfer record against it:
// device key, endpoint, direction, transfer type, free text and a byte pattern.
//
// Invariants: (1) a test depends only on the record, its payload and the
// filter; nothing is cached between calls, but for what a RowTextSearch keeps
// of the texts that rows share; (2) text conditions trim Unicode
// white space, lower-case ASCII letters only and search byte-wise; a blank
// condition sets no condition; (3) a PreparedPacketFilter gives the verdict of
// matches_packet_filter for the same inputs, and its test of one record
// allocates nothing. Any thread may call these functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "usb/helpers.hpp"
#include "usb/records.hpp"
#include "usb/transfer_table.hpp"

namespace korvane {

// The trace filter. Direction Unknown and transfer type Unknown set no
// condition, like absent values.
struct PacketFilter {
    std::optional<std::string> device_key;
    std::optional<std::string> endpoint;  // "0x81 IN", "0x81" or "129"
    std::optional<TransferDirection> direction;
    std::optional<TransferType> transfer_type;
    std::optional<std::string> text;
    std::optional<std::string> hex;  // parse_hex_bytes syntax

    friend bool operator==(const PacketFilter&, const PacketFilter&) = default;
};

using OptionalPayload = std::optional<std::span<const std::uint8_t>>;

// The fields of a record the tests read (views into the record or the
// caller's texts).
struct RecordFields {
    std::string_view id;
    std::string_view device_key;
    std::string_view endpoint_label;
    std::uint8_t endpoint = 0;
    TransferDirection direction = TransferDirection::Unknown;
    TransferType transfer_type = TransferType::Unknown;
    std::optional<std::int32_t> status;
};
RecordFields record_fields(const UsbTransfer& transfer);

// ---- tests ------------------------------------------------------------------

// True when the record passes every condition the filter sets; `payload` is
// absent when the session holds no bytes for the record.
bool matches_packet_filter(const UsbTransfer& transfer, const PacketFilter& filter,
                           OptionalPayload payload);

// A PacketFilter prepared for testing many records: the needles trimmed and
// lower-cased and the hex pattern parsed once.
class PreparedPacketFilter {
  public:
    explicit PreparedPacketFilter(const PacketFilter& filter);

    // The verdict of matches_packet_filter(transfer, filter, payload).
    bool matches(const UsbTransfer& transfer, OptionalPayload payload) const {
        return matches_lazily(transfer, [&] { return payload; });
    }

    // The same verdict; `payload_of()` gives the payload and is called only
    // when a text or hex condition still needs it, at most once.
    template <typename PayloadOf>
    bool matches_lazily(const UsbTransfer& transfer, PayloadOf&& payload_of) const {
        return matches_lazily(record_fields(transfer), payload_of);
    }
    template <typename PayloadOf>
    bool matches_lazily(const RecordFields& fields, PayloadOf&& payload_of) const {
        if (!record_conditions_hold(fields)) return false;
        const bool text_open = text_needle_ && !record_text_matches(fields);
        if (text_open && !text_printable_) return false;  // no payload text can hold it
        if (!text_open && !pattern_) return true;
        return payload_conditions_hold(payload_of(), text_open);
    }
    // The verdict for row i of a table, with the payload the table holds for it.
    bool matches_row(const TransferTable& rows, std::size_t i) const;
    // The same with the text condition's verdict already known (`text_found`, as a
    // RowTextSearch of the text needle gives it).
    bool matches_row(const TransferTable& rows, std::size_t i, bool text_found) const;

    // Whether every record passes: the filter sets no condition.
    bool sets_no_condition() const {
        return !device_key_ && !endpoint_needle_ && !direction_ && !transfer_type_ &&
               !text_needle_ && !pattern_;
    }
    // The prepared conditions, for tests of other rows built on the same filter.
    const std::optional<std::string>& device_key() const { return device_key_; }
    const std::optional<std::string>& endpoint_needle() const { return endpoint_needle_; }
    std::optional<TransferDirection> direction() const { return direction_; }
    std::optional<TransferType> transfer_type() const { return transfer_type_; }
    const std::optional<std::string>& text_needle() const { return text_needle_; }
    const std::optional<HexPattern>& pattern() const { return pattern_; }

  private:
    // Direction, type and device of row i: the conditions its numbers decide.
    bool row_numbers_pass(const TransferTable& rows, std::size_t i) const;
    // Device, endpoint, direction and type; false for an invalid hex pattern.
    bool record_conditions_hold(const RecordFields& fields) const;
    // The text needle occurs in transfer_search_text of the record.
    bool record_text_matches(const RecordFields& fields) const;
    // The text needle (when `text_open`) in the payload's printable text, and
    // the hex pattern in its bytes.
    bool payload_conditions_hold(OptionalPayload payload, bool text_open) const;

    std::optional<std::string> device_key_;       // present and not empty
    std::optional<std::string> endpoint_needle_;  // trimmed, lower-cased
    std::optional<TransferDirection> direction_;  // In or Out only
    std::optional<TransferType> transfer_type_;   // Control..Isochronous only
    std::optional<std::string> text_needle_;      // trimmed, lower-cased
    bool text_printable_ = false;                 // every needle byte is in 0x20..0x7E
    std::optional<HexPattern> pattern_;           // Invalid or Bytes only
};

// The text condition over many rows of one table: whether `needle` (lower-cased, not empty)
// occurs in a row's search text or in its payload's printable text, the verdict matches_row
// gives the text condition. The part of a search text that rows share (device key, direction,
// type, endpoint label and status after the row id) is searched once for all rows that share
// it. Not for use from several threads at once.
class RowTextSearch {
  public:
    RowTextSearch(const TransferTable& rows, std::string_view needle);
    bool found(std::size_t i);

  private:
    struct Tail {
        bool holds = false;  // the needle lies within the text after the id
        std::string lead;    // the first needle.size() - 1 bytes of that text
    };
    struct TailKey {
        std::uint64_t fields = 0;  // device, endpoint, direction and type, whether a status
        std::int32_t status = 0;
        friend bool operator==(const TailKey&, const TailKey&) = default;
    };
    struct TailKeyHash {
        std::size_t operator()(const TailKey& k) const noexcept {
            return std::hash<std::uint64_t>{}(k.fields * 0x9E37'79B9'7F4A'7C15u ^
                                              static_cast<std::uint32_t>(k.status));
        }
    };
    const Tail& tail_of(std::size_t i);
    bool record_text_holds(std::size_t i);

    const TransferTable& rows_;
    std::string needle_;
    bool printable_;
    bool may_start_in_id_;  // the needle's first byte is one an id Korvane formats holds
    std::unordered_map<TailKey, Tail, TailKeyHash> tails_;
    // The tails last met, by a few bits of their key: neighbouring rows share a handful.
    struct Recent {
        TailKey key;
        const Tail* tail = nullptr;
    };
    std::array<Recent, 64> recent_{};
    std::string scratch_;
};

// Empty: true; Invalid: false; Bytes: true when they occur as one contiguous
// run in the payload.
bool find_byte_pattern(std::span<const std::uint8_t> payload, const HexPattern& pattern);

// ---- pieces shared with the capture trigger and the trace filter ------------

// Whether the ASCII-lower-cased form of `haystack` contains `needle`, which is
// already lower-cased; no copy of the haystack is made.
bool contains_folded(std::string_view haystack, std::string_view needle);

// A text condition trimmed of Unicode white space; none when absent or blank.
std::optional<std::string_view> trimmed_condition(const std::optional<std::string>& condition);

// `needle` equals "0x" and the two lower-case hex digits of `endpoint`.
bool is_address_needle(std::string_view needle, std::uint8_t endpoint);

// `needle` (already trimmed and lower-cased) equals the record's lower-cased
// endpoint label, its address as "0x{:02x}" or its address in decimal.
bool endpoint_needle_matches(std::string_view needle, const RecordFields& fields);

// Direction In or Out must equal the record's; absent or Unknown tests nothing.
bool direction_condition_holds(std::optional<TransferDirection> direction,
                               const UsbTransfer& transfer);
// Control to Isochronous must equal the record's; absent or Unknown tests nothing.
bool transfer_type_condition_holds(std::optional<TransferType> type, const UsbTransfer& transfer);

// The record's id, device key, direction word, type word, endpoint label and
// status (empty when absent) joined by single blanks, lower-cased.
std::string transfer_search_text(const UsbTransfer& transfer);

}  // namespace korvane
