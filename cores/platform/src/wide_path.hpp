// The wide form of a path given as UTF-8 text, for the Windows sources of the seams.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace korvane::detail {

// None for text that is not UTF-8, which names no file (ERROR_INVALID_NAME).
inline std::optional<std::wstring> wide_path(std::string_view text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
    return out;
}

}  // namespace korvane::detail
