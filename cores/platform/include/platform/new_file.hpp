// Files a writer makes beside their target and then puts in its place: created exclusively
// (a name that exists already is never opened), held open while they are written, flushed to
// the storage device and renamed over the target. The held file may be opened by name again
// (SQLite does), renamed and removed while it is held.
//
// Invariants: (1) the handle is closed when the object goes; (2) a held temporary is never
// removed by remove_stale_temporaries (temporary_lock.hpp). Owned by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace korvane {

class HeldFile {
  public:
    // Creates `path`; none when the name is taken; the system's text otherwise.
    static Result<std::optional<HeldFile>, std::string> create_new(
        const std::filesystem::path& path);

    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    // Marks the file as a live writer's temporary: false when a sweep took it first (the
    // caller drops it and draws another name).
    bool hold_as_temporary(const std::filesystem::path& path);

  private:
    HeldFile() = default;
    std::intptr_t handle_ = -1;
};

// Writes the file's data through to the storage device.
Result<Unit, std::string> flush_file_to_storage(const std::filesystem::path& path);
// Renames `from` over `to`, replacing it in one step.
Result<Unit, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to);
// Removes the file; nothing happens when it cannot be.
void remove_file(const std::filesystem::path& path) noexcept;

}  // namespace korvane
