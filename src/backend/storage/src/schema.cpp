#include "schema.hpp"

#include "storage/session_store.hpp"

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

constexpr SqlText kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS manifest (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  product TEXT NOT NULL,
  schema_version INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  session_id TEXT NOT NULL,
  state_json TEXT NOT NULL,
  request_json TEXT,
  metadata_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
  key TEXT PRIMARY KEY,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS transfers (
  id TEXT PRIMARY KEY,
  seq INTEGER NOT NULL UNIQUE,
  device_key TEXT NOT NULL,
  timestamp TEXT NOT NULL,
  endpoint TEXT NOT NULL,
  endpoint_addr INTEGER NOT NULL,
  transfer_type TEXT NOT NULL,
  direction TEXT NOT NULL,
  status INTEGER,
  actual_length INTEGER NOT NULL DEFAULT 0,
  captured_length INTEGER NOT NULL DEFAULT 0,
  data_ref TEXT,
  payload_preview_hex TEXT NOT NULL DEFAULT '',
  payload_preview_ascii TEXT NOT NULL DEFAULT '',
  payload_preview_length INTEGER NOT NULL DEFAULT 0,
  payload_truncated INTEGER NOT NULL DEFAULT 0,
  json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS transfers_seq_idx ON transfers(seq);
CREATE INDEX IF NOT EXISTS transfers_device_seq_idx ON transfers(device_key, seq);
CREATE INDEX IF NOT EXISTS transfers_endpoint_addr_seq_idx ON transfers(endpoint_addr, seq);
CREATE INDEX IF NOT EXISTS transfers_direction_type_seq_idx ON transfers(direction, transfer_type, seq);
CREATE TABLE IF NOT EXISTS payloads (
  id TEXT PRIMARY KEY,
  bytes BLOB NOT NULL,
  preview_hex TEXT NOT NULL DEFAULT '',
  preview_ascii TEXT NOT NULL DEFAULT '',
  preview_length INTEGER NOT NULL DEFAULT 0,
  truncated INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS filters (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS annotations (
  id TEXT PRIMARY KEY,
  target_kind TEXT NOT NULL,
  target_id TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS descriptors (
  id TEXT PRIMARY KEY,
  device_key TEXT NOT NULL,
  packet_id TEXT,
  kind TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS descriptors_packet_idx ON descriptors(packet_id);
CREATE TABLE IF NOT EXISTS decoded_events (
  id TEXT PRIMARY KEY,
  packet_id TEXT NOT NULL,
  device_key TEXT NOT NULL,
  decoder TEXT NOT NULL,
  event_name TEXT NOT NULL,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS decoded_events_packet_idx ON decoded_events(packet_id);
CREATE TABLE IF NOT EXISTS diagnostics (
  id TEXT PRIMARY KEY,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS timeline (
  id TEXT PRIMARY KEY,
  timestamp TEXT NOT NULL,
  severity TEXT NOT NULL,
  json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS statistics (
  id INTEGER PRIMARY KEY CHECK(id = 1),
  json TEXT NOT NULL
);
)sql";

}  // namespace

Status init_session_schema_for_save(Database& db) {
    for (const SqlText& step : {kSavePragmas, kSetApplicationId, kSetUserVersion, kCreateTables}) {
        if (auto done = db.exec(step); !done) return done;
    }
    return Unit{};
}

Status init_session_schema(Database& db) {
    for (const SqlText& step : {kWritePragmas, kSetApplicationId, kSetUserVersion, kCreateTables}) {
        if (auto done = db.exec(step); !done) return done;
    }
    return Unit{};
}

}  // namespace korvane::storage
