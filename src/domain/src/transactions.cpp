#include "domain/transactions.hpp"

#include <algorithm>
#include <cassert>

#include "base/huge_pages.hpp"
#include "pages_ahead.hpp"
#include "usb/helpers.hpp"
#include "usb/setup.hpp"

namespace korvane {
namespace {

constexpr std::string_view kSummaryJoin = " \xC2\xB7 ";  // blank, U+00B7, blank

// A copy of `text` of exactly its size. Assigned to an empty text instead, a
// text of 16 to 29 bytes would get room for 30.
std::string copy_of(const std::string& text) {
    return text;
}

bool is_completion(std::string_view event_type) {
    return event_type == kEventCallback || event_type == kEventSubmitError;
}

// A completion closes an open submission of its URB id only on the same device and
// the same endpoint number; the direction bit may differ (control transfers on 0x00
// and 0x80, and the bulk records of some capture drivers).
bool completes(const UsbTransaction& submitted, const UsbTransfer& completion) {
    return (submitted.endpoint & 0x0F) == (completion.endpoint & 0x0F) &&
           submitted.device_key == completion.device_key;
}

bool is_negative(const std::optional<std::int32_t>& status) {
    return status && *status < 0;
}

// Microseconds since the Unix epoch of a record timestamp.
std::optional<std::int64_t> timestamp_us(std::string_view text) {
    const auto instant = parse_rfc3339(text);
    if (!instant) return std::nullopt;
    return instant->seconds * 1'000'000 + static_cast<std::int64_t>(instant->nanoseconds / 1000);
}

// The first decoded event naming each row of one call, and any packet id.
// Sessions list decoded events in the order of their rows, so one forward walk
// pairs them up as the rows are read; otherwise a hash index by packet id is
// built (the first event in list order wins either way).
class EventLookup {
  public:
    EventLookup(std::span<const TransferRow> rows, std::span<const DecodedEvent> events)
        : events_(events) {
        if (events.empty() || in_row_order(rows, events)) return;
        index_.reserve(events.size());
        for (const auto& event : events)
            index_.emplace(event.packet_id, &event);
    }

    // The event of the call's next row: called once for every row, in order.
    const DecodedEvent* next_row(const TransferRow& row) {
        if (!index_.empty()) return find(row.transfer.id);
        const DecodedEvent* first = nullptr;
        while (next_ < events_.size() && events_[next_].packet_id == row.transfer.id) {
            if (!first) first = &events_[next_];
            ++next_;
        }
        return first;
    }
    // The event of a packet outside the call's rows. In row order every event
    // names one of the call's rows, so there is none.
    const DecodedEvent* for_other_packet(std::string_view packet_id) const {
        return index_.empty() ? nullptr : find(packet_id);
    }

  private:
    // Whether each event names a row at or after the previous event's row.
    static bool in_row_order(std::span<const TransferRow> rows,
                             std::span<const DecodedEvent> events) {
        std::size_t r = 0;
        for (const auto& event : events) {
            while (r < rows.size() && rows[r].transfer.id != event.packet_id)
                ++r;
            if (r == rows.size()) return false;
        }
        return true;
    }

    const DecodedEvent* find(std::string_view packet_id) const {
        const auto it = index_.find(packet_id);
        return it == index_.end() ? nullptr : it->second;
    }

    std::span<const DecodedEvent> events_;
    std::size_t next_ = 0;  // the first event not yet handed out, in row order
    std::unordered_map<std::string_view, const DecodedEvent*> index_;
};

void apply_label(UsbTransaction& t, const DecodedEvent* event) {
    TransactionLabel label = summarize_transaction(t, event);
    t.badge.assign(label.badge);
    t.summary = std::move(label.summary);
    // Kept for the session's life: no room beyond the text (a line is built with spare room).
    t.summary.shrink_to_fit();
}

std::string_view badge_for_type(TransferType type) {
    switch (type) {
        case TransferType::Control:
            return "CTRL";
        case TransferType::Bulk:
            return "BULK";
        case TransferType::Interrupt:
            return "INTR";
        case TransferType::Isochronous:
            return "ISO";
        case TransferType::Unknown:
            break;
    }
    return "USB";
}

std::string_view badge_for_setup(const SetupDescription& setup) {
    const std::string_view type = setup.request_type;
    if (type == "Standard") return "ENUM";
    if (type == "Vendor") return "VEND";
    if (type == "Class") {
        const std::string_view name = setup.request_name;
        if (name.starts_with("HID_")) return "HID";
        if (name.starts_with("CDC_")) return "CDC";
        if (name.starts_with("MSC_")) return "MSC";
    }
    return "CTRL";
}

std::string_view badge_for_decoder(std::string_view decoder, TransferType type) {
    if (decoder == "hid") return "HID";
    if (decoder == "cdc") return "CDC";
    if (decoder == "msc" || decoder == "storage" || decoder == "mass-storage") return "MSC";
    if (decoder == "uvc" || decoder == "video") return "UVC";
    return badge_for_type(type);
}

std::string_view direction_word(TransferDirection direction) {
    switch (direction) {
        case TransferDirection::In:
            return "IN";
        case TransferDirection::Out:
            return "OUT";
        case TransferDirection::Unknown:
            break;
    }
    return "?";
}

// "Bulk IN (64 B) · \"text\"" and the like, before normalisation.
std::string transfer_line(const UsbTransaction& t, std::string_view status_suffix) {
    std::string line;
    line.reserve(64);
    line.append(transfer_type_title(t.transfer_type));
    line.push_back(' ');
    line.append(direction_word(t.direction));
    line.append(" (");
    if (t.actual_length != 0) {
        line.append(std::to_string(t.actual_length)).append(" B");
    } else if (t.requested_length != 0) {
        line.append("0/").append(std::to_string(t.requested_length)).append(" B");
    } else {
        line.append("ZLP");
    }
    line.push_back(')');

    const std::string_view ascii = t.payload_preview_ascii;
    const auto visible = std::count_if(ascii.begin(), ascii.end(), [](char c) { return c != '.'; });
    if (!trim_unicode_whitespace(ascii).empty() && visible >= 3) {
        line.append(kSummaryJoin).push_back('"');
        line.append(trim_unicode_whitespace(ascii.substr(0, 36)));
        line.push_back('"');
    } else if (!t.payload_preview_hex.empty()) {
        line.append(kSummaryJoin).push_back('[');
        line.append(std::string_view(t.payload_preview_hex).substr(0, 29));
        line.push_back(']');
    }
    line.append(status_suffix);
    return line;
}

}  // namespace

// ---- rows -------------------------------------------------------------------

TransferRow make_transfer_row(UsbTransfer transfer, std::span<const std::uint8_t> payload) {
    TransferRow row;
    row.transfer = std::move(transfer);
    const auto preview = payload.first(std::min(payload.size(), kPayloadPreviewBytes));
    row.payload_preview_hex = format_hex_bytes(preview);
    row.payload_preview_ascii = format_ascii_bytes(preview);
    row.payload_preview_length = preview.size();
    row.payload_truncated = payload.size() > kPayloadPreviewBytes;
    return row;
}

// ---- assembly -----------------------------------------------------------------

namespace {

// One assembly pass. `carry_events` keeps copies of open submissions' events
// for completions in later calls; a single-call assembly has no later call.
// `ahead`, when given, follows `transactions` as it grows.
AssemblyOutcome assemble_rows(TransactionAssembler& assembler, std::span<const TransferRow> rows,
                              std::span<const DecodedEvent> events,
                              std::vector<UsbTransaction>& transactions, bool carry_events,
                              detail::PagesAhead* ahead = nullptr) {
    AssemblyOutcome outcome;
    outcome.first_new_index = transactions.size();
    EventLookup lookup(rows, events);
    // The event of each transaction created by this call, by position after
    // first_new_index. Labels of new transactions are computed once, on
    // completion or at the end of the call, since a completion relabels.
    std::vector<const DecodedEvent*> created_events;
    created_events.reserve(rows.size());

    if (!assembler.base_time_us && !rows.empty()) {
        assembler.base_time_us = timestamp_us(rows.front().transfer.timestamp);
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        const TransferRow& row = rows[i];
        const UsbTransfer& tr = row.transfer;
        const std::optional<std::int64_t> t = timestamp_us(tr.timestamp);
        const bool completion = is_completion(tr.event_type);
        const DecodedEvent* const row_event = lookup.next_row(row);

        if (completion) {
            const PendingSubmission* open = assembler.pending.find(tr.urb_id);
            // A completion of another device or endpoint that reuses the id leaves the
            // submission open and stands alone.
            if (open != nullptr &&
                (open->index >= transactions.size() || completes(transactions[open->index], tr))) {
                const PendingSubmission entry = *open;
                assembler.pending.erase(tr.urb_id);
                if (entry.index < transactions.size()) {
                    UsbTransaction& tx = transactions[entry.index];
                    const bool made_here = entry.index >= outcome.first_new_index;
                    const TransactionUpdate before{tx.duration_us, entry.index,
                                                   transaction_bytes(tx), tx.is_error};

                    std::optional<DecodedEvent> carried;
                    if (tx.submit_packet_id && !assembler.pending_events.empty()) {
                        const auto ev =
                            assembler.pending_events.find(std::string_view(*tx.submit_packet_id));
                        if (ev != assembler.pending_events.end()) {
                            carried = std::move(ev->second);
                            assembler.pending_events.erase(ev);
                        }
                    }

                    tx.complete_packet_id = tr.id;
                    tx.status = tr.status;
                    tx.is_error = is_negative(tr.status);
                    tx.actual_length = std::max(tr.actual_length, tr.captured_length);
                    tx.captured_length = std::max(tx.captured_length, tr.captured_length);

                    if (tx.payload_preview_hex.empty() && !row.payload_preview_hex.empty()) {
                        tx.primary_packet_id = tr.id;
                        tx.payload_preview_hex = copy_of(row.payload_preview_hex);
                        tx.payload_preview_ascii = copy_of(row.payload_preview_ascii);
                        tx.payload_truncated = row.payload_truncated;
                    } else if (tx.is_error) {
                        tx.primary_packet_id = tr.id;
                    }

                    if (t && entry.timestamp_parsed) {
                        tx.duration_us = static_cast<std::uint64_t>(
                            std::max<std::int64_t>(*t - entry.time_us, 0));
                    }

                    // The completion's event, else the submission's, else the carried one.
                    const DecodedEvent* event = row_event;
                    if (!event && tx.submit_packet_id) {
                        event = made_here ? created_events[entry.index - outcome.first_new_index]
                                          : lookup.for_other_packet(*tx.submit_packet_id);
                    }
                    if (!event && carried) event = &*carried;
                    apply_label(tx, event);

                    if (tx.is_error) outcome.any_error = true;
                    if (!made_here) outcome.updates.push_back(before);
                    continue;
                }
            }
        }

        // Any other row creates a transaction at the end of the list, built in place.
        const std::size_t index = transactions.size();
        UsbTransaction& tx = transactions.emplace_back();
        if (ahead) ahead->advance(transactions);
        tx.seq = index + 1;
        tx.tx_id = numbered_text("tx-", tx.seq);
        tx.urb_id = copy_of(tr.urb_id);
        tx.primary_packet_id = copy_of(tr.id);
        if (completion) {
            tx.complete_packet_id = tr.id;
            tx.is_error = is_negative(tr.status);
        } else {
            tx.submit_packet_id = tr.id;
        }
        tx.timestamp = copy_of(tr.timestamp);
        if (t && assembler.base_time_us) {
            tx.rel_ms =
                static_cast<double>(std::max<std::int64_t>(*t - *assembler.base_time_us, 0)) /
                1000.0;
        } else {
            tx.rel_ms = static_cast<double>(index) * 0.5;
        }
        tx.device_key = copy_of(tr.device_key);
        tx.endpoint = tr.endpoint;
        tx.endpoint_label = copy_of(tr.endpoint_label);
        tx.direction = tr.direction;
        tx.transfer_type = tr.transfer_type;
        tx.status = tr.status;
        tx.requested_length = tr.requested_length;
        tx.actual_length = tr.actual_length;
        tx.captured_length = tr.captured_length;
        tx.setup = tr.setup;
        tx.payload_preview_hex = copy_of(row.payload_preview_hex);
        tx.payload_preview_ascii = copy_of(row.payload_preview_ascii);
        tx.payload_truncated = row.payload_truncated;

        const DecodedEvent* event = row_event;
        if (tx.is_error) outcome.any_error = true;

        if (!completion && !tr.urb_id.empty()) {
            assembler.pending.insert_or_assign(
                tr.urb_id, PendingSubmission{index, t.has_value(), t.value_or(0)});
            if (event && carry_events) assembler.pending_events.insert_or_assign(tr.id, *event);
        }
        created_events.push_back(event);
    }

    // Transactions made here and left open: label them as created.
    for (std::size_t k = 0; k < created_events.size(); ++k) {
        UsbTransaction& tx = transactions[outcome.first_new_index + k];
        if (tx.badge.empty()) apply_label(tx, created_events[k]);
    }
    return outcome;
}

}  // namespace

std::vector<UsbTransaction> assemble_transactions(std::span<const TransferRow> rows,
                                                  std::span<const DecodedEvent> events) {
    TransactionAssembler assembler;
    std::vector<UsbTransaction> transactions;
    transactions.reserve(rows.size());
    advise_huge_pages(transactions);
    {
        detail::PagesAhead ahead(transactions);
        (void)assemble_rows(assembler, rows, events, transactions, false, &ahead);
    }
    // Submissions and completions pair up: typically half the room stays unused.
    detail::release_unused_room(transactions);
    return transactions;
}

AssemblyOutcome assemble_into(TransactionAssembler& assembler, std::span<const TransferRow> rows,
                              std::span<const DecodedEvent> events,
                              std::vector<UsbTransaction>& transactions) {
    return assemble_rows(assembler, rows, events, transactions, true);
}

void reseed_assembler(TransactionAssembler& assembler, std::span<const TransferRow> rows,
                      std::span<const UsbTransaction> transactions) {
    assembler.pending.clear();
    assembler.pending_events.clear();
    assembler.base_time_us.reset();
    if (!rows.empty()) assembler.base_time_us = timestamp_us(rows.front().transfer.timestamp);
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const UsbTransaction& tx = transactions[i];
        if (tx.complete_packet_id || tx.urb_id.empty()) continue;
        const auto t = timestamp_us(tx.timestamp);
        assembler.pending.insert_or_assign(tx.urb_id,
                                           PendingSubmission{i, t.has_value(), t.value_or(0)});
    }
}

// ---- open submissions -------------------------------------------------------------

std::optional<std::uint64_t> urb_id_number(std::string_view urb_id) {
    if (urb_id.empty() || urb_id.size() > 16 || (urb_id.size() > 1 && urb_id.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : urb_id) {
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint64_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint64_t>(c - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

void PendingSubmissions::clear() {
    by_number_.clear();
    by_text_.clear();
}

const PendingSubmission* PendingSubmissions::find(std::string_view urb_id) const {
    if (const auto number = urb_id_number(urb_id)) {
        const auto it = by_number_.find(*number);
        return it == by_number_.end() ? nullptr : &it->second;
    }
    const auto it = by_text_.find(urb_id);
    return it == by_text_.end() ? nullptr : &it->second;
}

const PendingSubmission& PendingSubmissions::at(std::string_view urb_id) const {
    const PendingSubmission* open = find(urb_id);
    assert(open != nullptr);
    return *open;
}

void PendingSubmissions::insert_or_assign(std::string_view urb_id, PendingSubmission submission) {
    if (const auto number = urb_id_number(urb_id)) {
        by_number_.insert_or_assign(*number, submission);
    } else {
        by_text_.insert_or_assign(std::string(urb_id), submission);
    }
}

void PendingSubmissions::erase(std::string_view urb_id) {
    if (const auto number = urb_id_number(urb_id)) {
        by_number_.erase(*number);
    } else if (const auto it = by_text_.find(urb_id); it != by_text_.end()) {
        by_text_.erase(it);
    }
}

// ---- summaries ------------------------------------------------------------------

namespace {

// normalize_summary_text of an owned text, kept as it is when it has nothing to
// normalise (the usual case), then the status suffix.
std::string normalized_with_suffix(std::string text, std::string_view suffix) {
    if (text.find_first_of("\r\n") != std::string::npos ||
        trim_unicode_whitespace(text).size() != text.size()) {
        text = normalize_summary_text(text);
    }
    text.append(suffix);
    return text;
}

}  // namespace

TransactionLabel summarize_transaction(const UsbTransaction& t, const DecodedEvent* event) {
    std::string suffix;
    if (is_negative(t.status)) {
        suffix.append(kSummaryJoin).append(explain_status(*t.status).code);
    }
    if (t.setup) {
        SetupDescription setup = describe_setup_packet(*t.setup);
        return {badge_for_setup(setup),
                normalized_with_suffix(std::move(setup.summary_text), suffix)};
    }
    if (event) {
        return {badge_for_decoder(event->decoder, t.transfer_type),
                normalized_with_suffix(event->summary, suffix)};
    }
    // The suffix is part of the normalised line here (it is never blank).
    return {badge_for_type(t.transfer_type), normalized_with_suffix(transfer_line(t, suffix), {})};
}

std::string normalize_summary_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool first = true;
    while (true) {
        const std::size_t cut = text.find_first_of("\r\n");
        const std::string_view piece = trim_unicode_whitespace(text.substr(0, cut));
        if (!piece.empty()) {
            if (!first) out.append(kSummaryJoin);
            out.append(piece);
            first = false;
        }
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 1);
    }
    return out;
}

// ---- status explanations ------------------------------------------------------------

namespace {

constexpr std::int32_t usbd(std::uint32_t word) {
    return static_cast<std::int32_t>(word);
}

struct StatusRow {
    std::int32_t values[3];  // 0 pads unused slots (0 itself is handled first)
    std::string_view code, message, hint;
};

// Negative statuses with a fixed meaning: Linux errno values and USBD words.
constexpr StatusRow kNegativeStatuses[] = {
    {{-32, usbd(0xC0000004), 0},
     "STALL",
     "Endpoint returned a STALL handshake (-EPIPE / USBD_STATUS_STALL_PID).",
     "Verify the firmware handles this bRequest/wValue, checks descriptor wTotalLength, or did "
     "not halt the bulk endpoint without CLEAR_FEATURE(ENDPOINT_HALT)."},
    {{-110, 0, 0},
     "TIMEOUT",
     "Transfer timed out waiting for device ACK/DATA (-ETIMEDOUT).",
     "Check whether the device firmware blocked inside the USB ISR, missed NAK recovery, or failed "
     "to arm the endpoint DMA buffer."},
    {{-71, 0, 0},
     "EPROTO",
     "Low-level bus protocol error (-EPROTO: bitstuff, CRC, or bad PID).",
     "Inspect USB D+/D- impedance, cable shielding, VBUS sag during surge, or MCU clock drift "
     "(HSE/SOF calibration)."},
    {{-75, 0, 0},
     "OVERFLOW",
     "Babble / packet larger than wMaxPacketSize (-EOVERFLOW).",
     "Device transmitted more bytes in one packet than declared in Endpoint Descriptor "
     "wMaxPacketSize; clamp TX chunking."},
    {{-121, 0, 0},
     "SHORT",
     "Short packet received (-EREMOTEIO: fewer bytes than requested).",
     "Expected when a device terminates a variable-length response early, or indicates a "
     "truncated descriptor / ZLP issue."},
    {{-108, 0, 0},
     "SHUTDOWN",
     "Device disconnected or host controller shut down the pipe (-ESHUTDOWN).",
     "Check brown-out reset, watchdog reboot, or accidental USB pull-up disable in firmware."},
    {{-104, 0, 0},
     "RESET",
     "URB unlinked / port reset occurred (-ECONNRESET).",
     "Host driver aborted in-flight transfer or initiated bus reset during error recovery."},
    {{-115, 0, 0},
     "PENDING",
     "URB is in progress (-EINPROGRESS).",
     "Normal submission status before device completion."},
    {{-19, 0, 0},
     "NO_DEV",
     "Target USB device was disconnected (-ENODEV).",
     "Check cable connection, power rail drop, or firmware USB reset."},
    {{-18, 0, 0},
     "ISO_PART",
     "Isochronous transfer only partially completed (-EXDEV).",
     "Check isochronous bandwidth budget and host/device frame scheduling."},
    {{usbd(0xC0000001), 0, 0},
     "CRC",
     "USB packet CRC check failed (USBD_STATUS_CRC).",
     "Check signal integrity, D+/D- routing, cable quality, and EMI shielding."},
    {{usbd(0xC0000005), 0, 0},
     "NO_RESP",
     "Device did not respond to token (USBD_STATUS_DEV_NOT_RESPONDING).",
     "Verify firmware USB clock, pull-up enable, and endpoint RX arming."},
    {{usbd(0xC0000006), 0, 0},
     "BAD_PID",
     "PID check failure on USB wire (USBD_STATUS_PID_CHECK_FAILURE).",
     "Inspect USB transceiver timing and bus noise."},
    // USBPcap reports USBD_STATUS_BABBLE_DETECTED as 0xC0000012.
    {{usbd(0xC000000C), usbd(0xC0000012), 0},
     "BABBLE",
     "Device transmitted past packet boundary (USBD_STATUS_BABBLE_DETECTED).",
     "Clamp firmware TX packet size to <= wMaxPacketSize."},
    // USBPcap reports USBD_STATUS_XACT_ERROR as 0xC0000011.
    {{usbd(0xC0000010), usbd(0xC0000011), 0},
     "XACT",
     "Host transaction error (USBD_STATUS_XACT_ERROR).",
     "Check CRC/timeout/bitstuff failures and USB PHY clock drift."},
    // USBPcap reports USBD_STATUS_CANCELED as 0xC0010000.
    {{usbd(0xC0000120), usbd(0xC0010000), 0},
     "CANCEL",
     "Transfer canceled by host driver (USBD_STATUS_CANCELED).",
     "Host closed pipe or canceled pending I/O request."},
    {{-2, 0, 0},
     "CANCEL",
     "URB cancelled by host driver (-ENOENT).",
     "Host software closed the interface or timed out an asynchronous read."},
};

}  // namespace

StatusExplanation explain_status(std::int32_t status) {
    if (status == 0) {
        return {status, "OK", "Transfer completed normally.", "No error.", false};
    }
    if (status > 0) {
        return {status, "STATUS", "Non-zero positive status code reported by capture backend.",
                "Review transfer payload and endpoint descriptors.", false};
    }
    for (const StatusRow& row : kNegativeStatuses) {
        if (std::find(std::begin(row.values), std::end(row.values), status) !=
            std::end(row.values)) {
            return {status, row.code, row.message, row.hint, row.code != "PENDING"};
        }
    }
    return {status, "ERROR", "Host controller or USB stack reported a negative completion code.",
            "Inspect the preceding control setup packet, endpoint halt state, and host dmesg / "
            "Event Viewer logs.",
            true};
}

// ---- payload lookup --------------------------------------------------------------

std::span<const std::uint8_t> transaction_payload_after_primary(
    const UsbTransaction& t, const PayloadStore& payloads, std::span<const std::uint8_t> primary) {
    if (!primary.empty()) return primary;
    // An id equal to one tried before would find the same bytes: it is not looked up again.
    const std::string* submit = t.submit_packet_id ? &*t.submit_packet_id : nullptr;
    const std::string* complete = t.complete_packet_id ? &*t.complete_packet_id : nullptr;
    if (submit && *submit == t.primary_packet_id) submit = nullptr;
    if (complete && (*complete == t.primary_packet_id || (submit && *complete == *submit)))
        complete = nullptr;
    for (const std::string* id : {submit, complete}) {
        if (!id) continue;
        const auto it = payloads.find(std::string_view(*id));
        if (it != payloads.end() && !it->second.empty()) return it->second;
    }
    return {};
}

std::span<const std::uint8_t> transaction_payload(const UsbTransaction& t,
                                                  const PayloadStore& payloads) {
    const auto it = payloads.find(std::string_view(t.primary_packet_id));
    return transaction_payload_after_primary(
        t, payloads, it == payloads.end() ? std::span<const std::uint8_t>() : it->second);
}

}  // namespace korvane
