/*
 * Wraps SQLite's C calls so that handles are released by their owners and failures come back as
 * values. A Database opens the connection and prepares Statements, which keep a pointer to it for
 * reading error texts, so they have to be dropped before it closes. A statement is used in a
 * cycle: bind, step, read the row's columns, reset. Bind calls return nothing; the first failure
 * waits in bind_error_ until step reports it. Column readers compare the stored type first and
 * refuse a mismatch instead of letting SQLite convert.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <utility>

#include "base/utf8.hpp"

namespace korvane::storage {

namespace {

std::string_view storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER:
            return "Integer";
        case SQLITE_FLOAT:
            return "Real";
        case SQLITE_TEXT:
            return "Text";
        case SQLITE_BLOB:
            return "Blob";
        default:
            return "Null";
    }
}

// Builds the text from the code alone, for a failure with no connection to ask, or a bind failure
// whose message on the connection may since have been replaced.
BackendError code_error(int rc) {
    return BackendError::message(sqlite3_errstr(rc));
}

}  // namespace

// ---- Statement ----------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      db_(std::exchange(other.db_, nullptr)),
      bind_error_(std::exchange(other.bind_error_, 0)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is finalized before its pointer is overwritten, or it would
        // leak; on null this does nothing. The self-assignment test keeps an object from
        // finalizing the statement it is about to keep.
        sqlite3_finalize(statement_);
        statement_ = std::exchange(other.statement_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        bind_error_ = std::exchange(other.bind_error_, 0);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

// Keeps the first failure only: if parameter 9 is out of range and a later bind fails too, step
// reports the range error.
void Statement::note_bind(int rc) {
    if (rc != SQLITE_OK && bind_error_ == 0) bind_error_ = rc;
}

void Statement::bind_text(int index, std::string_view text) {
    // A null data pointer would bind SQL NULL; an empty text stays a text.
    const char* data = text.data() != nullptr ? text.data() : "";
    note_bind(
        sqlite3_bind_text64(statement_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bind_optional_text(int index, const std::optional<std::string>& text) {
    if (text) {
        // The view points into the caller's string, which SQLite does not copy, so that string
        // must outlive the step.
        bind_text(index, std::string_view(*text));
    } else {
        bind_null(index);
    }
}

void Statement::bind_int(int index, std::int64_t value) {
    note_bind(sqlite3_bind_int64(statement_, index, value));
}

void Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    // A null data pointer would bind SQL NULL; no bytes is a blob of length zero.
    if (bytes.empty()) {
        note_bind(sqlite3_bind_zeroblob(statement_, index, 0));
    } else {
        note_bind(
            sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
    }
}

void Statement::bind_null(int index) {
    note_bind(sqlite3_bind_null(statement_, index));
}

BackendError Statement::error() const {
    return BackendError::message(sqlite3_errmsg(db_));
}

// A pending bind failure is returned without running the statement, and taking it clears it, so it
// is reported once.
Result<bool, BackendError> Statement::step() {
    if (bind_error_ != 0) {
        const int rc = std::exchange(bind_error_, 0);
        return make_error(code_error(rc));
    }
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return make_error(error());
}

// Rows are stepped over and discarded. The reset happens on failure as well, which leaves a cached
// statement ready for its next row; the error is moved out first and returned afterwards.
Status Statement::run() {
    auto stepped = step();
    while (stepped && *stepped)
        stepped = step();
    BackendError failure = stepped ? BackendError{} : std::move(stepped).error();
    reset();
    if (!stepped) return make_error(std::move(failure));
    return Unit{};
}

void Statement::reset() {
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bindings. Without this call, a parameter not bound again would carry
    // the previous row's value, or a pointer to a buffer that has since changed.
    sqlite3_clear_bindings(statement_);
    bind_error_ = 0;
}

std::string Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name != nullptr ? name : "";
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

bool Statement::is_text(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_TEXT;
}

// For a text in column 2 named seq this gives "Invalid column type Text at index: 2, name: seq".
BackendError Statement::invalid_type(int column) const {
    return BackendError::message(
        "Invalid column type " +
        std::string(storage_class_name(sqlite3_column_type(statement_, column))) +
        " at index: " + std::to_string(column) + ", name: " + column_name(column));
}

// An integer 5 is refused, not turned into "5". The returned view lies in SQLite's memory and ends
// with the next step or reset, so a caller that needs it longer copies it, as stored_preview does.
Result<std::string_view, BackendError> Statement::text(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_TEXT)
        return make_error(invalid_type(column));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (data == nullptr) return make_error(error());  // out of memory
    const std::string_view text(data,
                                static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    if (!utf8::is_valid(text)) {
        return make_error(
            BackendError::message("Invalid UTF-8 text at index: " + std::to_string(column) +
                                  ", name: " + column_name(column)));
    }
    return text;
}

Result<std::optional<std::string_view>, BackendError> Statement::text_or_null(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL)
        return std::optional<std::string_view>{};
    auto value = text(column);
    if (!value) return make_error(std::move(value).error());
    return std::optional<std::string_view>(*value);
}

Result<std::int64_t, BackendError> Statement::integer(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_INTEGER) {
        return make_error(invalid_type(column));
    }
    return static_cast<std::int64_t>(sqlite3_column_int64(statement_, column));
}

Result<std::span<const std::uint8_t>, BackendError> Statement::blob(int column) const {
    if (sqlite3_column_type(statement_, column) != SQLITE_BLOB)
        return make_error(invalid_type(column));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    // SQLite returns a null pointer for a zero-length blob too, so only null with a nonzero size
    // is a failure; null with size 0 becomes an empty span.
    if (data == nullptr && size != 0) return make_error(error());  // out of memory
    return std::span<const std::uint8_t>(data, data != nullptr ? size : 0);
}

// ---- Database -----------------------------------------------------------------

Result<Database, BackendError> Database::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and its message must be
        // read before the close below. The pointer is null only when no connection could be
        // allocated.
        BackendError failure =
            db != nullptr ? BackendError::message(sqlite3_errmsg(db)) : code_error(rc);
        sqlite3_close_v2(db);
        return make_error(std::move(failure));
    }
    sqlite3_extended_result_codes(db, 1);
    return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        // If statements are still open, sqlite3_close_v2 defers the actual close until the last of
        // them is finalized, where sqlite3_close would refuse.
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close_v2(db_);
}

BackendError Database::error() const {
    return BackendError::message(sqlite3_errmsg(db_));
}

Status Database::exec(SqlText sql) {
    if (sqlite3_exec(db_, sql.data(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return make_error(error());
    return Unit{};
}

Result<Statement, BackendError> Database::prepare(SqlText sql, bool persistent) {
    sqlite3_stmt* statement = nullptr;
    const unsigned flags = persistent ? SQLITE_PREPARE_PERSISTENT : 0;
    // The length counts the terminating NUL ("COMMIT;" gives 7 + 1 = 8), which spares SQLite a
    // copy of the text. Only the first statement of the text is compiled, so a batch belongs in
    // exec.
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()) + 1, flags,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) return make_error(error());
    return Statement(statement, db_);
}

Status Database::set_busy_timeout(int milliseconds) {
    if (sqlite3_busy_timeout(db_, milliseconds) != SQLITE_OK) return make_error(error());
    return Unit{};
}

Status Database::distrust_schema() {
    int defensive = 0, trusted = 1;
    if (sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive) != SQLITE_OK ||
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK) {
        return make_error(error());
    }
    return Unit{};
}

// restore_schema_order depends on this: in defensive mode SQLite refuses its DELETE and INSERT on
// sqlite_master even after writable_schema is switched on.
Status Database::allow_schema_writes() {
    int defensive = 1;
    if (sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 0, &defensive) != SQLITE_OK)
        return make_error(error());
    return Unit{};
}

void Database::limit_value_length(int bytes) {
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, bytes);
}

std::optional<Database::ColumnDeclaration> Database::column_declaration(const char* table,
                                                                        const char* column) const {
    const char* type = nullptr;
    const char* collation = nullptr;
    // "main" keeps a temporary table of the same name from answering. The strings belong to
    // SQLite, hence the copies below; a column declared without a type yields an empty type.
    if (sqlite3_table_column_metadata(db_, "main", table, column, &type, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    return ColumnDeclaration{type != nullptr ? type : "", collation != nullptr ? collation : ""};
}

// Read it straight after the run, before another write on this connection replaces the count.
// insert_transfer_for_save takes 1 as a new row and advances next_seq.
std::int64_t Database::changes() const {
    return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

Status Database::close() {
    // Emptying db_ first keeps the destructor from closing the handle again and makes a second
    // close succeed without doing anything.
    sqlite3* db = std::exchange(db_, nullptr);
    if (db == nullptr) return Unit{};
    // Fails while a statement is still unfinalized, which is why Connection::close drops its
    // cached statements first. The handle stays valid after such a failure, so its message can
    // still be read.
    if (sqlite3_close(db) == SQLITE_OK) return Unit{};
    BackendError failure = BackendError::message(sqlite3_errmsg(db));
    sqlite3_close_v2(db);  // the connection is dropped all the same
    return make_error(std::move(failure));
}

}  // namespace korvane::storage
