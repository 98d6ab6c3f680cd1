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
#include "usb/analysis_json.hpp"
#include "usb/helpers.hpp"
#include "usb/records_json.hpp"

namespace korvane::storage {

namespace {

constexpr int kOpenForWriting = 0x2 | 0x4 | 0x8000;  // read-write, create, no mutex

void assert_store_state([[maybe_unused]] SessionStore& store) {
    assert(Connection::in_transaction(store) || Connection::pending_rows(store) == 0);
}

std::string_view severity_text(Severity s) {
    return kSeveritySpellings[static_cast<std::size_t>(s)];
}

// The compact JSON text of one record.
template <typename T>
std::string compact_json(void (*write)(json::Writer&, const T&), const T& record) {
    json::Writer writer(json::Style::Compact);
    write(writer, record);
    return std::move(writer).take();
}

// Runs the statement once per record: the typed columns bound by `bind`, the
// record's compact JSON (one reused buffer) as parameter `json_param`.
template <typename T, typename Bind>
Status insert_json_rows(Database& db, SqlText sql, std::span<const T> records,
                        void (*write)(json::Writer&, const T&), int json_param, Bind bind) {
    if (records.empty()) return Unit{};
    auto statement = db.prepare(sql);
    if (!statement) return make_error(std::move(statement).error());
    json::Writer writer(json::Style::Compact);
    for (const T& record : records) {
        writer.reset();
        write(writer, record);
        bind(*statement, record);
        statement->bind_text(json_param, writer.text());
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
    auto statement = db.prepare(
        "INSERT OR REPLACE INTO decoded_events(id, packet_id, device_key, decoder, "
        "event_name, severity, json) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!statement) return make_error(std::move(statement).error());
    Statement& s = *statement;
    json::Writer writer(json::Style::Compact);
    DecodedEvent e;
    for (std::size_t i = 0; i < events.size(); ++i) {
        fill_decoded_event(events, i, e);
        writer.reset();
        write_decoded_event_json(writer, e);
        s.bind_text(1, e.id);
        s.bind_text(2, e.packet_id);
        s.bind_text(3, e.device_key);
        s.bind_text(4, e.decoder);
        s.bind_text(5, e.event);
        s.bind_text(6, severity_text(e.severity));
        s.bind_text(7, writer.text());
        if (auto done = s.run(); !done) return done;
    }
    return Unit{};
}

constexpr SqlText kClearTables =
    "DELETE FROM manifest;"
    "DELETE FROM devices;"
    "DELETE FROM transfers;"
    "DELETE FROM payloads;"
    "DELETE FROM filters;"
    "DELETE FROM annotations;"
    "DELETE FROM descriptors;"
    "DELETE FROM decoded_events;"
    "DELETE FROM diagnostics;"
    "DELETE FROM timeline;"
    "DELETE FROM statistics;";

Status insert_manifest_row(Database& db, const CaptureSession& session) {
    const SessionDocument& doc = session.document;
    std::optional<std::string> request;
    if (doc.request) request = compact_json(write_capture_request_json, *doc.request);
    const std::string created_at = now_timestamp_text();
    const std::string state = compact_json(write_capture_state_json, doc.state);
    const std::string metadata = compact_json(write_json_text_map, doc.metadata);

    auto statement = db.prepare(
        "INSERT OR REPLACE INTO manifest(id, product, schema_version, created_at, session_id, "
        "state_json, request_json, metadata_json) VALUES(1, 'Korvane', ?1, ?2, ?3, ?4, ?5, ?6)");
    if (!statement) return make_error(std::move(statement).error());
    statement->bind_int(1, kSessionSchemaVersion);
    statement->bind_text(2, created_at);
    statement->bind_text(3, doc.session_id);
    statement->bind_text(4, state);
    statement->bind_optional_text(5, request);
    statement->bind_text(6, metadata);
    return statement->run();
}

Status insert_document_rows(Database& db, const SessionDocument& doc) {
    auto done = insert_json_rows<UsbDeviceSummary>(
        db, "INSERT OR REPLACE INTO devices(key, json) VALUES(?1, ?2)", doc.devices,
        write_device_summary_json, 2,
        [](Statement& s, const UsbDeviceSummary& d) { s.bind_text(1, d.key); });
    if (done) {
        done = insert_json_rows<UsbDescriptorNode>(
            db,
            "INSERT OR REPLACE INTO descriptors(id, device_key, packet_id, kind, json) "
            "VALUES(?1, ?2, ?3, ?4, ?5)",
            doc.descriptors, write_descriptor_node_json, 5,
            [](Statement& s, const UsbDescriptorNode& n) {
                s.bind_text(1, n.id);
                s.bind_text(2, n.device_key);
                s.bind_optional_text(3, n.packet_id);
                s.bind_text(4, n.kind);
            });
    }
    if (done) done = insert_decoded_event_rows(db, doc.decoded_events);
    if (done) {
        done = insert_json_rows<Diagnostic>(
            db, "INSERT OR REPLACE INTO diagnostics(id, severity, json) VALUES(?1, ?2, ?3)",
            doc.diagnostics, write_diagnostic_json, 3, [](Statement& s, const Diagnostic& d) {
                s.bind_text(1, d.id);
                s.bind_text(2, severity_text(d.severity));
            });
    }
    if (done) {
        done = insert_json_rows<TimelineEvent>(
            db,
            "INSERT OR REPLACE INTO timeline(id, timestamp, severity, json) VALUES(?1, ?2, ?3, ?4)",
            doc.timeline, write_timeline_event_json, 4, [](Statement& s, const TimelineEvent& e) {
                s.bind_text(1, e.id);
                s.bind_text(2, e.timestamp);
                s.bind_text(3, severity_text(e.severity));
            });
    }
    if (done) {
        done = insert_json_rows<PacketFilter>(
            db, "INSERT OR REPLACE INTO filters(id, json) VALUES(1, ?1)",
            std::span(&doc.filters, 1), write_packet_filter_json, 1,
            [](Statement&, const PacketFilter&) {});
    }
    if (done) {
        done = insert_json_rows<SessionAnnotation>(
            db,
            "INSERT OR REPLACE INTO annotations(id, target_kind, target_id, json) "
            "VALUES(?1, ?2, ?3, ?4)",
            doc.annotations, write_annotation_json, 4,
            [](Statement& s, const SessionAnnotation& a) {
                s.bind_text(1, a.id);
                s.bind_text(2, a.target_kind);
                s.bind_text(3, a.target_id);
            });
    }
    if (done) {
        done = insert_json_rows<TransferStatistics>(
            db, "INSERT OR REPLACE INTO statistics(id, json) VALUES(1, ?1)",
            std::span(&doc.statistics, 1), write_statistics_json, 1,
            [](Statement&, const TransferStatistics&) {});
    }
    return done;
}

// ---- transfer and payload rows ---------------------------------------------------------

constexpr SqlText kInsertPayload =
    "INSERT OR REPLACE INTO payloads(id, bytes, preview_hex, preview_ascii, preview_length, "
    "truncated) VALUES(?1, ?2, ?3, ?4, ?5, ?6)";

// The seq keeps a rewritten transfer's position and puts a new one last; the
// previews are copied from the payload row named by the data reference.
constexpr SqlText kInsertTransfer =
    "INSERT OR REPLACE INTO transfers(id, seq, device_key, timestamp, endpoint, endpoint_addr, "
    "transfer_type, direction, status, actual_length, captured_length, data_ref, "
    "payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated, json) "
    "VALUES(?1, "
    "COALESCE((SELECT seq FROM transfers WHERE id = ?1), "
    "(SELECT COALESCE(MAX(seq), 0) + 1 FROM transfers)), "
    "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "COALESCE((SELECT preview_hex FROM payloads WHERE id = ?11), ''), "
    "COALESCE((SELECT preview_ascii FROM payloads WHERE id = ?11), ''), "
    "COALESCE((SELECT preview_length FROM payloads WHERE id = ?11), 0), "
    "COALESCE((SELECT truncated FROM payloads WHERE id = ?11), 0), "
    "?12)";

Result<Statement*, BackendError> cached(Database& db, std::optional<Statement>& slot, SqlText sql) {
    if (!slot) {
        auto statement = db.prepare(sql, /*persistent=*/true);
        if (!statement) return make_error(std::move(statement).error());
        slot = std::move(*statement);
    }
    return &*slot;
}

Status insert_payload_row(Connection& c, const PayloadRef& payload) {
    auto statement = cached(c.db, c.insert_payload, kInsertPayload);
    if (!statement) return make_error(std::move(statement).error());
    Statement& s = **statement;
    const auto preview = payload.bytes.first(std::min(payload.bytes.size(), kPayloadPreviewBytes));
    const std::string hex = format_hex_bytes(preview);
    const std::string ascii = format_ascii_bytes(preview);
    s.bind_text(1, payload.id);
    s.bind_blob(2, payload.bytes);
    s.bind_text(3, hex);
    s.bind_text(4, ascii);
    s.bind_int(5, static_cast<std::int64_t>(preview.size()));
    s.bind_int(6, payload.bytes.size() > kPayloadPreviewBytes ? 1 : 0);
    return s.run();
}

// Binds ?1 to ?12 of a transfer statement: the typed columns and the JSON.
void bind_transfer_columns(Connection& c, Statement& s, const UsbTransfer& t) {
    c.json_buffer.reset();
    write_transfer_json(c.json_buffer, t);
    s.bind_text(1, t.id);
    s.bind_text(2, t.device_key);
    s.bind_text(3, t.timestamp);
    s.bind_text(4, t.endpoint_label);
    s.bind_int(5, t.endpoint);
    s.bind_text(6, kTransferTypeSpellings[static_cast<std::size_t>(t.transfer_type)]);
    s.bind_text(7, kTransferDirectionSpellings[static_cast<std::size_t>(t.direction)]);
    if (t.status) {
        s.bind_int(8, *t.status);
    } else {
        s.bind_null(8);
    }
    s.bind_int(9, static_cast<std::int64_t>(t.actual_length));
    s.bind_int(10, static_cast<std::int64_t>(t.captured_length));
    s.bind_optional_text(11, t.data_ref);
    s.bind_text(12, c.json_buffer.text());
}

Status insert_transfer_row(Connection& c, const UsbTransfer& transfer) {
    auto statement = cached(c.db, c.insert_transfer, kInsertTransfer);
    if (!statement) return make_error(std::move(statement).error());
    bind_transfer_columns(c, **statement, transfer);
    return (*statement)->run();
}

// ---- the save's own path ------------------------------------------------------------

// The rows of a save land in tables that the save itself cleared, in list
// order: a transfer's seq is the count of distinct transfers before it plus
// one, and its previews are those of the payload row just written. Both are
// bound instead of looked up; a transfer whose id is already stored keeps its
// row's seq through the statement of the position rule.
constexpr SqlText kInsertNewTransfer =
    "INSERT INTO transfers(id, seq, device_key, timestamp, endpoint, endpoint_addr, "
    "transfer_type, direction, status, actual_length, captured_length, data_ref, "
    "payload_preview_hex, payload_preview_ascii, payload_preview_length, payload_truncated, json) "
    "VALUES(?1, ?13, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?14, ?15, ?16, ?17, ?12) "
    "ON CONFLICT DO NOTHING";

constexpr SqlText kSelectPayloadPreview =
    "SELECT preview_hex, preview_ascii, preview_length, truncated FROM payloads WHERE id = ?1";

// The four preview columns of a row, viewing texts that live until the row is written.
struct PreviewColumns {
    std::string_view hex;
    std::string_view ascii;
    std::int64_t length = 0;
    bool truncated = false;
};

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

Status insert_payload_row_with(Connection& c, const PayloadRef& payload,
                               const PreviewColumns& preview) {
    auto statement = cached(c.db, c.insert_payload, kInsertPayload);
    if (!statement) return make_error(std::move(statement).error());
    Statement& s = **statement;
    s.bind_text(1, payload.id);
    s.bind_blob(2, payload.bytes);
    s.bind_text(3, preview.hex);
    s.bind_text(4, preview.ascii);
    s.bind_int(5, preview.length);
    s.bind_int(6, preview.truncated ? 1 : 0);
    return s.run();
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
    auto statement = cached(c.db, c.insert_new_transfer, kInsertNewTransfer);
    if (!statement) return make_error(std::move(statement).error());
    Statement& s = **statement;
    bind_transfer_columns(c, s, t);
    s.bind_int(13, c.next_seq);
    s.bind_text(14, preview.hex);
    s.bind_text(15, preview.ascii);
    s.bind_int(16, preview.length);
    s.bind_int(17, preview.truncated ? 1 : 0);
    if (auto done = s.run(); !done) return done;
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
    auto written = db.exec(kClearTables);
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
