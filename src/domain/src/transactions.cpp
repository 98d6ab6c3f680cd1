/*
 * Pairs USB submission rows with the completions that close them and gives each transaction a
 * badge and a one-line summary. One pass walks the rows in order: a submission opens a transaction
 * and is remembered by its URB id, and a completion closes it or stands alone. The assembler
 * carries open submissions from call to call, so batches must follow table order and the
 * transaction list must keep its positions. Transactions refer to rows by number; the views read
 * times, lengths, status and payload from the table. Labels prefer the setup packet, then a
 * decoded event, then the plain transfer facts.
 */
#include "domain/transactions.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>

#include "base/huge_pages.hpp"
#include "usb/helpers.hpp"
#include "usb/setup.hpp"

namespace korvane {
namespace {

// The blank after \xB7 also ends the escape, since a hex escape takes in all hex digits that
// follow it.
constexpr std::string_view kSummaryJoin = " \xC2\xB7 ";  // blank, U+00B7, blank

// A row without a status counts as not negative, so a missing status does not mark a transaction
// as an error.
bool is_negative(const std::optional<std::int32_t>& status) {
    return status && *status < 0;
}

// Whether event e names row r (the event's packet id is the row's id).
bool event_names_row(const DecodedEventList& events, std::size_t e, const TransferTable& rows,
                     std::size_t r) {
    const auto packet = events.packet_number(e);
    const auto id = rows.id_number(r);
    // Two numbered ids compare as integers, which needs no id text.
    if (packet && id) return *packet == *id;
    if (packet.has_value() != id.has_value()) return false;  // one is canonical, the other not
    // Neither id has a number here, so only the texts can decide.
    return events.packet_id_equals(e, rows.id(r));
}

// The first decoded event naming each row of one call, and any packet id.
// Sessions list decoded events in the order of their rows, so one forward walk
// pairs them up as the rows are read; otherwise a hash index by packet id is
// built (the first event in list order wins either way).
class EventLookup {
  public:
    EventLookup(const TransferTable& rows, std::size_t first_row, const DecodedEventList& events,
                std::size_t first_event)
        : rows_(rows), events_(events), next_(first_event) {
        // in_row_order starts from next_, which the initialiser list has already set. With no
        // events left, or events in row order, the index stays empty and next_row walks.
        if (first_event >= events.size() || in_row_order(first_row)) return;
        indexed_ = true;
        for (std::size_t e = first_event; e < events.size(); ++e)
            index_.try_emplace(events.packet_id(e), e);
    }

    // The event of the call's next row: called once for every row, in order.
    std::optional<std::size_t> next_row(std::size_t r) {
        // The index does not depend on the order of calls; the walk below does.
        if (indexed_) return find(rows_.id(r));
        std::optional<std::size_t> first;
        // Further events of the same row are stepped over, or the walk would stay on them and
        // later rows would get nothing. With events for rows 0, 0 and 2, row 0 returns event 0 and
        // moves next_ to 2, row 1 returns nothing, and row 2 returns event 2.
        while (next_ < events_.size() && event_names_row(events_, next_, rows_, r)) {
            if (!first) first = next_;
            ++next_;
        }
        return first;
    }
    // The event of a packet outside the call's rows. In row order every event
    // names one of the call's rows, so there is none.
    std::optional<std::size_t> for_other_row(std::size_t r) const {
        return indexed_ ? find(rows_.id(r)) : std::nullopt;
    }

  private:
    // Whether each event names a row at or after the previous event's row.
    bool in_row_order(std::size_t first_row) const {
        // r is not reset between events, so the check is one joint pass over rows and events. It
        // stays on a matching row, because the next event may name that row too.
        std::size_t r = first_row;
        for (std::size_t e = next_; e < events_.size(); ++e) {
            while (r < rows_.size() && !event_names_row(events_, e, rows_, r))
                ++r;
            // The rows ran out before this event was matched: it names an earlier row, or none
            // from first_row on. The walk could not get past it, so the index is needed.
            if (r == rows_.size()) return false;
        }
        return true;
    }

    std::optional<std::size_t> find(const std::string& packet_id) const {
        const auto it = index_.find(packet_id);
        return it == index_.end() ? std::nullopt : std::optional<std::size_t>(it->second);
    }

    // Held by reference: the table and the event list must outlive the lookup, which serves a
    // single assembly call.
    const TransferTable& rows_;
    const DecodedEventList& events_;
    std::size_t next_;  // the first event not yet handed out, in row order
    bool indexed_ = false;
    // Filled only when indexed_ is set; find on it would otherwise miss.
    TextMap<std::size_t> index_;
};

// The badge is stored as its position in kTransactionBadges, so a text returned by the badge
// functions must also be listed there, or badge_number turns it into entry 0.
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
            // Listed instead of a default, so that compilers which warn about unhandled
            // enumerators point here when a transfer type is added.
            break;
    }
    return "USB";
}

// Class requests are told apart by the prefix of the request name: one that starts with CDC_ gives
// CDC. A class request with another prefix, or a request type other than the three tested, falls
// through to CTRL.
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

// Decoder names match exactly, case included; an unlisted decoder takes the badge of the transfer
// type.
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

void append_decimal(std::string& out, std::uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room. It writes no terminating zero, hence the append by range.
    char buf[20];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// "Bulk IN (64 B) · \"text\"" and the like, before normalisation.
std::string transfer_line(const TransactionFacts& t, std::string_view status_suffix) {
    std::string line;
    line.reserve(64);
    line.append(transfer_type_title(t.transfer_type));
    line.push_back(' ');
    line.append(direction_word(t.direction));
    line.append(" (");
    // Tested first, because an unknown length comes with zero lengths and would otherwise be shown
    // as ZLP.
    if (t.length_not_known) {
        line.append("length not known");
    } else if (t.actual_length != 0) {
        append_decimal(line, t.actual_length);
        line.append(" B");
    } else if (t.requested_length != 0) {
        // Nothing moved although something was asked for: a request of 64 gives "0/64 B".
        line.append("0/");
        append_decimal(line, t.requested_length);
        line.append(" B");
    } else {
        // Both lengths are zero, so this is shown as a zero-length packet.
        line.append("ZLP");
    }
    line.push_back(')');

    const std::string_view ascii = t.preview_ascii;
    // Dots do not count as visible: "..a.b.." has two visible characters and is shown as hex,
    // while "GET." has three and is shown as text.
    const auto visible = std::count_if(ascii.begin(), ascii.end(), [](char c) { return c != '.'; });
    // Blanks do count as visible, so a preview of blanks alone passes the count and has to be
    // ruled out by the trim.
    if (!trim_unicode_whitespace(ascii).empty() && visible >= 3) {
        line.append(kSummaryJoin).push_back('"');
        // Cut before trimming, so blanks that end up at the cut do not stand before the closing
        // quote. A preview shorter than 36 characters is taken whole.
        line.append(trim_unicode_whitespace(ascii.substr(0, 36)));
        line.push_back('"');
    } else if (!t.preview_hex.empty()) {
        line.append(kSummaryJoin).push_back('[');
        line.append(t.preview_hex.substr(0, 29));
        line.push_back(']');
    }
    line.append(status_suffix);
    return line;
}

}  // namespace

// ---- the stored transactions --------------------------------------------------------

std::uint8_t badge_number(std::string_view badge) {
    for (std::size_t i = 0; i < kTransactionBadges.size(); ++i) {
        // The position is stored in one byte, so the table must not grow past 256 entries.
        if (kTransactionBadges[i] == badge) return static_cast<std::uint8_t>(i);
    }
    // An unlisted badge is stored as entry 0 and does not fail.
    return 0;
}

void TransactionList::reserve(std::size_t count) {
    reserve_growing(items_, count);
}

void TransactionList::shrink_to_fit() {
    shrink_if_slack(items_);
}

// Replaces the records and the text store together, since the summaries in the records refer to
// texts in that store.
void TransactionList::clear() {
    *this = TransactionList{};
}

// i must be an existing position. The record keeps only a reference to the summary text, and a
// relabel points it at the newly added text.
void TransactionList::set_label(std::size_t i, std::string_view badge, std::string_view summary) {
    items_[i].badge = badge_number(badge);
    items_[i].summary = texts_.add_shared(summary);
}

std::uint64_t TransactionList::memory_bytes() const {
    // Counts capacity, not size, so room that was reserved but not used is included.
    return items_.capacity() * sizeof(UsbTransaction) + texts_.memory_bytes();
}

bool operator==(const TransactionList& a, const TransactionList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const UsbTransaction& x = a.items_[i];
        const UsbTransaction& y = b.items_[i];
        // Summaries are compared by their text: two lists may have stored the same text at
        // different places, so the stored references need not agree.
        if (x.first_row != y.first_row || x.completion_row != y.completion_row ||
            x.badge != y.badge || x.flags != y.flags || a.summary(i) != b.summary(i)) {
            return false;
        }
    }
    return true;
}

// ---- views -------------------------------------------------------------------------

std::string TransactionView::tx_id() const {
    return numbered_text("tx-", seq());
}

std::optional<std::string> TransactionView::submit_packet_id() const {
    const auto row = record().submit_row();
    return row ? std::optional<std::string>(rows_->id(*row)) : std::nullopt;
}

// Turns the kNoRow marker into an empty optional, so callers cannot use the marker as a row number
// by mistake.
std::optional<std::uint32_t> TransactionView::complete_row() const {
    const std::uint32_t row = record().complete_row();
    return row == kNoRow ? std::nullopt : std::optional<std::uint32_t>(row);
}

std::optional<std::string> TransactionView::complete_packet_id() const {
    const auto row = complete_row();
    return row ? std::optional<std::string>(rows_->id(*row)) : std::nullopt;
}

bool TransactionView::names_packet(std::string_view id) const {
    const UsbTransaction& t = record();
    if (rows_->id_equals(t.first_row, id)) return true;
    // completion_row is tested first because kNoRow is not a row and must not reach the table.
    return t.completion_row != kNoRow && rows_->id_equals(t.completion_row, id);
}

// Milliseconds since the first row of the table, not since the first transaction. A start 2500 us
// after that row gives 2.5, and a start before it gives 0. When either time is missing, the
// position stands in at half a millisecond a step, so position 4 gives 2.0 and the order stays
// visible.
double TransactionView::rel_ms() const {
    const auto t = first().time();
    const auto base = rows_->empty() ? std::nullopt : rows_->front().time();
    if (t && base) return static_cast<double>(std::max<std::int64_t>(*t - *base, 0)) / 1000.0;
    return static_cast<double>(index_) * 0.5;
}

std::optional<std::uint64_t> TransactionView::duration_us() const {
    const UsbTransaction& t = record();
    if (t.completion_row == kNoRow) return std::nullopt;
    const auto start = first().time();
    const auto end = (*rows_)[t.completion_row].time();
    if (!start || !end) return std::nullopt;
    // Clamped before the cast: a completion stamped earlier than its submission gives 0, where a
    // negative difference would wrap to a huge unsigned value.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*end - *start, 0));
}

std::optional<std::int32_t> TransactionView::status() const {
    const UsbTransaction& t = record();
    // The completion's status is the outcome; the first row's status counts only while no
    // completion is attached.
    return (*rows_)[t.completion_row != kNoRow ? t.completion_row : t.first_row].status();
}

std::uint64_t TransactionView::actual_length() const {
    const UsbTransaction& t = record();
    if (t.completion_row == kNoRow) return rows_->actual_length(t.first_row);
    // The larger value wins, so a completion that reports 0 bytes but has 64 captured counts as
    // 64. The submission's own lengths play no part once a completion is attached.
    return std::max(rows_->actual_length(t.completion_row),
                    rows_->captured_length(t.completion_row));
}

std::uint64_t TransactionView::captured_length() const {
    const UsbTransaction& t = record();
    if (t.completion_row == kNoRow) return rows_->captured_length(t.first_row);
    // Captured data may sit on either row: typically on the submission for OUT and on the
    // completion for IN.
    return std::max(rows_->captured_length(t.first_row), rows_->captured_length(t.completion_row));
}

std::span<const std::uint8_t> TransactionView::payload() const {
    const UsbTransaction& t = record();
    const std::uint32_t primary = t.primary_row();
    // The primary row is the one the flags chose during assembly; the other row is tried only when
    // the primary has no bytes.
    if (const auto bytes = rows_->payload(primary); !bytes.empty()) return bytes;
    for (const std::uint32_t row : {t.first_row, t.completion_row}) {
        // Skips an absent completion, which is no row, and the primary, which was found empty
        // above.
        if (row == kNoRow || row == primary) continue;
        if (const auto bytes = rows_->payload(row); !bytes.empty()) return bytes;
    }
    return {};
}

// Picks out an IN submission whose zero lengths say nothing about the transfer, so that it is not
// shown as a zero-length packet. Each test matters: a setup packet or any non-zero length gives
// something real to show, and on a completion a zero is a result.
bool usbpcap_length_not_known(const TransferTable& rows, std::size_t i) {
    const TransferRow& r = rows[i];
    return r.event_kind() == UrbEventKind::Submission && r.direction() == TransferDirection::In &&
           !r.has(TransferRow::kHasSetup) && rows.requested_length(i) == 0 &&
           rows.actual_length(i) == 0 && rows.captured_length(i) == 0 &&
           rows.device_key(i).starts_with("windows:");
}

// The previews are produced with the caller's buffer, so room must stay alive for as long as the
// returned facts are in use.
TransactionFacts facts_of(const TransactionView& t, PreviewBuffer& room) {
    TransactionFacts facts;
    facts.transfer_type = t.transfer_type();
    facts.direction = t.direction();
    facts.status = t.status();
    facts.setup = t.setup();
    facts.actual_length = t.actual_length();
    facts.requested_length = t.requested_length();
    facts.length_not_known = t.length_not_known();
    facts.preview_ascii = t.payload_preview_ascii(room);
    facts.preview_hex = t.payload_preview_hex(room);
    return facts;
}

// ---- assembly -----------------------------------------------------------------

namespace {

// A completion closes an open submission of its URB id only on the same device and
// the same endpoint number; the direction bit may differ (control transfers on 0x00
// and 0x80, and the bulk records of some capture drivers).
bool completes(const TransferTable& rows, const UsbTransaction& submitted,
               const TransferRow& completion) {
    const TransferRow& first = rows[submitted.first_row];
    // Keeps the endpoint number and drops the direction bit: 0x81 and 0x01 both give 1 and match,
    // while 0x81 and 0x82 give 1 and 2 and do not.
    if ((first.endpoint & 0x0F) != (completion.endpoint & 0x0F)) return false;
    // A device is its key: rows of elsewhere may name one key with another bus
    // or address (or none), which the table stores as another device.
    return first.device == completion.device ||
           rows.device(first.device).key == rows.device(completion.device).key;
}

// The view reads the record as it stands, so completion_row and flags must be final before this
// call. Calling it again replaces the earlier label.
void apply_label(const TransferTable& rows, TransactionList& list, std::size_t index,
                 const EventLabel* event) {
    PreviewBuffer room;
    const TransactionLabel label =
        summarize_transaction(facts_of(TransactionView(rows, list, index), room), event);
    list.set_label(index, label.badge, label.summary);
}

EventLabel label_of(const DecodedEventList& events, std::size_t e) {
    return {events.decoder(e), events.summary(e)};
}

// One assembly pass. `carry_events` keeps copies of open submissions' events
// for completions in later calls; a single-call assembly has no later call.
AssemblyOutcome assemble_rows(TransactionAssembler& assembler, const TransferTable& rows,
                              std::size_t first_row, const DecodedEventList& events,
                              std::size_t first_event, TransactionList& transactions,
                              bool carry_events) {
    AssemblyOutcome outcome;
    // Splits the list in two: transactions below this position came from earlier calls, and those
    // from it on are made here.
    outcome.first_new_index = transactions.size();
    EventLookup lookup(rows, first_row, events, first_event);
    // The event of each transaction created by this call, by position after
    // first_new_index. Labels of new transactions are computed once, on
    // completion or at the end of the call, since a completion relabels.
    std::vector<std::optional<std::size_t>> created_events;
    // A row creates at most one transaction, so the row count bounds both lists. first_row must
    // not exceed rows.size(), or the subtraction wraps.
    created_events.reserve(rows.size() - first_row);
    std::vector<bool> labelled;  // by the same positions: labelled on completion
    labelled.reserve(rows.size() - first_row);

    for (std::size_t r = first_row; r < rows.size(); ++r) {
        const TransferRow& tr = rows[r];
        const bool completion = tr.is_completion();
        // Asked for each row before any branch, even if the event goes unused: the forward walk
        // moves only when the row it stands on is asked for.
        const std::optional<std::size_t> row_event = lookup.next_row(r);

        if (completion) {
            const PendingSubmission* open = assembler.pending.find(rows, r);
            // A completion of another device or endpoint that reuses the id leaves the
            // submission open and stands alone.
            if (open != nullptr && (open->index >= transactions.size() ||
                                    completes(rows, transactions[open->index], tr))) {
                // Copied first, because the erase below destroys the entry that open points to.
                const PendingSubmission entry = *open;
                assembler.pending.erase(rows, r);
                // An entry whose position lies past the end of the list has nothing to close. It
                // has been erased, and the completion falls through to stand alone.
                if (entry.index < transactions.size()) {
                    const TransactionView before_view(rows, transactions, entry.index);
                    const bool made_here = entry.index >= outcome.first_new_index;
                    // Taken before the record changes, since the view computes duration, bytes and
                    // error state from it. The caller gets the old values along with the position.
                    const TransactionUpdate before{before_view.duration_us(), entry.index,
                                                   before_view.bytes(), before_view.is_error()};
                    // The reference stays valid through this branch, because nothing is appended
                    // to the list before the continue.
                    UsbTransaction& tx = transactions.at(entry.index);

                    std::optional<CarriedEvent> carried;
                    if (!assembler.pending_events.empty()) {
                        // Carried events are keyed by the submission's row, not by its URB id,
                        // which may be reused.
                        const auto ev = assembler.pending_events.find(tx.first_row);
                        if (ev != assembler.pending_events.end()) {
                            // Moved out before the entry is erased, because the label further down
                            // may still need its texts. It is removed even if a listed event wins.
                            carried = std::move(ev->second);
                            assembler.pending_events.erase(ev);
                        }
                    }

                    tx.completion_row = static_cast<std::uint32_t>(r);
                    const bool error = is_negative(tr.status());
                    // The completion's status alone decides the flag: it is cleared as well as
                    // set, so nothing from before the completion survives.
                    tx.flags =
                        static_cast<std::uint8_t>(error ? (tx.flags | UsbTransaction::kIsError)
                                                        : (tx.flags & ~UsbTransaction::kIsError));
                    // The submission has no preview and the completion has one, as with a typical
                    // IN read: the completion then supplies both the preview and the primary row.
                    if (rows.preview_empty(tx.first_row) && !rows.preview_empty(r)) {
                        tx.flags |= UsbTransaction::kPrimaryIsCompletion |
                                    UsbTransaction::kPreviewFromCompletion;
                    } else if (error) {
                        // A failed transfer is represented by its completion, but the preview
                        // source stays with the submission. Without an error or a new preview, the
                        // submission stays primary.
                        tx.flags |= UsbTransaction::kPrimaryIsCompletion;
                    }

                    // The completion's event, else the submission's, else the carried one.
                    std::optional<EventLabel> event;
                    if (row_event) {
                        event = label_of(events, *row_event);
                    } else if (made_here) {
                        // created_events holds one entry for each transaction made here, so the
                        // distance from first_new_index finds the submission's event.
                        if (const auto e = created_events[entry.index - outcome.first_new_index])
                            event = label_of(events, *e);
                    } else if (const auto e = lookup.for_other_row(tx.first_row)) {
                        event = label_of(events, *e);
                    }
                    if (!event && carried) event = carried->label();
                    // Runs after the row and the flags are set, so that the status suffix, length
                    // and preview describe the finished transfer.
                    apply_label(rows, transactions, entry.index, event ? &*event : nullptr);
                    // Keeps the final loop from replacing this label with one based on the
                    // submission's event alone.
                    if (made_here) labelled[entry.index - outcome.first_new_index] = true;

                    if (error) outcome.any_error = true;
                    // Only transactions from earlier calls are reported; those made here reach the
                    // caller through first_new_index.
                    if (!made_here) outcome.updates.push_back(before);
                    continue;
                }
            }
        }

        // Any other row creates a transaction at the end of the list.
        const std::size_t index = transactions.size();
        UsbTransaction tx;
        tx.first_row = static_cast<std::uint32_t>(r);
        if (completion) {
            // Marks a completion without a submission. It is not entered as pending, so no later
            // row can close it.
            tx.flags |= UsbTransaction::kFirstIsCompletion;
            if (is_negative(tr.status())) tx.flags |= UsbTransaction::kIsError;
        }
        transactions.push_back(tx);
        if (tx.is_error()) outcome.any_error = true;

        if (!completion) {
            const auto number = rows.urb_number(r);
            // A row without any URB id cannot be matched later; its transaction simply stays open.
            if (number || !rows.urb_id(r).empty()) {
                // A newer submission with the same id takes the place of the older one. If rows 3
                // and 7 both submit one id, a completion in row 9 closes the transaction of row 7,
                // and that of row 3 stays open.
                assembler.pending.insert_or_assign(
                    rows, r, PendingSubmission{index, tr.has(TransferRow::kTimeValid), tr.time_us});
                // Copied into owned strings, so the text does not depend on the event list of this
                // call.
                if (row_event && carry_events) {
                    assembler.pending_events.insert_or_assign(
                        static_cast<std::uint32_t>(r),
                        CarriedEvent{std::string(events.decoder(*row_event)),
                                     std::string(events.summary(*row_event))});
                }
            }
        }
        // Pushed in step with the transaction above; entry k must stay the transaction at
        // first_new_index + k.
        created_events.push_back(row_event);
        labelled.push_back(false);
    }

    // Transactions made here and left open: label them as created.
    for (std::size_t k = 0; k < created_events.size(); ++k) {
        // Already labelled when its completion arrived, with the better choice of event.
        if (labelled[k]) continue;
        std::optional<EventLabel> event;
        if (created_events[k]) event = label_of(events, *created_events[k]);
        apply_label(rows, transactions, outcome.first_new_index + k, event ? &*event : nullptr);
    }
    return outcome;
}

}  // namespace

TransactionList assemble_transactions(const TransferTable& rows, const DecodedEventList& events) {
    TransactionAssembler assembler;
    TransactionList transactions;
    // Room for the worst case, in which no rows pair up and each becomes a transaction.
    transactions.reserve(rows.size());
    (void)assemble_rows(assembler, rows, 0, events, 0, transactions, false);
    // Submissions and completions pair up: typically half the room stays unused.
    transactions.shrink_to_fit();
    return transactions;
}

// For growing captures: each call passes the first row and the first event not yet seen. The
// assembler holds positions in transactions, so if that list is replaced or cut, call
// reseed_assembler first.
AssemblyOutcome assemble_into(TransactionAssembler& assembler, const TransferTable& rows,
                              std::size_t first_row, const DecodedEventList& events,
                              std::size_t first_event, TransactionList& transactions) {
    return assemble_rows(assembler, rows, first_row, events, first_event, transactions, true);
}

// Rebuilds the open submissions from a finished list, so that later rows can still close them.
// Walking in list order lets the latest submission of a reused id win, as in assembly. Carried
// events are cleared and not rebuilt.
void reseed_assembler(TransactionAssembler& assembler, const TransferTable& rows,
                      const TransactionList& transactions) {
    assembler.pending.clear();
    assembler.pending_events.clear();
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const UsbTransaction& tx = transactions[i];
        if (tx.complete_row() != kNoRow) continue;
        const std::size_t r = tx.first_row;
        // The same test as in assembly: without a URB id there is no key to wait under.
        if (!rows.urb_number(r) && rows.urb_id(r).empty()) continue;
        const TransferRow& row = rows[r];
        assembler.pending.insert_or_assign(
            rows, r, PendingSubmission{i, row.has(TransferRow::kTimeValid), row.time_us});
    }
}

// ---- open submissions -------------------------------------------------------------

void PendingSubmissions::clear() {
    by_number_.clear();
    by_text_.clear();
}

// An id is kept in one of two maps, by number when it has one and by text otherwise; find, insert
// and erase must choose alike. The pointer is good only until the map next changes.
const PendingSubmission* PendingSubmissions::find(const TransferTable& rows, std::size_t i) const {
    if (const auto number = rows.urb_number(i)) {
        // Skips hashing when nothing is open.
        if (by_number_.empty()) return nullptr;
        const auto it = by_number_.find(*number);
        return it == by_number_.end() ? nullptr : &it->second;
    }
    if (by_text_.empty()) return nullptr;
    const auto it = by_text_.find(rows.urb_id(i));
    return it == by_text_.end() ? nullptr : &it->second;
}

void PendingSubmissions::insert_or_assign(const TransferTable& rows, std::size_t i,
                                          PendingSubmission submission) {
    if (const auto number = rows.urb_number(i)) {
        by_number_.insert_or_assign(*number, submission);
    } else {
        by_text_.insert_or_assign(rows.urb_id(i), submission);
    }
}

void PendingSubmissions::erase(const TransferTable& rows, std::size_t i) {
    if (const auto number = rows.urb_number(i)) {
        // Erasing an id that is not open does nothing, in this map as in the other.
        by_number_.erase(*number);
    } else if (const auto it = by_text_.find(rows.urb_id(i)); it != by_text_.end()) {
        by_text_.erase(it);
    }
}

// ---- summaries ------------------------------------------------------------------

namespace {

// normalize_summary_text of an owned text, kept as it is when it has nothing to
// normalise (the usual case), then the status suffix.
std::string normalized_with_suffix(std::string text, std::string_view suffix) {
    // One pass over the text (find_first_of calls memchr once per character of it).
    const bool has_break =
        std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; });
    // Trimming changes the size exactly when there is whitespace at either end, so comparing sizes
    // is enough.
    if (has_break || trim_unicode_whitespace(text).size() != text.size()) {
        text = normalize_summary_text(text);
    }
    text.append(suffix);
    return text;
}

}  // namespace

TransactionLabel summarize_transaction(const TransactionFacts& t, const EventLabel* event) {
    std::string suffix;
    // Only failures get a suffix: status -32 adds the join and STALL, while zero, positive and
    // missing statuses add nothing.
    if (is_negative(t.status)) {
        suffix.append(kSummaryJoin).append(explain_status(*t.status).code);
    }
    if (t.setup) {
        SetupDescription setup = describe_setup_packet(*t.setup);
        // Braced initialisers are evaluated left to right, so the badge is worked out before
        // summary_text is moved from.
        return {badge_for_setup(setup),
                normalized_with_suffix(std::move(setup.summary_text), suffix)};
    }
    if (event) {
        return {badge_for_decoder(event->decoder, t.transfer_type),
                normalized_with_suffix(std::string(event->summary), suffix)};
    }
    // The suffix is part of the normalised line here (it is never blank).
    return {badge_for_type(t.transfer_type), normalized_with_suffix(transfer_line(t, suffix), {})};
}

// Breaks the text at line ends, trims the pieces, drops blank ones and joins the rest with
// kSummaryJoin. "a\r\n b \n" becomes "a" and "b" with one join between them: the empty pieces
// between CR and LF and after the last break add nothing.
std::string normalize_summary_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool first = true;
    while (true) {
        const std::size_t cut = text.find_first_of("\r\n");
        // On the last piece cut is npos, and substr then takes all that is left.
        const std::string_view piece = trim_unicode_whitespace(text.substr(0, cut));
        if (!piece.empty()) {
            // The join goes in front of each kept piece but the first, so dropped pieces leave no
            // doubled or trailing join.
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

// USBD words have the top bit set, so as signed numbers they are negative and share one table with
// errno values: 0xC0000004 becomes -1073741820.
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
    // Must come before the table search: the zeros that pad unused slots would make status 0 match
    // the first row, STALL.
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
            // PENDING is the one negative status that is not flagged as an error, as it describes
            // a transfer still under way.
            return {status, row.code, row.message, row.hint, row.code != "PENDING"};
        }
    }
    // A negative status missing from the table, such as -5, still counts as an error.
    return {status, "ERROR", "Host controller or USB stack reported a negative completion code.",
            "Inspect the preceding control setup packet, endpoint halt state, and host dmesg / "
            "Event Viewer logs.",
            true};
}

}  // namespace korvane
