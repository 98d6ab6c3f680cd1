/*
 * Opens a path for reading through a Win32 handle, sorts what it got into file, folder, pipe or
 * device, and keeps the size of a disk file. The object owns the handle until it is moved from or
 * destroyed, with -1 for none, which is also the value of INVALID_HANDLE_VALUE. read() and
 * read_at() share the handle's one position, so calls on the same object must not overlap.
 */
#include <algorithm>
#include <utility>

#include "platform/read_only_file.hpp"
#include "windows_text.hpp"

namespace korvane {
// The path is passed wide as it stands; a folder is opened with backup semantics so that it
// can be told apart rather than refused with a bare access error. Others may write, rename
// and remove the file meanwhile, as on Linux.
Result<ReadOnlyFile, std::string> ReadOnlyFile::open(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return make_error(detail::windows_error_text(GetLastError()));
    ReadOnlyFile file;
    // From here `file` owns the handle, so the error return below closes it too.
    file.handle_ = reinterpret_cast<std::intptr_t>(h);
    BY_HANDLE_FILE_INFORMATION info{};
    // The type comes first: pipes and character devices are named without the query for file
    // information, which could fail on them.
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_PIPE) {
        file.kind_ = "a FIFO";
    } else if (type == FILE_TYPE_CHAR) {
        file.kind_ = "a device";
    } else if (!GetFileInformationByHandle(h, &info)) {
        return make_error(detail::windows_error_text(GetLastError()));
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        file.kind_ = "a folder";
    } else if (type != FILE_TYPE_DISK) {
        file.kind_ = "a special file";
    } else {
        // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
        file.size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), size_(other.size_), kind_(other.kind_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(detail::handle_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
        size_ = other.size_;
        kind_ = other.kind_;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (handle_ != -1) CloseHandle(detail::handle_of(handle_));
}

Result<std::size_t, std::string> ReadOnlyFile::read_at(std::uint64_t offset,
                                                       std::span<std::uint8_t> buffer) {
    // A positioned read moves the handle's position: it is put back for read().
    LARGE_INTEGER here{}, zero{};
    SetFilePointerEx(detail::handle_of(handle_), zero, &here, FILE_CURRENT);
    OVERLAPPED at{};
    // The offset is split the same way: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call takes at most 1 GiB; a larger buffer comes back
    // partly filled.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    const BOOL ok = ReadFile(detail::handle_of(handle_), buffer.data(), want, &got, &at);
    // Saved now, because putting the position back may overwrite the last error.
    const DWORD code = GetLastError();
    SetFilePointerEx(detail::handle_of(handle_), here, nullptr, FILE_BEGIN);
    // An offset at or past the end is a success with 0 bytes.
    if (!ok && code != ERROR_HANDLE_EOF) return make_error(detail::windows_error_text(code));
    return static_cast<std::size_t>(got);
}

Result<std::size_t, std::string> ReadOnlyFile::read(std::span<std::uint8_t> buffer) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!ReadFile(detail::handle_of(handle_), buffer.data(), want, &got, nullptr)) {
        const DWORD code = GetLastError();
        // A pipe whose writers have all closed it has ended, which is no error.
        if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return std::size_t{0};
        return make_error(detail::windows_error_text(code));
    }
    return static_cast<std::size_t>(got);
}

}  // namespace korvane
