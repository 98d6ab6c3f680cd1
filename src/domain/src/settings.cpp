/*
 * Returns a corrected copy of the settings it is given, with out-of-range values pulled into range
 * and none of them rejected.
 */
#include "domain/settings.hpp"

#include <algorithm>

#include "usb/helpers.hpp"

namespace korvane {

AppSettings normalize_settings(AppSettings settings) {
    settings.schema_version = kSettingsSchemaVersion;
    settings.snaplen = std::clamp(settings.snaplen, kMinSnaplen, kMaxSnaplen);
    if (trim_unicode_whitespace(settings.language).empty()) settings.language = "en";
    // Shrinking cuts from the back, so the first entries stay.
    if (settings.recent_sessions.size() > kMaxRecentSessions)
        settings.recent_sessions.resize(kMaxRecentSessions);
    return settings;
}

}  // namespace korvane
