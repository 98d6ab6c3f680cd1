/*
 * Replaces a file's contents in place and returns 0 or the errno of the first step that failed; a
 * failure midway leaves the file cut short.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/whole_file.hpp"

namespace korvane {

int write_whole_file(std::string_view path, std::string_view bytes) {
    const int fd = ::open(std::string(path).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            error = errno;
        }
    }
    // Linux has already released the descriptor when close is interrupted, so EINTR is no failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

}  // namespace korvane
