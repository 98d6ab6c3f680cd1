// A file opened for reading only, as the capture import reads it: opened without waiting
// (a FIFO's open does not wait for a writer), told apart from folders, FIFOs, devices and
// sockets, read whole in pieces. Paths are the system's own (wide on Windows).
//
// Invariant: (1) the file is closed when the object goes. Owned by one thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace korvane {

class ReadOnlyFile {
  public:
    // Opens `path`; the system's text when it cannot be opened or examined.
    static Result<ReadOnlyFile, std::string> open(const std::filesystem::path& path);

    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
    ~ReadOnlyFile();

    // "a folder", "a FIFO", "a device", "a socket" or "a special file"; none for a regular file.
    std::optional<std::string_view> non_regular_kind() const { return kind_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }

    // Reads up to buffer.size() bytes at `offset` (the position of read() stays): the count,
    // 0 at the end, or the system's text.
    Result<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer);
    // Reads up to buffer.size() bytes from the current position on.
    Result<std::size_t, std::string> read(std::span<std::uint8_t> buffer);

  private:
    ReadOnlyFile() = default;
    std::intptr_t handle_ = -1;  // the system's descriptor or handle
    std::uint64_t size_ = 0;
    std::optional<std::string_view> kind_;
};

}  // namespace korvane
