// A thin owner of one SQLite connection and its prepared statements.
//
// Invariants: (1) SQL texts are constants of this program: SqlText can only be
// made at compile time, from a string literal or a text built there from
// constants (columns.hpp), and every value reaches SQLite as a bound
// parameter; (2) a Statement never outlives the Database it came from (the
// owner drops its statements first); (3) every failure is a BackendError of the
// message kind carrying SQLite's own text, or the fixed column texts below.
// A Database and its statements belong to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/backend_error.hpp"
#include "base/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace korvane::storage {

using Status = korvane::Status<BackendError>;

// A constant SQL text (invariant 1): a literal, or a character array whose
// last character is its terminating NUL.
class SqlText {
  public:
    template <std::size_t N>
    consteval SqlText(const char (&text)[N])  // NOLINT: implicit on purpose
        : text_(text), size_(N - 1) {}
    constexpr const char* data() const { return text_; }
    constexpr std::size_t size() const { return size_; }

  private:
    const char* text_;
    std::size_t size_;
};

// One prepared statement. Values bound with SQLITE_STATIC semantics: the bytes
// must stay alive until the statement is stepped or reset.
class Statement {
  public:
    Statement() = default;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    // ---- parameters (numbered from 1); a failed bind is reported by the next step
    void bind_text(int index, std::string_view text);
    void bind_optional_text(int index, const std::optional<std::string>& text);  // NULL: none
    void bind_int(int index, std::int64_t value);
    void bind_blob(int index, std::span<const std::uint8_t> bytes);  // never NULL
    void bind_null(int index);

    // ---- stepping
    // True when a row is available, false when the statement has run to its end.
    Result<bool, BackendError> step();
    // Steps to the end, then resets and clears the bindings for the next use.
    Status run();
    void reset();

    // ---- columns of the current row, with their storage-class checks
    // "Invalid column type {} at index: {}, name: {}" for another storage class.
    Result<std::string_view, BackendError> text(int column) const;  // text, valid UTF-8
    Result<std::optional<std::string_view>, BackendError> text_or_null(int column) const;
    Result<std::int64_t, BackendError> integer(int column) const;
    Result<std::span<const std::uint8_t>, BackendError> blob(int column) const;
    std::string column_name(int column) const;
    // Whether the column's value is SQL NULL, or a text, without reading it.
    bool is_null(int column) const;
    bool is_text(int column) const;

  private:
    friend class Database;
    Statement(sqlite3_stmt* statement, sqlite3* db) : statement_(statement), db_(db) {}
    BackendError error() const;
    BackendError invalid_type(int column) const;
    void note_bind(int rc);

    sqlite3_stmt* statement_ = nullptr;
    sqlite3* db_ = nullptr;
    int bind_error_ = 0;
};

// One connection.
class Database {
  public:
    // Opens `path` with the SQLite open flags. The caller passes an absolute file
    // path, so that no name is ever taken as a URI or as ":memory:".
    static Result<Database, BackendError> open(const std::string& path, int flags);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    ~Database();  // closes; an open transaction is rolled back

    // Runs a batch of statements without parameters.
    Status exec(SqlText sql);
    Result<Statement, BackendError> prepare(SqlText sql, bool persistent = false);
    Status set_busy_timeout(int milliseconds);
    // SQLite's defensive mode on and the schema untrusted: nothing a file's schema holds
    // (a view, trigger, index or column default) may call a function with side effects or
    // use a virtual table, and the file's own structures cannot be written through SQL.
    Status distrust_schema();
    // SQLite's defensive mode off, whatever this SQLite's default: the connection may
    // write its schema table (with writable_schema) for a file only it has open.
    Status allow_schema_writes();
    // The longest text or blob a statement may read or write; a longer one fails the
    // statement with SQLite's "string or blob too big".
    void limit_value_length(int bytes);
    // The declared type and collating sequence of a column of a table of the main
    // database, as SQLite reads them from the schema; none when the table or the
    // column does not exist.
    struct ColumnDeclaration {
        std::string type;
        std::string collation;
    };
    std::optional<ColumnDeclaration> column_declaration(const char* table,
                                                        const char* column) const;
    // Rows changed by the last INSERT, UPDATE or DELETE that ran.
    std::int64_t changes() const;
    // Closes and reports a failure of the close; the connection is gone either way.
    Status close();

    // SQLite's text for the connection's last failure, as a message error.
    BackendError error() const;

  private:
    explicit Database(sqlite3* db) : db_(db) {}
    sqlite3* db_ = nullptr;
};

}  // namespace korvane::storage
