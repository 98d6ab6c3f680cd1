// Opening and loading files that are not (or no longer) acceptable session
// files: each is refused with its own text, and the file is left as it was.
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

class OpenSession : public testing::StoreTest {
  protected:
    // A saved example session to damage.
    std::filesystem::path saved(const std::string& name = "lab.kvane") {
        const auto path = file(name);
        const auto saved =
            save_session(path.native(), build_lab_session(LabCapture::Stm32EnumStall));
        EXPECT_TRUE(saved) << error_text(saved);
        return path;
    }
};

TEST_F(OpenSession, RefusesFilesThatAreNotSessionFiles) {
    const auto missing = file("missing.kvane");
    EXPECT_EQ(error_text(open_session_file(missing.native())), "unable to open database file");
    EXPECT_FALSE(std::filesystem::exists(missing));  // nothing is created

    write_text(file("empty.kvane"), "");
    EXPECT_EQ(error_text(open_session_file(file("empty.kvane").native())),
              "unsupported .kvane application_id 0");

    // A classic pcap header is no database.
    write_text(file("capture.pcap"),
               std::string("\xd4\xc3\xb2\xa1\x02\x00\x04\x00", 8) + std::string(4088, '\0'));
    EXPECT_EQ(error_text(open_session_file(file("capture.pcap").native())),
              "file is not a database");

    exec_sql(file("other.db"), "CREATE TABLE t(x);");
    EXPECT_EQ(error_text(open_session_file(file("other.db").native())),
              "unsupported .kvane application_id 0");
}

TEST_F(OpenSession, ChecksApplicationIdAndSchemaVersion) {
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
        EXPECT_EQ(error_text(open_session_store_read_only(path.native())), c.message);
        EXPECT_EQ(error_text(open_session_file(path.native())), c.message);
    }
}

TEST_F(OpenSession, AcceptsTheHeaderAloneAndLeavesTablesToTheLoad) {
    const auto path = file("bare.kvane");
    exec_sql(path, "PRAGMA application_id = 1263687246; PRAGMA user_version = 3;");
    auto store = open_session_store_read_only(path.native());
    ASSERT_TRUE(store) << error_text(store);
    EXPECT_EQ(store->path(), path.native());
    EXPECT_FALSE(store->in_transaction());
    EXPECT_EQ(store->pending_rows(), 0u);
    EXPECT_EQ(error_text(open_session_file(path.native())), "no such table: manifest");
}

// Each damage to a saved file and the text the load refuses it with.
TEST_F(OpenSession, RefusesDamagedContentWithTheFirstFault) {
    const auto reader_text = [](const auto& result) {
        return json::format_json_error(result.error());
    };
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
        const auto before = testing::read_file_bytes(path);
        EXPECT_EQ(error_text(open_session_file(path.native())), c.message);
        EXPECT_EQ(testing::read_file_bytes(path), before);  // the load only reads
    }
}

TEST_F(OpenSession, ReadsStoredValuesAsTheyAre) {
    CaptureSession session = testing::empty_session();
    for (int n = 0; n < 4; ++n) {
        const std::string id = "packet-" + std::to_string(n);
        session.transfers.push_back(testing::plain_row(id, "payload-" + std::to_string(n)));
        session.payloads[id] = Bytes(4, static_cast<std::uint8_t>(n));
    }
    const auto path = file("rows.kvane");
    ASSERT_TRUE(save_session(path.native(), session));
    exec_sql(
        path,
        "UPDATE transfers SET payload_preview_length = -5, payload_truncated = 2 WHERE seq = 1;"
        "UPDATE transfers SET payload_preview_hex = 'stored' WHERE seq = 2;"
        "UPDATE transfers SET data_ref = 'payload-3' WHERE seq = 3;"
        "UPDATE manifest SET state_json = '{\"status\":\"running\",\"startedAt\":\"t\","
        "\"extra\":[1]}', metadata_json = '{\"a\":\"1\",\"a\":\"2\"}';"
        "UPDATE transfers SET device_key = 'typed columns are not read';");
    auto loaded = open_session_file(path.native());
    ASSERT_TRUE(loaded) << error_text(loaded);
    const auto& rows = loaded->transfers;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].payload_preview_length, 0u);
    EXPECT_TRUE(rows[0].payload_truncated);
    EXPECT_EQ(rows[1].payload_preview_hex, "stored");  // never computed again
    EXPECT_EQ(loaded->payloads.at("packet-1"), Bytes(4, 1));
    EXPECT_EQ(loaded->payloads.at("packet-2"), Bytes(4, 3));
    EXPECT_EQ(loaded->payloads.at("packet-3"), Bytes(4, 3));
    EXPECT_EQ(loaded->document.state.status, CaptureStatus::Running);
    EXPECT_FALSE(loaded->document.adapter);
    EXPECT_EQ(loaded->document.metadata, (std::map<std::string, std::string>{{"a", "2"}}));
    EXPECT_EQ(loaded->title, "rows");
    EXPECT_EQ(rows[0].transfer.device_key, "usbpcap:1:2");
}

TEST_F(OpenSession, ManifestAloneGivesDefaults) {
    const auto path = saved();
    exec_sql(
        path,
        "DELETE FROM devices; DELETE FROM transfers; DELETE FROM payloads; DELETE FROM filters;"
        "DELETE FROM annotations; DELETE FROM descriptors; DELETE FROM decoded_events;"
        "DELETE FROM diagnostics; DELETE FROM timeline; DELETE FROM statistics;");
    auto loaded = open_session_file(path.native());
    ASSERT_TRUE(loaded) << error_text(loaded);
    const SessionDocument& doc = loaded->document;
    EXPECT_TRUE(doc.devices.empty() && doc.descriptors.empty() && doc.decoded_events.empty() &&
                doc.diagnostics.empty() && doc.timeline.empty() && doc.annotations.empty());
    EXPECT_TRUE(loaded->transfers.empty() && loaded->transactions.empty() &&
                loaded->payloads.empty());
    EXPECT_EQ(doc.filters, PacketFilter{});
    EXPECT_EQ(doc.statistics, TransferStatistics{});
}

TEST(SessionTitle, MetadataThenFileStemThenSessionId) {
    SessionDocument doc;
    doc.session_id = "s-1";
    EXPECT_EQ(storage::choose_title(doc, "/x/run.final.kvane"), "run.final");
    EXPECT_EQ(storage::choose_title(doc, "D:\\captures\\run.final.kvane"), "run.final");
    EXPECT_EQ(storage::choose_title(doc, "/x/.kvane"), ".kvane");
    EXPECT_EQ(storage::choose_title(doc, "/x/plain/"), "plain");
    EXPECT_EQ(storage::choose_title(doc, "/x/bad\xff.kvane"), "bad\xEF\xBF\xBD");
    for (const char* nameless : {"", "/", "/x/..", "."}) {
        EXPECT_EQ(storage::choose_title(doc, nameless), "s-1") << nameless;
    }
    doc.metadata["title"] = "";
    EXPECT_EQ(storage::choose_title(doc, "/x/run.kvane"), "");
}

}  // namespace
}  // namespace korvane
