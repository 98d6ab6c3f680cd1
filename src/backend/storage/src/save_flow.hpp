// The save procedure behind the three save entry points, with a seam through
// which tests make a chosen step fail.
//
//   folder ─> temporary file ─> store opened ─> document ─> transfers ─> finished ─> renamed
//                 (any failure after the temporary file: store dropped, file and
//                  companions removed, target untouched)
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "domain/session.hpp"
#include "sqlite.hpp"
#include "storage/session_store.hpp"

namespace korvane::storage {

enum class SaveStep : std::uint8_t { Document, Transfers, Finish, Rename };

struct SaveSeam {
    // Called before each step with the temporary file's path; a failure it
    // returns is handled as a failure of that step.
    std::function<Status(SaveStep step, const std::filesystem::path& temporary)> before;
};

Status save_session_file(std::string_view path, const CaptureSession& session, const SaveSeam& seam,
                         WorkMonitor* monitor = nullptr);

// The writer's path for a save's fresh temporary file: the schema, no journal,
// no syncs, one transaction opened here; the transfers with their seq and
// previews bound; the finish commits, returns the file to rollback-journal
// mode and closes it. The caller flushes
// the file to the storage device before it renames it.
Result<SessionStore, BackendError> create_session_store_for_save(std::string_view path);
// With a monitor the rows written are noted; a cancel fails with work_cancelled_error.
Status write_transfers_for_save(SessionStore& store, const CaptureSession& session,
                                WorkMonitor* monitor = nullptr);
Status finish_session_store_for_save(SessionStore store);

// ".korvane-save-" + 6 random characters of A-Z, a-z, 0-9 + ".kvane".
std::string temporary_session_name();

}  // namespace korvane::storage
