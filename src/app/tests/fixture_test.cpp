/*
 * Checks the program's acceptance-fixture mode from both ends: the built executable is run to
 * write the session file, and the file is then loaded in this process and compared with what
 * build_fixture_session() returns. The last test looks at that in-memory session alone, so a wrong
 * fixed value can be told from a fault in saving or loading. The tests that write files share a
 * fixture class that gives each its own temporary folder.
 */
#include <gtest/gtest.h>

#include "app/acceptance.hpp"
#include "program.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::run_korvane;

// Compared with the whole of standard output, so the closing newline and the order of the keys are
// part of what is checked.
const std::string kSummaryLine =
    "{\"schema\":\"korvane.native-acceptance-fixture.v1\",\"sessionId\":\"korvane-native-"
    "acceptance\",\"packetCount\":1,\"payloadAscii\":\"OSTREL-KORVANE-NATIVE-QA\"}\n";

// GoogleTest builds a new object for each test, so dir_ is a fresh folder every time and no test
// sees another's files. TearDown also runs after a failed ASSERT, so the folder is removed then
// too.
class FixtureWriter : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(dir_); }
    const fs::path dir_ = testing::make_temp_dir("korvane-fixture");
};

// Whatever the extension, the file lands at exactly the path given and loads
// back as the fixed session, payload included.
TEST_F(FixtureWriter, WritesTheSessionAtExactlyThePath) {
    for (const std::string name : {"fixture.kvane", "no-extension", "other.bin"}) {
        const fs::path target = dir_ / name;
        // The two words after the path must change nothing: the run still has to succeed with the
        // same output.
        const auto run =
            run_korvane({"--write-native-acceptance-fixture", target.string(), "extra", "words"});
        ASSERT_EQ(run.status, 0) << run.error_output;
        EXPECT_EQ(run.output, kSummaryLine);
        EXPECT_EQ(run.error_output, "");

        auto loaded = open_session_file(target.string());
        ASSERT_TRUE(loaded) << name << ": " << format_backend_error(loaded.error());
        EXPECT_EQ(loaded->title, "Deterministic Native Acceptance Fixture");
        EXPECT_EQ(loaded->document.session_id, "korvane-native-acceptance");
        ASSERT_EQ(loaded->document.devices.size(), 1u);
        EXPECT_EQ(loaded->document.devices[0], build_fixture_session().document.devices[0]);
        ASSERT_EQ(loaded->transfers.size(), 1u);
        EXPECT_EQ(loaded->transfers.id(0), "packet-0");
        EXPECT_EQ(loaded->transfers.preview_ascii(0), "OSTREL-KORVANE-NATIVE-QA");
        ASSERT_EQ(loaded->transactions.size(), 1u);
        ASSERT_TRUE(loaded->transfers.has_payload(0));
        const auto payload = loaded->transfers.payload(0);
        EXPECT_EQ(std::string(payload.begin(), payload.end()), "OSTREL-KORVANE-NATIVE-QA");
        // The whole record reads back as it was built.
        EXPECT_EQ(loaded->transfers.transfer(0), build_fixture_session().transfers.transfer(0));
    }
    // The exact list also shows that the runs left no temporary or companion file beside the three
    // targets.
    EXPECT_EQ(testing::folder_entries(dir_),
              (std::vector<std::string>{"fixture.kvane", "no-extension", "other.bin"}));
}

TEST_F(FixtureWriter, SaveFailureIsReported) {
    testing::write_text(dir_ / "file", "keep");
    // The parent of the target is a regular file, so the save fails whatever the user's
    // permissions are.
    const auto run =
        run_korvane({"--write-native-acceptance-fixture", (dir_ / "file" / "x.kvane").string()});
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message, the cause, open.
    EXPECT_EQ(run.error_output.rfind("Error: \"Fixture write failed: ", 0), 0u) << run.error_output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(testing::read_text(dir_ / "file"), "keep");
    EXPECT_EQ(testing::folder_entries(dir_), std::vector<std::string>{"file"});
}

TEST(FixtureSession, HoldsTheFixedValues) {
    const CaptureSession session = build_fixture_session();
    // Two separate builds must be equal, so nothing that varies between calls, such as a clock
    // reading, may enter the session.
    EXPECT_EQ(session, build_fixture_session());
    ASSERT_EQ(session.transfers.size(), 1u);
    const TransferTable& rows = session.transfers;
    EXPECT_EQ(rows.preview_hex(0),
              "4f 53 54 52 45 4c 2d 4b 4f 52 56 41 4e 45 2d 4e 41 54 49 56 45 2d 51 41");
    EXPECT_EQ(rows.preview_length(0), 24u);
    // The preview's 24 bytes are all of the 24 captured, so nothing was cut off.
    EXPECT_FALSE(rows.preview_truncated(0));
    EXPECT_EQ(rows.data_ref(0), "payload-0");
    EXPECT_EQ(rows.captured_length(0), 24u);
    EXPECT_EQ(rows.urb_id(0), "acceptance-urb-0001");  // not hex: kept as built
    ASSERT_EQ(session.transactions.size(), 1u);
    EXPECT_FALSE(session.transactions[0].is_error());
    EXPECT_EQ(session.document.statistics.total_packets, 1u);
    EXPECT_EQ(session.document.statistics.total_bytes, 24u);
    EXPECT_EQ(session.document.state.status, CaptureStatus::Finished);
    EXPECT_EQ(session.document.state.ended_at, "2026-01-01T00:00:00.001Z");
    EXPECT_EQ(
        session.document.metadata,
        (std::map<std::string, std::string>{{"title", "Deterministic Native Acceptance Fixture"}}));
    // The row holds its payload.
    ASSERT_TRUE(rows.has_payload(0));
    const auto payload = rows.payload(0);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "OSTREL-KORVANE-NATIVE-QA");
}

}  // namespace
}  // namespace korvane
