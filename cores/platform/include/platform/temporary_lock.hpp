// Temporary files that tell whether their writer still runs, so that the
// temporaries of a writer killed halfway can be removed by a later one.
//
// The writer holds an exclusive lock (flock) on its temporary file from just
// after its creation until it is renamed into place or removed. The kernel
// drops the lock with the last descriptor of the file when the process ends,
// however it ends (SIGKILL, a crash, a power cut), so a temporary whose lock
// can be taken has no writer any more. A sweep takes the lock before it removes
// a file; a writer whose fresh file was swept away before it locked it notices
// it (lock_new_temporary) and draws another name.
//
// Invariants: (1) a file is removed only while the sweep holds its lock, and
// only when its name is of the sweep's kind and it is a regular file of this
// user; (2) a locked temporary is never removed. Any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace korvane {

// Locks the temporary file just created as `path` and open as `fd`: true when
// the lock is held and `path` still names that file; false when a sweep took
// it first (the caller closes `fd` and creates another). The lock lasts until
// every descriptor of this open of the file is closed (dup keeps it).
bool lock_new_temporary(int fd, const std::filesystem::path& path);

// Removes from `folder` every temporary of one kind whose writer is gone: the
// regular files of this user named `prefix`, six characters of A-Z, a-z and
// 0-9, then `suffix`, whose lock can be taken, each with the files named like
// it followed by one of `companions` (such as "-journal"); a companion whose
// temporary is gone is removed too. Returns the number of files removed;
// failures (a folder that cannot be read, a file that went) are skipped.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, std::string_view prefix,
                                     std::string_view suffix,
                                     std::span<const std::string_view> companions = {});

}  // namespace korvane
