// Text conversions, error texts and the held-open query of the Windows sources of the seams.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::detail {

inline std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

inline std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

// A handle kept in a handle-neutral integer, and back.
inline HANDLE handle_of(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
inline std::intptr_t value_of(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

// The system's text for a GetLastError code, without its line ending.
inline std::string windows_error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? narrow(std::wstring_view(buffer, n)) : "";
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "system error " + std::to_string(code);
    return text;
}

// ERROR_DIRECTORY_NOT_SUPPORTED, which the MinGW headers do not declare: the code of a
// folder where a file is to be written.
inline constexpr DWORD kErrorDirectoryNotSupported = 336;

// Another program holds the file open in a way that keeps it from being replaced: an open
// of it for deletion, which every open that shares deletion allows, fails.
inline bool held_open_by_another_program(const std::wstring& path) {
    HANDLE h = CreateFileW(
        path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Whether a replace of `target` refused with `code` was refused because another program holds
// the target open, told apart from other refusals of access.
inline bool refused_as_held_open(DWORD code, const std::wstring& target) {
    return (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) &&
           held_open_by_another_program(target);
}

}  // namespace korvane::detail
