// JSON export: the session's id and title, its document, its paired
// transactions, the number of transfer rows and every payload as hex, in one
// indented object.
//
// The payloads are those of the rows that hold payload bytes (maybe none), by
// transfer id in ascending byte order of the ids; of rows that share one id the
// first is written. The ids are compared without making their texts: an id of
// the form "packet-{n}" sorts by a number made of n's digits, and only a session
// with other ids compares texts.
//
// The text is written a piece of about a mebibyte at a time, as the writer
// reaches the end of a value: the memory it takes is that of one piece and of
// the payload order, whatever the size of the capture.
#include <algorithm>
#include <vector>

#include "domain/session_json.hpp"
#include "export/export.hpp"
#include "report_text.hpp"

namespace korvane {
namespace {

constexpr std::uint32_t kCanonicalId = UINT32_MAX;

// A row whose payload is written. `key` orders the "packet-{n}" ids as their
// texts do: n's decimal digits, each as its value + 1 in four bits, from the
// top bits down, so that a text that is the start of another sorts first.
struct PayloadEntry {
    std::uint64_t key = 0;
    std::uint32_t row = 0;
    std::uint32_t other = kCanonicalId;  // into the other ids, for an id of another form
};

std::uint64_t digits_key(std::uint32_t n) {
    char digits[10];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    std::uint64_t key = 0;
    int shift = 60;
    for (const char* d = digits; d != end; ++d, shift -= 4)
        key |= static_cast<std::uint64_t>(*d - '0' + 1) << shift;
    return key;
}

// The id text of an entry: formatted into `room` when it is "packet-{n}".
std::string_view id_text(const PayloadEntry& e, const TransferTable& rows,
                         const std::vector<std::string>& others,
                         char (&room)[report_text::kRowIdRoom]) {
    if (e.other != kCanonicalId) return others[e.other];
    return {room, report_text::put_row_id(room, rows[e.row].id_number)};
}

// The rows with payload bytes in the order their ids are written, one per id.
std::vector<PayloadEntry> payload_entries(const TransferTable& rows) {
    std::vector<PayloadEntry> entries;
    std::vector<std::string> others;  // the ids not of the "packet-{n}" form
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows.has_payload(i)) continue;
        PayloadEntry& e = entries.emplace_back();
        e.row = static_cast<std::uint32_t>(i);
        if (const auto n = rows.id_number(i)) {
            e.key = digits_key(*n);
        } else {
            e.other = static_cast<std::uint32_t>(others.size());
            others.push_back(rows.id(i));
        }
    }
    if (others.empty()) {
        std::sort(entries.begin(), entries.end(), [](const PayloadEntry& a, const PayloadEntry& b) {
            return a.key != b.key ? a.key < b.key : a.row < b.row;
        });
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const PayloadEntry& a, const PayloadEntry& b) {
                                      return a.key == b.key;
                                  }),
                      entries.end());
        return entries;
    }
    const auto compare = [&](const PayloadEntry& a, const PayloadEntry& b) {
        char room_a[report_text::kRowIdRoom];
        char room_b[report_text::kRowIdRoom];
        return id_text(a, rows, others, room_a).compare(id_text(b, rows, others, room_b));
    };
    std::sort(entries.begin(), entries.end(), [&](const PayloadEntry& a, const PayloadEntry& b) {
        const int order = compare(a, b);
        return order != 0 ? order < 0 : a.row < b.row;
    });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [&](const PayloadEntry& a, const PayloadEntry& b) {
                                  return compare(a, b) == 0;
                              }),
                  entries.end());
    return entries;
}

}  // namespace

bool write_json_export(const CaptureSession& session, const ExportSink& sink,
                       WorkMonitor* monitor) {
    const TransferTable& rows = session.transfers;
    const std::vector<PayloadEntry> payloads = payload_entries(rows);

    // The text goes to the sink a piece of about kPieceBytes at a time, at the
    // end of a value; after a refused piece the rest is formatted for nothing
    // only up to the next check, which ends the export.
    constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
    bool stopped = false;
    json::Writer writer(json::Style::Indented);
    writer.reserve(kPieceBytes + kPieceBytes / 2);
    writer.spill_into(kPieceBytes, [&](std::string_view piece) {
        if (!stopped)
            stopped = !sink({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    });
    // Progress counts the transactions and payloads written.
    const TransactionViews transactions = session.transaction_views();
    const std::size_t total = transactions.size() + payloads.size();
    std::size_t done = 0;
    const auto going_on = [&](std::size_t step) {
        done += step;
        return !stopped && note_progress(monitor, WorkStage::Exporting, done, total);
    };
    constexpr std::size_t kNoteEvery = 4096;

    writer.begin_object();
    writer.key("sessionId").string(session.document.session_id);
    writer.key("title").string(session.title);
    write_json_session_field(writer, "view", session);
    if (!going_on(0)) return false;
    writer.key("transactions").begin_array();
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        write_transaction_json(writer, transactions[i]);
        if ((i + 1) % kNoteEvery == 0 && !going_on(kNoteEvery)) return false;
    }
    writer.end_array();
    if (!going_on(transactions.size() % kNoteEvery)) return false;
    writer.key("packetCount").u64(rows.size());
    writer.key("payloadsHex").begin_object();
    std::string hex;  // reused for every payload
    char id_room[report_text::kRowIdRoom];
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const PayloadEntry& e = payloads[i];
        hex.clear();
        report_text::append_spaced_hex(hex, rows.payload(e.row));
        if (e.other == kCanonicalId) {
            writer.key({id_room, report_text::put_row_id(id_room, rows[e.row].id_number)});
        } else {
            writer.key(rows.id(e.row));
        }
        writer.string(hex);
        if ((i + 1) % kNoteEvery == 0 && !going_on(kNoteEvery)) return false;
    }
    writer.end_object();
    writer.end_object();
    writer.spill_rest();
    return going_on(payloads.size() % kNoteEvery);
}

std::string build_json_export(const CaptureSession& session) {
    std::string out;
    (void)write_json_export(session, [&out](std::span<const std::uint8_t> piece) {
        out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        return true;
    });
    return out;
}

}  // namespace korvane
