// The session file as the writer leaves it: schema, header values, rows and
// their typed columns, previews, positions and the transfer batches.
#include "domain/examples.hpp"
#include "store_fixture.hpp"
#include "testsupport/programs.hpp"

namespace korvane {
namespace {

using testing::error_text;
using testing::exec_sql;
using testing::query_rows;

// The schema as the `sqlite3` shell's .schema prints it: every column and index
// declaration of the session file format, in creation order.
constexpr std::string_view kExpectedSchema = R"(CREATE TABLE manifest (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  product TEXT NOT NULL,
  schema_version INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  session_id TEXT NOT NULL,
  state_json TEXT NOT NULL,
  request_json TEXT,
  metadata_json TEXT NOT NULL
);
CREATE TABLE devices (
  key TEXT PRIMARY KEY,
  json TEXT NOT NULL
);
CREATE TABLE transfers (
  id TEXT PRIMARY KEY,
  seq INTEGER NOT NULL UNIQUE,
  device_key TEXT NOT NULL,
  timestamp TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  endpoint_addr INTEGER NOT NULL,
  transfer_type TEXT NOT NULL,
  direction TEXT NOT NULL,
  status INTEGER,
  actual_length INTEGER NOT NULL DEFAULT 0,
  captured_length INTEGER NOT NULL DEFAULT 0,
  data_ref TEXT,
  payload_preview_hex TEXT NOT NULL DEFAULT '',
  payload_preview_ascii TEXT NOT NULL DEFAULT '',
  payload_preview_length INTEGER NOT NULL DEFAULT 0,
  payload_truncated INTEGER NOT NULL DEFAULT 0,
  json TEXT NOT NULL
);
CREATE INDEX transfers_seq_idx ON transfers(seq);
CREATE INDEX transfers_device_seq_idx ON transfers(device_key, seq);
CREATE INDEX transfers_endpoint_addr_seq_idx ON transfers(endpoint_addr, seq);
CREATE INDEX transfers_direction_type_seq_idx ON transfers(direction, transfer_type, seq);
CREATE TABLE payloads (
  id TEXT PRIMARY KEY,
  bytes BLOB NOT NULL,
  preview_hex TEXT NOT NULL DEFAULT '',
  preview_ascii TEXT NOT NULL DEFAULT '',
  preview_length INTEGER NOT NULL DEFAULT 0,
  truncated INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE filters (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
CREATE TABLE annotations (
  id TEXT PRIMARY KEY,
  target_kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE descriptors (
  id TEXT PRIMARY KEY,
  device_key TEXT NOT NULL,
  packet_id TEXT,
  kind TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX descriptors_packet_idx ON descriptors(packet_id);
CREATE TABLE decoded_events (
  id TEXT PRIMARY KEY,
  packet_id TEXT NOT NULL,
  device_key TEXT NOT NULL,
  decoder TEXT NOT NULL,
  event_name TEXT NOT NULL,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX decoded_events_packet_idx ON decoded_events(packet_id);
CREATE TABLE diagnostics (
  id TEXT PRIMARY KEY,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE timeline (
  id TEXT PRIMARY KEY,
  timestamp TEXT NOT NULL,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE statistics (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
)";

// Standard output of `sqlite3 <file> .schema`, or none when the shell is not
// on PATH.
std::optional<std::string> shell_schema(const std::filesystem::path& path) {
    // Gives nullopt when the tool is missing, so a caller can tell "no shell here" from a shell
    // that printed nothing.
    const auto shell = testing::find_program("sqlite3");
    if (!shell) return std::nullopt;
    const testing::ToolResult result = testing::run_program(*shell, {path.string(), ".schema"});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in
    // functions that return void. On a failing status the test is marked failed, but the output
    // still goes back to the caller.
    EXPECT_EQ(result.status, 0) << result.error_output;
    return result.output;
}

// Adds nothing to the fixture. It gives these tests their own suite name, and each still gets a
// fresh folder from StoreTest.
class SessionWriter : public testing::StoreTest {};

TEST_F(SessionWriter, SchemaHeaderAndJournalOfAFinishedFile) {
    const auto path = file("lab.kvane");
    ASSERT_TRUE(save_session(path.string(), build_lab_session(LabCapture::Stm32EnumStall)));
    // SQLite stores this number big-endian in the file header. 1263687246 is 0x4B52564E, whose
    // bytes 4B 52 56 4E are the letters "KRVN" read straight from the file below.
    EXPECT_EQ(query_rows(path, "PRAGMA application_id"), "1263687246");
    EXPECT_EQ(query_rows(path, "PRAGMA user_version"), "3");
    // WAL mode is recorded in the file itself, so a fresh connection would report "wal" if the
    // writer had not switched back before closing.
    EXPECT_EQ(query_rows(path, "PRAGMA journal_mode"), "delete");
    // Every b-tree and schema entry sound, the indexes holding every row.
    EXPECT_EQ(query_rows(path, "PRAGMA integrity_check"), "ok");
    // A leftover "-wal" or "-shm" companion would show up in this listing. Rows still sitting in
    // such a file would be lost when a user copies only the main file.
    EXPECT_EQ(listing(), std::vector<std::string>{"lab.kvane"});  // self-contained
    const auto bytes = testing::read_file_bytes(path);
    // The SQLite header takes the first 100 bytes, so this check keeps the fixed offsets 18, 19
    // and 68 to 71 inside the buffer.
    ASSERT_TRUE(bytes && bytes->size() > 100);
    EXPECT_EQ(std::string(bytes->begin() + 68, bytes->begin() + 72), "KRVN");  // header offset 68
    // Offsets 18 and 19 are the write and read versions of the format. Both are 1 for a rollback
    // journal and 2 for WAL.
    EXPECT_EQ((*bytes)[18], 1);  // file format bytes: rollback journal, not WAL
    EXPECT_EQ((*bytes)[19], 1);

    // The texts of the schema entries, which the shell prints below when it is there.
    EXPECT_EQ(
        query_rows(path,
                   "SELECT sql || ';' FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid") +
            "\n",
        kExpectedSchema);
    const auto schema = shell_schema(path);
    // GTEST_SKIP leaves the test at once. The same schema text was already compared through
    // sqlite_master, so a machine without the shell still checks it.
    if (!schema) GTEST_SKIP() << "the sqlite3 shell is not on PATH";
    EXPECT_EQ(*schema, kExpectedSchema);
}

// Reads the file through a second connection while the store is still open, so it sees what is
// already in the file before finishing.
TEST_F(SessionWriter, PragmasWhileWriting) {
    const auto path = file("open.kvane");
    auto store = create_session_store(path.string());
    ASSERT_TRUE(store) << error_text(store);
    // The opposite of the finished file, which reports "delete": WAL lets other connections read
    // while a write transaction is open, and the batch tests below depend on that.
    EXPECT_EQ(query_rows(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_rows(path, "PRAGMA application_id"), "1263687246");
    EXPECT_EQ(query_rows(path, "PRAGMA user_version"), "3");
    // The store is moved into the call and must not be used afterwards. Finishing has to fold the
    // WAL into the main file, which the listing then confirms.
    ASSERT_TRUE(finish_session_store(std::move(*store)));
    EXPECT_EQ(listing(), std::vector<std::string>{"open.kvane"});
}

// create_session_store is run on a file that already holds a session. It must put the header
// values right without dropping, recreating or emptying anything.
TEST_F(SessionWriter, InitialisingAgainKeepsTablesAndSetsTheHeader) {
    const auto path = file("again.kvane");
    ASSERT_TRUE(save_session(path.string(), build_lab_session(LabCapture::CdcAtModem)));
    // Puts in wrong header values and an index that is not part of the format. The header values
    // must be overwritten, while the index must survive because it is part of the schema text
    // captured next.
    exec_sql(path,
             "PRAGMA application_id = 7; PRAGMA user_version = 9;"
             "CREATE INDEX extra_idx ON transfers(timestamp);");
    // Ordering by rowid makes the comparison sensitive to entries that were dropped and created
    // again, not just to their text.
    const std::string schema_sql = "SELECT type, name, sql FROM sqlite_schema ORDER BY rowid";
    const std::string before = query_rows(path, schema_sql);
    const std::string rows = query_rows(path, "SELECT * FROM transfers ORDER BY seq");
    auto store = create_session_store(path.string());
    ASSERT_TRUE(store) << error_text(store);
    ASSERT_TRUE(finish_session_store(std::move(*store)));
    EXPECT_EQ(query_rows(path, schema_sql), before);
    EXPECT_EQ(query_rows(path, "SELECT * FROM transfers ORDER BY seq"), rows);
    EXPECT_EQ(query_rows(path, "PRAGMA application_id"), "1263687246");
    EXPECT_EQ(query_rows(path, "PRAGMA user_version"), "3");
}

// manifest, filters and statistics hold one row even for a session with no content, while the
// other tables stay empty.
TEST_F(SessionWriter, EmptySessionGivesTheThreeSingleRows) {
    const auto path = file("empty.kvane");
    ASSERT_TRUE(save_session(path.string(), testing::empty_session("s-9")));
    EXPECT_EQ(query_rows(path,
                         "SELECT id, product, schema_version, session_id, request_json "
                         "FROM manifest"),
              "1|Korvane|3|s-9|NULL");
    // Only the form of this value is checked: it must parse as a timestamp and be 24 characters
    // long, as the sample with three decimals and a Z is.
    const std::string created = query_rows(path, "SELECT created_at FROM manifest");
    EXPECT_TRUE(parse_rfc3339(created)) << created;
    EXPECT_EQ(created.size(), std::string("2026-01-01T00:00:00.000Z").size());
    EXPECT_EQ(query_rows(path, "SELECT id FROM filters"), "1");
    // The JSON text is compared exactly, so the key order, the 0.0 of a floating-point zero, and
    // {} or [] for empty collections are all fixed here.
    EXPECT_EQ(query_rows(path, "SELECT id, json FROM statistics"),
              "1|{\"totalPackets\":0,\"totalBytes\":0,\"errorCount\":0,\"throughputBps\":0.0,"
              "\"transferTypes\":{},\"topEndpoints\":[]}");
    for (const char* table : {"devices", "transfers", "payloads", "annotations", "descriptors",
                              "decoded_events", "diagnostics", "timeline"}) {
        EXPECT_EQ(query_rows(path, std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
    // Saves a second session to the same path. The query must then give one row, so the new
    // manifest replaces the old one instead of joining it.
    CaptureSession with_request = testing::empty_session();
    with_request.document.request =
        CaptureRequest{"usbpcap1", CaptureScope::All, {}, 65535, {}, {}};
    ASSERT_TRUE(save_session(path.string(), with_request));
    // Unset optional fields are written as explicit nulls, not left out.
    EXPECT_EQ(query_rows(path, "SELECT request_json FROM manifest"),
              "{\"adapterId\":\"usbpcap1\",\"scope\":\"all\",\"deviceKey\":null,\"snaplen\":65535,"
              "\"captureDataBytes\":null,\"trigger\":null}");
}

// Pins down the typed columns and the preview rule with payloads at, just over and far below the
// 96-byte limit, plus a transfer that has no payload.
TEST_F(SessionWriter, TypedColumnsAndThePreviewRule) {
    CaptureSession session = testing::empty_session();
    const auto transfer = [](std::string id, std::optional<std::string> data_ref) {
        UsbTransfer t = testing::plain_transfer(std::move(id), std::move(data_ref));
        // The values are chosen to expose narrowing and mix-ups: a negative status, a length above
        // the 32-bit maximum of 4294967295, and a captured length of 7 that matches none of the
        // payload sizes, so it cannot have been taken from the payload.
        t.status = -32;
        t.actual_length = 5000000000ull;
        t.captured_length = 7;
        return t;
    };
    // 96 bytes just fit the preview, 97 are one too many, and 0 is a payload that exists but is
    // empty.
    for (const std::size_t payload_size : {std::size_t{96}, std::size_t{97}, std::size_t{0}}) {
        const std::string id = "p" + std::to_string(payload_size);
        Bytes bytes(payload_size);
        // The bytes run from 0x41 to 0x68 and repeat. They are all printable ASCII, so the text
        // preview has one recognisable character per byte.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(0x41 + i % 40);
        // The last argument says that a payload is present. It is what separates the empty payload
        // "d-p0", which gets a row, from the transfer "none" below, which gets no row.
        session.transfers.push_back(transfer(id, "d-" + id), bytes, true);
    }
    // Covers the other side of each choice: no status, no data reference, an unknown direction and
    // another transfer type.
    UsbTransfer none = transfer("none", std::nullopt);
    none.status.reset();
    none.transfer_type = TransferType::Isochronous;
    none.direction = TransferDirection::Unknown;
    session.transfers.push_back(none, {}, false);
    const auto path = file("typed.kvane");
    ASSERT_TRUE(save_session(path.string(), session));

    // seq counts from 1 in the order of insertion. The endpoint appears twice, as the label "0x81
    // IN" and as the number 129, which is 0x81.
    EXPECT_EQ(query_rows(path,
                         "SELECT id, seq, device_key, endpoint, endpoint_addr, transfer_type, "
                         "direction, status, actual_length, captured_length, data_ref "
                         "FROM transfers ORDER BY seq"),
              "p96|1|usbpcap:1:2|0x81 IN|129|bulk|in|-32|5000000000|7|d-p96\n"
              "p97|2|usbpcap:1:2|0x81 IN|129|bulk|in|-32|5000000000|7|d-p97\n"
              "p0|3|usbpcap:1:2|0x81 IN|129|bulk|in|-32|5000000000|7|d-p0\n"
              "none|4|usbpcap:1:2|0x81 IN|129|isochronous|unknown|NULL|5000000000|7|NULL");
    // A hex preview of 96 bytes takes 96 * 2 digits and 95 spaces, which makes 287 characters. The
    // 97-byte payload is stored whole and only its preview is cut, so length is 97, preview_length
    // 96 and truncated 1. The empty payload is a blob of length 0, not NULL.
    EXPECT_EQ(query_rows(path,
                         "SELECT id, length(bytes), typeof(bytes), preview_length, truncated, "
                         "length(preview_hex), length(preview_ascii) FROM payloads ORDER BY rowid"),
              "d-p96|96|blob|96|0|287|96\nd-p97|97|blob|96|1|287|96\nd-p0|0|blob|0|0|0|0");
    EXPECT_EQ(query_rows(path,
                         "SELECT substr(preview_hex, 1, 8), substr(preview_ascii, 1, 3) "
                         "FROM payloads WHERE id = 'd-p96'"),
              "41 42 43|ABC");
    // The transfer's previews are copies of its payload row's.
    EXPECT_EQ(query_rows(path,
                         "SELECT count(*) FROM transfers JOIN payloads ON payloads.id = data_ref "
                         "WHERE payload_preview_hex = preview_hex AND payload_preview_ascii = "
                         "preview_ascii AND payload_preview_length = preview_length AND "
                         "payload_truncated = truncated"),
              "3");
    // Two empty strings and two zeros joined by "|" give "||0|0". The preview columns are NOT
    // NULL, so a missing payload shows as empty text.
    EXPECT_EQ(
        query_rows(path,
                   "SELECT payload_preview_hex, payload_preview_ascii, "
                   "payload_preview_length, payload_truncated FROM transfers WHERE id = 'none'"),
        "||0|0");
    // The json column holds the transfer alone, without previews.
    const std::string json = query_rows(path, "SELECT json FROM transfers WHERE id = 'none'");
    // rfind with position 0 can match only at the start, so this is a prefix test that also fixes
    // "id" as the first key.
    EXPECT_EQ(json.rfind("{\"id\":\"none\",", 0), 0u) << json;
    EXPECT_EQ(json.find("Preview"), std::string::npos) << json;
}

// In every table that stores a record's JSON, each typed column holds what the
// JSON holds under the key the column copies, NULL where the JSON has null.
TEST_F(SessionWriter, TypedColumnsCopyTheirRecordsJson) {
    // One table to check, with the columns it copies from its JSON.
    struct Copies {
        const char* table;
        std::vector<std::pair<const char*, const char*>> columns;  // column, JSON key
    };
    // The pairs are not always namesakes: the endpoint column holds "endpointLabel" while
    // endpoint_addr holds "endpoint", and event_name holds "event". payloads is not listed because
    // it has no json column.
    const Copies tables[] = {
        {"devices", {{"key", "key"}}},
        {"transfers",
         {{"id", "id"},
          {"device_key", "deviceKey"},
          {"timestamp", "timestamp"},
          {"endpoint", "endpointLabel"},
          {"endpoint_addr", "endpoint"},
          {"transfer_type", "transferType"},
          {"direction", "direction"},
          {"status", "status"},
          {"actual_length", "actualLength"},
          {"captured_length", "capturedLength"},
          {"data_ref", "dataRef"}}},
        {"annotations", {{"id", "id"}, {"target_kind", "targetKind"}, {"target_id", "targetId"}}},
        {"descriptors",
         {{"id", "id"}, {"device_key", "deviceKey"}, {"packet_id", "packetId"}, {"kind", "kind"}}},
        {"decoded_events",
         {{"id", "id"},
          {"packet_id", "packetId"},
          {"device_key", "deviceKey"},
          {"decoder", "decoder"},
          {"event_name", "event"},
          {"severity", "severity"}}},
        {"diagnostics", {{"id", "id"}, {"severity", "severity"}}},
        {"timeline", {{"id", "id"}, {"timestamp", "timestamp"}, {"severity", "severity"}}},
    };
    CaptureSession session = build_lab_session(LabCapture::MscScsiSense);
    // The records added from here on give the listed tables something to compare. The second
    // descriptor has no packet, so a NULL column meets a JSON null.
    session.document.annotations = {{"note-1", "packet", "packet-3", "a note", "t"}};
    session.document.descriptors.push_back(
        {"d-1", "usbpcap:1:2", "packet-1", "device", "Device", {}, {}});
    session.document.descriptors.push_back(
        {"d-2", "usbpcap:1:3", std::nullopt, "config", "C", {}, {}});
    session.document.timeline.push_back(
        {"tl-1", "2026-01-01T00:00:00.000Z", Severity::Warning, "Stall", std::nullopt, {}});
    const auto path = file("copies.kvane");
    ASSERT_TRUE(save_session(path.string(), session));
    for (const Copies& t : tables) {
        std::string same;
        for (const auto& [column, key] : t.columns) {
            if (!same.empty()) same += " AND ";
            // IS treats two NULLs as equal. With "=", a NULL on either side would make the whole
            // condition NULL, NOT would keep it NULL, and the WHERE below would silently drop the
            // mismatching row. For devices the text is "key IS json_extract(json, '$.key')".
            same += std::string(column) + " IS json_extract(json, '$." + key + "')";
        }
        // Without this guard an empty table would pass the next check trivially.
        EXPECT_NE(query_rows(path, std::string("SELECT count(*) FROM ") + t.table), "0") << t.table;
        // Selects the rows that break the rule, so a failure prints them. A query error also fails
        // here, because query_rows returns its error text instead of an empty string.
        EXPECT_EQ(
            query_rows(path, std::string("SELECT * FROM ") + t.table + " WHERE NOT (" + same + ")"),
            "")
            << t.table;
    }
}

// A second record with a key already used replaces the first and is not an error, for transfers
// and for annotations. The two differ in the place the survivor takes.
TEST_F(SessionWriter, RepeatedKeysKeepTheLaterRecord) {
    CaptureSession session = testing::empty_session();
    UsbTransfer later = testing::plain_transfer("a");
    later.endpoint_label = "later";
    for (const UsbTransfer& t : {testing::plain_transfer("a"), testing::plain_transfer("b"), later})
        session.transfers.push_back(t, {}, false);
    session.document.annotations = {{"n1", "packet", "a", "first", "t"},
                                    {"n2", "packet", "b", "other", "t"},
                                    {"n1", "packet", "a", "second", "t"}};
    const auto path = file("repeated.kvane");
    ASSERT_TRUE(save_session(path.string(), session));
    // The third transfer reuses "a": it takes over the content, here the endpoint label, but keeps
    // position 1, so "b" stays at 2 and no 3 appears.
    EXPECT_EQ(query_rows(path, "SELECT id, seq, endpoint FROM transfers ORDER BY seq"),
              "a|1|later\nb|2|0x81 IN");
    // An annotation is placed anew: the later "n1" gets a higher rowid than "n2" and therefore
    // comes last.
    EXPECT_EQ(query_rows(path, "SELECT id, json FROM annotations ORDER BY rowid"),
              "n2|{\"id\":\"n2\",\"targetKind\":\"packet\",\"targetId\":\"b\",\"text\":\"other\","
              "\"createdAt\":\"t\"}\n"
              "n1|{\"id\":\"n1\",\"targetKind\":\"packet\",\"targetId\":\"a\",\"text\":\"second\","
              "\"createdAt\":\"t\"}");
}

// Writes one row more than a batch, checking the store's state on both sides of the limit.
TEST_F(SessionWriter, TransfersAreCommittedInBatchesOf512) {
    const auto path = file("batches.kvane");
    auto store = create_session_store(path.string());
    ASSERT_TRUE(store) << error_text(store);
    ASSERT_TRUE(write_session_document(*store, testing::empty_session()));
    for (int n = 0; n < 513; ++n) {
        ASSERT_TRUE(
            write_transfer_row(*store, testing::plain_transfer("packet-" + std::to_string(n)), {}));
        // n counts from 0, so at 510 there are 511 rows written and the transaction is still open.
        // The document written earlier is not part of this count.
        if (n == 510) {
            EXPECT_TRUE(store->in_transaction() && store->pending_rows() == 511);
        }
        // The 512th row completes the batch: it is committed within the same call, and the counter
        // returns to 0.
        if (n == 511) {
            EXPECT_TRUE(!store->in_transaction() && store->pending_rows() == 0);
        }
    }
    // The 513th row has opened a new transaction and is alone in it.
    EXPECT_TRUE(store->in_transaction());
    EXPECT_EQ(store->pending_rows(), 1u);
    // Another connection sees what is committed: the first batch.
    EXPECT_EQ(query_rows(path, "SELECT count(*), max(seq) FROM transfers"), "512|512");
    // Finishing commits the open batch too, so the last row appears without an explicit
    // commit_transfer_batch.
    ASSERT_TRUE(finish_session_store(std::move(*store)));
    EXPECT_EQ(query_rows(path, "SELECT count(*), max(seq) FROM transfers"), "513|513");
}

TEST_F(SessionWriter, AFailureKeepsCommittedBatchesAndRollsBackTheOpenOne) {
    const auto path = file("failing.kvane");
    {
        // The store lives in this inner block so that its destructor runs before the file is
        // examined.
        auto store = create_session_store(path.string());
        ASSERT_TRUE(store) << error_text(store);
        // A trigger in the file makes the 700th transfer fail.
        exec_sql(path,
                 "CREATE TRIGGER fail_700 BEFORE INSERT ON transfers WHEN NEW.id = 'packet-699' "
                 "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
        ASSERT_TRUE(write_session_document(*store, testing::empty_session()));
        // Rows 0 to 698 succeed. The first 512 are committed as a batch, and the remaining 187
        // wait in the open transaction.
        for (int n = 0; n < 699; ++n) {
            const std::string id = "packet-" + std::to_string(n);
            const Bytes bytes{1, 2, 3};
            ASSERT_TRUE(write_transfer_row(*store, testing::plain_transfer(id, "d" + id),
                                           PayloadRef{"d" + id, bytes}));
        }
        const Bytes bytes{4};
        // The message raised by the trigger must reach the caller unchanged.
        EXPECT_EQ(error_text(write_transfer_row(*store, testing::plain_transfer("packet-699", "d"),
                                                PayloadRef{"d", bytes})),
                  "injected failure");
        // A failed row does not end the batch by itself. The transaction stays open until the
        // store is dropped.
        EXPECT_TRUE(store->in_transaction());
    }  // dropped: the open batch is rolled back
    EXPECT_EQ(query_rows(path, "SELECT count(*), max(seq) FROM transfers"), "512|512");
    // A payload is written in the same transaction as its transfer, so both tables stop at 512 and
    // no payload is left without its transfer.
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM payloads"), "512");
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM manifest"), "1");  // committed by itself
}

// Makes a document write fail partway, over a document that is already committed, to show that
// clearing the old rows and writing the new ones form one transaction.
TEST_F(SessionWriter, TheDocumentIsWrittenWholeOrNotAtAll) {
    const auto path = file("document.kvane");
    auto store = create_session_store(path.string());
    ASSERT_TRUE(store) << error_text(store);
    ASSERT_TRUE(write_session_document(*store, testing::empty_session("first")));
    exec_sql(path,
             "CREATE TRIGGER fail_event BEFORE INSERT ON decoded_events WHEN NEW.id = 'event-3' "
             "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    CaptureSession session = build_lab_session(LabCapture::HidKeyboardJitter);
    // The loop below renames the third event, so with fewer than three the trigger would never
    // fire.
    ASSERT_GE(session.document.decoded_events.size(), 3u);
    DecodedEventList events;
    for (DecodedEvent event : session.document.decoded_events) {
        // The size is read before the push, so 2 means that this is the third event. Its id then
        // matches the trigger, after two events have been accepted.
        if (events.size() == 2) event.id = "event-3";
        events.push_back(event);
    }
    session.document.decoded_events = std::move(events);
    EXPECT_EQ(error_text(write_session_document(*store, session)), "injected failure");
    // Unlike write_transfer_row, this call closes its own transaction on failure, which leaves the
    // store ready for another attempt.
    EXPECT_FALSE(store->in_transaction());
    // Rolled back as a whole: the first document is still there.
    EXPECT_EQ(query_rows(path, "SELECT session_id FROM manifest"), "first");
    // The first document had no devices, so a row here could only come from the failed write.
    EXPECT_EQ(query_rows(path, "SELECT count(*) FROM devices"), "0");
}

// A second document replaces the first completely, including transfers and payloads that were
// added separately by write_transfer_row.
TEST_F(SessionWriter, WritingTheDocumentAgainClearsEveryTable) {
    const auto path = file("twice.kvane");
    auto store = create_session_store(path.string());
    ASSERT_TRUE(store) << error_text(store);
    const CaptureSession first = build_lab_session(LabCapture::Stm32EnumStall);
    ASSERT_TRUE(write_session_document(*store, first));
    const Bytes bytes{9};
    ASSERT_TRUE(
        write_transfer_row(*store, testing::plain_transfer("x", "dx"), PayloadRef{"dx", bytes}));
    // One row is far below the batch size and would still be pending. Committing it makes the next
    // call remove rows that are really stored.
    ASSERT_TRUE(commit_transfer_batch(*store));
    ASSERT_TRUE(write_session_document(*store, testing::empty_session("second")));
    ASSERT_TRUE(finish_session_store(std::move(*store)));
    EXPECT_EQ(query_rows(path, "SELECT session_id FROM manifest"), "second");
    for (const char* table : {"devices", "transfers", "payloads", "annotations", "descriptors",
                              "decoded_events", "diagnostics", "timeline"}) {
        EXPECT_EQ(query_rows(path, std::string("SELECT count(*) FROM ") + table), "0") << table;
    }
}

// Covers the three ways a data reference can be met: with its payload, by a row that is already
// stored, or by nothing.
TEST_F(SessionWriter, TransferWithoutPayloadCopiesAnExistingPayloadRow) {
    const auto path = file("copy.kvane");
    auto store = create_session_store(path.string());
    ASSERT_TRUE(store) << error_text(store);
    ASSERT_TRUE(write_session_document(*store, testing::empty_session()));
    const Bytes bytes{0x68, 0x69};
    ASSERT_TRUE(write_transfer_row(*store, testing::plain_transfer("a", "shared"),
                                   PayloadRef{"shared", bytes}));
    // No bytes are passed, but "shared" is already in payloads, so the previews are taken from
    // that row.
    ASSERT_TRUE(write_transfer_row(*store, testing::plain_transfer("b", "shared"), std::nullopt));
    // A reference to a payload that is not stored is accepted, and the transfer is written with
    // empty previews.
    ASSERT_TRUE(write_transfer_row(*store, testing::plain_transfer("c", "absent"), std::nullopt));
    ASSERT_TRUE(finish_session_store(std::move(*store)));
    // For "c" the two empty previews and the 0 give "c|||0". The bytes 0x68 0x69 appear as "68 69"
    // and "hi" for both "a" and "b".
    EXPECT_EQ(query_rows(path,
                         "SELECT id, payload_preview_hex, payload_preview_ascii, "
                         "payload_preview_length FROM transfers ORDER BY seq"),
              "a|68 69|hi|2\nb|68 69|hi|2\nc|||0");
}

}  // namespace
}  // namespace korvane
