// The save procedure: a complete file or none, in the target's folder, and
// nothing left behind after a failure.
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <fstream>
#include <map>

#include "domain/examples.hpp"
#include "save_flow.hpp"
#include "store_fixture.hpp"
#include "testsupport/programs.hpp"

namespace korvane {
namespace {

using storage::SaveSeam;
using storage::SaveStep;
using testing::error_text;
using testing::query_rows;

// Runs the body with the process's current folder set to `dir`.
template <typename F>
void in_folder(const std::filesystem::path& dir, F body) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    body();
    std::filesystem::current_path(previous);
}

class SaveSession : public testing::StoreTest {
  protected:
    const CaptureSession session_ = build_lab_session(LabCapture::MscScsiSense);
};

TEST_F(SaveSession, CreatesMissingFoldersAndLeavesOnlyTheTarget) {
    const auto target = file("a/b/c/lab.kvane");
    ASSERT_TRUE(save_session(target.string(), session_));
    EXPECT_EQ(testing::folder_entries(target.parent_path()), std::vector<std::string>{"lab.kvane"});
    auto loaded = open_session_file(target.string());
    ASSERT_TRUE(loaded) << error_text(loaded);
    EXPECT_EQ(*loaded, session_);
}

TEST_F(SaveSession, BareNameAndUriLookingFoldersStayPlainFiles) {
    in_folder(dir_, [&] {
        ASSERT_TRUE(save_session("bare.kvane", session_));
        // With URI names, "file:elsewhere/..." would be written to "elsewhere/...".
        ASSERT_TRUE(save_session("file:elsewhere/uri.kvane", session_));
        ASSERT_TRUE(save_session("file:uri.kvane", session_));
        ASSERT_TRUE(save_session(":memory:", session_));
    });
    EXPECT_EQ(listing(), (std::vector<std::string>{":memory:", "bare.kvane", "file:elsewhere",
                                                   "file:uri.kvane"}));
    for (const char* name :
         {"bare.kvane", "file:elsewhere/uri.kvane", "file:uri.kvane", ":memory:"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(query_rows(file(name), "SELECT session_id FROM manifest"),
                  session_.document.session_id);
        auto loaded = open_session_file(file(name).string());
        ASSERT_TRUE(loaded) << error_text(loaded);
        EXPECT_EQ(loaded->transfers, session_.transfers);
    }
    in_folder(dir_, [&] {  // relative names load the same way
        auto loaded = open_session_file("file:elsewhere/uri.kvane");
        ASSERT_TRUE(loaded) << error_text(loaded);
        EXPECT_EQ(*loaded, session_);
    });
}

TEST_F(SaveSession, ReplacesAnExistingFileOnlyWhenComplete) {
    const auto target = file("lab.kvane");
    ASSERT_TRUE(save_session(target.string(), build_lab_session(LabCapture::CdcAtModem)));
    const auto old_bytes = testing::read_file_bytes(target);

    // A failure at any step keeps the old file and removes the temporary file
    // together with the companions SQLite may leave beside it.
    for (const SaveStep failing :
         {SaveStep::Document, SaveStep::Transfers, SaveStep::Finish, SaveStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        std::filesystem::path seen;
        const SaveSeam seam{
            [&](SaveStep step, const std::filesystem::path& temporary) -> storage::Status {
                if (step != failing) return Unit{};
                seen = temporary;
                EXPECT_EQ(temporary.parent_path(), dir_);
                const std::string name = temporary.filename().string();
                EXPECT_EQ(name.rfind(".korvane-save-", 0), 0u) << name;
                EXPECT_EQ(name.size(), std::string(".korvane-save-XXXXXX.kvane").size()) << name;
                if (step == SaveStep::Rename) {
                    // The store is closed: stand-ins for companions a failed close can leave.
                    for (const char* suffix : {"-wal", "-shm", "-journal"})
                        std::ofstream(temporary.string() + suffix) << "left over";
                } else {
                    // The store is open; the temporary file is written without a journal.
                    EXPECT_TRUE(std::filesystem::exists(temporary));
                    for (const char* suffix : {"-wal", "-shm", "-journal"})
                        EXPECT_FALSE(std::filesystem::exists(temporary.string() + suffix));
                }
                return make_error(BackendError::message("injected"));
            }};
        const auto saved = storage::save_session_file(target.string(), session_, seam);
        EXPECT_EQ(error_text(saved), "injected");
        EXPECT_FALSE(seen.empty());
        EXPECT_EQ(listing(), std::vector<std::string>{"lab.kvane"});
        EXPECT_EQ(testing::read_file_bytes(target), old_bytes);
    }

    ASSERT_TRUE(save_session(target.string(), session_));
    EXPECT_EQ(listing(), std::vector<std::string>{"lab.kvane"});
    auto loaded = open_session_file(target.string());
    ASSERT_TRUE(loaded) << error_text(loaded);
    EXPECT_EQ(*loaded, session_);
}

TEST_F(SaveSession, FailuresOfTheFolderAndTheRename) {
    // A target that names a folder fails at the rename; the folder is untouched.
    std::filesystem::create_directories(file("folder/inside"));
    EXPECT_EQ(error_text(save_session(file("folder").string(), session_)),
              "failed to persist temporary file path: Is a directory");
    EXPECT_EQ(listing(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(std::filesystem::exists(file("folder/inside")));

    // A folder that cannot be made, whoever runs the test (a file is in the way).
    std::ofstream(file("plain")) << "x";
    EXPECT_EQ(error_text(save_session(file("plain/lab.kvane").string(), session_)),
              "Not a directory");
    EXPECT_EQ(error_text(save_session(file("plain/sub/lab.kvane").string(), session_)),
              "Not a directory");
    EXPECT_EQ(listing(), (std::vector<std::string>{"folder", "plain"}));
}

#if !defined(_WIN32)  // FIFOs and permission bits are POSIX's
// A read-only file, or a node that is no regular file, at the target (or at the end
// of its link) is refused as every other export kind refuses it, and stays.
TEST_F(SaveSession, WhatMayNotBeReplacedIsRefusedBeforeAnythingIsWritten) {
    std::ofstream(file("locked.kvane")) << "keep me";
    std::filesystem::permissions(file("locked.kvane"), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
    ASSERT_EQ(::mkfifo(file("pipe.kvane").c_str(), 0600), 0);
    std::filesystem::create_symlink(file("pipe.kvane"), file("pipe-link.kvane"));
    std::filesystem::create_symlink(file("locked.kvane"), file("locked-link.kvane"));
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"locked.kvane", "permission denied"},
        {"locked-link.kvane", "permission denied"},
        {"pipe.kvane", "not a regular file"},
        {"pipe-link.kvane", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::path seen;
        const SaveSeam seam{[&](SaveStep, const std::filesystem::path& temporary) {
            seen = temporary;
            return storage::Status(Unit{});
        }};
        EXPECT_EQ(error_text(storage::save_session_file(file(c.name).native(), session_, seam)),
                  c.message);
        EXPECT_TRUE(seen.empty());  // no step was reached
    }
    // Made read-only while the session was written.
    std::ofstream(file("late.kvane")) << "old";
    const SaveSeam late{[&](SaveStep step, const std::filesystem::path&) {
        if (step == SaveStep::Rename)
            std::filesystem::permissions(file("late.kvane"), std::filesystem::perms::owner_read);
        return storage::Status(Unit{});
    }};
    EXPECT_EQ(error_text(storage::save_session_file(file("late.kvane").native(), session_, late)),
              "permission denied");
    EXPECT_EQ(testing::read_file_bytes(file("late.kvane"))->size(), 3u);
    EXPECT_EQ(testing::read_file_bytes(file("locked.kvane"))->size(), 7u);
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"late.kvane", "locked-link.kvane", "locked.kvane",
                                        "pipe-link.kvane", "pipe.kvane"}));
}
#endif

TEST_F(SaveSession, ReadOnlyFolder) {
    if (testing::running_as_superuser())
        GTEST_SKIP() << "running as root: permission bits do not stop writes";
    std::filesystem::create_directory(file("locked"));
    std::filesystem::permissions(
        file("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(error_text(save_session(file("locked/lab.kvane").string(), session_)),
              "Permission denied");
    EXPECT_TRUE(std::filesystem::is_empty(file("locked")));
}

TEST_F(SaveSession, SavingTwiceGivesTheSameRows) {
    const auto first = file("first.kvane");
    const auto second = file("second.kvane");
    ASSERT_TRUE(save_session(first.string(), session_));
    ASSERT_TRUE(save_session_as_export(second.string(), session_));
    ASSERT_TRUE(save_fixture_session(second.string(), session_));  // over the export
    for (const char* table :
         {"devices", "transfers", "payloads", "filters", "annotations", "descriptors",
          "decoded_events", "diagnostics", "timeline", "statistics"}) {
        const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY rowid";
        EXPECT_EQ(query_rows(first, sql), query_rows(second, sql)) << table;
    }
    const std::string manifest =
        "SELECT id, product, schema_version, session_id, state_json, request_json, metadata_json "
        "FROM manifest";
    EXPECT_EQ(query_rows(first, manifest), query_rows(second, manifest));
}

// Which payloads reach the file: a row's bytes need a data reference and the
// session holding bytes for the row (none at all is a payload too); the payload
// row is keyed by the data reference.
TEST_F(SaveSession, PayloadRowsNeedADataReferenceAndHeldBytes) {
    CaptureSession session = testing::empty_session();
    const Bytes bytes{0xde, 0xad};
    session.transfers.push_back(testing::plain_transfer("packet-0", "payload-0"), bytes, true);
    session.transfers.push_back(testing::plain_transfer("packet-1", "payload-1"), {}, false);
    session.transfers.push_back(testing::plain_transfer("packet-2"), Bytes{1}, true);
    session.transfers.push_back(testing::plain_transfer("packet-3", "payload-3"), {}, true);
    const auto path = file("payloads.kvane");
    ASSERT_TRUE(save_session(path.string(), session));
    EXPECT_EQ(query_rows(path, "SELECT id, bytes, preview_hex FROM payloads ORDER BY rowid"),
              "payload-0|[2]|de ad\npayload-3|[0]|");
    EXPECT_EQ(
        query_rows(path, "SELECT id, data_ref, payload_preview_hex FROM transfers ORDER BY seq"),
        "packet-0|payload-0|de ad\npacket-1|payload-1|\npacket-2|NULL|\npacket-3|payload-3|");
    auto loaded = open_session_file(path.string());
    ASSERT_TRUE(loaded) << error_text(loaded);
    const TransferTable& rows = loaded->transfers;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ((std::vector<bool>{rows.has_payload(0), rows.has_payload(1), rows.has_payload(2),
                                 rows.has_payload(3)}),
              (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(Bytes(rows.payload(0).begin(), rows.payload(0).end()), bytes);
    EXPECT_TRUE(rows.payload(2).empty());  // bytes without a reference are not saved
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// The save binds seq and previews instead of looking them up, and formats the
// texts of a row it can from the row's numbers: its rows equal those of the
// writer's own statements given each row's whole record, transfer by transfer,
// also where ids repeat, a data reference is shared or names a payload row of an
// earlier transfer, for payloads around the preview length, and for rows whose
// texts are all canonical beside rows with texts of their own.
TEST_F(SaveSession, RowsEqualThoseOfTheWriterStatements) {
    CaptureSession session = testing::empty_session();
    // The bytes the session holds, by transfer id (a repeated id holds them again).
    const std::map<std::string, Bytes> held = {{"packet-0", Bytes(97, 0x41)},
                                               {"packet-1", Bytes(96, 0x00)},
                                               {"packet-5", Bytes{}},
                                               {"packet-6", Bytes(200, 0x7f)},
                                               {"packet-7", {0x0d, 0x0a, 0x20}}};
    const auto row = [&](std::string id, std::optional<std::string> ref, std::uint64_t actual) {
        UsbTransfer t = testing::plain_transfer(id, std::move(ref));
        t.actual_length = actual;
        if (actual % 2 == 0) t.urb_id = "ffff88000000" + std::to_string(actual);  // canonical
        if (actual == 6) t.timestamp = "2026-01-01T00:00:00Z";                    // kept as read
        const auto bytes = held.find(id);
        if (bytes == held.end()) {
            session.transfers.push_back(t, {}, false);
        } else {
            session.transfers.push_back(t, bytes->second, true);
        }
    };
    row("packet-0", "payload-0", 1);
    row("packet-1", "payload-1", 2);
    row("packet-2", std::nullopt, 3);
    row("packet-0", "payload-0", 4);
    row("packet-3", "payload-0", 5);  // an earlier transfer's payload row
    row("packet-4", "payload-4", 6);  // no bytes: no payload row
    row("packet-5", "payload-5", 7);
    row("packet-6", "payload-6", 8);
    row("packet-1", "payload-9", 9);  // repeated id, new reference
    row("packet-7", "payload-7", 10);
    session.document.statistics.total_packets = session.transfers.size();
    const auto with_texts =
        std::count_if(session.transfers.begin(), session.transfers.end(),
                      [](const TransferRow& r) { return r.has(TransferRow::kExceptions); });
    ASSERT_TRUE(with_texts > 0 && with_texts < 10) << with_texts;

    const auto saved = file("saved.kvane");
    ASSERT_TRUE(save_session(saved.string(), session));
    const auto written = file("written.kvane");
    {
        auto store = create_session_store(written.string());
        ASSERT_TRUE(store) << error_text(store);
        ASSERT_TRUE(write_session_document(*store, session));
        const TransferTable& rows = session.transfers;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const UsbTransfer t = rows.transfer(i);
            std::optional<PayloadRef> payload;
            if (t.data_ref && rows.has_payload(i))
                payload = PayloadRef{*t.data_ref, rows.payload(i)};
            ASSERT_TRUE(write_transfer_row(*store, t, payload));
        }
        ASSERT_TRUE(finish_session_store(std::move(*store)));
    }
    for (const char* sql : {"SELECT * FROM transfers ORDER BY seq",
                            "SELECT * FROM payloads ORDER BY id", "SELECT * FROM statistics",
                            "PRAGMA application_id", "PRAGMA user_version", "PRAGMA journal_mode",
                            "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"}) {
        EXPECT_EQ(query_rows(saved, sql), query_rows(written, sql)) << sql;
    }
    EXPECT_EQ(query_rows(saved, "SELECT count(*) FROM transfers"), "8");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// A save cancelled while it writes its rows, or before its rename, fails with the cancelled
// error and leaves the earlier file byte for byte, with no temporary file or companion beside it.
class CancelledSave : public testing::StoreTest {};

TEST_F(CancelledSave, LeavesThePreviousFileAndNoTemporary) {
    const auto target = file("kept.kvane");
    ASSERT_TRUE(save_session(target.string(), build_lab_session(LabCapture::MscScsiSense)));
    const std::string before = testing::read_text(target);
    const CaptureSession other = build_lab_session(LabCapture::HidKeyboardJitter);

    std::vector<WorkProgress> seen;
    WorkMonitor counting(make_cancel_flag(), [&](const WorkProgress& p) { seen.push_back(p); });
    const auto copy = file("copy.kvane");
    ASSERT_TRUE(save_session(copy.string(), other, &counting));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(),
              (WorkProgress{WorkStage::Saving, other.transfers.size(), other.transfers.size()}));
    std::filesystem::remove(copy);

    // At the first row, at the last note, and with the flag set before the save began.
    for (const int stop_at_report : {1, 2, 0}) {
        SCOPED_TRACE(stop_at_report);
        const CancelFlag flag = make_cancel_flag();
        if (stop_at_report == 0) flag->store(true);
        int reports = 0;
        WorkMonitor cancelling(flag, [&](const WorkProgress&) {
            if (++reports == stop_at_report) flag->store(true);
        });
        const auto saved = save_session(target.string(), other, &cancelling);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), work_cancelled_error());
        EXPECT_EQ(testing::read_text(target), before);
        EXPECT_EQ(listing(), std::vector<std::string>{"kept.kvane"});
    }
}

}  // namespace
}  // namespace korvane
