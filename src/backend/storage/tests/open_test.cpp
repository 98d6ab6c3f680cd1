// Opening and loading files that are not (or no longer) acceptable session
// files: each is refused with its own text, and the file is left as it was.
#include <algorithm>
#include <map>
#include <sstream>

#include "domain/examples.hpp"
#include "domain/session_json.hpp"
#include "load_steps.hpp"
#include "store_fixture.hpp"
#include "usb/analysis_json.hpp"
#include "usb/records_json.hpp"

namespace korvane {
namespace {

using testing::error_text;
using testing::exec_sql;
using testing::query_rows;
using testing::write_text;

// Supplies a saved lab session that a test damages with SQL and then loads. Error texts are
// compared whole, so these tests fix which fault is reported as well as its wording.
class OpenSession : public testing::StoreTest {
  protected:
    // A saved example session to damage.
    std::filesystem::path saved(const std::string& name = "lab.kvane") {
        const auto path = file(name);
        // Loops call this again under the same name, so they depend on the save replacing the file
        // that the previous case damaged.
        const auto saved =
            save_session(path.string(), build_lab_session(LabCapture::Stm32EnumStall));
        EXPECT_TRUE(saved) << error_text(saved);
        return path;
    }
};

TEST_F(OpenSession, RefusesFilesThatAreNotSessionFiles) {
    const auto missing = file("missing.kvane");
    EXPECT_EQ(error_text(open_session_file(missing.string())), "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(missing));  // nothing is created

    // SQLite itself takes a file of zero bytes for a new, empty database, so this refusal has to
    // come from a check of the session code.
    write_text(file("empty.kvane"), "");
    EXPECT_EQ(error_text(open_session_file(file("empty.kvane").string())),
              "the file is empty, not a Korvane session file");

    // A classic pcap header is no database.
    write_text(file("capture.pcap"),
               std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8) + std::string(4088, '\0'));
    // The header is built with an explicit length of 8 because it holds zero bytes; read as a C
    // string it would end after five. With the padding the file is 4096 bytes long.
    EXPECT_EQ(error_text(open_session_file(file("capture.pcap").string())),
              "file is not a database");

    // A database that sets no application id has 0 there, which is reported as another program's
    // file. Other foreign values get the text that quotes the number, as the next test shows.
    exec_sql(file("other.db"), "CREATE TABLE t(x);");
    EXPECT_EQ(error_text(open_session_file(file("other.db").string())),
              "not a Korvane session file (an SQLite database of another program)");

    // Refused before SQLite opens it (open_test_linux.cpp: FIFOs and devices).
    std::filesystem::create_directory(file("folder.kvane"));
    EXPECT_EQ(error_text(open_session_file(file("folder.kvane").string())),
              "the path is a folder, not a regular file");
}

TEST_F(OpenSession, ChecksApplicationIdAndSchemaVersion) {
    // The accepted pair is application_id 1263687246 with user_version 3, so the cases try the
    // next id and the versions on either side. A version of -1 fails while the number is being
    // read, before it can be compared, hence the different text.
    struct Case {
        std::string pragma, message;
    } cases[] = {
        {"PRAGMA application_id = -1;", "unsupported .kvane application_id -1"},
        {"PRAGMA application_id = 1263687247;", "unsupported .kvane application_id 1263687247"},
        {"PRAGMA user_version = 2;", "unsupported .kvane schema version 2"},
        {"PRAGMA user_version = 4;", "unsupported .kvane schema version 4"},
        {"PRAGMA user_version = -1;", "Integer -1 out of range at index 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pragma);
        const auto path = saved();
        exec_sql(path, c.pragma);
        // The header is checked on opening the store, and the full load has to pass that same
        // error on unchanged.
        EXPECT_EQ(error_text(open_session_store_read_only(path.string())), c.message);
        EXPECT_EQ(error_text(open_session_file(path.string())), c.message);
    }
}

TEST_F(OpenSession, AcceptsTheHeaderAloneAndLeavesTablesToTheLoad) {
    const auto path = file("bare.kvane");
    // Sets the two header values and creates no table, so the store opens while the load fails on
    // the manifest, the first table it asks for.
    exec_sql(path, "PRAGMA application_id = 1263687246; PRAGMA user_version = 3;");
    auto store = open_session_store_read_only(path.string());
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ(store->path(), path.string());
    EXPECT_FALSE(store->in_transaction());
    EXPECT_EQ(store->pending_rows(), 0u);
    EXPECT_EQ(error_text(open_session_file(path.string())), "no such table: manifest");
}

// Each damage to a saved file and the text the load refuses it with.
TEST_F(OpenSession, RefusesDamagedContentWithTheFirstFault) {
    // Runs the JSON reader on the same bad text to get the expected error. Reader wording can then
    // change without touching the cases, while the choice of reader for each column stays checked.
    // It must be given a result that failed, since it reads the error directly.
    const auto reader_text = [](const auto& result) {
        return json::format_json_error(result.error());
    };
    // Broken transfer JSON carries a conversion prefix that the other tables' JSON errors lack.
    // Where seq is negated, the first two rows become -1 and -2; ascending order reaches -2 first,
    // so its fault is expected even though the row at -1 is broken as well. Cases with two faults
    // pin the order in which tables are read, so reordering the load changes their messages.
    struct Case {
        std::string damage, message;
    } cases[] = {
        {"DELETE FROM manifest;", "missing .kvane manifest"},
        {"DROP TABLE timeline;", "no such table: timeline"},
        {"UPDATE devices SET json = '[]';", reader_text(read_device_summary_json("[]"))},
        {"UPDATE diagnostics SET json = '{}';", reader_text(read_diagnostic_json("{}"))},
        {"INSERT INTO diagnostics VALUES('x', 'info', '7');",
         reader_text(read_diagnostic_json("7"))},
        {"UPDATE filters SET json = '{\"text\":1}';",
         reader_text(read_packet_filter_json("{\"text\":1}"))},
        {"UPDATE statistics SET json = 'null';", reader_text(read_statistics_json("null"))},
        {"UPDATE manifest SET state_json = '{';", reader_text(read_capture_state_json("{"))},
        {"UPDATE manifest SET request_json = 'null';",
         reader_text(read_capture_request_json("null"))},
        {"UPDATE manifest SET metadata_json = '{\"title\":1}';",
         reader_text(read_json_text_map("{\"title\":1}"))},
        {"UPDATE descriptors SET json = '{}' WHERE rowid = 1;",
         reader_text(read_descriptor_node_json("{}"))},
        {"UPDATE decoded_events SET json = 'x' WHERE rowid = 2;",
         reader_text(read_decoded_event_json("x"))},
        {"UPDATE transfers SET json = '{\"id\":\"a\"}' WHERE seq = 3;",
         "Conversion error from type Text at index: 0, " +
             reader_text(read_transfer_json("{\"id\":\"a\"}"))},
        // Rows stored against their seq order: the first fault by seq is the one reported.
        {"UPDATE transfers SET seq = -seq; UPDATE transfers SET json = '[]' WHERE seq = -1;"
         "UPDATE transfers SET json = '{\"id\":\"a\"}' WHERE seq = -2;",
         "Conversion error from type Text at index: 0, " +
             reader_text(read_transfer_json("{\"id\":\"a\"}"))},
        // A seq that is no integer would sort its row after all others.
        {"UPDATE transfers SET seq = '3x' WHERE seq = 3;",
         "Invalid column type Text at index: 6, name: seq"},
        {"UPDATE transfers SET seq = 2.5 WHERE seq = 3;",
         "Invalid column type Real at index: 6, name: seq"},
        {"UPDATE transfers SET payload_preview_length = 'many' WHERE seq = 1;",
         "Invalid column type Text at index: 3, name: payload_preview_length"},
        {"UPDATE transfers SET payload_truncated = 0.5 WHERE seq = 1;",
         "Invalid column type Real at index: 4, name: payload_truncated"},
        {"UPDATE transfers SET payload_preview_hex = x'00' WHERE seq = 1;",
         "Invalid column type Blob at index: 1, name: payload_preview_hex"},
        {"UPDATE payloads SET bytes = 'text';",
         "Invalid column type Text at index: 1, name: bytes"},
        {"UPDATE manifest SET session_id = x'41';",
         "Invalid column type Blob at index: 0, name: session_id"},
        {"UPDATE manifest SET session_id = CAST(x'ff41' AS TEXT);",
         "Invalid UTF-8 text at index: 0, name: session_id"},
        // Two faults: the transfers are read before the tables that follow them, and
        // those in the order descriptors, decoded events, timeline.
        {"UPDATE decoded_events SET json = 'x' WHERE rowid = 2;"
         "UPDATE transfers SET json = '{\"id\":\"a\"}' WHERE seq = 3;",
         "Conversion error from type Text at index: 0, " +
             reader_text(read_transfer_json("{\"id\":\"a\"}"))},
        {"DROP TABLE timeline; UPDATE decoded_events SET json = 'x' WHERE rowid = 2;"
         "UPDATE descriptors SET json = '{}' WHERE rowid = 1;",
         reader_text(read_descriptor_node_json("{}"))},
        {"DROP TABLE timeline; UPDATE decoded_events SET json = 'x' WHERE rowid = 2;",
         reader_text(read_decoded_event_json("x"))},
        // Two faults: the devices are read before the state.
        {"UPDATE manifest SET state_json = '{'; UPDATE devices SET json = '[]';",
         reader_text(read_device_summary_json("[]"))},
        {"DROP TABLE devices; CREATE TABLE devices(key TEXT PRIMARY KEY, json TEXT);"
         "INSERT INTO devices VALUES('k', NULL);",
         "Invalid column type Null at index: 0, name: json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        const auto path = saved();
        exec_sql(path, c.damage);
        // Read after the damage and before the load, so that the SQL's own changes do not count as
        // a difference.
        const auto before = testing::read_file_bytes(path);
        EXPECT_EQ(error_text(open_session_file(path.string())), c.message);
        EXPECT_EQ(testing::read_file_bytes(path), before);  // the load only reads
    }
}

// Read as they are stored, and with the payloads matched by the join (payload
// ids of another collation).
class StoredValues : public testing::StoreTest,
                     public ::testing::WithParamInterface<const char*> {};

TEST_P(StoredValues, AreReadAsTheyAre) {
    CaptureSession session = testing::empty_session();
    // Row n carries four bytes of value n, so the bytes alone tell which payload a row was given.
    for (int n = 0; n < 4; ++n) {
        const std::string id = "packet-" + std::to_string(n);
        session.transfers.push_back(testing::plain_transfer(id, "payload-" + std::to_string(n)),
                                    Bytes(4, static_cast<std::uint8_t>(n)), true);
    }
    const auto path = file("rows.kvane");
    ASSERT_TRUE(save_session(path.string(), session));
    // The parameter runs first, so the same updates below meet either the payloads table as saved
    // or the rebuilt one.
    exec_sql(path, GetParam());
    exec_sql(
        path,
        "UPDATE transfers SET payload_preview_length = -5, payload_truncated = 2 WHERE seq = 1;"
        "UPDATE transfers SET payload_preview_hex = 'stored' WHERE seq = 2;"
        "UPDATE transfers SET data_ref = 'payload-3' WHERE seq = 3;"
        "UPDATE manifest SET state_json = '{\"status\":\"running\",\"startedAt\":\"t\","
        "\"extra\":[1]}', metadata_json = '{\"a\":\"1\",\"a\":\"2\"}';"
        "UPDATE transfers SET device_key = 'typed columns are not read';");
    auto loaded = open_session_file(path.string());
    ASSERT_TRUE(loaded) << error_text(loaded);
    const TransferTable& rows = loaded->transfers;
    ASSERT_EQ(rows.size(), 4u);
    // Copies the bytes out for comparison. The two iterators come from separate calls, so
    // payload(i) has to refer to the same stored bytes both times.
    const auto payload = [&](std::size_t i) {
        return Bytes(rows.payload(i).begin(), rows.payload(i).end());
    };
    // Values outside the expected range do not fail the load: the stored length of -5 is read as
    // 0, and the truncated value of 2 as true.
    EXPECT_EQ(rows.preview_length(0), 0u);
    EXPECT_TRUE(rows.preview_truncated(0));
    EXPECT_EQ(rows.preview_hex(0), "00 00 00 00");
    EXPECT_EQ(rows.preview_hex(1), "stored");  // never computed again
    // The update replaced the hex preview of this row alone, so the ASCII preview is still the one
    // saved for four unprintable bytes.
    EXPECT_EQ(rows.preview_ascii(1), "....");
    EXPECT_EQ(payload(1), Bytes(4, 1));
    // The data_ref column names the bytes; the record keeps its own reference.
    EXPECT_EQ(payload(2), Bytes(4, 3));
    // Row 2 had its column pointed at payload-3, so its bytes are 3s, yet the reference inside its
    // JSON record still says payload-2.
    EXPECT_EQ(rows.data_ref(2), "payload-2");
    EXPECT_EQ(payload(3), Bytes(4, 3));
    EXPECT_EQ(rows[2].payload, rows[3].payload);  // one payload row, its bytes held once
    // The unknown member `extra` in the state JSON is passed over, and the adapter it leaves out
    // stays unset.
    EXPECT_EQ(loaded->document.state.status, CaptureStatus::Running);
    EXPECT_FALSE(loaded->document.adapter);
    // The metadata JSON names `a` twice; the later value wins.
    EXPECT_EQ(loaded->document.metadata, (std::map<std::string, std::string>{{"a", "2"}}));
    // The replaced metadata has no title, so the title falls back to the stem of rows.kvane.
    EXPECT_EQ(loaded->title, "rows");
    // The device key comes from the JSON record, so overwriting the device_key column in every row
    // changes nothing.
    EXPECT_EQ(rows.device_key(0), "usbpcap:1:2");
}

// The empty parameter keeps the table as saved. The other rebuilds it with ids compared without
// regard to case; the table is copied because SQLite cannot change a column's collation in place,
// and SELECT * needs the new columns in the old order.
INSTANTIATE_TEST_SUITE_P(
    OpenSession, StoredValues,
    ::testing::Values("",
                      "ALTER TABLE payloads RENAME TO old; CREATE TABLE payloads(id TEXT COLLATE "
                      "NOCASE PRIMARY KEY, bytes BLOB NOT NULL, preview_hex TEXT, preview_ascii "
                      "TEXT, preview_length INTEGER, truncated INTEGER); INSERT INTO payloads "
                      "SELECT * FROM old; DROP TABLE old;"));

// However the rows are stored and the payloads named, the load gives the rows in
// seq order and the payloads the join of the two tables gives.
TEST_F(OpenSession, RowsInSeqOrderAndPayloadsAsTheJoinGivesThem) {
    // The undamaged session, against which each loaded record and preview is checked.
    const CaptureSession lab = build_lab_session(LabCapture::Stm32EnumStall);
    const std::string rebuild_payloads =
        "ALTER TABLE payloads RENAME TO old; CREATE TABLE payloads(id TEXT COLLATE NOCASE "
        "PRIMARY KEY, bytes BLOB NOT NULL, preview_hex TEXT, preview_ascii TEXT, "
        "preview_length INTEGER, truncated INTEGER); INSERT INTO payloads SELECT * FROM old; "
        "DROP TABLE old;";
    // Each entry runs on its own fresh file. None of them touches a record's JSON or its preview
    // columns, so records and previews must match the lab session in every case, whatever happens
    // to order and payloads.
    const std::string damages[] = {
        "",
        "UPDATE transfers SET seq = -seq;",
        "UPDATE transfers SET seq = 1000 WHERE seq = 2;",
        // Every row with a payload names the first one.
        "UPDATE transfers SET data_ref = (SELECT data_ref FROM transfers WHERE data_ref IS NOT "
        "NULL ORDER BY seq LIMIT 1) WHERE data_ref IS NOT NULL;",
        // Payload rows no transfer names, bytes that are not a blob among them.
        "INSERT INTO payloads VALUES('nobody', 'text', '', '', 0, 0);"
        "INSERT INTO payloads VALUES(NULL, x'00', '', '', 0, 0);",
        // Names that match only under the column's collation.
        rebuild_payloads + "UPDATE transfers SET data_ref = upper(data_ref);",
        // Each payload id twice, without the key that kept them apart.
        "ALTER TABLE payloads RENAME TO old; CREATE TABLE payloads AS SELECT * FROM old; "
        "DROP TABLE old; INSERT INTO payloads SELECT id, x'0102', '', '', 0, 0 FROM payloads;",
    };
    for (const std::string& damage : damages) {
        SCOPED_TRACE(damage);
        const auto path = saved();
        exec_sql(path, damage);
        auto loaded = open_session_file(path.string());
        ASSERT_TRUE(loaded) << error_text(loaded);
        const TransferTable& rows = loaded->transfers;
        std::string ids;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string id = rows.id(i);
            if (!ids.empty()) ids += "\n";
            ids += id;
            // Rows are paired by id and not by position, since some of the damages reorder them.
            // Reaching the end means the id is unknown, and the assertion stops before that index
            // is used.
            std::size_t same = 0;
            while (same < lab.transfers.size() && !lab.transfers.id_equals(same, id))
                ++same;
            ASSERT_LT(same, lab.transfers.size());
            // Holds even where the data_ref column was changed, because the record is read from
            // its JSON.
            EXPECT_EQ(rows.transfer(i), lab.transfers.transfer(same));
            EXPECT_EQ(rows.preview(i), lab.transfers.preview(same));  // as stored
        }
        // The ids were joined with newlines to match the query's output of one row per line, so
        // SQLite's own ordering is the reference.
        EXPECT_EQ(ids, query_rows(path, "SELECT id FROM transfers ORDER BY seq"));
        // The join's rows, a later one for a transfer replacing an earlier one.
        std::map<std::string, std::string> joined;
        // SQLite works out the expected pairing itself, so collation, unnamed payloads and
        // repeated ids are settled by its rules and not by a second version of the load's logic.
        std::istringstream lines(query_rows(path,
                                            "SELECT transfers.id, hex(payloads.bytes) FROM "
                                            "transfers JOIN payloads ON payloads.id = "
                                            "transfers.data_ref"));
        for (std::string line; std::getline(lines, line);) {
            // Each line is a transfer id, a bar and the bytes in hex, so this split needs ids
            // without a bar in them.
            const std::size_t bar = line.find('|');
            // Assignment overwrites: where a payload id occurs twice, the transfer yields two
            // lines and keeps the bytes of the later one.
            joined[line.substr(0, bar)] = line.substr(bar + 1);
        }
        std::map<std::string, std::string> payloads;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The join gives no line for a transfer whose data_ref is NULL or matches nothing, so
            // rows without a payload are left out here too.
            if (!rows.has_payload(i)) continue;
            static constexpr char kHex[] = "0123456789ABCDEF";
            std::string hex;
            for (const std::uint8_t byte : rows.payload(i)) {
                // High half first and in capitals, as SQLite's hex() writes it: the byte 0xA5
                // becomes "A5".
                hex += kHex[byte >> 4];
                hex += kHex[byte & 0x0F];
            }
            payloads[rows.id(i)] = hex;
        }
        EXPECT_EQ(payloads, joined);
        // Without this, a load that dropped every payload could agree with a query that found
        // none.
        EXPECT_FALSE(joined.empty());
    }
}

TEST_F(OpenSession, ManifestAloneGivesDefaults) {
    const auto path = saved();
    // The rows go but the tables stay, since a missing table is an error. An empty table gives an
    // empty list or a default value, whereas an empty manifest is refused.
    exec_sql(
        path,
        "DELETE FROM devices; DELETE FROM transfers; DELETE FROM payloads; DELETE FROM filters;"
        "DELETE FROM annotations; DELETE FROM descriptors; DELETE FROM decoded_events;"
        "DELETE FROM diagnostics; DELETE FROM timeline; DELETE FROM statistics;");
    auto loaded = open_session_file(path.string());
    ASSERT_TRUE(loaded) << error_text(loaded);
    const SessionDocument& doc = loaded->document;
    EXPECT_TRUE(doc.devices.empty() && doc.descriptors.empty() && doc.decoded_events.empty() &&
                doc.diagnostics.empty() && doc.timeline.empty() && doc.annotations.empty());
    EXPECT_TRUE(loaded->transfers.empty() && loaded->transactions.empty());
    EXPECT_EQ(doc.filters, PacketFilter{});
    EXPECT_EQ(doc.statistics, TransferStatistics{});
}

// A load notes the rows it has read and stops when cancelled, whether the rows are
// read as they are stored or by seq.
TEST_F(OpenSession, NotesProgressAndStopsWhenCancelled) {
    CaptureSession session = testing::empty_session();
    constexpr std::size_t kRows = 5000;
    // The byte value wraps after 255, so payload contents repeat every 256 rows; the ids are what
    // keep the rows apart.
    for (std::size_t n = 0; n < kRows; ++n) {
        const std::string suffix = std::to_string(n);
        session.transfers.push_back(
            testing::plain_transfer("packet-" + suffix, "payload-" + suffix),
            Bytes(3, static_cast<std::uint8_t>(n)), true);
    }
    // The empty statement leaves the rows stored in seq order. Negating seq turns that order
    // round, so the load can no longer take them as stored.
    for (const char* stored : {"", "UPDATE transfers SET seq = -seq;"}) {
        SCOPED_TRACE(stored);
        const auto path = file("progress.kvane");
        ASSERT_TRUE(save_session(path.string(), session));
        exec_sql(path, stored);
        std::vector<WorkProgress> seen;
        // The callback fills `seen` by reference while the load runs, so the vector is declared
        // before the monitor.
        WorkMonitor counting(make_cancel_flag(), [&](const WorkProgress& p) { seen.push_back(p); });
        auto loaded = open_session_file(path.string(), &counting);
        ASSERT_TRUE(loaded) << error_text(loaded);
        EXPECT_EQ(loaded->transfers.size(), kRows);
        ASSERT_FALSE(seen.empty());
        // The first note comes before any row is counted and already knows the total of 5000.
        EXPECT_EQ(seen.front(), (WorkProgress{WorkStage::Loading, 0, kRows}));
        // No note reports the full count: done stays at 4999 or below, so a caller learns of the
        // end from the load's return and not from a last note.
        for (const WorkProgress& p : seen)
            EXPECT_TRUE(p.stage == WorkStage::Loading && p.done < kRows && p.total == kRows);

        // At the first note, and with the flag set before the load began.
        for (const bool before : {false, true}) {
            // With `before` false, the first note raises the flag from inside the load, which must
            // then look at it again after reporting. With `before` true, the flag is up from the
            // start. Each pass needs a new flag, as the callback leaves the old one set.
            const CancelFlag flag = make_cancel_flag();
            flag->store(before);
            WorkMonitor cancelling(flag, [&](const WorkProgress&) { flag->store(true); });
            const auto bytes = testing::read_file_bytes(path);
            const auto cancelled = open_session_file(path.string(), &cancelling);
            // ASSERT, because the error read next exists only if the load failed.
            ASSERT_FALSE(cancelled);
            EXPECT_EQ(cancelled.error(), work_cancelled_error());
            EXPECT_EQ(testing::read_file_bytes(path), bytes);
        }
    }
}

// A title in the metadata comes first, then the file name without its last extension, then the
// session id.
TEST(SessionTitle, MetadataThenFileStemThenSessionId) {
    SessionDocument doc;
    doc.session_id = "s-1";
    // Just the last extension is dropped, so a dot inside the name survives.
    EXPECT_EQ(storage::choose_title(doc, "/x/run.final.kvane"), "run.final");
    // Backslashes separate folders on every platform, so a Windows path gives the same title
    // elsewhere.
    EXPECT_EQ(storage::choose_title(doc, "D:\\captures\\run.final.kvane"), "run.final");
    // A name that is nothing but a leading dot and letters has no extension to drop, so it is kept
    // whole.
    EXPECT_EQ(storage::choose_title(doc, "/x/.kvane"), ".kvane");
    EXPECT_EQ(storage::choose_title(doc, "/x/plain/"), "plain");
    // A byte that is not valid UTF-8 becomes the replacement character, which keeps the title
    // valid text.
    EXPECT_EQ(storage::choose_title(doc, "/x/bad\xff.kvane"), "bad\xEF\xBF\xBD");
    // None of these paths ends in a usable file name, so the session id is taken.
    for (const char* nameless : {"", "/", "/x/..", "."}) {
        EXPECT_EQ(storage::choose_title(doc, nameless), "s-1") << nameless;
    }
    // The presence of the key decides, not its content: an empty title still wins over the stem
    // "run".
    doc.metadata["title"] = "";
    EXPECT_EQ(storage::choose_title(doc, "/x/run.kvane"), "");
}

}  // namespace
}  // namespace korvane
