// The preferred UI languages on Linux, read from the environment as gettext does.
#include <cstdlib>
#include <string_view>

#include "quarn/i18n/system_languages.hpp"

namespace quarn {

namespace {

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

// "C", "POSIX", also with a codeset or modifier ("C.UTF-8").
bool is_c_locale(std::string_view locale) {
    const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
    return name == "C" || name == "POSIX";
}

}  // namespace

std::vector<std::string> system_ui_languages() {
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = env(name);
        if (!locale.empty()) break;
    }
    std::vector<std::string> out;
    if (!is_c_locale(locale)) {
        std::string_view list = env("LANGUAGE");
        while (!list.empty()) {
            const size_t colon = list.find(':');
            const std::string_view entry = list.substr(0, colon);
            if (!entry.empty()) out.emplace_back(entry);
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    if (!locale.empty()) out.emplace_back(locale);
    return out;
}

}  // namespace quarn
