/*
 * Stages content in a uniquely named temporary file beside the target, then renames it onto the
 * target once the bytes are flushed. A write passes through stage, write and commit in that order,
 * and the handle inside StagedWrite records who must still remove the temporary file. The target
 * is checked twice, at staging and again just before the rename, because it may change in between.
 * Writing, flushing and renaming go through the seam, while creating, removing and closing call
 * the platform layer directly. A flusher may sync the same handle from its own thread meanwhile,
 * and must have ended before the commit takes the handle away.
 */
#include "export/atomic_write.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/bounded_channel.hpp"
#include "platform/path_text.hpp"
#include "platform/staged_file.hpp"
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
// Code 0 because no system call failed here: the write reported success but took no bytes.
IoError write_zero() {
    return {0, "failed to write whole buffer"};
}
IoError held_open(int code) {
    return {code, "the file is open in another program"};
}
// Keeps the system's code in both cases; only the text differs, since a target held by another
// program gets the fixed wording.
IoError system_error(int code) {
    if (file_error_kind(code) == FileErrorKind::HeldOpen) return held_open(code);
    return {code, file_error_text(code)};
}

// Creation and the removal of stale temporaries share this prefix and suffix. If they differed,
// files left by killed writers would no longer be found.
constexpr std::string_view kTemporaryPrefix = ".output-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr std::size_t kRandomCharacters = 6;
// 62^6 names: a folder that refuses this many fresh ones is not going to take
// the next either.
constexpr int kCreateAttempts = 1024;

std::string random_name_characters(std::mt19937_64& random) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The bounds are inclusive: sizeof counts 62 characters and the terminating null, 63 in all,
    // so the highest index is 61, the "9".
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string out(kRandomCharacters, '\0');
    for (char& c : out)
        c = kAlphabet[pick(random)];
    return out;
}

// The folder part of a resolved target, its root kept whole ("/", "C:\").
std::string folder_of(const std::string& resolved_target) {
    std::size_t at = resolved_target.size();
    while (at > 0 && !is_path_separator(resolved_target[at - 1]))
        --at;
    // Holds for what resolve_write_target returns, which has a separator before the file name.
    assert(at > 0);
    // With "/b.txt" the scan stops at 1, which is the root's length, so "/" is kept. With
    // "/w/a/b.txt" it stops at 5 and the line below drops the separator, giving "/w/a".
    if (at <= path_root_length(resolved_target)) return resolved_target.substr(0, at);
    return resolved_target.substr(0, at - 1);
}

// Creates ".output-XXXXXX.part" exclusively in `folder`, held until it is renamed or
// removed (a later writer leaves it alone); a name already taken is never opened,
// another one is drawn.
Result<std::pair<std::string, StagedHandle>, IoError> create_temporary_file(
    const std::string& folder) {
    std::random_device seed;
    // Two 32-bit draws fill the high and low halves of the 64-bit seed.
    std::mt19937_64 random((std::uint64_t{seed()} << 32) ^ seed());
    std::string base = folder;
    if (!is_path_separator(base.back())) base.push_back(path_separator());
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        std::string path = base;
        path.append(kTemporaryPrefix);
        path.append(random_name_characters(random));
        path.append(kTemporarySuffix);
        auto created = create_staged_file(path);
        // Three outcomes: an error ends the attempts at once, an empty optional means the name is
        // taken and the loop draws another, and a handle is returned together with its path.
        if (!created) return make_error(system_error(created.error()));
        if (*created) return std::pair{std::move(path), **created};
    }
    return make_error(already_exists());
}

// The rename that commits; the removal of the temporary file on failure is the
// caller's.
Status<IoError> persist_staged_file(const std::string& temporary, const std::string& target,
                                    bool replace, const AtomicWriteSeam& seam) {
    // The first check ran at staging, and a directory or another file may have appeared at the
    // target while the content was being written.
    if (auto checked = check_write_target(target, replace); !checked) {
        return make_error(std::move(checked).error());
    }
    if (const int error = seam.rename(temporary, target, replace); error != 0) {
        // Something can still create the target between the check above and the rename. That case
        // gets the same text as the check's own refusal, so callers see one error for both.
        if (!replace && file_error_kind(error) == FileErrorKind::AlreadyExists) {
            return make_error(already_exists());
        }
        return make_error(system_error(error));
    }
    return Unit{};
}

}  // namespace

// ---- seam -------------------------------------------------------------------

AtomicWriteSeam::WriteOutcome AtomicWriteSeam::write(StagedHandle handle,
                                                     std::span<const std::uint8_t> bytes) const {
    const StagedFileWrite outcome = write_staged_file(handle, bytes);
    return {outcome.written, outcome.error};
}

int AtomicWriteSeam::sync(StagedHandle handle) const {
    return flush_staged_file(handle);
}

int AtomicWriteSeam::rename(const std::string& from, const std::string& to, bool replace) const {
    return rename_staged_file(from, to, replace);
}

const AtomicWriteSeam& system_atomic_write_seam() {
    // StagedWrite keeps a pointer to its seam, so the default one lives in static storage. A seam
    // passed by a caller must outlive the staged write in the same way.
    static const AtomicWriteSeam seam;
    return seam;
}

// ---- staged write -------------------------------------------------------------

StagedWrite::StagedWrite(std::string target, std::string temporary_path, StagedHandle handle,
                         bool replace, const AtomicWriteSeam& seam)
    : target_(std::move(target)),
      temporary_path_(std::move(temporary_path)),
      handle_(handle),
      replace_(replace),
      seam_(&seam) {}

// The source's handle becomes -1, so its destructor leaves alone the temporary file that now
// belongs to the new object.
StagedWrite::StagedWrite(StagedWrite&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_path_(std::move(other.temporary_path_)),
      handle_(std::exchange(other.handle_, -1)),
      replace_(other.replace_),
      seam_(other.seam_) {}

StagedWrite& StagedWrite::operator=(StagedWrite&& other) noexcept {
    // Without this test a self-move would remove the object's own temporary file. Otherwise the
    // file held so far is dropped before the other one is taken over.
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_path_ = std::move(other.temporary_path_);
        handle_ = std::exchange(other.handle_, -1);
        replace_ = other.replace_;
        seam_ = other.seam_;
    }
    return *this;
}

StagedWrite::~StagedWrite() {
    discard();
}

void StagedWrite::discard() {
    if (handle_ == kNoStagedFile) return;
    // Removed before the handle is closed, so the hold on the file lasts as long as its name does.
    remove_staged_file(temporary_path_);
    close_staged_file(handle_);
}

void discard_staged_file(StagedWrite& staged) {
    staged.discard();
}

Result<StagedWrite, IoError> stage_atomic_write(std::string_view target, bool replace,
                                                const AtomicWriteSeam& seam) {
    // Runs before anything touches the folder, so a refused target neither clears stale files nor
    // creates a new one.
    if (auto checked = check_write_target(target, replace); !checked) {
        return make_error(std::move(checked).error());
    }
    auto resolved = resolve_write_target(target);
    if (!resolved) return make_error(std::move(resolved).error());
    // What writers killed halfway left in the folder.
    const std::string folder = folder_of(*resolved);
    remove_stale_temporaries(path_of_text(folder), kTemporaryPrefix, kTemporarySuffix);
    // Using the target's own folder keeps the final rename within one directory; a rename cannot
    // move a file between file systems.
    auto created = create_temporary_file(folder);
    if (!created) return make_error(std::move(created).error());
    auto& [temporary, handle] = *created;
    return StagedWrite(std::move(resolved).value(), std::move(temporary), handle, replace, seam);
}

Status<IoError> write_staged_bytes(StagedWrite& staged, std::span<const std::uint8_t> bytes) {
    assert(staged.handle_ != kNoStagedFile);
    // Each turn drops what was accepted: with 10 bytes and a write that takes 4, the next call
    // gets the remaining 6. An interrupted call is repeated with the same span.
    while (!bytes.empty()) {
        const auto outcome = staged.seam_->write(staged.handle_, bytes);
        if (outcome.error != 0 && file_error_kind(outcome.error) == FileErrorKind::Interrupted) {
            continue;
        }
        if (outcome.error != 0) return make_error(system_error(outcome.error));
        if (outcome.written == 0) return make_error(write_zero());
        // subspan is undefined past the end, so a count larger than the span is cut to its size.
        bytes = bytes.subspan(std::min(outcome.written, bytes.size()));
    }
    return Unit{};
}

void start_staged_writeback(StagedWrite& staged) {
    assert(staged.handle_ != kNoStagedFile);
    // Bypasses the seam, so a derived seam neither sees this call nor can make it fail.
    start_staged_file_writeback(staged.handle_);
}

// ---- flusher --------------------------------------------------------------------

struct StagedFlusher::Shared {
    ChannelSender<Unit> requests;  // one waiting request at most
    std::thread thread;
    int failure = 0;  // the first failed flush's code, read after the join
};

StagedFlusher::StagedFlusher(StagedWrite& staged)
    : staged_(&staged), shared_(std::make_unique<Shared>()) {}

StagedFlusher::~StagedFlusher() {
    (void)finish();
}

void StagedFlusher::request() {
    assert(staged_->handle_ != kNoStagedFile);
    // The thread starts with the first request, so a flusher that is never asked costs none. If
    // starting it fails, the next request tries again.
    if (!shared_->thread.joinable()) {
        auto channel = make_bounded_channel<Unit>(1);
        const StagedHandle handle = staged_->handle_;
        const AtomicWriteSeam* seam = staged_->seam_;
        // Points into the heap-allocated Shared, which stays put until the destructor has joined
        // the thread.
        int* failure = &shared_->failure;
        try {
            // The thread gets copies of the handle and the seam pointer and never reads the
            // StagedWrite. The seam's sync can therefore run while another thread is inside its
            // write, and a derived seam has to allow for that.
            shared_->thread = std::thread(
                [handle, seam, failure, requests = std::move(channel.second)]() mutable {
                    while (requests.recv()) {
                        const int error = seam->sync(handle);
                        // Later flushes still run after a failure, but only the first code is
                        // kept.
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
    // Replacing the sender closes the channel, which makes recv fail once the waiting request is
    // taken. This has to come before the join, or the thread would wait for requests forever.
    shared_->requests = ChannelSender<Unit>();  // the thread ends after the last request
    if (shared_->thread.joinable()) shared_->thread.join();
    // The join makes this plain int readable without a lock. The code is not reset, so finishing
    // again reports the same failure.
    if (shared_->failure != 0) return make_error(system_error(shared_->failure));
    return Unit{};
}

Status<IoError> commit_atomic_write(StagedWrite staged) {
    assert(staged.handle_ != kNoStagedFile);
    // The flush comes before the rename; otherwise a crash could leave the target's name on
    // content that never reached the device.
    if (const int error = staged.seam_->sync(staged.handle_); error != 0) {
        staged.discard();
        return make_error(system_error(error));
    }
    // The hold on the temporary file lasts until it is renamed or removed.
    StagedHandle hold = std::exchange(staged.handle_, kNoStagedFile);
    // Refers to `hold` instead of copying it, and closes it on leaving the function, after the
    // rename or the removal on each path below.
    struct HoldCloser {
        StagedHandle& handle;
        ~HoldCloser() { close_staged_file(handle); }
    } hold_closer{hold};
    if (const int error = finish_staged_file(hold); error != 0) {
        remove_staged_file(staged.temporary_path_);
        return make_error(system_error(error));
    }
    auto persisted =
        persist_staged_file(staged.temporary_path_, staged.target_, staged.replace_, *staged.seam_);
    if (!persisted) remove_staged_file(staged.temporary_path_);
    return persisted;
}

// ---- steps ----------------------------------------------------------------------

Status<IoError> check_write_target(std::string_view path, bool replace) {
    auto found = look_up_target(path, replace);
    if (!found) return make_error(system_error(found.error()));
    if (!replace) {
        // A regular file, a directory and any other entry are refused alike.
        if (found->kind != TargetLookup::Kind::Missing) return make_error(already_exists());
        return Unit{};
    }
    switch (found->kind) {
        case TargetLookup::Kind::Missing:
            return Unit{};
        case TargetLookup::Kind::Directory:
            return make_error(is_a_directory());
        case TargetLookup::Kind::Other:
            // A FIFO, a device or a socket is never renamed over: the rename would
            // put a file where the system (or another program) expects that node.
            return make_error(not_regular_file());
        case TargetLookup::Kind::RegularFile:
            // On Linux a rename needs write permission on the folder, not on the file it replaces,
            // so without this test a read-only target would be overwritten.
            if (found->read_only) return make_error(permission_denied());
            return Unit{};
    }
    return Unit{};
}

Result<std::string, IoError> resolve_write_target(std::string_view path) {
    // The components of the path after its root, "." and empty ones left out.
    const std::size_t root = path_root_length(path);
    std::vector<std::string_view> parts;
    std::size_t start = root;
    // "a//./b.txt" yields "a" and "b.txt". The bound includes the path's size, where a trailing
    // separator leaves one last empty part that is skipped, so "dir/" names the file "dir".
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_path_separator(path[end]))
            ++end;
        const auto part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    if (parts.empty() || parts.back() == "..") return make_error(invalid_input());
    std::string folder(path.substr(0, root));
    // A ".." before the last part stays in the folder text and is left to canonical_folder.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder.append(parts[i]);
        folder.push_back(path_separator());
    }
    if (folder.empty()) folder.push_back('.');

    auto canonical = canonical_folder(folder);
    if (!canonical) return make_error(system_error(canonical.error()));
    std::string resolved = std::move(canonical).value();
    // A root such as "/" already ends in a separator, and a second one would give "//b.txt".
    if (resolved.empty() || !is_path_separator(resolved.back())) {
        resolved.push_back(path_separator());
    }
    // Only the folder was made canonical; the last part is appended as written, so a link of that
    // name is not resolved here.
    resolved.append(parts.back());
    return resolved;
}

// ---- whole content in one call ----------------------------------------------------

Status<AtomicWriteError> write_file_atomically(std::string_view target,
                                               std::span<const std::uint8_t> bytes, bool replace,
                                               const AtomicWriteSeam& seam) {
    auto staged = stage_atomic_write(target, replace, seam);
    if (!staged) return make_error(AtomicWriteError{AtomicWriteStep::Stage, staged.error()});
    // An empty span writes nothing and the commit then produces an empty file. When the write
    // fails, `staged` goes out of scope and removes the temporary file.
    if (auto written = write_staged_bytes(*staged, bytes); !written) {
        return make_error(AtomicWriteError{AtomicWriteStep::Write, written.error()});
    }
    if (auto committed = commit_atomic_write(std::move(staged).value()); !committed) {
        return make_error(AtomicWriteError{AtomicWriteStep::Commit, committed.error()});
    }
    return Unit{};
}

}  // namespace korvane
