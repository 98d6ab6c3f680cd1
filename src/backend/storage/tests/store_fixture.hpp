// Shared pieces of the store tests: a private folder per test, raw SQL on a
// file (to look inside what the store wrote and to damage it on purpose), and
// small sessions.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "domain/session.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"

namespace korvane::testing {

// A fresh folder, removed with everything in it when the test ends.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = make_temp_dir("korvane-store"); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path file(const std::string& name) const { return dir_ / name; }
    // The names in the folder, sorted.
    std::vector<std::string> listing() const { return folder_entries(dir_); }

    std::filesystem::path dir_;
};

// Runs SQL on the file (opened read-write, created when missing); fails the
// test on an error.
inline void exec_sql(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Every row of a query, each row's columns joined by "|" (NULL as "NULL",
// blobs as their length in brackets), rows joined by line feeds.
inline std::string query_rows(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "<cannot open>";
    }
    sqlite3_stmt* statement = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        out = std::string("<error: ") + sqlite3_errmsg(db) + ">";
    } else {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (!out.empty()) out += "\n";
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (c != 0) out += "|";
                switch (sqlite3_column_type(statement, c)) {
                    case SQLITE_NULL:
                        out += "NULL";
                        break;
                    case SQLITE_BLOB:
                        out += "[" + std::to_string(sqlite3_column_bytes(statement, c)) + "]";
                        break;
                    default:
                        out += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                }
            }
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The display text of a failed store call's error.
template <typename T>
std::string error_text(const Result<T, BackendError>& result) {
    return result ? std::string("<succeeded>") : format_backend_error(result.error());
}

// A transfer with the given id and data reference, otherwise plain.
inline UsbTransfer plain_transfer(std::string id,
                                  std::optional<std::string> data_ref = std::nullopt) {
    UsbTransfer t;
    t.id = std::move(id);
    t.timestamp = "2026-01-01T00:00:00.000000Z";
    t.urb_id = "0x1";
    t.event_type = "submission";
    t.device_key = "usbpcap:1:2";
    t.endpoint = 0x81;
    t.endpoint_label = "0x81 IN";
    t.direction = TransferDirection::In;
    t.transfer_type = TransferType::Bulk;
    t.data_ref = std::move(data_ref);
    return t;
}

// An empty session with an id and a start time.
inline CaptureSession empty_session(std::string id = "session-1") {
    CaptureSession session;
    session.document = new_capture_session(std::move(id), "2026-01-01T00:00:00.000Z");
    return session;
}

}  // namespace korvane::testing
