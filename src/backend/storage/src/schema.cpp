#include "schema.hpp"

#include <array>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "storage/session_store.hpp"
#include "tables.hpp"

namespace korvane::storage {

namespace {

// The header values are written as literals; these checks tie them to the
// constants that the opening checks compare against.
static_assert(kSessionApplicationId == 0x4B52564E);
static_assert(kSessionSchemaVersion == 3);

constexpr SqlText kWritePragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA busy_timeout = 5000;";

// A new file that only this connection sees until it is renamed into place: no
// journal, no syncs (the save flushes the file before the rename and discards it
// on any failure), one exclusive lock, a page cache that holds the b-trees'
// working set.
constexpr SqlText kSavePragmas =
    "PRAGMA journal_mode = OFF;"
    "PRAGMA synchronous = OFF;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA busy_timeout = 5000;"
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA cache_size = -65536;";

constexpr SqlText kSetApplicationId = "PRAGMA application_id = 1263687246;";
constexpr SqlText kSetUserVersion = "PRAGMA user_version = 3;";

// The tables and indexes in the order a new file creates them, each with the
// name of what it creates; an index is flagged, so that a save can build it once
// the rows are in.
struct SchemaStatement {
    std::string_view name;
    SqlText sql;
    bool index;
};

// A table's statement, then those of its indexes.
template <const auto& kTable, std::size_t... I>
constexpr auto table_statements(std::index_sequence<I...>) {
    return std::array<SchemaStatement, 1 + sizeof...(I)>{
        {{kTable.name(), kCreateTableSql<kTable>, false},
         {kTable.indexes()[I].name, kCreateIndexSql<kTable, I>, true}...}};
}

template <const auto&... kTables>
struct SchemaOf {
    static constexpr auto kStatements = std::apply(
        [](const auto&... statement) {
            return std::array<SchemaStatement, sizeof...(statement)>{statement...};
        },
        std::tuple_cat(table_statements<kTables>(
            std::make_index_sequence<std::remove_cvref_t<decltype(kTables)>::kIndexCount>{})...));
};

constexpr const auto& kSchema = OfEveryTable<SchemaOf>::kStatements;

// The schema table lists its objects in the order they were made; a save that
// builds its indexes last puts their entries back where a new file has them
// (each table followed by the indexes of its constraints, then the indexes
// its statements create), so that the schema reads the same. The entries
// themselves (names, root pages, SQL texts) are copied unchanged.
constexpr SqlText kCreateSchemaOrder =
    "CREATE TEMP TABLE korvane_schema_order(name TEXT PRIMARY KEY, position INTEGER NOT NULL);";
constexpr SqlText kInsertSchemaOrder = "INSERT INTO korvane_schema_order VALUES(?1, ?2)";
constexpr SqlText kReorderSchema =
    "CREATE TEMP TABLE korvane_schema_rows AS "
    "SELECT m.type AS type, m.name AS name, m.tbl_name AS tbl_name, m.rootpage AS rootpage, "
    "m.sql AS sql FROM main.sqlite_master AS m "
    "LEFT JOIN korvane_schema_order AS o "
    "ON o.name = CASE WHEN m.type = 'index' AND m.sql IS NULL THEN m.tbl_name ELSE m.name END "
    "ORDER BY o.position, m.type DESC, m.name;"
    "PRAGMA writable_schema = ON;"
    "DELETE FROM main.sqlite_master;"
    "INSERT INTO main.sqlite_master(type, name, tbl_name, rootpage, sql) "
    "SELECT type, name, tbl_name, rootpage, sql FROM korvane_schema_rows ORDER BY rowid;"
    "PRAGMA writable_schema = OFF;"
    "DROP TABLE korvane_schema_rows;"
    "DROP TABLE korvane_schema_order;";

Status restore_schema_order(Database& db) {
    if (auto done = db.exec(kCreateSchemaOrder); !done) return done;
    {
        auto insert = db.prepare(kInsertSchemaOrder);
        if (!insert) return make_error(std::move(insert).error());
        std::int64_t position = 0;
        for (const SchemaStatement& statement : kSchema) {
            insert->bind_text(1, statement.name);
            insert->bind_int(2, position++);
            if (auto done = insert->run(); !done) return done;
        }
    }
    return db.exec(kReorderSchema);
}

// Runs the header steps, then the schema statements that `take` selects, in order.
template <typename Take>
Status run_schema(Database& db, std::initializer_list<SqlText> header, Take take) {
    for (const SqlText& step : header) {
        if (auto done = db.exec(step); !done) return done;
    }
    for (const SchemaStatement& statement : kSchema) {
        if (!take(statement)) continue;
        if (auto done = db.exec(statement.sql); !done) return done;
    }
    return Unit{};
}

}  // namespace

Status init_session_schema_for_save(Database& db) {
    return run_schema(db, {kSavePragmas, kSetApplicationId, kSetUserVersion},
                      [](const SchemaStatement& s) { return !s.index; });
}

Status create_session_indexes(Database& db) {
    if (auto done = run_schema(db, {}, [](const SchemaStatement& s) { return s.index; }); !done)
        return done;
    return restore_schema_order(db);
}

Status init_session_schema(Database& db) {
    return run_schema(db, {kWritePragmas, kSetApplicationId, kSetUserVersion},
                      [](const SchemaStatement&) { return true; });
}

}  // namespace korvane::storage
