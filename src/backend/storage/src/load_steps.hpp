// The steps of a load, each on the open read-only store, in the order the load
// runs them; the first failure ends the load.
//
//   document ─> payloads by id ─> rows as stored ───┬─> ids ─> cancelled ─> the join's failure
//                    │ (the file       │ (a row      │                     ─> a missing payload
//                    │  does not       │  fails, is  │
//                    v  allow it)      │  out of seq order or names an ambiguous payload:
//                 the join <───────────┘  the table emptied)
//                    └──────────> rows by seq ──────┘
//
// Invariant: both ways give the same table: the rows in seq order, each with the
// bytes that the join of the transfers' data_ref column to the payloads' id gives
// its id (a later join row replacing an earlier one), and the same first failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/session.hpp"
#include "sqlite.hpp"
#include "storage/session_store.hpp"

namespace korvane::storage {

// The manifest ("missing .kvane manifest" without a row), devices, findings,
// notes, filter and statistics, then the state, request and metadata texts.
Result<SessionDocument, BackendError> read_session_view(SessionStore& store);

// One transfer from the current row of a transfers query into `transfer` and
// `preview`, whose texts keep their room from one row to the next: json, hex and
// ASCII previews, preview length (negative gives 0), truncated (non-zero), and
// the row's id, which must be the record's ("inconsistent .kvane transfer id:
// row \"{}\" holds transfer \"{}\"").
Status read_transfer_row(const Statement& statement, UsbTransfer& transfer, StoredPreview& preview);

// The single integer of a query such as "SELECT COUNT(*) FROM ..." (0 for none
// or a negative value), to reserve room and estimate memory before reading.
Result<std::size_t, BackendError> row_count(SessionStore& store, SqlText sql);

// Where bytes of a load lie in the table's arena, by an id text. An id
// "{prefix}{n}" (the form of every id a Korvane file holds) is kept by n: in a
// vector while n stays below a bound set by the count of ids expected, in a hash
// map beyond it; any other id by its text.
class SpanIndex {
  public:
    struct Entry {
        enum Flag : std::uint8_t {
            kPresent = 1 << 0,  // an id met, its bytes at span
            kTwice = 1 << 1,    // the id was met again
            kNotBlob = 1 << 2,  // its bytes were not a blob
        };
        ArenaSpan span;
        std::uint8_t flags = 0;

        bool has(Flag flag) const { return (flags & flag) != 0; }
    };

    SpanIndex(std::string_view prefix, std::size_t expected);

    // The entry of `id`, made (without flags) when new.
    Entry& operator[](std::string_view id);
    // The entry of an id met, or none.
    const Entry* find(std::string_view id) const;

  private:
    std::string_view prefix_;
    std::size_t dense_limit_;
    std::vector<Entry> dense_;
    std::unordered_map<std::uint32_t, Entry> far_;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> texts_;
};

// Every payload row's bytes added to the table's arena ahead of the rows, by
// payload id (NULL ids skipped; an id met twice and bytes that are not a blob
// flagged): none where matching the rows' data_ref values to these ids by their
// bytes could differ from the join (a column of another type or collation, a
// file whose texts are not in UTF-8, an id that is not valid text, a failing
// query), and the join then decides.
std::optional<SpanIndex> read_payloads_by_id(SessionStore& store, TransferTable& rows,
                                             std::size_t rows_expected);

// What reading the rows leaves besides them: the first row (in seq order) whose
// data reference names no payload although it captured bytes.
struct RowsRead {
    std::optional<std::size_t> missing_payload;
};

// The rows in the order they are stored, which is seq order in every file the
// save writes, each with the payload its data_ref column names: none (and the
// rows read so far stay in the table) when a seq is not an integer greater than
// the one before, a row fails, a data_ref is neither NULL nor valid text or names
// a payload id that was flagged. A cancel fails with work_cancelled_error.
Result<std::optional<RowsRead>, BackendError> read_rows_as_stored(SessionStore& store,
                                                                  const SpanIndex& payloads,
                                                                  TransferTable& rows,
                                                                  std::size_t count,
                                                                  WorkMonitor* monitor);

// The join of the transfers' data_ref to the payloads' id, by transfer id: each
// join row's bytes added to the table's arena, a later one for a transfer
// replacing an earlier one. The join's first failure is kept, to be reported
// only once the rows have been read.
struct JoinedPayloads {
    SpanIndex by_transfer;
    std::optional<BackendError> failure;
};
JoinedPayloads read_joined_payloads(SessionStore& store, TransferTable& rows,
                                    std::size_t rows_expected);

// The rows by seq, each with the joined payload of its id; the first failure in
// seq order is the load's (a seq that is not an integer among them). A cancel
// fails with work_cancelled_error.
Result<RowsRead, BackendError> read_rows_by_seq(SessionStore& store, const SpanIndex& joined,
                                                TransferTable& rows, std::size_t count,
                                                WorkMonitor* monitor);

// Payloads were keyed by transfer id: "duplicate .kvane transfer id \"{}\"" for
// the first row whose id an earlier row has.
Status check_transfer_ids(const TransferTable& rows);

// "missing .kvane payload \"{}\" of transfer \"{}\" ({} bytes captured)" for row `at`.
BackendError missing_payload(const TransferTable& rows, std::size_t at);

// The transfer rows of the file into `rows` (empty): by the steps above, the
// payloads by id and the rows as stored where they allow it, else the join and
// the rows by seq; then the ids, a cancel, the join's failure and the first
// missing payload, in that order. `payload_bytes`: what the payloads hold, to
// reserve room.
Status read_transfers(SessionStore& store, std::size_t count, std::uint64_t payload_bytes,
                      TransferTable& rows, WorkMonitor* monitor = nullptr);

Status read_descriptors(SessionStore& store, SessionDocument& doc);
// Into the list, each through one reused DecodedEvent; with `stop` set, the reading
// ends early with work_cancelled_error.
Status read_decoded_events(SessionStore& store, SessionDocument& doc,
                           const std::atomic<bool>* stop = nullptr);
Status read_timeline(SessionStore& store, SessionDocument& doc);

// The stem of the path's last name component ("/" and "\" separate components),
// characters that are not UTF-8 as U+FFFD; none for a path without a name
// (empty, a root, ending in "..").
std::optional<std::string> title_from_path(std::string_view path);
// The metadata's "title", else the file stem, else the session id.
std::string choose_title(const SessionDocument& doc, std::string_view path);

}  // namespace korvane::storage
