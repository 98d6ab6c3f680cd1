#include "export/atomic_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/bounded_channel.hpp"
#include "platform/temporary_lock.hpp"

namespace korvane {
namespace {

// The writer's own failures carry the system's code with a fixed text.
IoError is_a_directory() {
    return {EISDIR, "is a directory"};
}
IoError permission_denied() {
    return {EACCES, "permission denied"};
}
IoError already_exists() {
    return {EEXIST, "entity already exists"};
}
IoError not_regular_file() {
    return {EINVAL, "not a regular file"};
}
IoError invalid_input() {
    return {EINVAL, "invalid input parameter"};
}
IoError write_zero() {
    return {0, "failed to write whole buffer"};
}
IoError system_error(int code) {
    return {code, system_error_text(code)};
}

constexpr std::string_view kTemporaryPrefix = ".output-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::size_t kRandomCharacters = 6;
// 62^6 names: a folder that refuses this many fresh ones is not going to take
// the next either.
constexpr int kCreateAttempts = 1024;

std::string random_name_characters(std::mt19937_64& random) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string out(kRandomCharacters, '\0');
    for (char& c : out)
        c = kAlphabet[pick(random)];
    return out;
}

std::string folder_of(const std::string& resolved_target) {
    const auto slash = resolved_target.rfind('/');
    assert(slash != std::string::npos);
    return slash == 0 ? std::string("/") : resolved_target.substr(0, slash);
}

// Creates ".output-XXXXXX.part" exclusively in `folder`; a name already taken is
// never opened, another one is drawn.
Result<std::pair<std::string, int>, IoError> create_temporary_file(const std::string& folder) {
    std::random_device seed;
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
    const std::string base = folder == "/" ? std::string("/") : folder + "/";
    int last_error = EEXIST;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = base;
        path.append(kTemporaryPrefix);
        path.append(random_name_characters(random));
        path.append(kTemporarySuffix);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Locked while it is written: a later writer leaves it alone.
            if (lock_new_temporary(fd, path)) return std::pair{std::move(path), fd};
            ::close(fd);  // swept away before it was locked: another name
            continue;
        }
        last_error = errno;
        if (last_error != EEXIST) break;
    }
    return make_error(system_error(last_error));
}

// The rename that commits; the removal of the temporary file on failure is the
// caller's.
Status<IoError> persist_staged_file(const std::string& temporary, const std::string& target,
                                    bool replace, const AtomicWriteSeam& seam) {
    if (auto checked = check_write_target(target, replace); !checked) {
        return make_error(std::move(checked).error());
    }
    if (const int error = seam.rename(temporary, target, replace); error != 0) {
        return make_error(error == EEXIST && !replace ? already_exists() : system_error(error));
    }
    return Unit{};
}

}  // namespace

// ---- seam -------------------------------------------------------------------

AtomicWriteSeam::WriteOutcome AtomicWriteSeam::write(int fd,
                                                     std::span<const std::uint8_t> bytes) const {
    const auto count = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
    const ssize_t n = ::write(fd, bytes.data(), count);
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
}

int AtomicWriteSeam::sync(int fd) const {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int AtomicWriteSeam::rename(const std::string& from, const std::string& to, bool replace) const {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails when `to` exists.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    ::unlink(from.c_str());
    return 0;
}

const AtomicWriteSeam& system_atomic_write_seam() {
    static const AtomicWriteSeam seam;
    return seam;
}

// ---- staged write -------------------------------------------------------------

StagedWrite::StagedWrite(std::string target, std::string temporary_path, int fd, bool replace,
                         const AtomicWriteSeam& seam)
    : target_(std::move(target)),
      temporary_path_(std::move(temporary_path)),
      fd_(fd),
      replace_(replace),
      seam_(&seam) {}

StagedWrite::StagedWrite(StagedWrite&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_path_(std::move(other.temporary_path_)),
      fd_(std::exchange(other.fd_, -1)),
      replace_(other.replace_),
      seam_(other.seam_) {}

StagedWrite& StagedWrite::operator=(StagedWrite&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_path_ = std::move(other.temporary_path_);
        fd_ = std::exchange(other.fd_, -1);
        replace_ = other.replace_;
        seam_ = other.seam_;
    }
    return *this;
}

StagedWrite::~StagedWrite() {
    discard();
}

void StagedWrite::discard() {
    if (fd_ < 0) return;
    ::unlink(temporary_path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

void discard_staged_file(StagedWrite& staged) {
    staged.discard();
}

Result<StagedWrite, IoError> stage_atomic_write(std::string_view target, bool replace,
                                                const AtomicWriteSeam& seam) {
    if (auto checked = check_write_target(target, replace); !checked) {
        return make_error(std::move(checked).error());
    }
    auto resolved = resolve_write_target(target);
    if (!resolved) return make_error(std::move(resolved).error());
    // What writers killed halfway left in the folder.
    remove_stale_temporaries(folder_of(*resolved), kTemporaryPrefix, kTemporarySuffix);
    auto created = create_temporary_file(folder_of(*resolved));
    if (!created) return make_error(std::move(created).error());
    auto& [temporary, fd] = *created;
    return StagedWrite(std::move(resolved).value(), std::move(temporary), fd, replace, seam);
}

Status<IoError> write_staged_bytes(StagedWrite& staged, std::span<const std::uint8_t> bytes) {
    assert(staged.fd_ >= 0);
    while (!bytes.empty()) {
        const auto outcome = staged.seam_->write(staged.fd_, bytes);
        if (outcome.error == EINTR) continue;
        if (outcome.error != 0) return make_error(system_error(outcome.error));
        if (outcome.written == 0) return make_error(write_zero());
        bytes = bytes.subspan(std::min(outcome.written, bytes.size()));
    }
    return Unit{};
}

void start_staged_writeback(StagedWrite& staged) {
    assert(staged.fd_ >= 0);
    // Offset 0 and length 0: the whole file as written so far.
    ::sync_file_range(staged.fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// ---- flusher --------------------------------------------------------------------

struct StagedFlusher::Shared {
    ChannelSender<Unit> requests;  // one waiting request at most
    std::thread thread;
    int failure = 0;  // the first failed flush's errno value, read after the join
};

StagedFlusher::StagedFlusher(StagedWrite& staged)
    : staged_(&staged), shared_(std::make_unique<Shared>()) {}

StagedFlusher::~StagedFlusher() {
    (void)finish();
}

void StagedFlusher::request() {
    assert(staged_->fd_ >= 0);
    if (!shared_->thread.joinable()) {
        auto channel = make_bounded_channel<Unit>(1);
        const int fd = staged_->fd_;
        const AtomicWriteSeam* seam = staged_->seam_;
        int* failure = &shared_->failure;
        try {
            shared_->thread =
                std::thread([fd, seam, failure, requests = std::move(channel.second)]() mutable {
                    while (requests.recv()) {
                        const int error = seam->sync(fd);
                        if (error != 0 && *failure == 0) *failure = error;
                    }
                });
        } catch (const std::system_error&) {
            return;
        }
        shared_->requests = std::move(channel.first);
    }
    // Full: a flush is already waiting to start and will take these bytes too.
    shared_->requests.try_send(Unit{});
}

Status<IoError> StagedFlusher::finish() {
    shared_->requests = ChannelSender<Unit>();  // the thread ends after the last request
    if (shared_->thread.joinable()) shared_->thread.join();
    if (shared_->failure != 0) return make_error(system_error(shared_->failure));
    return Unit{};
}

Status<IoError> commit_atomic_write(StagedWrite staged) {
    assert(staged.fd_ >= 0);
    if (const int error = staged.seam_->sync(staged.fd_); error != 0) {
        staged.discard();
        return make_error(system_error(error));
    }
    const int fd = std::exchange(staged.fd_, -1);
    // The lock of the temporary file lasts until it is renamed or removed.
    const int lock = ::dup(fd);
    struct LockCloser {
        int fd;
        ~LockCloser() {
            if (fd >= 0) ::close(fd);
        }
    } lock_closer{lock};
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(staged.temporary_path_.c_str());
        return make_error(system_error(error));
    }
    auto persisted =
        persist_staged_file(staged.temporary_path_, staged.target_, staged.replace_, *staged.seam_);
    if (!persisted) ::unlink(staged.temporary_path_.c_str());
    return persisted;
}

// ---- steps ----------------------------------------------------------------------

Status<IoError> check_write_target(std::string_view path, bool replace) {
    const std::string text(path);
    struct stat st {};
    if (replace) {
        if (::stat(text.c_str(), &st) != 0) {
            if (errno == ENOENT) return Unit{};
            return make_error(system_error(errno));
        }
        if (S_ISDIR(st.st_mode)) return make_error(is_a_directory());
        // A FIFO, a device or a socket is never renamed over: the rename would
        // put a file where the system (or another program) expects that node.
        if (!S_ISREG(st.st_mode)) return make_error(not_regular_file());
        // Read-only by its permission bits, whoever runs the program.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            return make_error(permission_denied());
        }
        return Unit{};
    }
    if (::lstat(text.c_str(), &st) == 0) return make_error(already_exists());
    if (errno == ENOENT) return Unit{};
    return make_error(system_error(errno));
}

Result<std::string, IoError> resolve_write_target(std::string_view path) {
    // The components of the path, "." and empty ones left out.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        const auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty() || parts.back() == "..") return make_error(invalid_input());
    std::string folder;
    if (path.starts_with('/')) folder.push_back('/');
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder.append(parts[i]);
        folder.push_back('/');
    }
    if (folder.empty()) folder.push_back('.');

    char* canonical = ::realpath(folder.c_str(), nullptr);
    if (canonical == nullptr) return make_error(system_error(errno));
    std::string resolved(canonical);
    std::free(canonical);
    if (resolved.back() != '/') resolved.push_back('/');
    resolved.append(parts.back());
    return resolved;
}

// ---- whole content in one call ----------------------------------------------------

Status<AtomicWriteError> write_file_atomically(std::string_view target,
                                               std::span<const std::uint8_t> bytes, bool replace,
                                               const AtomicWriteSeam& seam) {
    auto staged = stage_atomic_write(target, replace, seam);
    if (!staged) return make_error(AtomicWriteError{AtomicWriteStep::Stage, staged.error()});
    if (auto written = write_staged_bytes(*staged, bytes); !written) {
        return make_error(AtomicWriteError{AtomicWriteStep::Write, written.error()});
    }
    if (auto committed = commit_atomic_write(std::move(staged).value()); !committed) {
        return make_error(AtomicWriteError{AtomicWriteStep::Commit, committed.error()});
    }
    return Unit{};
}

}  // namespace korvane
