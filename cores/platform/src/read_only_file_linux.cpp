/*
 * Opens a path read-only and notes at once what kind of thing it is and how large, so that a
 * caller can turn away what is no regular file. An opened object owns its descriptor until it is
 * moved from or destroyed; -1 stands for none. read() goes on from the descriptor's position and
 * read_at() leaves that position alone, so the two can be mixed.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "errno_text.hpp"
#include "platform/read_only_file.hpp"

namespace korvane {
namespace {

// No value means a regular file; the rest get a phrase.
std::optional<std::string_view> kind_of(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

}  // namespace

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
Result<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return make_error(detail::errno_text(errno));
    ReadOnlyFile file;
    file.handle_ = fd;
    struct stat st {};
    // Asked of the descriptor, since the path may name another file by now. On failure `file`
    // already owns fd and closes it.
    if (::fstat(fd, &st) != 0) return make_error(detail::errno_text(errno));
    file.kind_ = kind_of(st.st_mode);
    file.size_ = static_cast<std::uint64_t>(st.st_size);
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), kind_(other.kind_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        // Overwriting the old descriptor unclosed would leak it.
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        kind_ = other.kind_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t, std::string> ReadOnlyFile::read_at(std::uint64_t offset,
                                                       std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::pread(static_cast<int>(handle_), buffer.data(), buffer.size(),
                                    static_cast<off_t>(offset));
        // A short count is a success and 0 is the end of the file.
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
}

Result<std::size_t, std::string> ReadOnlyFile::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return make_error(detail::errno_text(errno));
    }
}

}  // namespace korvane
