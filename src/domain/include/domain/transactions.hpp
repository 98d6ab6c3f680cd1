// Transaction assembly: pairs the URB submissions of a session's transfer rows
// with their completions ("callback", "submit-error") by URB id, gives every
// transaction a class badge and a one-line summary, and explains completion
// statuses from one fixed table. Also the stored transfer row and its previews.
//
// Invariants: (1) transactions keep the order of the rows that created them and
// seq == position + 1; (2) a transaction is completed at most once; (3) the
// assembler's pending entries point inside the transaction list they were made
// for; (4) a pair never spans two devices or two endpoint numbers: a completion
// pairs with the open submission of its URB id only on the same device key and
// endpoint number (the direction bit may differ). Pure functions; an assembler belongs to the
// thread that owns its list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "usb/records.hpp"

namespace korvane {

// ---- stored transfer rows and the payload store -------------------------------

// Previews cover at most this many leading payload bytes.
inline constexpr std::size_t kPayloadPreviewBytes = 96;

// One stored transfer of a session, with previews of its first payload bytes.
struct TransferRow {
    UsbTransfer transfer;
    std::string payload_preview_hex;    // format_hex_bytes of the preview bytes
    std::string payload_preview_ascii;  // format_ascii_bytes of the same bytes
    std::uint64_t payload_preview_length = 0;
    bool payload_truncated = false;  // the payload is longer than the preview

    friend bool operator==(const TransferRow&, const TransferRow&) = default;
};

// The row of a transfer and its payload bytes (the transfer is kept as given).
TransferRow make_transfer_row(UsbTransfer transfer, std::span<const std::uint8_t> payload);

// Hash of texts that also accepts string_view keys without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// A session's payload store: transfer id to payload bytes.
using PayloadStore = TextMap<Bytes>;

// ---- transactions -----------------------------------------------------------

// One submission paired with its completion (or a completion on its own).
struct UsbTransaction {
    std::uint64_t seq = 0;  // 1-based position in the session's list
    std::string tx_id;      // "tx-{seq}"
    std::string urb_id;
    std::string primary_packet_id;  // row whose payload is looked up first
    std::optional<std::string> submit_packet_id;
    std::optional<std::string> complete_packet_id;
    std::string timestamp;
    double rel_ms = 0.0;
    std::optional<std::uint64_t> duration_us;
    std::string device_key;
    std::uint8_t endpoint = 0;
    std::string endpoint_label;
    TransferDirection direction = TransferDirection::Unknown;
    TransferType transfer_type = TransferType::Unknown;
    std::optional<std::int32_t> status;
    bool is_error = false;
    std::uint64_t requested_length = 0;
    std::uint64_t actual_length = 0;
    std::uint64_t captured_length = 0;
    std::optional<UsbSetupPacket> setup;
    std::string summary;
    std::string badge;
    std::string payload_preview_hex;
    std::string payload_preview_ascii;
    bool payload_truncated = false;

    friend bool operator==(const UsbTransaction&, const UsbTransaction&) = default;
};

// The bytes a transaction counts for: the larger of its actual and captured length.
inline std::uint64_t transaction_bytes(const UsbTransaction& transaction) {
    return std::max(transaction.actual_length, transaction.captured_length);
}

// An open submission, by URB id.
struct PendingSubmission {
    std::uint64_t index = 0;  // position of its transaction in the list
    bool timestamp_parsed = false;
    std::int64_t time_us = 0;  // meaningful only when timestamp_parsed
};

// The URB id of a record as a number, when the text is the one the parsers make
// of it (lower-case hex digits without leading zeros, "0" for zero); none for
// any other text.
std::optional<std::uint64_t> urb_id_number(std::string_view urb_id);

// The open submissions by URB id: keyed by the id's number (urb_id_number), and
// by the text as read for an id that is not in that form (from a session file
// or a JSON text of elsewhere).
class PendingSubmissions {
  public:
    std::size_t size() const { return by_number_.size() + by_text_.size(); }
    bool empty() const { return size() == 0; }
    void clear();
    void reserve(std::size_t count) { by_number_.reserve(count); }
    const PendingSubmission* find(std::string_view urb_id) const;
    // Asserts that the id is open.
    const PendingSubmission& at(std::string_view urb_id) const;
    void insert_or_assign(std::string_view urb_id, PendingSubmission submission);
    void erase(std::string_view urb_id);

  private:
    std::unordered_map<std::uint64_t, PendingSubmission> by_number_;
    TextMap<PendingSubmission> by_text_;
};

// The pairing state. Empty when created; kept between live batches.
struct TransactionAssembler {
    std::optional<std::int64_t> base_time_us;  // capture base, µs since the Unix epoch
    PendingSubmissions pending;                // by URB id
    TextMap<DecodedEvent> pending_events;      // by the open submission's row id
};

// A completion, within one assemble_into call, of a transaction made earlier.
struct TransactionUpdate {
    std::optional<std::uint64_t> previous_duration_us;
    std::uint64_t index = 0;
    std::uint64_t previous_bytes = 0;  // transaction_bytes before the update
    bool previous_is_error = false;

    friend bool operator==(const TransactionUpdate&, const TransactionUpdate&) = default;
};

struct AssemblyOutcome {
    std::vector<TransactionUpdate> updates;
    std::uint64_t first_new_index = 0;  // list length before the call
    bool any_error = false;  // a transaction created or completed by the call is an error
};

// Pairs a whole list of rows; submissions still open at the end stay unpaired.
std::vector<UsbTransaction> assemble_transactions(std::span<const TransferRow> rows,
                                                  std::span<const DecodedEvent> events);

// Appends the transactions of `rows` (new rows only) to `transactions` and
// completes open ones; `events` are the decoded events new with those rows.
AssemblyOutcome assemble_into(TransactionAssembler& assembler, std::span<const TransferRow> rows,
                              std::span<const DecodedEvent> events,
                              std::vector<UsbTransaction>& transactions);

// Rebuilds the pairing state for an installed session (carried events are not
// rebuilt).
void reseed_assembler(TransactionAssembler& assembler, std::span<const TransferRow> rows,
                      std::span<const UsbTransaction> transactions);

// ---- summaries ----------------------------------------------------------------

struct TransactionLabel {
    std::string_view badge;  // one of the eleven static badges
    std::string summary;
};

// Badge and one-line summary of a transaction; `event` may be null.
TransactionLabel summarize_transaction(const UsbTransaction& transaction,
                                       const DecodedEvent* event);

// Splits at CR and LF, trims every piece, drops empty ones and joins with " · ".
std::string normalize_summary_text(std::string_view text);

// ---- status explanations --------------------------------------------------------

struct StatusExplanation {
    std::int32_t status = 0;  // the value explained
    std::string_view code;
    std::string_view message;
    std::string_view hint;
    bool is_error = false;

    friend bool operator==(const StatusExplanation&, const StatusExplanation&) = default;
};

// The fixed explanation of a completion status (USBD words compared as signed
// 32-bit values).
StatusExplanation explain_status(std::int32_t status);

// ---- payload lookup --------------------------------------------------------------

// The first non-empty payload among the primary, submit and complete packet
// ids, in that order; empty when none qualifies.
std::span<const std::uint8_t> transaction_payload(const UsbTransaction& transaction,
                                                  const PayloadStore& payloads);
// The same payload for a caller that has looked the primary id up already and
// found `primary` (empty when the store holds nothing, or nothing, under it).
std::span<const std::uint8_t> transaction_payload_after_primary(
    const UsbTransaction& transaction, const PayloadStore& payloads,
    std::span<const std::uint8_t> primary);

}  // namespace korvane
