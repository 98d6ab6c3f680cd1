// The session file's layout: header values, write pragmas and the eleven tables
// with their indexes, created in one fixed order.
//
// Invariants: (1) the schema statements only ever create what is missing: a file
// that has the schema keeps every table and index as it is; (2) the header values
// are set on every initialisation. Called on the thread that owns the connection.
#pragma once

#include "sqlite.hpp"

namespace korvane::storage {

// Write-ahead log, normal syncing, temporary tables in memory, a 5 s busy wait,
// application id "KRVN", user version 3, then the tables and indexes.
Status init_session_schema(Database& db);

// The same header values and tables for a save's fresh temporary file, written
// without a journal, without syncs and under an exclusive lock; its indexes
// follow once the rows are in (create_session_indexes), each built in one pass
// over its sorted keys instead of a b-tree search for every row.
Status init_session_schema_for_save(Database& db);
Status create_session_indexes(Database& db);

}  // namespace korvane::storage
