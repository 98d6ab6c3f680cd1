// Atomic file writer: replaces a file so that it holds either its old content or
// the whole new content, never a part. The content goes into a temporary file
// ".output-XXXXXX.part" beside the target; the commit flushes it to the storage
// device and moves it onto the target with one rename.
//
// Invariants: (1) a failed stage creates nothing; (2) a StagedWrite dropped
// before its commit removes its temporary file; (3) after a failed commit the
// target is untouched and no temporary file is left. A StagedWrite belongs to
// the thread that staged it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/backend_error.hpp"
#include "base/result.hpp"

namespace korvane {

// An I/O failure: the system's code (errno on Linux, GetLastError's on Windows; 0 for
// "failed to write whole buffer") and the display text ("is a directory", or the system's
// own text).
using IoError = BackendError::Io;

// ---- seam -------------------------------------------------------------------

// The system's descriptor or handle of a staged temporary file.
using StagedHandle = std::intptr_t;

// The system calls made on a staged temporary file. The default calls the
// system; tests derive from it to make one step fail. Codes are the system's.
class AtomicWriteSeam {
  public:
    virtual ~AtomicWriteSeam() = default;

    struct WriteOutcome {
        std::size_t written = 0;  // bytes accepted
        int error = 0;            // the system's code, 0 when the write succeeded
    };
    virtual WriteOutcome write(StagedHandle handle, std::span<const std::uint8_t> bytes) const;
    // Flushes data and metadata to the storage device: 0 or the system's code.
    virtual int sync(StagedHandle handle) const;
    // One rename; without `replace` it fails when `to` exists: 0 or the
    // system's code.
    virtual int rename(const std::string& from, const std::string& to, bool replace) const;
};

const AtomicWriteSeam& system_atomic_write_seam();

// ---- staged write -------------------------------------------------------------

// A file write between staging and commit. Move-only; dropping it uncommitted
// removes the temporary file.
class StagedWrite {
  public:
    StagedWrite(StagedWrite&& other) noexcept;
    StagedWrite& operator=(StagedWrite&& other) noexcept;
    StagedWrite(const StagedWrite&) = delete;
    StagedWrite& operator=(const StagedWrite&) = delete;
    ~StagedWrite();

    const std::string& target() const { return target_; }  // canonical folder + file name
    const std::string& temporary_path() const { return temporary_path_; }
    bool replace() const { return replace_; }

  private:
    StagedWrite(std::string target, std::string temporary_path, StagedHandle handle, bool replace,
                const AtomicWriteSeam& seam);
    void discard();

    friend Result<StagedWrite, IoError> stage_atomic_write(std::string_view, bool,
                                                           const AtomicWriteSeam&);
    friend Status<IoError> write_staged_bytes(StagedWrite&, std::span<const std::uint8_t>);
    friend Status<IoError> commit_atomic_write(StagedWrite);
    friend void discard_staged_file(StagedWrite&);
    friend void start_staged_writeback(StagedWrite&);
    friend class StagedFlusher;

    std::string target_;
    std::string temporary_path_;
    StagedHandle handle_ = -1;  // -1 once closed or moved from
    bool replace_ = false;
    const AtomicWriteSeam* seam_;
};

// Checks the target (check_write_target), resolves it (resolve_write_target) and
// creates the temporary file in its folder, open for reading and writing and
// locked until it is renamed or removed; the temporaries that writers killed
// halfway left in the folder (unlocked ones) are removed first.
Result<StagedWrite, IoError> stage_atomic_write(
    std::string_view target, bool replace,
    const AtomicWriteSeam& seam = system_atomic_write_seam());

// Writes every byte into the staged file: an interrupted write is repeated, one
// that accepts nothing fails with "failed to write whole buffer". No bytes, no
// write.
Status<IoError> write_staged_bytes(StagedWrite& staged, std::span<const std::uint8_t> bytes);

// Asks the system to start writing the staged file's bytes so far to the
// storage device, without waiting for them: the commit's flush then has less
// left to wait for. Nothing is reported; the commit's flush still decides.
void start_staged_writeback(StagedWrite& staged);

// Flushes a staged file to the storage device on a thread of its own, whenever
// asked, while more bytes are written: the commit's flush then waits only for
// what came after the last of them, most of a large file being on the device by
// then. A failed flush is kept and fails the commit, since a later flush of the
// same file need not report it again. The flushes go through the staged write's
// seam (`sync`), from the flusher's thread. Drop the flusher, or finish it,
// before the staged write is committed or dropped.
class StagedFlusher {
  public:
    explicit StagedFlusher(StagedWrite& staged);
    StagedFlusher(const StagedFlusher&) = delete;
    StagedFlusher& operator=(const StagedFlusher&) = delete;
    ~StagedFlusher();  // what finish() does, the failure dropped

    // Starts a flush of what is written so far; nothing when one is already
    // waiting to start, or when no thread can be had (the commit's flush is
    // then the only one).
    void request();

    // Waits for the flushes asked for and ends the thread: the first failure
    // among them, if any.
    Status<IoError> finish();

  private:
    struct Shared;
    StagedWrite* staged_;
    std::unique_ptr<Shared> shared_;
};

// Flushes, closes, checks the target again and renames the temporary file onto
// it. On failure the temporary file is removed and the target left as it was; a
// target that another program holds open, which Windows does not let be replaced,
// fails with "the file is open in another program".
Status<IoError> commit_atomic_write(StagedWrite staged);

// Removes and closes the temporary file; what dropping an uncommitted write does.
void discard_staged_file(StagedWrite& staged);

// ---- steps ----------------------------------------------------------------------

// With replace: a directory fails "is a directory", any other entry that is no
// regular file (a FIFO, a device, a socket) "not a regular file", a file without
// write permission bits "permission denied", a missing path passes (links followed).
// Without replace: any existing entry, a dangling link too, fails "entity already
// exists".
Status<IoError> check_write_target(std::string_view path, bool replace);

// The canonical absolute form of the path's folder ("." when it has none)
// joined with its last component; "invalid input parameter" when the path has
// no file name (a root, a path ending in "..").
Result<std::string, IoError> resolve_write_target(std::string_view path);

// ---- whole content in one call ----------------------------------------------------

enum class AtomicWriteStep : std::uint8_t { Stage, Write, Commit };

struct AtomicWriteError {
    AtomicWriteStep step = AtomicWriteStep::Stage;
    IoError error;
};

// Stage, write `bytes`, commit; the failing step comes with its error.
Status<AtomicWriteError> write_file_atomically(
    std::string_view target, std::span<const std::uint8_t> bytes, bool replace,
    const AtomicWriteSeam& seam = system_atomic_write_seam());

}  // namespace korvane
