/*
 * Fixes the bytes of the settings file and the rules for reading it back. saved_file and loaded
 * both pass through normalize_settings, so they show what a user's file ends up holding, while
 * direct calls to the reader and writer show the values before any limit is applied. Unknown keys
 * and missing members are tolerated, but a known member with a wrong type or spelling makes the
 * whole read fail.
 */
#include "domain/settings_json.hpp"

#include <gtest/gtest.h>

#include "json/testing.hpp"

namespace korvane {
namespace {

using testing::expect_json_round_trip;
using testing::json_message;

// The members stand in declaration order, which is also the order of the array form and the
// numbering used by match_settings_key. No newline follows the last brace.
constexpr std::string_view kDefaultFile = R"({
  "schemaVersion": 1,
  "theme": "dark",
  "language": "en",
  "traceViewMode": "paired",
  "showOscilloscope": true,
  "followTail": true,
  "leftSidebarOpen": true,
  "snaplen": 65535,
  "autoFixUsbmon": false,
  "recentSessions": []
})";

// What the application's save writes: the normalised record, indented at depth 0.
std::string saved_file(const AppSettings& settings) {
    json::Writer w(json::Style::Indented);
    write_settings_json(w, normalize_settings(settings));
    // Moves the finished text out of the writer, which is not used again.
    return std::move(w).take();
}

// What the application's load keeps: the normalised record, or the error text.
AppSettings loaded(std::string_view text) {
    auto read = read_app_settings_json(text);
    // A non-fatal check, because the fatal macros cannot be used in a function that returns a
    // value. After a failure the defaults are returned, so a later comparison may still pass, but
    // the test is already marked as failed.
    EXPECT_TRUE(read.ok()) << json::format_json_error(read.error()) << "\n" << text;
    return read.ok() ? normalize_settings(read.value()) : AppSettings{};
}

// Each entry depends only on its index, so a shorter list is exactly the front of a longer one.
// The limit test uses this to tell which entries were kept.
std::vector<RecentSession> sessions(int count) {
    std::vector<RecentSession> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"Session " + std::to_string(i), "/tmp/s" + std::to_string(i) + ".kvane",
                       1'700'000'000u + static_cast<unsigned>(i)});
    return out;
}

TEST(SettingsJson, DefaultFileBytes) {
    EXPECT_EQ(saved_file(AppSettings{}), kDefaultFile);
    // An empty object and an empty array both mean that every member takes its default.
    EXPECT_EQ(loaded("{}"), AppSettings{});
    EXPECT_EQ(loaded("[]"), AppSettings{});
    EXPECT_EQ(saved_file(loaded("{}")), kDefaultFile);
    EXPECT_EQ(loaded(kDefaultFile), AppSettings{});
}

TEST(SettingsJson, RecentSessionsLayout) {
    AppSettings s;
    s.theme = ThemeMode::System;
    s.language = "zh-CN";
    s.trace_view_mode = TraceViewMode::RawUrbs;
    s.follow_tail = false;
    s.snaplen = 4096;
    s.auto_fix_usbmon = true;
    s.recent_sessions = {{"Mouse \"A\"", "C:\\caps\\m\xC3\xA9.kvane", 1'700'000'000}, {"", "", 0}};
    // The literal is split because a raw string cannot hold hex escapes. The two bytes in the
    // middle must appear unescaped in the file, while the quotes and backslashes around them are
    // escaped.
    EXPECT_EQ(saved_file(s), R"({
  "schemaVersion": 1,
  "theme": "system",
  "language": "zh-CN",
  "traceViewMode": "raw-urbs",
  "showOscilloscope": true,
  "followTail": false,
  "leftSidebarOpen": true,
  "snaplen": 4096,
  "autoFixUsbmon": true,
  "recentSessions": [
    {
      "title": "Mouse \"A\"",
      "path": "C:\\caps\\m)"
                             "\xC3\xA9"
                             R"(.kvane",
      "openedAtEpoch": 1700000000
    },
    {
      "title": "",
      "path": "",
      "openedAtEpoch": 0
    }
  ]
})");
    expect_json_round_trip(s, write_settings_json, read_app_settings_json);

    // Values outside the enumerations are written as the fallback spellings.
    AppSettings odd;
    // The fallback need not be the default: an unknown theme is written as system although a fresh
    // file says dark. For the view mode the two happen to agree.
    odd.theme = static_cast<ThemeMode>(7);
    odd.trace_view_mode = static_cast<TraceViewMode>(9);
    const std::string text = saved_file(odd);
    EXPECT_NE(text.find(R"("theme": "system",)"), std::string::npos);
    EXPECT_NE(text.find(R"("traceViewMode": "paired",)"), std::string::npos);
}

TEST(SettingsJson, Normalisation) {
    struct Snap {
        std::uint64_t read;
        std::uint64_t kept;
    };
    // Normalising clamps snaplen to 64 through 1048576: 10 rises to 64, 5000000 drops to 1048576,
    // and 70000 stays although it exceeds the default of 65535.
    for (const Snap& c :
         {Snap{0, 64}, Snap{10, 64}, Snap{64, 64}, Snap{70000, 70000}, Snap{1048576, 1048576},
          Snap{5000000, 1048576}, Snap{UINT64_MAX, 1048576}}) {
        const std::string text = R"({"snaplen":)" + std::to_string(c.read) + "}";
        auto raw = read_app_settings_json(text);
        ASSERT_TRUE(raw.ok()) << text;
        EXPECT_EQ(raw->snaplen, c.read);  // the reader keeps what it read
        EXPECT_EQ(loaded(text).snaplen, c.kept) << text;
    }

    struct Language {
        std::string_view json;
        std::string_view kept;
    };
    // A language made up of white space alone, including the wide space U+3000, becomes en.
    // Nothing is trimmed otherwise, so " de " keeps its spaces. The escapes sit in raw strings and
    // are decoded by the JSON reader, not by the compiler.
    for (const Language& c :
         {Language{R"("")", "en"}, Language{R"("   ")", "en"}, Language{R"("\t\u3000\n")", "en"},
          Language{R"(" de ")", " de "}, Language{R"("fr")", "fr"}}) {
        EXPECT_EQ(loaded(R"({"language":)" + std::string(c.json) + "}").language, c.kept) << c.json;
    }

    EXPECT_EQ(read_app_settings_json(R"({"schemaVersion":7})")->schema_version, 7u);
    EXPECT_EQ(loaded(R"({"schemaVersion":7})").schema_version, 1u);
    EXPECT_EQ(saved_file(loaded(R"({"schemaVersion":7})")), kDefaultFile);

    AppSettings many;
    many.recent_sessions = sessions(12);
    // Neither the writer nor the reader shortens the list: all twelve entries survive until
    // normalize_settings keeps the first eight. Normalising a second time must change nothing.
    json::Writer w;
    write_settings_json(w, many);
    auto raw = read_app_settings_json(w.text());
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(raw->recent_sessions.size(), 12u);
    const AppSettings kept = normalize_settings(raw.value());
    EXPECT_EQ(kept.recent_sessions, sessions(8));
    EXPECT_EQ(normalize_settings(kept), kept);
}

TEST(SettingsJson, KeysAndShapes) {
    AppSettings light;
    light.theme = ThemeMode::Light;
    EXPECT_EQ(loaded(R"({"theme":"light"})"), light);
    EXPECT_EQ(loaded(R"({"theme":{"system":null}})").theme, ThemeMode::System);
    EXPECT_EQ(loaded(R"({"traceViewMode":{"raw-urbs":null}})").trace_view_mode,
              TraceViewMode::RawUrbs);
    // Each switch has its own default: followTail is true when absent and autoFixUsbmon is false,
    // whatever other members the file sets.
    EXPECT_EQ(loaded(R"({"autoFixUsbmon":true,"showOscilloscope":false})").follow_tail, true);
    EXPECT_EQ(loaded(R"({"followTail":false})").auto_fix_usbmon, false);

    // Keys of another version are skipped and never written back.
    const AppSettings skipped =
        loaded(R"({"futureKey":{"deep":[[[]]]},"Theme":"light","futureKey":1})");
    // The repeated futureKey is no duplicate error, since only known members are tracked, and the
    // capitalised Theme does not match, so the theme stays dark.
    EXPECT_EQ(skipped, AppSettings{});
    EXPECT_EQ(saved_file(skipped), kDefaultFile);

    // The array may end early: five of ten members are given and the rest are defaults. The
    // entries of recentSessions are stricter and need all three elements.
    auto positional = read_app_settings_json(R"([3,"light","de","raw-urbs",false])");
    ASSERT_TRUE(positional.ok());
    EXPECT_EQ(positional->schema_version, 3u);
    EXPECT_EQ(positional->language, "de");
    EXPECT_FALSE(positional->show_oscilloscope);
    EXPECT_TRUE(positional->follow_tail);
    EXPECT_EQ(positional->snaplen, kDefaultSnaplen);

    auto entry = read_app_settings_json(
        R"({"recentSessions":[["t","p",5],{"openedAtEpoch":6,"path":"q","title":"u","x":null}]})");
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(entry->recent_sessions, (std::vector<RecentSession>{{"t", "p", 5}, {"u", "q", 6}}));

    EXPECT_EQ(match_settings_key("recentSessions"), 9u);
    EXPECT_EQ(match_settings_key("snapLen"), json::kIgnoredKey);
}

TEST(SettingsJson, RejectedFiles) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // A null theme fails at the first character of the value, column 10, because an enumeration
    // wants a string or an object; a null language fails as a wrong type. A duplicate is reported
    // at the end of the second key, column 22, before its value is read. Columns restart after a
    // newline, and empty input is column 0. A byte order mark is not skipped.
    const Case cases[] = {
        {R"({"theme":"Dark"})",
         "unknown variant `Dark`, expected one of `dark`, `light`, `system` at line 1 column 15"},
        {R"({"theme":"Light"})",
         "unknown variant `Light`, expected one of `dark`, `light`, `system` at line 1 column 16"},
        {R"({"theme":null})", "expected value at line 1 column 10"},
        {R"({"theme":2})", "expected value at line 1 column 10"},
        {R"({"theme":{"dark":1}})", "invalid type: integer `1`, expected unit at line 1 column 18"},
        {R"({"theme":{"dark":null,"light":null}})", "expected value at line 1 column 21"},
        {R"({"traceViewMode":"raw"})",
         "unknown variant `raw`, expected `paired` or `raw-urbs` at line 1 column 22"},
        {R"({"language":null})", "invalid type: null, expected a string at line 1 column 16"},
        {R"({"followTail":1})",
         "invalid type: integer `1`, expected a boolean at line 1 column 15"},
        {R"({"snaplen":65535.0})",
         "invalid type: floating point `65535.0`, expected usize at line 1 column 18"},
        {R"({"snaplen":1e5})",
         "invalid type: floating point `100000.0`, expected usize at line 1 column 14"},
        {R"({"snaplen":"65535"})",
         R"(invalid type: string "65535", expected usize at line 1 column 18)"},
        {R"({"snaplen":-1})", "invalid value: integer `-1`, expected usize at line 1 column 13"},
        {R"({"schemaVersion":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
        {R"({"snaplen":1,"snaplen":2})", "duplicate field `snaplen` at line 1 column 22"},
        {R"({"recentSessions":null})",
         "invalid type: null, expected a sequence at line 1 column 22"},
        {R"({"recentSessions":[{"title":"t","path":"p"}]})",
         "missing field `openedAtEpoch` at line 1 column 43"},
        {R"({"recentSessions":[{"title":"t","title":"u"}]})",
         "duplicate field `title` at line 1 column 39"},
        {R"({"recentSessions":[[]]})",
         "invalid length 0, expected struct RecentSession with 3 elements at line 1 column 21"},
        {R"({"recentSessions":[7]})",
         "invalid type: integer `7`, expected struct RecentSession at line 1 column 20"},
        {R"({} {})", "trailing characters at line 1 column 4"},
        {"{}\n  x", "trailing characters at line 2 column 3"},
        {R"([1,"dark","en","paired",true,true,true,65535,false,[],1])",
         "trailing characters at line 1 column 55"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"("settings")",
         R"(invalid type: string "settings", expected struct AppSettings at line 1 column 10)"},
    };
    for (const Case& c : cases) {
        auto read = read_app_settings_json(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(json::format_json_error(read.error()), c.error) << c.text;
    }
    // White space around the object is no error.
    EXPECT_EQ(loaded(" \t\r\n{}\r\n "), AppSettings{});
    // json_message answers "ok" for a successful read, so an accepted text cannot pass for one of
    // the error messages.
    EXPECT_EQ(json_message(read_app_settings_json(kDefaultFile)), "ok");
}

}  // namespace
}  // namespace korvane
