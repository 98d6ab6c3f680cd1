// Session store: one whole CaptureSession in one `.kvane` file (an SQLite
// database with application id "KRVN" and user version 3), and back.
//
// Invariants: (1) a save writes a new temporary file in the target's folder and
// renames it onto the target only once it is complete; a failed save leaves the
// target as it was and neither the temporary file nor its -wal, -shm or -journal
// companion behind; (2) SQLite is always given an absolute file path, never a
// URI or a name of its own (":memory:"), whatever the caller's path looks like;
// (3) SQL texts are constants, every value is a bound parameter; (4) a load
// returns the whole session or the first error, and never writes to the file
// nor creates one beside it; (5) no value longer than kMaxSessionValueBytes is
// written or read.
// Every call runs to its end on the calling thread; a SessionStore belongs to
// one thread at a time and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/backend_error.hpp"
#include "base/result.hpp"
#include "base/work_progress.hpp"
#include "domain/session.hpp"

namespace korvane {

// ---- file layout ------------------------------------------------------------------

inline constexpr std::int32_t kSessionApplicationId = 0x4B52564E;  // "KRVN"
inline constexpr std::uint32_t kSessionSchemaVersion = 3;
// Transfers (each with its payload row) written per transaction.
inline constexpr std::uint64_t kTransferBatchSize = 512;
// The longest value (a payload, a JSON text) a session file may hold, for writing and
// reading alike: far above any USB transfer (a live capture refuses records over 64 MiB),
// and low enough that a hostile file cannot make one row cost gigabytes.
inline constexpr int kMaxSessionValueBytes = 256 * 1024 * 1024;
// The tables of the file; its schema holds these and their indexes, nothing else.
inline constexpr std::string_view kSessionTables[] = {
    "manifest",    "devices",        "transfers",   "payloads", "filters",   "annotations",
    "descriptors", "decoded_events", "diagnostics", "timeline", "statistics"};

// ---- saving -----------------------------------------------------------------------

// Writes the session to `path` through a temporary ".korvane-save-XXXXXX.kvane"
// file in the target's folder (missing folders are created), then renames it
// onto the target, replacing an existing regular file that has a write permission
// bit: a read-only file ("permission denied"), a FIFO, a device or a socket ("not a
// regular file") is refused before anything is written and again before the rename,
// and a folder fails as its rename would. The save holds a lock on its
// temporary file while it runs, and first removes the temporaries (with their
// companions) that saves killed halfway left in the folder. A transfer's payload is stored
// when the transfer has a data reference and the session holds bytes for its row
// (has_payload); the payload row is keyed by the data reference. Each row's texts are
// formatted as they are bound, into buffers the save reuses.
// The three entry points behave identically. With a monitor the transfer rows written are
// noted; a cancelled save fails with work_cancelled_error and leaves the target as a failed
// save does.
Status<BackendError> save_session(std::string_view path, const CaptureSession& session,
                                  WorkMonitor* monitor = nullptr);
Status<BackendError> save_session_as_export(std::string_view path, const CaptureSession& session,
                                            WorkMonitor* monitor = nullptr);
Status<BackendError> save_fixture_session(std::string_view path, const CaptureSession& session);

// ---- loading ----------------------------------------------------------------------

// Opens the file read-only, checks it, and reads the whole session: document,
// transfer rows with their stored previews (kept where they differ from those of
// the row's payload), each row's payload from the payload row its data_ref
// column names (rows naming one payload row share its bytes), and the
// transactions assembled again. The title is the metadata's "title", else the
// file name's stem, else the session id. A transfer row whose id differs from its
// record's, a transfer id met twice and the data reference of a transfer that
// captured bytes naming no payload row fail the load, and so does memory running out ("not
// enough memory to load the session file"). Both entry points are identical. With a monitor
// the transfer rows read are noted; a cancelled load fails with work_cancelled_error.
Result<CaptureSession, BackendError> open_session_file(std::string_view path,
                                                       WorkMonitor* monitor = nullptr);
Result<CaptureSession, BackendError> reload_session_file(const std::filesystem::path& path);

// ---- the open file ------------------------------------------------------------------

namespace storage {
struct Connection;
}

// An open session file: read-write from create_session_store, read-only from
// open_session_store_read_only. Dropping it closes the connection, which rolls
// back a transfer batch that is still open.
class SessionStore {
  public:
    SessionStore(SessionStore&&) noexcept;
    SessionStore& operator=(SessionStore&&) noexcept;
    ~SessionStore();

    const std::string& path() const { return path_; }
    bool in_transaction() const { return in_transaction_; }
    std::uint64_t pending_rows() const { return pending_rows_; }

  private:
    friend struct storage::Connection;
    SessionStore(std::string path, std::unique_ptr<storage::Connection> connection);

    std::string path_;
    std::unique_ptr<storage::Connection> connection_;
    bool in_transaction_ = false;
    std::uint64_t pending_rows_ = 0;  // 0 whenever in_transaction_ is false
};

// ---- writing, step by step (what a save does) ----------------------------------------

// Opens or creates the database for writing and initialises it: write-ahead log,
// header values, tables and indexes.
Result<SessionStore, BackendError> create_session_store(std::string_view path);
// Clears all eleven tables, then writes the manifest and the document tables,
// all in one transaction (or inside the open transfer batch).
Status<BackendError> write_session_document(SessionStore& store, const CaptureSession& session);

// A payload row: its id (the transfer's data reference) and its bytes.
struct PayloadRef {
    std::string_view id;
    std::span<const std::uint8_t> bytes;
};

// Writes the payload row (when given) and then the transfer row inside the open
// batch, opening one first; the 512th row of a batch commits it.
Status<BackendError> write_transfer_row(SessionStore& store, const UsbTransfer& transfer,
                                        std::optional<PayloadRef> payload);
Status<BackendError> begin_transfer_batch(SessionStore& store);
Status<BackendError> commit_transfer_batch(SessionStore& store);
// Commits the last batch, checkpoints and empties the write-ahead log, returns
// the file to rollback-journal mode and closes it.
Status<BackendError> finish_session_store(SessionStore store);

// ---- opening for reading ------------------------------------------------------------

// Opens read-only (nothing is created) with a 5 s busy timeout and checks the
// header: "unsupported .kvane application_id {}" ("not a Korvane session file
// (an SQLite database of another program)" for the id 0 of every database that
// never set one), "unsupported .kvane schema version {}", or SQLite's text
// ("file is not a database", ...). Anything but a regular file is refused
// before SQLite opens it ("the path is a FIFO, not a regular file": SQLite's
// open of a FIFO would wait for a writer), and so is an empty file ("the file
// is empty, not a Korvane session file"). A session file
// comes from anywhere, so SQLite distrusts its schema and reads no value longer
// than kMaxSessionValueBytes; a file in write-ahead-log mode (which would make
// SQLite create files beside it) is refused first with "unsupported .kvane file in
// write-ahead-log mode", and a schema holding anything but the session tables and
// their indexes after the header checks with "unsupported .kvane schema object {}
// \"{}\"" (view, trigger, virtual table, table or index, and its name).
Result<SessionStore, BackendError> open_session_store_read_only(std::string_view path);

}  // namespace korvane
