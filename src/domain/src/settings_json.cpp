#include "domain/settings_json.hpp"

#include "usb/records_json.hpp"

namespace korvane {

using json::Field;
using json::Presence;
using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

constexpr Field kSettingsFields[] = {
    {"schemaVersion", Presence::Defaulted},    {"theme", Presence::Defaulted},
    {"language", Presence::Defaulted},         {"traceViewMode", Presence::Defaulted},
    {"showOscilloscope", Presence::Defaulted}, {"followTail", Presence::Defaulted},
    {"leftSidebarOpen", Presence::Defaulted},  {"snaplen", Presence::Defaulted},
    {"autoFixUsbmon", Presence::Defaulted},    {"recentSessions", Presence::Defaulted},
};

constexpr Field kRecentSessionFields[] = {{"title"}, {"path"}, {"openedAtEpoch"}};

std::string_view theme_spelling(ThemeMode theme) {
    switch (theme) {
        case ThemeMode::Dark:
            return "dark";
        case ThemeMode::Light:
            return "light";
        default:
            return "system";
    }
}

std::string_view trace_view_mode_spelling(TraceViewMode mode) {
    return mode == TraceViewMode::RawUrbs ? "raw-urbs" : "paired";
}

}  // namespace

const RecordTable kAppSettingsTable{"struct AppSettings", kSettingsFields};
const RecordTable kRecentSessionTable{"struct RecentSession", kRecentSessionFields};

std::size_t match_settings_key(std::string_view key) {
    return json::match_key(kAppSettingsTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_recent_session_json(Writer& w, const RecentSession& session) {
    w.begin_object();
    w.key("title").string(session.title);
    w.key("path").string(session.path);
    w.key("openedAtEpoch").u64(session.opened_at_epoch);
    w.end_object();
}

void write_settings_json(Writer& w, const AppSettings& s) {
    w.begin_object();
    w.key("schemaVersion").u64(s.schema_version);
    w.key("theme").string(theme_spelling(s.theme));
    w.key("language").string(s.language);
    w.key("traceViewMode").string(trace_view_mode_spelling(s.trace_view_mode));
    w.key("showOscilloscope").boolean(s.show_oscilloscope);
    w.key("followTail").boolean(s.follow_tail);
    w.key("leftSidebarOpen").boolean(s.left_sidebar_open);
    w.key("snaplen").u64(s.snaplen);
    w.key("autoFixUsbmon").boolean(s.auto_fix_usbmon);
    write_array_member(w, "recentSessions", s.recent_sessions, write_recent_session_json);
    w.end_object();
}

// ---- readers --------------------------------------------------------------------

bool read_theme_json(Reader& r, ThemeMode& out) {
    return r.read_enum(kThemeModeSpellings, out);
}

bool read_trace_view_mode(Reader& r, TraceViewMode& out) {
    return r.read_enum(kTraceViewModeSpellings, out);
}

bool read_recent_session(Reader& r, RecentSession& out) {
    return r.read_record(kRecentSessionTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_string(out.title);
            case 1:
                return r.read_string(out.path);
            default:
                return r.read_u64(out.opened_at_epoch);
        }
    });
}

bool read_recent_session_list(Reader& r, std::vector<RecentSession>& out) {
    return r.read_list([&] { return read_recent_session(r, out.emplace_back()); });
}

bool read_app_settings(Reader& r, AppSettings& s) {
    return r.read_record(kAppSettingsTable, [&](std::size_t field) {
        switch (field) {
            case 0:
                return r.read_u32(s.schema_version);
            case 1:
                return read_theme_json(r, s.theme);
            case 2:
                return r.read_string(s.language);
            case 3:
                return read_trace_view_mode(r, s.trace_view_mode);
            case 4:
                return r.read_bool(s.show_oscilloscope);
            case 5:
                return r.read_bool(s.follow_tail);
            case 6:
                return r.read_bool(s.left_sidebar_open);
            case 7:
                return r.read_usize(s.snaplen);
            case 8:
                return r.read_bool(s.auto_fix_usbmon);
            default:
                return read_recent_session_list(r, s.recent_sessions);
        }
    });
}

Result<AppSettings, json::JsonError> read_app_settings_json(std::string_view text) {
    return json::read_document<AppSettings>(text, read_app_settings);
}

}  // namespace korvane
