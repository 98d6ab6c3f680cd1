// Transaction assembly: pairs the URB submissions of a session's transfer rows
// with their completions ("callback", "submit-error") by URB id, gives every
// transaction a class badge and a one-line summary, and explains completion
// statuses from one fixed table.
//
// A stored transaction (UsbTransaction, 16 bytes) refers to its rows by index
// and keeps only what the rows do not give: its badge, its summary (in the
// list's texts) and three flags. Every other field is read through a
// TransactionView from the rows: the seq is the position + 1, the id "tx-{seq}";
// URB id, time, device, endpoint, label, direction, type, requested length and
// SETUP come from the row that made it (its first row); status and actual
// length from its completion when it has one; the primary row is the first
// row unless the completion brought the payload or the error.
//
// Invariants: (1) transactions keep the order of the rows that created them;
// (2) a transaction is completed at most once; (3) the assembler's pending
// entries point inside the transaction list they were made for; (4) a pair
// never spans two devices or two endpoint numbers: a completion pairs with the
// open submission of its URB id only on the same device key and endpoint
// number (the direction bit may differ). Pure functions; an assembler belongs
// to the thread that owns its list.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/arena.hpp"
#include "usb/decoded_events.hpp"
#include "usb/records.hpp"
#include "usb/transfer_table.hpp"

namespace korvane {

// Hash of texts that also accepts string_view keys without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// ---- the stored transaction -----------------------------------------------------

inline constexpr std::uint32_t kNoRow = UINT32_MAX;

// The eleven class badges, by number.
inline constexpr std::array<std::string_view, 11> kTransactionBadges = {
    "USB", "CTRL", "BULK", "INTR", "ISO", "ENUM", "VEND", "HID", "CDC", "MSC", "UVC"};
// The number of a badge text (0, "USB", for any other text).
std::uint8_t badge_number(std::string_view badge);

struct UsbTransaction {
    enum Flag : std::uint8_t {
        kFirstIsCompletion = 1 << 0,      // a completion with no submission open
        kIsError = 1 << 1,                // its completion's status is negative
        kPrimaryIsCompletion = 1 << 2,    // the completion is the primary row
        kPreviewFromCompletion = 1 << 3,  // the previews are the completion's
    };

    std::uint32_t first_row = 0;            // the row that made the transaction
    std::uint32_t completion_row = kNoRow;  // the completion paired with the first row
    TextStore::Id summary = 0;              // in the list's texts
    std::uint8_t badge = 0;                 // into kTransactionBadges
    std::uint8_t flags = 0;
    std::uint16_t spare = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    bool is_error() const { return has(kIsError); }
    // The completion: the paired one, or the first row when it is one.
    std::uint32_t complete_row() const {
        return has(kFirstIsCompletion) ? first_row : completion_row;
    }
    std::optional<std::uint32_t> submit_row() const {
        return has(kFirstIsCompletion) ? std::nullopt : std::optional<std::uint32_t>(first_row);
    }
    std::uint32_t primary_row() const {
        return has(kPrimaryIsCompletion) ? completion_row : first_row;
    }
    std::uint32_t preview_row() const {
        return has(kPreviewFromCompletion) ? completion_row : first_row;
    }

    friend bool operator==(const UsbTransaction&, const UsbTransaction&) = default;
};
static_assert(sizeof(UsbTransaction) == 16, "a stored transaction is 16 bytes");

// The transactions of a session and their summaries.
class TransactionList {
  public:
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const UsbTransaction& operator[](std::size_t i) const { return items_[i]; }
    const UsbTransaction* begin() const { return items_.data(); }
    const UsbTransaction* end() const { return items_.data() + items_.size(); }
    std::span<const UsbTransaction> items() const { return items_; }
    void reserve(std::size_t count);
    void shrink_to_fit();
    void clear();

    std::string_view summary(std::size_t i) const { return texts_.text(items_[i].summary); }
    std::string_view badge(std::size_t i) const { return kTransactionBadges[items_[i].badge]; }

    // For the pairing.
    UsbTransaction& push_back(const UsbTransaction& t) { return items_.emplace_back(t); }
    UsbTransaction& at(std::size_t i) { return items_[i]; }
    void set_label(std::size_t i, std::string_view badge, std::string_view summary);

    std::uint64_t memory_bytes() const;

    friend bool operator==(const TransactionList& a, const TransactionList& b);

  private:
    std::vector<UsbTransaction> items_;
    TextStore texts_;
};

// Whether the row is a USBPcap IN submission without a length: USBPcap records
// none for a buffer the device is to fill, so its zero lengths say nothing.
bool usbpcap_length_not_known(const TransferTable& rows, std::size_t i);

// One transaction read through its rows: the whole record the pairing defines.
class TransactionView {
  public:
    TransactionView(const TransferTable& rows, const TransactionList& list, std::size_t index)
        : rows_(&rows), list_(&list), index_(index) {}

    std::size_t index() const { return index_; }
    const UsbTransaction& record() const { return (*list_)[index_]; }
    const TransferTable& rows() const { return *rows_; }

    std::uint64_t seq() const { return index_ + 1; }
    std::string tx_id() const;
    std::string urb_id() const { return rows_->urb_id(record().first_row); }
    std::string primary_packet_id() const { return rows_->id(record().primary_row()); }
    std::optional<std::string> submit_packet_id() const;
    std::optional<std::string> complete_packet_id() const;
    std::uint32_t primary_row() const { return record().primary_row(); }
    std::optional<std::uint32_t> submit_row() const { return record().submit_row(); }
    std::optional<std::uint32_t> complete_row() const;
    // Whether one of its rows has this id.
    bool names_packet(std::string_view id) const;

    std::string timestamp() const { return rows_->timestamp(record().first_row); }
    std::optional<std::int64_t> time_us() const { return first().time(); }
    double rel_ms() const;
    std::optional<std::uint64_t> duration_us() const;

    std::uint32_t device() const { return first().device; }
    std::string_view device_key() const { return rows_->device_key(record().first_row); }
    std::uint8_t endpoint() const { return first().endpoint; }
    std::string endpoint_label() const { return rows_->endpoint_label(record().first_row); }
    TransferDirection direction() const { return first().direction(); }
    TransferType transfer_type() const { return first().transfer_type(); }
    std::optional<std::int32_t> status() const;
    bool is_error() const { return record().is_error(); }
    std::uint64_t requested_length() const { return rows_->requested_length(record().first_row); }
    std::uint64_t actual_length() const;
    std::uint64_t captured_length() const;
    // The bytes that moved: once completed (or made by a completion), the larger
    // of its actual and captured length; while only submitted, the bytes
    // captured with the submission (an IN submission's length is what it asks
    // for, not what came).
    std::uint64_t bytes() const {
        const UsbTransaction& t = record();
        if (t.completion_row == kNoRow && !t.has(UsbTransaction::kFirstIsCompletion))
            return captured_length();
        return std::max(actual_length(), captured_length());
    }
    // Whether its length is not known yet: a USBPcap IN submission still open,
    // whose record carries no length (USBPcap writes none for a buffer the
    // device is still to fill), so its zeros say nothing.
    bool length_not_known() const {
        return record().completion_row == kNoRow &&
               usbpcap_length_not_known(*rows_, record().first_row);
    }
    std::optional<UsbSetupPacket> setup() const { return first().setup(); }

    std::string_view summary() const { return list_->summary(index_); }
    std::string_view badge() const { return list_->badge(index_); }
    std::string payload_preview_hex() const { return rows_->preview_hex(record().preview_row()); }
    std::string payload_preview_ascii() const {
        return rows_->preview_ascii(record().preview_row());
    }
    std::string_view payload_preview_hex(PreviewBuffer& room) const {
        return rows_->preview_hex(record().preview_row(), room);
    }
    std::string_view payload_preview_ascii(PreviewBuffer& room) const {
        return rows_->preview_ascii(record().preview_row(), room);
    }
    bool payload_truncated() const { return rows_->preview_truncated(record().preview_row()); }
    // The first non-empty payload of its primary, submission and completion
    // rows, in that order; empty when none has bytes.
    std::span<const std::uint8_t> payload() const;

  private:
    const TransferRow& first() const { return (*rows_)[record().first_row]; }

    const TransferTable* rows_;
    const TransactionList* list_;
    std::size_t index_;
};

// The transactions of a list, in order, as views.
class TransactionViews {
  public:
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = TransactionView;
        using difference_type = std::ptrdiff_t;
        using reference = TransactionView;
        using pointer = void;
        iterator() = default;
        iterator(const TransferTable* rows, const TransactionList* list, std::size_t i)
            : rows_(rows), list_(list), i_(i) {}
        TransactionView operator*() const { return {*rows_, *list_, i_}; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++i_;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) { return a.i_ == b.i_; }

      private:
        const TransferTable* rows_ = nullptr;
        const TransactionList* list_ = nullptr;
        std::size_t i_ = 0;
    };

    TransactionViews(const TransferTable& rows, const TransactionList& list)
        : TransactionViews(rows, list, 0, list.size()) {}
    std::size_t size() const { return last_ - first_; }
    bool empty() const { return size() == 0; }
    // The i-th view of the range (its index() is first + i in the list).
    TransactionView operator[](std::size_t i) const { return {*rows_, *list_, first_ + i}; }
    iterator begin() const { return {rows_, list_, first_}; }
    iterator end() const { return {rows_, list_, last_}; }
    // The transactions from position `first` of the list on, and the first
    // `count` of this range.
    TransactionViews from(std::size_t first) const {
        return {*rows_, *list_, std::min(first, last_), last_};
    }
    TransactionViews first(std::size_t count) const {
        return {*rows_, *list_, first_, first_ + std::min(count, size())};
    }
    const TransferTable& rows() const { return *rows_; }
    const TransactionList& list() const { return *list_; }

  private:
    TransactionViews(const TransferTable& rows, const TransactionList& list, std::size_t first,
                     std::size_t last)
        : rows_(&rows), list_(&list), first_(first), last_(last) {}

    const TransferTable* rows_;
    const TransactionList* list_;
    std::size_t first_;
    std::size_t last_;
};

// ---- assembly ---------------------------------------------------------------------

// An open submission, by URB id.
struct PendingSubmission {
    std::uint64_t index = 0;  // position of its transaction in the list
    bool timestamp_parsed = false;
    std::int64_t time_us = 0;  // meaningful only when timestamp_parsed
};

// The open submissions by URB id: keyed by the id's number, and by the text as
// read for an id that is not in the number's form (from a session file or a
// JSON text of elsewhere).
class PendingSubmissions {
  public:
    std::size_t size() const { return by_number_.size() + by_text_.size(); }
    bool empty() const { return size() == 0; }
    void clear();
    void reserve(std::size_t count) { by_number_.reserve(count); }
    // The open submission of row i's URB id.
    const PendingSubmission* find(const TransferTable& rows, std::size_t i) const;
    void insert_or_assign(const TransferTable& rows, std::size_t i, PendingSubmission submission);
    void erase(const TransferTable& rows, std::size_t i);

  private:
    std::unordered_map<std::uint64_t, PendingSubmission> by_number_;
    TextMap<PendingSubmission> by_text_;
};

// What a label needs of a decoded event.
struct EventLabel {
    std::string_view decoder;
    std::string_view summary;
};

// A copy of that, kept for a completion in a later batch.
struct CarriedEvent {
    std::string decoder;
    std::string summary;
    EventLabel label() const { return {decoder, summary}; }
};

// The pairing state. Empty when created; kept between live batches.
struct TransactionAssembler {
    PendingSubmissions pending;                                      // by URB id
    std::unordered_map<std::uint32_t, CarriedEvent> pending_events;  // by the open submission's row
};

// A completion, within one assemble_into call, of a transaction made earlier.
struct TransactionUpdate {
    std::optional<std::uint64_t> previous_duration_us;
    std::uint64_t index = 0;
    std::uint64_t previous_bytes = 0;  // the transaction's bytes() before the update
    bool previous_is_error = false;

    friend bool operator==(const TransactionUpdate&, const TransactionUpdate&) = default;
};

struct AssemblyOutcome {
    std::vector<TransactionUpdate> updates;
    std::uint64_t first_new_index = 0;  // list length before the call
    bool any_error = false;  // a transaction created or completed by the call is an error
};

// Pairs a whole table of rows; submissions still open at the end stay unpaired.
TransactionList assemble_transactions(const TransferTable& rows, const DecodedEventList& events);

// Appends the transactions of rows [first_row, rows.size()) to `transactions`
// and completes open ones; events [first_event, events.size()) are the decoded
// events new with those rows.
AssemblyOutcome assemble_into(TransactionAssembler& assembler, const TransferTable& rows,
                              std::size_t first_row, const DecodedEventList& events,
                              std::size_t first_event, TransactionList& transactions);

// Rebuilds the pairing state for an installed session (carried events are not
// rebuilt).
void reseed_assembler(TransactionAssembler& assembler, const TransferTable& rows,
                      const TransactionList& transactions);

// ---- summaries ----------------------------------------------------------------

// What a summary reads of a transaction.
struct TransactionFacts {
    TransferType transfer_type = TransferType::Unknown;
    TransferDirection direction = TransferDirection::Unknown;
    std::optional<std::int32_t> status;
    std::optional<UsbSetupPacket> setup;
    std::uint64_t actual_length = 0;
    std::uint64_t requested_length = 0;
    bool length_not_known = false;  // an open USBPcap IN submission
    std::string_view preview_ascii;
    std::string_view preview_hex;
};
TransactionFacts facts_of(const TransactionView& transaction, PreviewBuffer& room);

struct TransactionLabel {
    std::string_view badge;  // one of the eleven static badges
    std::string summary;
};

// Badge and one-line summary of a transaction; `event` may be null.
TransactionLabel summarize_transaction(const TransactionFacts& transaction,
                                       const EventLabel* event);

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

}  // namespace korvane
