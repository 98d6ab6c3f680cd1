#include "platform/temporary_lock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvane {
namespace {

constexpr std::size_t kRandomCharacters = 6;

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `name` is prefix + six name characters + suffix.
bool is_temporary_name(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() != prefix.size() + kRandomCharacters + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    for (const char c : name.substr(prefix.size(), kRandomCharacters)) {
        if (!is_name_character(c)) return false;
    }
    return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Takes the lock of the temporary `name` in `dir`; true when it was free and the
// name still names the locked file (the lock is then held until `held` closes).
bool take_stale_lock(int dir, const std::string& name, Descriptor& held) {
    held.fd =
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (held.fd < 0) return false;
    struct stat st {};
    if (::fstat(held.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        return false;
    }
    if (::flock(held.fd, LOCK_EX | LOCK_NB) != 0) return false;  // its writer runs
    struct stat now {};
    return ::fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, now);
}

// Removes the companion `name` when it is a regular file of this user.
bool remove_companion(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return ::unlinkat(dir, name.c_str(), 0) == 0;
}

}  // namespace

bool lock_new_temporary(int fd, const std::filesystem::path& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat mine {};
    struct stat named {};
    return ::fstat(fd, &mine) == 0 && mine.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 &&
           same_file(mine, named);
}

std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::string_view prefix,
                                     std::string_view suffix,
                                     std::span<const std::string_view> companions) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* listing = ::fdopendir(dir);
    if (listing == nullptr) {
        ::close(dir);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (is_temporary_name(name, prefix, suffix)) {
            Descriptor held;
            if (!take_stale_lock(dir, name, held)) continue;
            for (const std::string_view companion : companions) {
                if (remove_companion(dir, name + std::string(companion))) ++removed;
            }
            if (::unlinkat(dir, name.c_str(), 0) == 0) ++removed;
            continue;  // the lock goes with `held`, after the file
        }
        // A companion whose temporary is gone belongs to no writer.
        for (const std::string_view companion : companions) {
            if (companion.empty() || !std::string_view(name).ends_with(companion)) continue;
            const std::string owner = name.substr(0, name.size() - companion.size());
            if (!is_temporary_name(owner, prefix, suffix)) continue;
            struct stat st {};
            if (::fstatat(dir, owner.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
                continue;
            }
            if (remove_companion(dir, name)) ++removed;
        }
    }
    ::closedir(listing);  // closes `dir` too
    return removed;
}

}  // namespace korvane
