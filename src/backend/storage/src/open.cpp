// Opening a session file for reading: read-only and immutable (no lock, nothing
// created or read beside it but a check for an unfinished write), and only a
// file whose header says "KRVN" and schema version 3 and whose schema holds the
// session tables alone is accepted. The file may come from anyone: SQLite
// distrusts its schema and limits the length of every value read.
#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "connection.hpp"
#include "platform/path_text.hpp"
#include "platform/read_only_file.hpp"
#include "storage/session_store.hpp"

namespace korvane {

using storage::Connection;
using storage::Database;
using storage::SqlText;

namespace {

// Read-only, and without SQLite's locking of the connection around every call:
// a store and its statements belong to one thread at a time; the name is a URI
// (see immutable_uri).
constexpr int kOpenReadOnly = 0x1 | 0x8000 | 0x40;
constexpr int kBusyTimeoutMs = 5000;

BackendError out_of_range(std::int64_t value) {
    return BackendError::message("Integer " + std::to_string(value) + " out of range at index 0");
}

// Column 0 of the single row of a pragma query.
Result<std::int64_t, BackendError> pragma_value(Database& db, SqlText sql) {
    auto statement = db.prepare(sql);
    if (!statement) return make_error(std::move(statement).error());
    auto row = statement->step();
    if (!row) return make_error(std::move(row).error());
    if (!*row) return make_error(BackendError::message("Query returned no rows"));
    return statement->integer(0);
}

// Bytes 18 and 19 of the database header (the file format's write and read
// versions) are 2 in write-ahead-log mode. Reading such a file makes SQLite create
// its -wal and -shm files beside it, even read-only, so it is looked at before
// SQLite opens the file.
// Anything that is not a readable regular file starting with an SQLite header is
// left to SQLite to judge.
bool in_write_ahead_log_mode(const std::string& path) {
    auto file = ReadOnlyFile::open(path_of_text(path));
    if (!file || file->non_regular_kind()) return false;
    std::array<std::uint8_t, 20> header{};
    const auto read = file->read_at(0, header);
    return read && *read == header.size() &&
           std::memcmp(header.data(), "SQLite format 3", 16) == 0 &&
           (header[18] == 2 || header[19] == 2);
}

// Only a regular file with content can be a session file, and anything else is
// refused before SQLite opens it: its open of a FIFO would wait for a writer
// for good. A path that cannot be looked at is left to SQLite to report.
storage::Status check_session_file(const std::string& path) {
    auto file = ReadOnlyFile::open(path_of_text(path));
    if (!file) return Unit{};
    if (const auto kind = file->non_regular_kind()) {
        return make_error(
            BackendError::message("the path is " + std::string(*kind) + ", not a regular file"));
    }
    if (file->size() == 0) {
        return make_error(BackendError::message("the file is empty, not a Korvane session file"));
    }
    return Unit{};
}

// The file as an immutable, read-only database: SQLite takes no lock on it and
// looks at no file beside it, so a stray -wal or -shm of a file that is not in
// write-ahead-log mode is neither created, written nor waited on. A session
// file is only ever replaced whole, never changed in place, so nothing changes
// it while it is read.
std::string immutable_uri(const std::string& absolute) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : absolute) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~';
        if (plain) {
            uri.push_back(c);
        } else {
            uri.push_back('%');
            uri.push_back(kHex[byte >> 4]);
            uri.push_back(kHex[byte & 0xF]);
        }
    }
    return uri + "?mode=ro&immutable=1";
}

// A rollback journal beside the file that still holds a write's original pages:
// the file may be half-written, and an immutable open would not roll it back.
storage::Status check_no_unfinished_write(const std::string& absolute) {
    const std::string journal = absolute + "-journal";
    auto file = ReadOnlyFile::open(path_of_text(journal));
    if (!file) return Unit{};
    static constexpr std::uint8_t kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9,
                                                     0x20, 0xa1, 0x63, 0xd7};
    std::array<std::uint8_t, sizeof kJournalMagic> header{};
    if (file->non_regular_kind()) return Unit{};
    const auto read = file->read_at(0, header);
    const bool hot = read && *read == header.size() &&
                     std::memcmp(header.data(), kJournalMagic, sizeof kJournalMagic) == 0;
    if (!hot) return Unit{};
    return make_error(
        BackendError::message("the file was left in the middle of a write: the rollback journal " +
                              std::filesystem::path(journal).filename().string() +
                              " lies beside it, so its content may be half-written"));
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

bool is_session_table(std::string_view name) {
    return std::any_of(std::begin(kSessionTables), std::end(kSessionTables),
                       [&](std::string_view table) { return ascii_iequal(name, table); });
}

// The schema holds the session tables and indexes on them, nothing else: a view,
// trigger or virtual table in their place could make a query endless or a value
// huge, and an unknown object belongs to no session file.
storage::Status check_schema_objects(Database& db) {
    auto statement =
        db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    if (!statement) return make_error(std::move(statement).error());
    for (;;) {
        auto row = statement->step();
        if (!row) return make_error(std::move(row).error());
        if (!*row) return Unit{};
        auto type = statement->text(0);
        if (!type) return make_error(std::move(type).error());
        auto name = statement->text(1);
        if (!name) return make_error(std::move(name).error());
        auto table = statement->text(2);
        if (!table) return make_error(std::move(table).error());
        auto sql = statement->text_or_null(3);
        if (!sql) return make_error(std::move(sql).error());
        const std::string_view text = sql->value_or("");
        const bool plain_table =
            text.size() >= 12 && ascii_iequal(text.substr(0, 12), "CREATE TABLE");
        if (*type == "table" && plain_table && is_session_table(*name)) continue;
        if (*type == "index" && is_session_table(*table)) continue;
        const std::string kind =
            *type == "table" && !plain_table ? "virtual table" : std::string(*type);
        return make_error(BackendError::message("unsupported .kvane schema object " + kind + " \"" +
                                                std::string(*name) + "\""));
    }
}

}  // namespace

Result<std::string, BackendError> storage::absolute_file_path(std::string_view path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path_of_text(path), ec);
    if (ec) return make_error(BackendError::message(system_error_text(ec.value())));
    return path_text(absolute);
}

Result<SessionStore, BackendError> open_session_store_read_only(std::string_view path) {
    auto absolute = storage::absolute_file_path(path);
    if (!absolute) return make_error(std::move(absolute).error());
    if (auto checked = check_session_file(*absolute); !checked) {
        return make_error(std::move(checked).error());
    }
    if (in_write_ahead_log_mode(*absolute)) {
        return make_error(BackendError::message("unsupported .kvane file in write-ahead-log mode"));
    }
    if (auto checked = check_no_unfinished_write(*absolute); !checked) {
        return make_error(std::move(checked).error());
    }
    auto db = Database::open(immutable_uri(*absolute), kOpenReadOnly);
    if (!db) return make_error(std::move(db).error());
    if (auto done = db->set_busy_timeout(kBusyTimeoutMs); !done) {
        return make_error(std::move(done).error());
    }
    if (auto done = db->distrust_schema(); !done) return make_error(std::move(done).error());
    db->limit_value_length(kMaxSessionValueBytes);
    SessionStore store = Connection::make_store(std::string(path), std::move(*db));
    Database& connection = Connection::of(store).db;

    auto application_id = pragma_value(connection, "PRAGMA application_id");
    if (!application_id) return make_error(std::move(application_id).error());
    if (*application_id < std::numeric_limits<std::int32_t>::min() ||
        *application_id > std::numeric_limits<std::int32_t>::max()) {
        return make_error(out_of_range(*application_id));
    }
    if (*application_id == 0) {
        // The value every SQLite database has until its program sets its own.
        return make_error(BackendError::message(
            "not a Korvane session file (an SQLite database of another program)"));
    }
    if (*application_id != kSessionApplicationId) {
        return make_error(BackendError::message("unsupported .kvane application_id " +
                                                std::to_string(*application_id)));
    }

    auto user_version = pragma_value(connection, "PRAGMA user_version");
    if (!user_version) return make_error(std::move(user_version).error());
    if (*user_version < 0 || *user_version > std::numeric_limits<std::uint32_t>::max()) {
        return make_error(out_of_range(*user_version));
    }
    if (*user_version != kSessionSchemaVersion) {
        return make_error(BackendError::message("unsupported .kvane schema version " +
                                                std::to_string(*user_version)));
    }
    if (auto done = check_schema_objects(connection); !done) {
        return make_error(std::move(done).error());
    }
    return store;
}

}  // namespace korvane
