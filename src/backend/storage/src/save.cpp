// Saving a session file: the session goes into a fresh temporary file in the
// target's folder through the store writer, and only the finished file is
// renamed onto the target.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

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

// Owns the temporary file until the rename: dropping it removes the file and
// whatever companions SQLite left beside it.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(TemporaryFile&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (path_.empty()) return;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            ::unlink((path_.native() + suffix).c_str());
        }
    }

    const std::filesystem::path& path() const { return path_; }
    void release() { path_.clear(); }

  private:
    std::filesystem::path path_;
};

// Creates the file exclusively; a name that exists already is never opened.
Result<TemporaryFile, BackendError> create_temporary_file(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::filesystem::path candidate = folder / temporary_session_name();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);  // SQLite opens the file by its name; only the guard stays
            return TemporaryFile(std::move(candidate));
        }
        if (errno != EEXIST && errno != EINTR) return make_error(os_error(errno));
    }
    return make_error(os_error(EEXIST));
}

// The target's folder made absolute (the current folder for a bare file name).
Result<std::filesystem::path, BackendError> target_folder(std::string_view path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(os_error(errno));
    const int synced = ::fsync(fd);
    const int code = errno;
    ::close(fd);
    if (synced != 0) return make_error(os_error(code));
    return Unit{};
}

}  // namespace

std::string temporary_session_name() {
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
    std::string name = ".korvane-save-";
    for (int i = 0; i < 6; ++i)
        name.push_back(kNameCharacters[pick(device)]);
    name += ".kvane";
    return name;
}

Status save_session_file(std::string_view path, const CaptureSession& session,
                         const SaveSeam& seam) {
    auto folder = target_folder(path);
    if (!folder) return make_error(std::move(folder).error());
    auto temporary = create_temporary_file(*folder);
    if (!temporary) return make_error(std::move(temporary).error());
    const auto step = [&](SaveStep s) -> Status {
        return seam.before ? seam.before(s, temporary->path()) : Status(Unit{});
    };
    {
        // Declared after the guard: on a failure the store is dropped (its batch
        // rolled back, the connection closed) before the file is removed.
        auto store = create_session_store_for_save(temporary->path().native());
        if (!store) return make_error(std::move(store).error());
        if (auto done = step(SaveStep::Document); !done) return done;
        if (auto done = write_session_document(*store, session); !done) return done;
        if (auto done = step(SaveStep::Transfers); !done) return done;
        if (auto done = write_transfers_for_save(*store, session); !done) return done;
        if (auto done = step(SaveStep::Finish); !done) return done;
        if (auto done = finish_session_store_for_save(std::move(*store)); !done) return done;
    }
    if (auto done = flush_file(temporary->path()); !done) return done;
    if (auto done = step(SaveStep::Rename); !done) return done;
    if (::rename(temporary->path().c_str(), std::string(path).c_str()) != 0) {
        const int code = errno;
        return make_error(BackendError::message("failed to persist temporary file path: " +
                                                system_error_text(code)));
    }
    temporary->release();
    return Unit{};
}

}  // namespace storage

Status<BackendError> save_session(std::string_view path, const CaptureSession& session) {
    return storage::save_session_file(path, session, {});
}

Status<BackendError> save_session_as_export(std::string_view path, const CaptureSession& session) {
    return storage::save_session_file(path, session, {});
}

Status<BackendError> save_fixture_session(std::string_view path, const CaptureSession& session) {
    return storage::save_session_file(path, session, {});
}

}  // namespace korvane
