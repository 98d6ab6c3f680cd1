/*
 * Converts AppSettings and RecentSession to and from JSON. Two constexpr forms pair each JSON key
 * with a struct member, and the record writers, record readers and lookup tables are all derived
 * from them, so both directions agree on the keys. The session form comes first because the
 * settings form uses it for its list elements.
 */
#include "domain/settings_json.hpp"

#include "json/fields.hpp"

namespace korvane {

using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

// clang-format off
constexpr auto kRecentSessionForm = json::form<RecentSession>(
    "struct RecentSession",
    json::text("title", &RecentSession::title),
    json::text("path", &RecentSession::path),
    json::u64("openedAtEpoch", &RecentSession::opened_at_epoch));

// Every key has a default; a theme or view mode past the spellings is written
// as "system" or "paired".
constexpr auto kSettingsForm = json::form<AppSettings>(
    "struct AppSettings",
    json::u32("schemaVersion", &AppSettings::schema_version).defaulted(),
    json::enumeration("theme", &AppSettings::theme, kThemeModeSpellings, ThemeMode::System)
        .defaulted(),
    json::text("language", &AppSettings::language).defaulted(),
    json::enumeration("traceViewMode", &AppSettings::trace_view_mode, kTraceViewModeSpellings,
                      TraceViewMode::Paired)
        .defaulted(),
    json::boolean("showOscilloscope", &AppSettings::show_oscilloscope).defaulted(),
    json::boolean("followTail", &AppSettings::follow_tail).defaulted(),
    json::boolean("leftSidebarOpen", &AppSettings::left_sidebar_open).defaulted(),
    json::usize("snaplen", &AppSettings::snaplen).defaulted(),
    json::boolean("autoFixUsbmon", &AppSettings::auto_fix_usbmon).defaulted(),
    json::list("recentSessions", &AppSettings::recent_sessions, kRecentSessionForm).defaulted());
// clang-format on

}  // namespace

const RecordTable kAppSettingsTable = kSettingsForm.table();
const RecordTable kRecentSessionTable = kRecentSessionForm.table();

std::size_t match_settings_key(std::string_view key) {
    return json::match_key(kAppSettingsTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_recent_session_json(Writer& w, const RecentSession& session) {
    json::write_form<kRecentSessionForm>(w, session);
}

void write_settings_json(Writer& w, const AppSettings& settings) {
    json::write_form<kSettingsForm>(w, settings);
}

// ---- readers --------------------------------------------------------------------

bool read_theme_json(Reader& r, ThemeMode& out) {
    // The spelling table is the one in the settings form, so a theme read on its own takes the
    // same spellings as one inside a settings record.
    return r.read_enum(kThemeModeSpellings, out);
}

bool read_trace_view_mode(Reader& r, TraceViewMode& out) {
    return r.read_enum(kTraceViewModeSpellings, out);
}

bool read_recent_session(Reader& r, RecentSession& out) {
    return json::read_form<kRecentSessionForm>(r, out);
}

// An element is appended before it is filled, so after a failed read `out` can end in a partly
// read session. Entries already in `out` stay in front.
bool read_recent_session_list(Reader& r, std::vector<RecentSession>& out) {
    return r.read_list([&] { return read_recent_session(r, out.emplace_back()); });
}

bool read_app_settings(Reader& r, AppSettings& s) {
    return json::read_form<kSettingsForm>(r, s);
}

// normalize_settings is not called here; a caller that needs the limits on snaplen and session
// count applies it to the result.
Result<AppSettings, json::JsonError> read_app_settings_json(std::string_view text) {
    return json::read_document<AppSettings>(text, read_app_settings);
}

}  // namespace korvane
