#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "platform/staged_file.hpp"
#include "platform/temporary_lock.hpp"

namespace korvane {

Result<std::optional<StagedFileHandle>, int> create_staged_file(std::string_view path) {
    const std::string text(path);
    for (;;) {
        const int fd = ::open(text.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Locked while it is written: a later writer's sweep leaves it alone.
            if (lock_new_temporary(fd, text)) return std::optional<StagedFileHandle>(fd);
            ::close(fd);  // swept away before it was locked: another name
            return std::optional<StagedFileHandle>();
        }
        if (errno == EEXIST) return std::optional<StagedFileHandle>();
        if (errno != EINTR) return make_error(errno);
    }
}

StagedFileWrite write_staged_file(StagedFileHandle handle, std::span<const std::uint8_t> bytes) {
    const auto count = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
    const ssize_t n = ::write(static_cast<int>(handle), bytes.data(), count);
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
}

int flush_staged_file(StagedFileHandle handle) {
    return ::fsync(static_cast<int>(handle)) == 0 ? 0 : errno;
}

void start_staged_file_writeback(StagedFileHandle handle) {
    // Offset 0 and length 0: the whole file as written so far.
    ::sync_file_range(static_cast<int>(handle), 0, 0, SYNC_FILE_RANGE_WRITE);
}

// The lock of the temporary lasts until it is renamed or removed: a second descriptor of
// the same open keeps it while the first is closed, whose close reports a delayed failure.
int finish_staged_file(StagedFileHandle& handle) {
    const int fd = static_cast<int>(std::exchange(handle, kNoStagedFile));
    const int lock = ::dup(fd);
    if (lock >= 0) handle = lock;
    return ::close(fd) == 0 ? 0 : errno;
}

void close_staged_file(StagedFileHandle& handle) noexcept {
    if (handle < 0) return;
    ::close(static_cast<int>(std::exchange(handle, kNoStagedFile)));
}

void remove_staged_file(std::string_view path) noexcept {
    ::unlink(std::string(path).c_str());
}

int rename_staged_file(std::string_view from, std::string_view to, bool replace) {
    const std::string source(from), target(to);
    if (replace) return ::rename(source.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link fails when `to` exists.
    if (::link(source.c_str(), target.c_str()) != 0) return errno;
    ::unlink(source.c_str());
    return 0;
}

Result<TargetLookup, int> look_up_target(std::string_view path, bool follow_links) {
    const std::string text(path);
    struct stat st {};
    const int looked = follow_links ? ::stat(text.c_str(), &st) : ::lstat(text.c_str(), &st);
    if (looked != 0) {
        if (errno == ENOENT) return TargetLookup{};
        return make_error(errno);
    }
    TargetLookup found;
    if (S_ISDIR(st.st_mode)) {
        found.kind = TargetLookup::Kind::Directory;
    } else if (S_ISREG(st.st_mode)) {
        found.kind = TargetLookup::Kind::RegularFile;
        // Read-only by its permission bits, whoever runs the program.
        found.read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    } else {
        found.kind = TargetLookup::Kind::Other;
        if (S_ISFIFO(st.st_mode)) {
            found.other_kind = "a FIFO";
        } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
            found.other_kind = "a device";
        } else if (S_ISSOCK(st.st_mode)) {
            found.other_kind = "a socket";
        } else {
            found.other_kind = "a special file";
        }
    }
    return found;
}

std::size_t path_root_length(std::string_view path) {
    return path.starts_with('/') ? 1 : 0;
}

bool is_path_separator(char c) {
    return c == '/';
}

char path_separator() {
    return '/';
}

Result<std::string, int> canonical_folder(std::string_view folder) {
    char* canonical = ::realpath(std::string(folder).c_str(), nullptr);
    if (canonical == nullptr) return make_error(errno);
    std::string resolved(canonical);
    std::free(canonical);
    return resolved;
}

FileErrorKind file_error_kind(int code) {
    switch (code) {
        case EINTR:
            return FileErrorKind::Interrupted;
        case EEXIST:
            return FileErrorKind::AlreadyExists;
        case ENOTDIR:
            return FileErrorKind::NotADirectory;
        default:
            return FileErrorKind::Other;
    }
}

std::string file_error_text(int code) {
    // The C library's text for the errno value, taken thread-safely.
    return std::generic_category().message(code);
}

}  // namespace korvane
