#include <algorithm>

#include "platform/whole_file.hpp"
#include "wide_path.hpp"
#include "windows_text.hpp"

namespace korvane {

// The name itself is opened (a link as the link): one that is a link is closed again
// untouched, a file is emptied and written.
int write_whole_file(std::string_view path, std::string_view bytes) {
    const auto wide = detail::wide_path(path);
    if (!wide) return ERROR_INVALID_NAME;
    HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        // A folder at the name is refused as "access denied", which would send the user
        // looking at rights: it is said to be a folder.
        if (code == ERROR_ACCESS_DENIED) {
            const DWORD attributes = GetFileAttributesW(wide->c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return detail::kErrorDirectoryNotSupported;
        }
        return static_cast<int>(code);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return static_cast<int>(code);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(h);
        return ERROR_CANT_ACCESS_FILE;
    }
    DWORD error = 0;
    if (!SetEndOfFile(h)) error = GetLastError();
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data() + done, want, &written, nullptr)) {
            error = GetLastError();
        } else if (written == 0) {
            error = ERROR_WRITE_FAULT;
        }
        done += written;
    }
    if (!CloseHandle(h) && error == 0) error = GetLastError();
    return static_cast<int>(error);
}

}  // namespace korvane
