// The steps of a load, each on the open read-only store, in the order the load
// runs them; the first failure ends the load.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/session.hpp"
#include "sqlite.hpp"
#include "storage/session_store.hpp"

namespace korvane::storage {

// The manifest ("missing .kvane manifest" without a row), devices, findings,
// notes, filter and statistics, then the state, request and metadata texts.
Result<SessionDocument, BackendError> read_session_view(SessionStore& store);
// One TransferRow from the current row of the transfers query: json, hex and
// ASCII previews, preview length (negative gives 0), truncated (non-zero), and
// the row's id, which must be the record's ("inconsistent .kvane transfer id:
// row \"{}\" holds transfer \"{}\"").
Result<TransferRow, BackendError> map_transfer_row(const Statement& statement);
// One TransferRow read into `out` from the current row, as map_transfer_row.
Status read_transfer_row(const Statement& statement, TransferRow& out);

// The transfer rows and, when they were read in the order they are stored, the
// data_ref column of each row whose value is not its record's own reference
// (none for NULL); `references` is none when the rows were read by seq or a
// data_ref is neither text nor NULL.
struct TransferTable {
    std::vector<TransferRow> rows;
    std::optional<std::vector<std::pair<std::uint32_t, std::optional<std::string>>>> references;
};
// The rows in seq order: read as stored when that is seq order and every row
// reads, else by the query ordered by seq, whose first failure is the load's. A
// transfer id met twice fails ("duplicate .kvane transfer id \"{}\""). The
// count of rows, when the caller has it, saves counting them again.
// With a monitor the rows read are noted; a cancelled read fails with work_cancelled_error.
Result<TransferTable, BackendError> read_transfer_table(
    SessionStore& store, std::optional<std::size_t> rows_expected = std::nullopt,
    WorkMonitor* monitor = nullptr);
Result<std::vector<TransferRow>, BackendError> read_transfer_rows(SessionStore& store);
// The single integer of a query such as "SELECT COUNT(*) FROM ..." (0 for none
// or a negative value), to reserve room and estimate memory before reading.
Result<std::size_t, BackendError> row_count(SessionStore& store, SqlText sql);
// Transfer id to the bytes of the payload row its data reference names.
Result<PayloadStore, BackendError> read_payload_map(SessionStore& store);
// The same map from one pass over the payloads table, matched to the rows by
// their data_ref values, without the join's second pass over the transfers:
// none where it could differ from the join (no references kept, a column of
// another type or collation, a file whose texts are not in UTF-8, a payload id
// that is not text or met twice among the referenced ones, bytes that are not
// a blob, a failing query), and the join then runs.
struct PayloadMatch {
    PayloadStore payloads;
    std::vector<bool> has_payload;  // per row: the map holds its id
};
std::optional<PayloadMatch> read_payloads_by_reference(SessionStore& store,
                                                       const TransferTable& table);
// Every transfer with a data reference that captured bytes has its payload:
// "missing .kvane payload \"{}\" of transfer \"{}\" ({} bytes captured)" for the
// first that has none.
Status check_payload_references(std::span<const TransferRow> rows, const PayloadStore& payloads);
// The same check where has_payload[i] says whether row i's id is in the map.
Status check_payload_references(std::span<const TransferRow> rows,
                                const std::vector<bool>& has_payload);
Status read_descriptors(SessionStore& store, SessionDocument& doc);
Status read_decoded_events(SessionStore& store, SessionDocument& doc);
Status read_timeline(SessionStore& store, SessionDocument& doc);

// The stem of the path's last name component ("/" and "\" separate components),
// characters that are not UTF-8 as U+FFFD; none for a path without a name
// (empty, a root, ending in "..").
std::optional<std::string> title_from_path(std::string_view path);
// The metadata's "title", else the file stem, else the session id.
std::string choose_title(const SessionDocument& doc, std::string_view path);

}  // namespace korvane::storage
