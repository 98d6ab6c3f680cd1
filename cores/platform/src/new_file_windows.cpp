#include <utility>

#include "platform/new_file.hpp"
#include "windows_text.hpp"

namespace korvane {
// The file is shared for reading, writing and deletion, so that it can be opened again by
// name, renamed and removed while held; a sweep's exclusive open fails while it is held,
// which tells it that the writer still runs (temporary_lock_windows.cpp).
Result<std::optional<HeldFile>, std::string> HeldFile::create_new(
    const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
            return std::optional<HeldFile>();
        }
        return make_error(detail::windows_error_text(code));
    }
    HeldFile file;
    file.handle_ = reinterpret_cast<std::intptr_t>(h);
    return std::optional<HeldFile>(std::move(file));
}

HeldFile::HeldFile(HeldFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(detail::handle_of(handle_));
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (handle_ != -1) CloseHandle(detail::handle_of(handle_));
}

// Holding the handle is the mark; the file only has to be there still.
bool HeldFile::hold_as_temporary(const std::filesystem::path& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<Unit, std::string> flush_file_to_storage(const std::filesystem::path& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return make_error(detail::windows_error_text(GetLastError()));
    const BOOL flushed = FlushFileBuffers(h);
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (!flushed) return make_error(detail::windows_error_text(code));
    return Unit{};
}

// Windows' replace-by-rename: the target is replaced in one step, written through. A target
// that another program holds open refuses it, told apart from other refusals of access.
Result<Unit, std::string> replace_file(const std::filesystem::path& from,
                                       const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = GetLastError();
        if (detail::refused_as_held_open(code, to.wstring()))
            return make_error(std::string("the file is open in another program"));
        return make_error(detail::windows_error_text(code));
    }
    return Unit{};
}

void remove_file(const std::filesystem::path& path) noexcept {
    DeleteFileW(path.c_str());
}

}  // namespace korvane
