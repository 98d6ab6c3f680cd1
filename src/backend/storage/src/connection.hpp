// What a SessionStore owns behind its public face: the connection and the two
// statements the transfer loop reuses for every row.
//
// Invariants: (1) the statements are dropped before the connection closes;
// (2) the store's pending count is 0 whenever its in-transaction flag is false.
#pragma once

#include <optional>
#include <string>

#include "json/json.hpp"
#include "sqlite.hpp"
#include "storage/session_store.hpp"

namespace korvane::storage {

struct Connection {
    Database db;
    std::optional<Statement> insert_payload;         // prepared at the first payload row
    std::optional<Statement> insert_transfer;        // prepared at the first transfer row
    json::Writer json_buffer{json::Style::Compact};  // one transfer's JSON at a time
    // The save's own path (see create_session_store_for_save).
    std::optional<Statement> insert_new_transfer;
    std::optional<Statement> select_preview;
    std::int64_t next_seq = 1;  // the seq of the next new transfer row

    explicit Connection(Database database) : db(std::move(database)) {}

    // ---- access to the store's fields
    static SessionStore make_store(std::string path, Database db) {
        return SessionStore(std::move(path), std::make_unique<Connection>(std::move(db)));
    }
    static Connection& of(SessionStore& store) { return *store.connection_; }
    static bool& in_transaction(SessionStore& store) { return store.in_transaction_; }
    static std::uint64_t& pending_rows(SessionStore& store) { return store.pending_rows_; }
    // Drops the statements, then closes the connection, reporting the close.
    static Status close(SessionStore& store);
};

// The absolute form of a file path, so that SQLite never reads it as a URI or
// as one of its own names (invariant 2 of the store).
Result<std::string, BackendError> absolute_file_path(std::string_view path);

}  // namespace korvane::storage
