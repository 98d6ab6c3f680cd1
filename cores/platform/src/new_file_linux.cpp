/*
 * Creates files that must not exist yet and holds each one open through a descriptor whose
 * ownership passes on a move. The free functions work by path alone and need no held file.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "errno_text.hpp"
#include "platform/new_file.hpp"
#include "platform/temporary_lock.hpp"

namespace korvane {

Result<std::optional<HeldFile>, std::string> HeldFile::create_new(
    const std::filesystem::path& path) {
    for (;;) {
        // O_EXCL makes check and creation one step, so of two callers racing for a name one gets
        // the file and the other an empty optional, not an error.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            HeldFile file;
            file.handle_ = fd;
            return std::optional<HeldFile>(std::move(file));
        }
        if (errno == EEXIST) return std::optional<HeldFile>();
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
}

// -1 marks the source as owning nothing, so its destructor closes nothing.
HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool HeldFile::hold_as_temporary(const std::filesystem::path& path) {
    return lock_new_temporary(static_cast<int>(handle_), path);
}

Result<Unit, std::string> flush_file_to_storage(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error(detail::errno_text(errno));
    const int synced = ::fsync(fd);
    // Saved first, since close may overwrite errno.
    const int code = errno;
    ::close(fd);
    if (synced != 0) return make_error(detail::errno_text(code));
    return Unit{};
}

// rename swaps the target in one step; both paths must lie on the same file system.
Result<Unit, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return make_error(detail::errno_text(errno));
    return Unit{};
}

void remove_file(const std::filesystem::path& path) noexcept {
    ::unlink(path.c_str());
}

}  // namespace korvane
