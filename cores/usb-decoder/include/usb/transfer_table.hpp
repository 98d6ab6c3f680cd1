// The stored transfers of a session: one 64-byte TransferRow per URB event, the
// session's device table, one payload arena, and a side table for the rare
// texts that are not in the form Korvane itself formats from a row's numbers.
//
// Every text of a UsbTransfer has a canonical form, formatted from numbers:
// the id "packet-{n}", the time as RFC 3339 UTC with six fraction digits and
// "Z", the URB id in lower-case hex without leading zeros, the event type of
// the event kind, the endpoint label of the endpoint and direction, the data
// reference "payload-{n}" of the row's own n, and the previews of the payload's
// first bytes. A row keeps the numbers; a text that came from elsewhere (a
// session file, a JSON text) and is not canonical is kept as it was read in
// the side table, so that what was read is what is written, byte for byte.
//
// Invariants: (1) rows are appended and never changed, only the whole table
// cleared; (2) a row's device index and payload span lie inside the table;
// (3) transfer(i) and the preview texts give back exactly what was appended;
// (4) a row's payload is its own: bytes are looked up by row, never by id.
// One thread at a time; copies (deep) may cross threads.
#pragma once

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
#include "usb/records.hpp"

namespace korvane {

// ---- canonical texts ---------------------------------------------------------------

// Previews cover at most this many leading payload bytes.
inline constexpr std::size_t kPayloadPreviewBytes = 96;

// The length of a canonical time text, "2024-05-01T12:34:56.123456Z".
inline constexpr std::size_t kTimeTextBytes = 27;

// The canonical time text of `time_us` (µs since the Unix epoch) for years
// 0000 to 9999; format_capture_timestamp gives the same text for them.
void format_time_text(std::int64_t time_us, char (&out)[kTimeTextBytes]);
std::string time_text(std::int64_t time_us);
// The µs of a text that is exactly a canonical time text, else none.
std::optional<std::int64_t> parse_time_text(std::string_view text);
// The µs of any RFC 3339 text (fractions past µs dropped), as the pairing reads them.
std::optional<std::int64_t> parse_any_time_text(std::string_view text);

// Lower-case hex without leading zeros ("0" for zero): the URB id text.
std::string urb_id_text(std::uint64_t urb_id);
// The URB id of a text in that form, else none.
std::optional<std::uint64_t> urb_id_number(std::string_view urb_id);

// n of "{prefix}{n}" with n in decimal without leading zeros and below 2^32.
std::optional<std::uint32_t> numbered_text_number(std::string_view text, std::string_view prefix);
// "{prefix}{n}", the text numbered_text_number reads back.
std::string numbered_text(std::string_view prefix, std::uint32_t n);

inline constexpr std::string_view kRowIdPrefix = "packet-";
inline constexpr std::string_view kDataRefPrefix = "payload-";

// ---- the stored row ------------------------------------------------------------------

enum class UrbEventKind : std::uint8_t { Submission = 0, Callback = 1, SubmitError = 2, Other = 3 };

// The event type text of a kind ("submission", "callback", "submit-error", "event").
std::string_view event_kind_text(UrbEventKind kind);

// One stored URB event. Plain numbers; its texts are the table's to give.
struct TransferRow {
    enum Flag : std::uint16_t {
        kTimeValid = 1 << 0,   // time_us holds the time its text names
        kHasStatus = 1 << 1,   // status_code is the status
        kHasSetup = 1 << 2,    // setup_packet is the SETUP packet
        kHasDataRef = 1 << 3,  // the data reference is "payload-{id_number}"
        kHasPayload = 1 << 4,  // the session holds payload bytes for the row (maybe none)
        kExceptions = 1 << 5,  // some text or length is in the side table
    };

    std::int64_t time_us = 0;
    std::uint64_t urb_id = 0;
    ArenaSpan payload;  // in the table's arena
    std::uint32_t id_number = 0;
    std::uint32_t requested_length = 0;  // the side table has it when past 32 bits
    std::uint32_t actual_length = 0;
    std::uint32_t captured_length = 0;
    std::int32_t status_code = 0;
    UsbSetupPacket setup_packet;
    std::uint32_t device = 0;  // index into the table's devices
    std::uint8_t endpoint = 0;
    std::uint8_t kinds = 0;  // direction bits 0-1, transfer type bits 2-4, event kind bits 5-6
    std::uint16_t flags = 0;

    TransferDirection direction() const { return static_cast<TransferDirection>(kinds & 0x03); }
    TransferType transfer_type() const { return static_cast<TransferType>((kinds >> 2) & 0x07); }
    UrbEventKind event_kind() const { return static_cast<UrbEventKind>((kinds >> 5) & 0x03); }
    bool has(Flag flag) const { return (flags & flag) != 0; }
    // "callback" or "submit-error" (a text outside the four has kind Other).
    bool is_completion() const {
        return event_kind() == UrbEventKind::Callback || event_kind() == UrbEventKind::SubmitError;
    }
    std::optional<std::int64_t> time() const {
        return has(kTimeValid) ? std::optional<std::int64_t>(time_us) : std::nullopt;
    }
    std::optional<std::int32_t> status() const {
        return has(kHasStatus) ? std::optional<std::int32_t>(status_code) : std::nullopt;
    }
    std::optional<UsbSetupPacket> setup() const {
        return has(kHasSetup) ? std::optional<UsbSetupPacket>(setup_packet) : std::nullopt;
    }
    // A completion whose status is negative.
    bool is_failed_completion() const {
        return is_completion() && has(kHasStatus) && status_code < 0;
    }

    void set_kinds(TransferDirection direction, TransferType type, UrbEventKind kind) {
        kinds = static_cast<std::uint8_t>(static_cast<unsigned>(direction) |
                                          static_cast<unsigned>(type) << 2 |
                                          static_cast<unsigned>(kind) << 5);
    }

    friend bool operator==(const TransferRow&, const TransferRow&) = default;
};
static_assert(sizeof(TransferRow) == 64, "a stored row is 64 bytes");

// The device of rows: its key and the bus and address it came with.
struct RowDevice {
    std::string key;
    std::optional<std::uint16_t> bus;
    std::optional<std::uint16_t> address;

    friend bool operator==(const RowDevice&, const RowDevice&) = default;
};

// The previews of a row as read from a session file's own columns.
struct StoredPreview {
    std::string hex;
    std::string ascii;
    std::uint64_t length = 0;
    bool truncated = false;

    friend bool operator==(const StoredPreview&, const StoredPreview&) = default;
};

// Room for the preview texts of one row (hex: 3 bytes per byte less one).
struct PreviewBuffer {
    char hex[kPayloadPreviewBytes * 3];
    char ascii[kPayloadPreviewBytes];
};

// ---- the table ----------------------------------------------------------------------

class TransferTable {
  public:
    // ---- rows
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    const TransferRow& operator[](std::size_t i) const { return rows_[i]; }
    const TransferRow& front() const { return rows_.front(); }
    const TransferRow& back() const { return rows_.back(); }
    const TransferRow* begin() const { return rows_.data(); }
    const TransferRow* end() const { return rows_.data() + rows_.size(); }
    std::span<const TransferRow> rows() const { return rows_; }

    // Room for `rows` more rows and `payload_bytes` more payload bytes.
    void reserve(std::size_t rows, std::uint64_t payload_bytes = 0);
    // Gives back room reserved beyond the rows held.
    void shrink_to_fit();
    void clear();

    // ---- appending
    // The transfer with its payload bytes (`has_payload`: the session holds
    // bytes for it, as a store entry does, even when there are none); the
    // previews are those of the payload.
    void push_back(const UsbTransfer& transfer, std::span<const std::uint8_t> payload,
                   bool has_payload);
    // Payload bytes added ahead of the rows that will name them (a load reads
    // the payloads first): the span to give push_back_stored.
    ArenaSpan add_payload(std::span<const std::uint8_t> bytes) { return payloads_.add(bytes); }
    // A transfer whose payload add_payload added (several rows may name one),
    // with its previews as stored elsewhere (kept where they differ from the
    // payload's).
    void push_back_stored(const UsbTransfer& transfer, ArenaSpan payload, bool has_payload,
                          const StoredPreview& preview);
    // A row made from numbers, every text canonical: its device an index from
    // intern_device, its payload span ignored (the bytes are copied in).
    void push_back_row(TransferRow row, std::span<const std::uint8_t> payload);
    // The index of a device key with its bus and address, added when new.
    std::uint32_t intern_device(std::string_view key, std::optional<std::uint16_t> bus,
                                std::optional<std::uint16_t> address);
    // Every row of another table, after these (devices interned again, payload
    // bytes and side texts copied).
    void append(const TransferTable& other);

    // ---- the texts of one row
    std::string id(std::size_t i) const;
    bool id_equals(std::size_t i, std::string_view id) const;
    // n of the id "packet-{n}", when that is its form.
    std::optional<std::uint32_t> id_number(std::size_t i) const;
    std::string timestamp(std::size_t i) const;
    std::string urb_id(std::size_t i) const;
    // The same texts formatted into the caller's room (no heap), or viewing the side table.
    std::string_view urb_id(std::size_t i, char (&room)[16]) const;
    std::string_view endpoint_label(std::size_t i, char (&room)[8]) const;
    // The URB id's number when its text is canonical (the pairing's key).
    std::optional<std::uint64_t> urb_number(std::size_t i) const;
    std::string_view event_type(std::size_t i) const;
    std::string_view device_key(std::size_t i) const { return devices_[rows_[i].device].key; }
    std::optional<std::uint16_t> bus(std::size_t i) const { return devices_[rows_[i].device].bus; }
    std::optional<std::uint16_t> address(std::size_t i) const {
        return devices_[rows_[i].device].address;
    }
    std::string endpoint_label(std::size_t i) const;
    std::optional<std::string> data_ref(std::size_t i) const;
    std::uint64_t requested_length(std::size_t i) const;
    std::uint64_t actual_length(std::size_t i) const;
    std::uint64_t captured_length(std::size_t i) const;
    std::span<const std::uint8_t> payload(std::size_t i) const {
        return payloads_.bytes(rows_[i].payload);
    }
    bool has_payload(std::size_t i) const { return rows_[i].has(TransferRow::kHasPayload); }

    // The previews: format_hex_bytes / format_ascii_bytes of the first
    // kPayloadPreviewBytes payload bytes, or the texts stored with the row.
    std::string preview_hex(std::size_t i) const;
    std::string preview_ascii(std::size_t i) const;
    std::string_view preview_hex(std::size_t i, PreviewBuffer& room) const;
    std::string_view preview_ascii(std::size_t i, PreviewBuffer& room) const;
    std::uint64_t preview_length(std::size_t i) const;
    bool preview_truncated(std::size_t i) const;
    bool preview_empty(std::size_t i) const;
    StoredPreview preview(std::size_t i) const;

    // The whole row as the record it was appended as.
    UsbTransfer transfer(std::size_t i) const;

    // ---- devices
    std::size_t device_count() const { return devices_.size(); }
    const RowDevice& device(std::uint32_t index) const { return devices_[index]; }

    // Bytes held: rows (their capacity), devices, arena blocks, side texts.
    std::uint64_t memory_bytes() const;
    // Payload bytes held (bytes that rows share counted once), and the arena's blocks.
    std::uint64_t payload_bytes() const { return payloads_.used_bytes(); }
    std::uint64_t payload_memory_bytes() const { return payloads_.memory_bytes(); }

    // Equal rows: the same transfers, payloads and previews.
    friend bool operator==(const TransferTable& a, const TransferTable& b);

  private:
    // The texts and lengths of one row that the row's numbers do not give.
    struct RowTexts {
        std::optional<std::string> id;
        std::optional<std::string> timestamp;
        std::optional<std::string> urb_id;
        std::optional<std::string> event_type;
        std::optional<std::string> endpoint_label;
        std::optional<std::optional<std::string>> data_ref;  // as read, when not canonical
        std::optional<std::uint64_t> requested_length;       // past 32 bits
        std::optional<std::uint64_t> actual_length;
        std::optional<std::uint64_t> captured_length;
        std::optional<StoredPreview> preview;
    };

    TransferRow make_row(const UsbTransfer& transfer, RowTexts& texts);
    void add_row(const TransferRow& row, RowTexts&& texts, bool any_texts);
    const RowTexts* texts_of(std::size_t i) const;

    std::vector<TransferRow> rows_;
    std::vector<RowDevice> devices_;
    // The devices by key; an entry's index is the first device of that key
    // (others with another bus or address follow it in device_next_).
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const noexcept {
            return std::hash<std::string_view>{}(key);
        }
    };
    std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>> device_index_;
    std::vector<std::uint32_t> device_next_;
    std::uint32_t last_device_ = UINT32_MAX;  // the device of the last row interned
    ByteArena payloads_;
    std::unordered_map<std::uint32_t, RowTexts> texts_;  // by row, for rows with kExceptions
};

}  // namespace korvane
