// The preferred UI languages on Windows: the user's, as the system orders them.
#include <windows.h>

#include "quarn/i18n/system_languages.hpp"

namespace quarn {

std::vector<std::string> system_ui_languages() {
    ULONG count = 0;
    ULONG length = 0;
    std::vector<std::string> out;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0)
        return out;
    std::wstring names(length, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length)) return out;
    // A list of names, each ended by a zero, the list by another.
    for (size_t at = 0; at < names.size() && names[at] != L'\0';) {
        const size_t end = names.find(L'\0', at);
        const std::wstring_view name(names.data() + at,
                                     (end == std::wstring::npos ? names.size() : end) - at);
        const int n = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                          nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            std::string entry(static_cast<size_t>(n), '\0');
            WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()),
                                entry.data(), n, nullptr, nullptr);
            out.push_back(std::move(entry));
        }
        if (end == std::wstring::npos) break;
        at = end + 1;
    }
    return out;
}

}  // namespace quarn
