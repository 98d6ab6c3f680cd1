// The file steps of a writer that stages its content in a temporary beside the target and
// renames it over the target at the end. Handles are the system's descriptor or handle in an
// integer; failures are the system's codes (errno on Linux, GetLastError's on Windows), whose
// text and kind the functions at the end give. Paths are UTF-8 texts (wide on Windows).
//
// Invariants: (1) a staged temporary is held from its creation until its handle is closed,
// so that a sweep (temporary_lock.hpp) leaves it alone; (2) the held temporary may be renamed
// and removed by name while it is held. Any thread; one handle is used by one at a time,
// except that a flush may run beside a write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvane {

using StagedFileHandle = std::intptr_t;
inline constexpr StagedFileHandle kNoStagedFile = -1;

// ---- the temporary -------------------------------------------------------------

// Creates `path` exclusively, open for reading and writing and held (invariant 1): the
// handle; none when the name is taken (or the file was swept away before it was held); the
// system's code otherwise.
Result<std::optional<StagedFileHandle>, int> create_staged_file(std::string_view path);

struct StagedFileWrite {
    std::size_t written = 0;  // bytes accepted
    int error = 0;            // the system's code, 0 when the write succeeded
};
// One write at the file's position.
StagedFileWrite write_staged_file(StagedFileHandle handle, std::span<const std::uint8_t> bytes);
// Flushes the data and metadata written so far to the storage device: 0 or the system's code.
int flush_staged_file(StagedFileHandle handle);
// Starts writing what is written so far to the storage device, without waiting; nothing
// where the system has no such step.
void start_staged_file_writeback(StagedFileHandle handle);
// Ends the writing: a delayed write's failure shows here (0 or the system's code). The
// handle that comes back still holds the file until close_staged_file.
int finish_staged_file(StagedFileHandle& handle);
// Closes the handle, ending the hold; nothing when there is none.
void close_staged_file(StagedFileHandle& handle) noexcept;
// Removes the file by name (it may still be held); nothing happens when it cannot be.
void remove_staged_file(std::string_view path) noexcept;

// Renames `from` onto `to` in one step: with `replace` an existing file is replaced (the
// system's replace-by-rename), without it the rename fails when `to` exists. 0 or the
// system's code; a target that another program holds open fails with the code whose kind
// is HeldOpen.
int rename_staged_file(std::string_view from, std::string_view to, bool replace);

// ---- the target ----------------------------------------------------------------

struct TargetLookup {
    enum class Kind : std::uint8_t { Missing, Directory, RegularFile, Other };
    Kind kind = Kind::Missing;
    bool read_only = false;  // a regular file that may not be written
    // Of Other: "a FIFO", "a device", "a socket" or "a special file".
    std::string_view other_kind{};
};
// Looks `path` up, following a link when `follow_links`; the system's code when the lookup
// fails otherwise than for a missing entry.
Result<TargetLookup, int> look_up_target(std::string_view path, bool follow_links);

// The path's root as the system writes it ("/" on Linux; "C:\", "C:", "\\server\share\" or
// "\" on Windows): its length, 0 for a relative path.
std::size_t path_root_length(std::string_view path);
bool is_path_separator(char c);
// The separator the system writes between a path's components.
char path_separator();

// The canonical absolute form of a folder (every link, "." and ".." resolved), without a
// separator at its end unless it is a root; the system's code when it cannot be had.
Result<std::string, int> canonical_folder(std::string_view folder);

// ---- failures ------------------------------------------------------------------

enum class FileErrorKind : std::uint8_t {
    Other,
    Interrupted,    // the step may be repeated
    AlreadyExists,  // the name is taken
    HeldOpen,       // another program holds the file open
    NotADirectory,  // a component on the way is a file (Linux: a missing path on Windows)
};
FileErrorKind file_error_kind(int code);
// The system's own text for a code, without a line ending.
std::string file_error_text(int code);

}  // namespace korvane
