// The operating system's preferred user-interface languages, most preferred first.
//
// Linux (system_languages_linux.cpp), as gettext reads them: the entries of LANGUAGE split at
// ':' (ignored when the locale, the first non-empty of LC_ALL, LC_MESSAGES, LANG, is C or
// POSIX), then that locale. Empty entries are skipped; an empty list when nothing is set.
// Windows (system_languages_windows.cpp): the user's preferred UI languages as the system
// lists them (language names such as "en-US").
// Reads the environment; call from the UI thread during start-up.
#pragma once

#include <string>
#include <vector>

namespace quarn {

std::vector<std::string> system_ui_languages();

}  // namespace quarn
