// Opening a session file for reading: read-only, nothing created, and only a
// file whose header says "KRVN" and schema version 3 is accepted.
#include <filesystem>
#include <limits>
#include <system_error>

#include "connection.hpp"
#include "storage/session_store.hpp"

namespace korvane {

using storage::Connection;
using storage::Database;
using storage::SqlText;

namespace {

constexpr int kOpenReadOnly = 0x1;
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

}  // namespace

Result<std::string, BackendError> storage::absolute_file_path(std::string_view path) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return make_error(BackendError::message(system_error_text(ec.value())));
    return absolute.string();
}

Result<SessionStore, BackendError> open_session_store_read_only(std::string_view path) {
    auto absolute = storage::absolute_file_path(path);
    if (!absolute) return make_error(std::move(absolute).error());
    auto db = Database::open(*absolute, kOpenReadOnly);
    if (!db) return make_error(std::move(db).error());
    if (auto done = db->set_busy_timeout(kBusyTimeoutMs); !done) {
        return make_error(std::move(done).error());
    }
    SessionStore store = Connection::make_store(std::string(path), std::move(*db));
    Database& connection = Connection::of(store).db;

    auto application_id = pragma_value(connection, "PRAGMA application_id");
    if (!application_id) return make_error(std::move(application_id).error());
    if (*application_id < std::numeric_limits<std::int32_t>::min() ||
        *application_id > std::numeric_limits<std::int32_t>::max()) {
        return make_error(out_of_range(*application_id));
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
    return store;
}

}  // namespace korvane
