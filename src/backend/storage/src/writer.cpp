// The session store writer: the document tables in one transaction, then the
// transfers with their payload rows in transactions of kTransferBatchSize. A
// save writes its fresh temporary file its own way: one transaction without a
// journal or syncs, seq and previews bound instead of looked up, and each row's
// texts formatted from the table as they are bound, into buffers that one row
// leaves to the next.
//
//   create_session_store ──> open ──begin_transfer_batch──> in transaction
//                             ^  <──commit_transfer_batch──     │
//                             │        (512th row)              │
//   finish_session_store / drop ──> closed <────────────────────┘
//
// Invariant: the pending count is 0 whenever no batch is open (see
// assert_store_state).
#include <algorithm>
#include <cassert>
#include <span>

#include "connection.hpp"
#include "domain/session_json.hpp"
#include "save_flow.hpp"
#include "schema.hpp"
#include "storage/session_store.hpp"
#include "tables.hpp"
#include "usb/analysis_json.hpp"
#include "usb/helpers.hpp"
#include "usb/records_json.hpp"

namespace korvane::storage {

namespace {

constexpr int kOpenForWriting = 0x2 | 0x4 | 0x8000;  // read-write, create, no mutex

void assert_store_state([[maybe_unused]] SessionStore& store) {
    assert(Connection::in_transaction(store) || Connection::pending_rows(store) == 0);
}

// The compact JSON text of one record.
template <typename T>
std::string compact_json(void (*write)(json::Writer&, const T&), const T& record) {
    json::Writer writer(json::Style::Compact);
    write(writer, record);
    return std::move(writer).take();
}

// Inserts each record as a row of kTable, with its compact JSON written into
// one reused buffer.
template <const auto& kTable>
Status insert_json_rows(Database& db, std::span<const RecordOf<kTable>> records,
                        void (*write)(json::Writer&, const RecordOf<kTable>&)) {
    if (records.empty()) return Unit{};
    auto statement = db.prepare(kInsertSql<kTable>);
    if (!statement) return make_error(std::move(statement).error());
    json::Writer writer(json::Style::Compact);
    for (const auto& record : records) {
        writer.reset();
        write(writer, record);
        bind_row<kTable>(*statement, record, JsonText{writer.text()});
        if (auto done = statement->run(); !done) return done;
    }
    return Unit{};
}

// ---- document tables --------------------------------------------------------------

// Event i of the list into `out`, whose texts keep their room from one event to the next.
void fill_decoded_event(const DecodedEventList& events, std::size_t i, DecodedEvent& out) {
    out.id = events.id(i);
    out.timestamp = events.timestamp(i);
    out.packet_id = events.packet_id(i);
    out.device_key.assign(events.device_key(i));
    out.decoder.assign(events.decoder(i));
    out.event.assign(events.event_name(i));
    out.summary.assign(events.summary(i));
    out.detail.assign(events.detail(i));
    out.severity = events.severity(i);
}

// The decoded events as insert_json_rows writes records, each event filled into one
// reused DecodedEvent.
Status insert_decoded_event_rows(Database& db, const DecodedEventList& events) {
    if (events.empty()) return Unit{};
    auto statement = db.prepare(kInsertSql<kDecodedEventsTable>);
    if (!statement) return make_error(std::move(statement).error());
    Statement& s = *statement;
    json::Writer writer(json::Style::Compact);
    DecodedEvent e;
    for (std::size_t i = 0; i < events.size(); ++i) {
        fill_decoded_event(events, i, e);
        writer.reset();
        write_decoded_event_json(writer, e);
        bind_row<kDecodedEventsTable>(s, e, JsonText{writer.text()});
        if (auto done = s.run(); !done) return done;
    }
    return Unit{};
}

Status insert_manifest_row(Database& db, const CaptureSession& session) {
    const SessionDocument& doc = session.document;
    std::optional<std::string> request;
    if (doc.request) request = compact_json(write_capture_request_json, *doc.request);
    const std::string created_at = now_timestamp_text();
    const std::string state = compact_json(write_capture_state_json, doc.state);
    const std::string metadata = compact_json(write_json_text_map, doc.metadata);

    auto statement = db.prepare(kInsertSql<kManifestTable>);
    if (!statement) return make_error(std::move(statement).error());
    bind_row<kManifestTable>(
        *statement, {kSessionSchemaVersion, created_at, doc.session_id, state, request, metadata});
    return statement->run();
}

Status insert_document_rows(Database& db, const SessionDocument& doc) {
    auto done = insert_json_rows<kDevicesTable>(db, doc.devices, write_device_summary_json);
    if (done) {
        done = insert_json_rows<kDescriptorsTable>(db, doc.descriptors, write_descriptor_node_json);
    }
    if (done) done = insert_decoded_event_rows(db, doc.decoded_events);
    if (done) {
        done = insert_json_rows<kDiagnosticsTable>(db, doc.diagnostics, write_diagnostic_json);
    }
    if (done) {
        done = insert_json_rows<kTimelineTable>(db, doc.timeline, write_timeline_event_json);
    }
    if (done) {
        done = insert_json_rows<kFiltersTable>(db, std::span(&doc.filters, 1),
                                               write_packet_filter_json);
    }
    if (done) {
        done = insert_json_rows<kAnnotationsTable>(db, doc.annotations, write_annotation_json);
    }
    if (done) {
        done = insert_json_rows<kStatisticsTable>(db, std::span(&doc.statistics, 1),
                                                  write_statistics_json);
    }
    return done;
}

// ---- transfer and payload rows ---------------------------------------------------------

Result<Statement*, BackendError> cached(Database& db, std::optional<Statement>& slot, SqlText sql) {
    if (!slot) {
        auto statement = db.prepare(sql, /*persistent=*/true);
        if (!statement) return make_error(std::move(statement).error());
        slot = std::move(*statement);
    }
    return &*slot;
}

// The payload row with the given previews.
Status insert_payload_row_with(Connection& c, const PayloadRef& payload,
                               const PreviewColumns& preview) {
    auto statement = cached(c.db, c.insert_payload, kInsertSql<kPayloadsTable>);
    if (!statement) return make_error(std::move(statement).error());
    bind_row<kPayloadsTable>(**statement, {payload.id, payload.bytes, preview});
    return (*statement)->run();
}

Status insert_payload_row(Connection& c, const PayloadRef& payload) {
    const auto shown = payload.bytes.first(std::min(payload.bytes.size(), kPayloadPreviewBytes));
    const std::string hex = format_hex_bytes(shown);
    const std::string ascii = format_ascii_bytes(shown);
    return insert_payload_row_with(c, payload,
                                   {hex, ascii, static_cast<std::int64_t>(shown.size()),
                                    payload.bytes.size() > kPayloadPreviewBytes});
}

// The replacing insert looks the seq and the previews up (kTransfersTable).
Status insert_transfer_row(Connection& c, const UsbTransfer& transfer) {
    auto statement = cached(c.db, c.insert_transfer, kInsertSql<kTransfersTable>);
    if (!statement) return make_error(std::move(statement).error());
    c.json_buffer.reset();
    write_transfer_json(c.json_buffer, transfer);
    bind_row<kTransfersTable>(**statement, transfer, {0, {}, c.json_buffer.text()});
    return (*statement)->run();
}

// ---- the save's own path ------------------------------------------------------------

// The rows of a save land in tables that the save itself cleared, in list
// order: a transfer's seq is the count of distinct transfers before it plus
// one, and its previews are those of the payload row just written. Both are
// bound instead of looked up (Insert::New); a transfer whose id is already
// stored keeps its row's seq through the replacing insert.
constexpr SqlText kSelectPayloadPreview =
    "SELECT preview_hex, preview_ascii, preview_length, truncated FROM payloads WHERE id = ?1";

// The texts a save reuses from one transfer row to the next: the record, and
// room for previews that are not formatted into a stack buffer.
struct RowBuffers {
    UsbTransfer transfer;
    std::string hex;
    std::string ascii;
};

// Lower-case hex without leading zeros, as urb_id_text writes it.
void assign_urb_id(std::string& out, std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char digits[16];
    std::size_t at = sizeof digits;
    do {
        digits[--at] = kDigits[value & 0x0F];
        value >>= 4;
    } while (value != 0);
    out.assign(digits + at, sizeof digits - at);
}

// Row i as the record it was appended as (TransferTable::transfer), into `out`,
// whose texts keep their room: the time and URB id texts, the only ones longer
// than a short string's own buffer, are formatted in place from the numbers
// when they are in their canonical form.
void fill_transfer(const TransferTable& rows, std::size_t i, UsbTransfer& out) {
    const TransferRow& row = rows[i];
    out.id = rows.id(i);
    if (row.has(TransferRow::kExceptions)) {
        out.timestamp = rows.timestamp(i);
    } else {
        char text[kTimeTextBytes];
        format_time_text(row.time_us, text);
        out.timestamp.assign(text, kTimeTextBytes);
    }
    if (const auto urb = rows.urb_number(i)) {
        assign_urb_id(out.urb_id, *urb);
    } else {
        out.urb_id = rows.urb_id(i);
    }
    out.event_type.assign(rows.event_type(i));
    out.device_key.assign(rows.device_key(i));
    out.bus = rows.bus(i);
    out.address = rows.address(i);
    out.direction = row.direction();
    out.endpoint = row.endpoint;
    out.endpoint_label = rows.endpoint_label(i);
    out.transfer_type = row.transfer_type();
    out.status = row.status();
    out.requested_length = rows.requested_length(i);
    out.actual_length = rows.actual_length(i);
    out.captured_length = rows.captured_length(i);
    out.setup = row.setup();
    out.data_ref = rows.data_ref(i);
}

// The previews of row i's payload row: its payload's first bytes formatted into
// `room`, as the table gives them for a row whose texts are all canonical; a row
// with texts of its own may keep previews read from elsewhere, so its are
// formatted from the bytes into `buffers`.
PreviewColumns payload_preview(const TransferTable& rows, std::size_t i, PreviewBuffer& room,
                               RowBuffers& buffers) {
    const auto bytes = rows.payload(i);
    const auto shown = bytes.first(std::min(bytes.size(), kPayloadPreviewBytes));
    PreviewColumns preview{
        {}, {}, static_cast<std::int64_t>(shown.size()), bytes.size() > kPayloadPreviewBytes};
    if (!rows[i].has(TransferRow::kExceptions)) {
        preview.hex = rows.preview_hex(i, room);
        preview.ascii = rows.preview_ascii(i, room);
    } else {
        buffers.hex = format_hex_bytes(shown);
        buffers.ascii = format_ascii_bytes(shown);
        preview.hex = buffers.hex;
        preview.ascii = buffers.ascii;
    }
    return preview;
}

// The previews of the payload row stored under `id` (none: empty), copied into `buffers`.
Result<PreviewColumns, BackendError> stored_preview(Connection& c, std::string_view id,
                                                    RowBuffers& buffers) {
    auto statement = cached(c.db, c.select_preview, kSelectPayloadPreview);
    if (!statement) return make_error(std::move(statement).error());
    Statement& s = **statement;
    s.bind_text(1, id);
    PreviewColumns preview;
    auto row = s.step();
    if (row && *row) {
        auto hex = s.text(0);
        auto ascii = s.text(1);
        auto length = s.integer(2);
        auto truncated = s.integer(3);
        if (!hex || !ascii || !length || !truncated) {
            s.reset();
            return make_error(BackendError::message("unreadable .kvane payload preview"));
        }
        buffers.hex.assign(*hex);
        buffers.ascii.assign(*ascii);
        preview = {buffers.hex, buffers.ascii, *length, *truncated != 0};
    }
    s.reset();
    if (!row) return make_error(std::move(row).error());
    return preview;
}

// Row i of the table, filled into `buffers`, with its payload row when the
// session holds bytes for it.
Status insert_transfer_for_save(Connection& c, const TransferTable& rows, std::size_t i,
                                RowBuffers& buffers) {
    UsbTransfer& t = buffers.transfer;
    fill_transfer(rows, i, t);
    PreviewBuffer room;
    PreviewColumns preview;
    if (t.data_ref && rows.has_payload(i)) {
        // The payload row is keyed by the data reference.
        preview = payload_preview(rows, i, room, buffers);
        if (auto done =
                insert_payload_row_with(c, PayloadRef{*t.data_ref, rows.payload(i)}, preview);
            !done) {
            return done;
        }
    } else if (t.data_ref) {
        auto stored = stored_preview(c, *t.data_ref, buffers);
        if (!stored) return make_error(std::move(stored).error());
        preview = *stored;
    }
    auto statement = cached(c.db, c.insert_new_transfer, kInsertSql<kTransfersTable, Insert::New>);
    if (!statement) return make_error(std::move(statement).error());
    c.json_buffer.reset();
    write_transfer_json(c.json_buffer, t);
    bind_row<kTransfersTable, Insert::New>(**statement, t,
                                           {c.next_seq, preview, c.json_buffer.text()});
    if (auto done = (*statement)->run(); !done) return done;
    if (c.db.changes() == 1) {
        ++c.next_seq;
        return Unit{};
    }
    return insert_transfer_row(c, t);  // the id is stored already: it keeps its seq
}

}  // namespace

Status Connection::close(SessionStore& store) {
    std::unique_ptr<Connection> connection = std::move(store.connection_);
    if (!connection) return Unit{};
    connection->insert_payload.reset();
    connection->insert_transfer.reset();
    connection->insert_new_transfer.reset();
    connection->select_preview.reset();
    return connection->db.close();
}

Result<SessionStore, BackendError> create_session_store_for_save(std::string_view path) {
    auto absolute = absolute_file_path(path);
    if (!absolute) return make_error(std::move(absolute).error());
    auto db = Database::open(*absolute, kOpenForWriting);
    if (!db) return make_error(std::move(db).error());
    db->limit_value_length(kMaxSessionValueBytes);
    // The schema entries of the indexes built last are put back in order at the finish.
    if (auto done = db->allow_schema_writes(); !done) return make_error(std::move(done).error());
    SessionStore store = Connection::make_store(std::string(path), std::move(*db));
    Database& connection = Connection::of(store).db;
    if (auto done = init_session_schema_for_save(connection); !done) {
        return make_error(std::move(done).error());
    }
    // One transaction for the whole file: the document rows join it.
    if (auto done = connection.exec("BEGIN IMMEDIATE;"); !done) {
        return make_error(std::move(done).error());
    }
    Connection::in_transaction(store) = true;
    return store;
}

Status write_transfers_for_save(SessionStore& store, const CaptureSession& session,
                                WorkMonitor* monitor) {
    Connection& c = Connection::of(store);
    constexpr std::size_t kRowsPerNote = 4096;
    const TransferTable& rows = session.transfers;
    const std::size_t count = rows.size();
    RowBuffers buffers;
    for (std::size_t at = 0; at < count; ++at) {
        if (at % kRowsPerNote == 0 && !note_progress(monitor, WorkStage::Saving, at, count))
            return make_error(work_cancelled_error());
        if (auto done = insert_transfer_for_save(c, rows, at, buffers); !done) return done;
    }
    if (!note_progress(monitor, WorkStage::Saving, count, count))
        return make_error(work_cancelled_error());
    return Unit{};
}

Status finish_session_store_for_save(SessionStore store) {
    Database& db = Connection::of(store).db;
    if (auto done = create_session_indexes(db); !done) return done;
    if (auto done = db.exec("COMMIT;"); !done) return done;
    Connection::in_transaction(store) = false;
    if (auto done = db.exec("PRAGMA journal_mode = DELETE;"); !done) return done;
    return Connection::close(store);
}

}  // namespace korvane::storage

namespace korvane {

using namespace storage;  // the helpers above
using Done = korvane::Status<BackendError>;

// ---- the store --------------------------------------------------------------------------

SessionStore::SessionStore(std::string path, std::unique_ptr<storage::Connection> connection)
    : path_(std::move(path)), connection_(std::move(connection)) {}
SessionStore::SessionStore(SessionStore&&) noexcept = default;
SessionStore& SessionStore::operator=(SessionStore&&) noexcept = default;
SessionStore::~SessionStore() = default;

Result<SessionStore, BackendError> create_session_store(std::string_view path) {
    auto absolute = storage::absolute_file_path(path);
    if (!absolute) return make_error(std::move(absolute).error());
    auto db = Database::open(*absolute, kOpenForWriting);
    if (!db) return make_error(std::move(db).error());
    // A value the load would refuse is refused here already.
    db->limit_value_length(kMaxSessionValueBytes);
    SessionStore store = Connection::make_store(std::string(path), std::move(*db));
    if (auto done = init_session_schema(Connection::of(store).db); !done) {
        return make_error(std::move(done).error());  // the store is dropped: connection closed
    }
    return store;
}

Done write_session_document(SessionStore& store, const CaptureSession& session) {
    Database& db = Connection::of(store).db;
    // One transaction: a capture's decoded events alone can run to hundreds of
    // thousands of rows, and committing each row by itself costs a write of
    // every page it touched. A failure rolls the whole document back. Inside an
    // open transfer batch the rows simply join it.
    const bool own_transaction = !Connection::in_transaction(store);
    if (own_transaction) {
        if (auto done = db.exec("BEGIN IMMEDIATE;"); !done) return done;
    }
    auto written = db.exec(kClearEveryTableSql);
    if (written) written = insert_manifest_row(db, session);
    if (written) written = insert_document_rows(db, session.document);
    if (!own_transaction) return written;
    if (written) written = db.exec("COMMIT;");
    if (!written) (void)db.exec("ROLLBACK;");
    return written;
}

Done begin_transfer_batch(SessionStore& store) {
    assert_store_state(store);
    if (Connection::in_transaction(store)) return Unit{};
    if (auto done = Connection::of(store).db.exec("BEGIN IMMEDIATE;"); !done) return done;
    Connection::in_transaction(store) = true;
    Connection::pending_rows(store) = 0;
    return Unit{};
}

Done commit_transfer_batch(SessionStore& store) {
    assert_store_state(store);
    if (!Connection::in_transaction(store)) return Unit{};
    if (auto done = Connection::of(store).db.exec("COMMIT;"); !done) return done;
    Connection::in_transaction(store) = false;
    Connection::pending_rows(store) = 0;
    return Unit{};
}

Done write_transfer_row(SessionStore& store, const UsbTransfer& transfer,
                        std::optional<PayloadRef> payload) {
    if (auto done = begin_transfer_batch(store); !done) return done;
    Connection& c = Connection::of(store);
    if (payload) {
        if (auto done = insert_payload_row(c, *payload); !done) return done;
    }
    if (auto done = insert_transfer_row(c, transfer); !done) return done;
    if (++Connection::pending_rows(store) >= kTransferBatchSize)
        return commit_transfer_batch(store);
    return Unit{};
}

Done finish_session_store(SessionStore store) {
    if (auto done = commit_transfer_batch(store); !done) return done;
    auto done = Connection::of(store).db.exec(
        "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode = DELETE;");
    if (!done) return done;
    return Connection::close(store);
}

}  // namespace korvane
