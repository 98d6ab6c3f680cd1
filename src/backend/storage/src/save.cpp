// Saving a session file: the session goes into a fresh temporary file in the
// target's folder through the store writer, and only the finished file is
// renamed onto the target.
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

#include "platform/new_file.hpp"
#include "platform/path_text.hpp"
#include "platform/temporary_lock.hpp"
#include "save_flow.hpp"
#include "storage/session_store.hpp"

namespace korvane {

namespace storage {

namespace {

// Names drawn before giving up when every one of them exists already.
constexpr int kTemporaryNameAttempts = 1024;

constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

BackendError os_error(int code) {
    return BackendError::message(system_error_text(code));
}

constexpr std::string_view kTemporaryPrefix = ".korvane-save-";
constexpr std::string_view kTemporarySuffix = ".kvane";
// The files SQLite may leave beside a database.
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// Owns the temporary file until the rename: dropping it removes the file and
// whatever companions SQLite left beside it. It holds the file's lock all the
// while, which tells a later save that this one still runs.
class TemporaryFile {
  public:
    TemporaryFile(std::filesystem::path path, HeldFile lock)
        : path_(std::move(path)), lock_(std::move(lock)) {}
    TemporaryFile(TemporaryFile&& other) noexcept
        : path_(std::move(other.path_)), lock_(std::move(other.lock_)) {
        other.path_.clear();
    }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) {
            remove_file(path_);
            for (const std::string_view suffix : kCompanions) {
                std::filesystem::path companion = path_;
                companion += std::string(suffix);
                remove_file(companion);
            }
        }
        // The lock goes after the files: a sweep never sees them unlocked.
    }

    const std::filesystem::path& path() const { return path_; }
    void release() { path_.clear(); }

  private:
    std::filesystem::path path_;
    HeldFile lock_;
};

// Creates the file exclusively and locks it; a name that exists already is
// never opened.
Result<TemporaryFile, BackendError> create_temporary_file(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::filesystem::path candidate = folder / temporary_session_name();
        auto created = HeldFile::create_new(candidate);
        if (!created) return make_error(BackendError::message(created.error()));
        if (!*created) continue;  // the name is taken
        // SQLite opens the file by its name; this handle only holds the lock.
        if ((*created)->hold_as_temporary(candidate))
            return TemporaryFile(std::move(candidate), std::move(**created));
        // Swept away before it was locked: another name.
    }
    return make_error(os_error(EEXIST));
}

// The target's folder made absolute (the current folder for a bare file name).
Result<std::filesystem::path, BackendError> target_folder(std::string_view path) {
    std::filesystem::path folder = path_of_text(path).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    folder = std::filesystem::absolute(folder, ec);
    if (ec) return make_error(os_error(ec.value()));
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_error(os_error(ec.value()));
    return folder;
}

// Flushes the finished file's data to the storage device before it is renamed
// into place (the file is written without syncs).
Status flush_file(const std::filesystem::path& path) {
    if (auto flushed = flush_file_to_storage(path); !flushed)
        return make_error(BackendError::message(flushed.error()));
    return Unit{};
}

BackendError persist_error(int code) {
    return BackendError::message("failed to persist temporary file path: " +
                                 system_error_text(code));
}

// What may be replaced, as the atomic writer of the other exports judges it
// (links followed): nothing or a regular file with a write permission bit. A
// folder fails as its rename would; a FIFO, a device or a socket is never
// renamed over, nor is a read-only file, whoever runs the program.
Status check_save_target(std::string_view path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(path_of_text(path), error);
    if (status.type() == fs::file_type::not_found) return Unit{};
    if (error) return make_error(os_error(error.value()));
    if (status.type() == fs::file_type::directory) return make_error(persist_error(EISDIR));
    if (status.type() != fs::file_type::regular) {
        return make_error(BackendError::message("not a regular file"));
    }
    constexpr auto writable =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & writable) == fs::perms::none) {
        return make_error(BackendError::message("permission denied"));
    }
    return Unit{};
}

}  // namespace

std::string temporary_session_name() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
    std::string name(kTemporaryPrefix);
    for (int i = 0; i < 6; ++i)
        name.push_back(kNameCharacters[pick(device)]);
    name += kTemporarySuffix;
    return name;
}

Status save_session_file(std::string_view path, const CaptureSession& session, const SaveSeam& seam,
                         WorkMonitor* monitor) {
    if (auto target = check_save_target(path); !target) return target;
    auto folder = target_folder(path);
    if (!folder) return make_error(std::move(folder).error());
    // What saves killed halfway left here.
    remove_stale_temporaries(*folder, kTemporaryPrefix, kTemporarySuffix, kCompanions);
    auto temporary = create_temporary_file(*folder);
    if (!temporary) return make_error(std::move(temporary).error());
    const auto step = [&](SaveStep s) -> Status {
        return seam.before ? seam.before(s, temporary->path()) : Status(Unit{});
    };
    {
        // Declared after the guard: on a failure the store is dropped (its batch
        // rolled back, the connection closed) before the file is removed.
        auto store = create_session_store_for_save(path_text(temporary->path()));
        if (!store) return make_error(std::move(store).error());
        if (auto done = step(SaveStep::Document); !done) return done;
        if (auto done = write_session_document(*store, session); !done) return done;
        if (auto done = step(SaveStep::Transfers); !done) return done;
        if (auto done = write_transfers_for_save(*store, session, monitor); !done) return done;
        if (auto done = step(SaveStep::Finish); !done) return done;
        if (auto done = finish_session_store_for_save(std::move(*store)); !done) return done;
    }
    if (auto done = flush_file(temporary->path()); !done) return done;
    // The last moment at which a cancel still leaves the target as it was.
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    if (auto done = step(SaveStep::Rename); !done) return done;
    // Again, for what took the target's place while the session was written.
    if (auto target = check_save_target(path); !target) return target;
    if (auto renamed = replace_file(temporary->path(), path_of_text(path)); !renamed) {
        return make_error(
            BackendError::message("failed to persist temporary file path: " + renamed.error()));
    }
    temporary->release();
    return Unit{};
}

}  // namespace storage

Status<BackendError> save_session(std::string_view path, const CaptureSession& session,
                                  WorkMonitor* monitor) {
    return storage::save_session_file(path, session, {}, monitor);
}

Status<BackendError> save_session_as_export(std::string_view path, const CaptureSession& session,
                                            WorkMonitor* monitor) {
    return storage::save_session_file(path, session, {}, monitor);
}

Status<BackendError> save_fixture_session(std::string_view path, const CaptureSession& session) {
    return storage::save_session_file(path, session, {});
}

}  // namespace korvane
