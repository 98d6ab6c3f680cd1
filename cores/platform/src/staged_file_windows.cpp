#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/staged_file.hpp"
#include "wide_path.hpp"
#include "windows_text.hpp"

namespace korvane {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

}  // namespace

// Shared for reading, writing and deletion, so that the file can be renamed and removed by
// name while it is held; a sweep's exclusive open fails while it is held, which tells it that
// the writer still runs (temporary_lock_windows.cpp).
Result<std::optional<StagedFileHandle>, int> create_staged_file(std::string_view path) {
    const auto wide = detail::wide_path(path);
    if (!wide) return make_error(static_cast<int>(ERROR_INVALID_NAME));
    HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) {
            return std::optional<StagedFileHandle>();
        }
        return make_error(static_cast<int>(code));
    }
    return std::optional<StagedFileHandle>(reinterpret_cast<StagedFileHandle>(h));
}

StagedFileWrite write_staged_file(StagedFileHandle handle, std::span<const std::uint8_t> bytes) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(detail::handle_of(handle), bytes.data(), want, &written, nullptr)) {
        return {0, static_cast<int>(GetLastError())};
    }
    return {static_cast<std::size_t>(written), 0};
}

int flush_staged_file(StagedFileHandle handle) {
    return FlushFileBuffers(detail::handle_of(handle)) ? 0 : static_cast<int>(GetLastError());
}

// Windows has no write-back that does not wait: the flushes do it all.
void start_staged_file_writeback(StagedFileHandle) {}

// The handle stays open until the rename: it is the hold (invariant 1), and the file is
// renamed through the sharing it grants.
int finish_staged_file(StagedFileHandle&) {
    return 0;
}

void close_staged_file(StagedFileHandle& handle) noexcept {
    if (handle == kNoStagedFile) return;
    CloseHandle(detail::handle_of(std::exchange(handle, kNoStagedFile)));
}

// While held, the file goes when its last handle closes.
void remove_staged_file(std::string_view path) noexcept {
    if (const auto wide = detail::wide_path(path)) DeleteFileW(wide->c_str());
}

// Windows' replace-by-rename, written through. A target that another program holds open
// refuses it: that is told apart from other refusals of access.
int rename_staged_file(std::string_view from, std::string_view to, bool replace) {
    const auto source = detail::wide_path(from), target = detail::wide_path(to);
    if (!source || !target) return ERROR_INVALID_NAME;
    DWORD flags = MOVEFILE_WRITE_THROUGH;
    if (replace) flags |= MOVEFILE_REPLACE_EXISTING;
    if (MoveFileExW(source->c_str(), target->c_str(), flags)) return 0;
    const DWORD code = GetLastError();
    if (detail::refused_as_held_open(code, *target)) return ERROR_SHARING_VIOLATION;
    return static_cast<int>(code);
}

// Following links: the entry is opened for its attributes alone, which no other program's
// sharing refuses; a pipe or a device is no file. Not following them: its own attributes.
Result<TargetLookup, int> look_up_target(std::string_view path, bool follow_links) {
    const auto wide = detail::wide_path(path);
    if (!wide) return make_error(static_cast<int>(ERROR_INVALID_NAME));
    TargetLookup found;
    if (!follow_links) {
        const DWORD attributes = GetFileAttributesW(wide->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            if (is_missing(code)) return found;
            return make_error(static_cast<int>(code));
        }
        found.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TargetLookup::Kind::Directory
                                                             : TargetLookup::Kind::RegularFile;
        found.read_only = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        return found;
    }
    HANDLE h = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (is_missing(code)) return found;
        return make_error(static_cast<int>(code));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = GetFileType(h);
    const bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    const DWORD code = GetLastError();
    CloseHandle(h);
    if (type != FILE_TYPE_DISK) {
        found.kind = TargetLookup::Kind::Other;
        found.other_kind = type == FILE_TYPE_PIPE   ? "a FIFO"
                           : type == FILE_TYPE_CHAR ? "a device"
                                                    : "a special file";
    } else if (!known) {
        return make_error(static_cast<int>(code));
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        found.kind = TargetLookup::Kind::Directory;
    } else {
        found.kind = TargetLookup::Kind::RegularFile;
        found.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    }
    return found;
}

bool is_path_separator(char c) {
    return c == '\\' || c == '/';
}

char path_separator() {
    return '\\';
}

// "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\", "C:\", "C:" and "\".
std::size_t path_root_length(std::string_view path) {
    const auto drive_at = [&](std::size_t i) {
        if (path.size() < i + 2 || path[i + 1] != ':') return false;
        const char letter = path[i];
        return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    };
    const auto separator_at = [&](std::size_t i) {
        return i < path.size() && is_path_separator(path[i]);
    };
    // The end of the component starting at `i` and of the separator after it.
    const auto past_component = [&](std::size_t i) {
        while (i < path.size() && !is_path_separator(path[i]))
            ++i;
        return i < path.size() ? i + 1 : i;
    };
    if (separator_at(0) && separator_at(1)) {
        std::size_t at = 2;
        if (path.size() > 3 && (path[2] == '?' || path[2] == '.') && separator_at(3)) {
            at = 4;
            if (drive_at(at)) return separator_at(at + 2) ? at + 3 : at + 2;
            const std::string_view rest = path.substr(at);
            if (!(rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") &&
                  is_path_separator(rest[3]))) {
                return past_component(at);  // a device's namespace: "\\.\pipe\", ...
            }
            at += 4;
        }
        return past_component(past_component(at));
    }
    if (drive_at(0)) return separator_at(2) ? 3 : 2;
    return separator_at(0) ? 1 : 0;
}

// The folder is opened for its attributes and its final path asked of the handle, which
// resolves links and gives the name's own case; "\\?\" is taken off the front.
Result<std::string, int> canonical_folder(std::string_view folder) {
    const auto wide = detail::wide_path(folder);
    if (!wide) return make_error(static_cast<int>(ERROR_INVALID_NAME));
    HANDLE h = CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return make_error(static_cast<int>(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return make_error(static_cast<int>(code));
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return make_error(static_cast<int>(ERROR_DIRECTORY));
    }
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) {
            const DWORD code = GetLastError();
            CloseHandle(h);
            return make_error(static_cast<int>(code));
        }
        if (n < name.size()) {
            name.resize(n);
            break;
        }
        name.resize(n + 1);
    }
    CloseHandle(h);
    if (name.starts_with(L"\\\\?\\UNC\\")) {
        name = L"\\\\" + name.substr(8);
    } else if (name.starts_with(L"\\\\?\\")) {
        name = name.substr(4);
    }
    std::string text = detail::narrow(name);
    while (text.size() > path_root_length(text) && is_path_separator(text.back()))
        text.pop_back();
    return text;
}

FileErrorKind file_error_kind(int code) {
    switch (static_cast<DWORD>(code)) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return FileErrorKind::AlreadyExists;
        case ERROR_SHARING_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return FileErrorKind::HeldOpen;
        default:
            return FileErrorKind::Other;
    }
}

// A folder in a file's place is said in words of its own: Wine has no text for its code.
std::string file_error_text(int code) {
    if (static_cast<DWORD>(code) == detail::kErrorDirectoryNotSupported)
        return "Is a folder, not a file";
    return detail::windows_error_text(static_cast<DWORD>(code));
}

}  // namespace korvane
