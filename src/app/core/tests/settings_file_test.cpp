/*
 * Checks how settings go to disk and come back: the bytes a save writes, the record a load makes
 * from a text, and the error each kind of bad file gives. The fixture's write_settings() puts a
 * raw text in place for a load to read. A load has three outcomes: an error, success without a
 * value when no file is there, and success with a record. Saving and loading both bring values
 * into range.
 */
#include "app/core/settings_file.hpp"

#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "domain/settings_json.hpp"
#include "json/json.hpp"

namespace korvane::apptest {
namespace {

class SettingsFileTest : public AppTest {};

TEST_F(SettingsFileTest, TheFirstSaveWritesTheDefaultObjectIntoNewFolders) {
    const SettingsPaths paths = resolve_settings_path();
    EXPECT_EQ(paths.folder, settings_dir());
    EXPECT_EQ(paths.file, settings_file());
    // Resolving the paths must not create anything; the folders may appear only with the save
    // below.
    ASSERT_FALSE(fs::exists(first_made_folder));

    ASSERT_TRUE(save_settings_file(paths.file, AppSettings{}).ok());
    EXPECT_EQ(testing::read_text(paths.file), kDefaultFile);
    EXPECT_EQ(testing::folder_entries(paths.folder), std::vector<std::string>{"settings.json"});
}

// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Three fields break the file's limits: snaplen 10 becomes 64, the blank language becomes en, and
// ten recent sessions are cut to eight. This happens on a copy, so the record passed in must
// compare equal afterwards.
TEST_F(SettingsFileTest, WritesTheNormalisedCopyAndLeavesTheCallersRecord) {
    AppSettings settings;
    settings.theme = ThemeMode::System;
    settings.snaplen = 10;
    settings.language = "   ";
    for (int i = 0; i < 10; ++i)
        settings.recent_sessions.push_back({"S" + std::to_string(i), "/c/" + std::to_string(i), 7});
    const AppSettings before = settings;
    ASSERT_TRUE(save_settings_file(settings_file(), settings).ok());
    EXPECT_EQ(settings, before);

    const std::string text = testing::read_text(settings_file());
    EXPECT_TRUE(
        text.starts_with("{\n  \"schemaVersion\": 1,\n  \"theme\": \"system\",\n  "
                         "\"language\": \"en\",\n"))
        << text;
    EXPECT_NE(text.find("\"snaplen\": 64,\n"), std::string::npos);
    // S7 is the eighth entry and closes the list, so entries are dropped from the back; the text
    // ends at the brace with no newline after it.
    EXPECT_TRUE(
        text.ends_with("    {\n"
                       "      \"title\": \"S7\",\n"
                       "      \"path\": \"/c/7\",\n"
                       "      \"openedAtEpoch\": 7\n"
                       "    }\n"
                       "  ]\n"
                       "}"))
        << text;
    EXPECT_EQ(text.find("S8"), std::string::npos);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST_F(SettingsFileTest, LoadTable) {
    auto with = [](auto change) {
        AppSettings s;
        change(s);
        return s;
    };
    std::vector<RecentSession> ten;
    std::string ten_json = "[";
    for (int i = 0; i < 10; ++i) {
        ten.push_back({"T" + std::to_string(i), "/p/" + std::to_string(i), 100u + i});
        ten_json += (i ? "," : "") + std::string("{\"title\":\"T") + std::to_string(i) +
                    "\",\"path\":\"/p/" + std::to_string(i) +
                    "\",\"openedAtEpoch\":" + std::to_string(100 + i) + "}";
    }
    ten_json += "]";
    // The text keeps all ten entries while the expected list stops at T7, as the load drops what
    // follows the eighth.
    ten.resize(8);

    struct Case {
        std::string text;
        AppSettings expected;
    };
    // snaplen is held between 64 and 1048576: 10 rises to 64, 5000000 falls to 1048576, 4096
    // stays. A blank language gives the default, yet " de " keeps its spaces, so nothing is
    // trimmed. A schemaVersion other than the 1 that a save writes is accepted.
    const Case cases[] = {
        {"{}", AppSettings{}},
        {R"({"schemaVersion": 9})", AppSettings{}},
        {R"({"snaplen": 10})", with([](AppSettings& s) { s.snaplen = 64; })},
        {R"({"snaplen": 5000000})", with([](AppSettings& s) { s.snaplen = 1'048'576; })},
        {R"({"snaplen": 4096})", with([](AppSettings& s) { s.snaplen = 4096; })},
        {R"({"language": "   "})", AppSettings{}},
        {R"({"language": " de "})", with([](AppSettings& s) { s.language = " de "; })},
        {R"({"language": "zh-CN", "theme": "light", "unknownKey": [1, {"a": 2}]})",
         with([](AppSettings& s) {
             s.language = "zh-CN";
             s.theme = ThemeMode::Light;
         })},
        {"{\"recentSessions\": " + ten_json + "}",
         with([&](AppSettings& s) { s.recent_sessions = ten; })},
    };
    for (const Case& c : cases) {
        write_settings(c.text);
        auto loaded = load_settings_file(settings_file());
        ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error().text();
        ASSERT_TRUE(loaded->has_value()) << c.text;
        EXPECT_EQ(**loaded, c.expected) << c.text;
        EXPECT_EQ(testing::read_text(settings_file()), c.text);  // a load never writes
    }

    // An unknown key read in is not written back.
    write_settings(R"({"unknownKey": true})");
    auto loaded = load_settings_file(settings_file());
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    // The key is lost because only the AppSettings record passes from load to save, and it has no
    // field for it.
    ASSERT_TRUE(save_settings_file(settings_file(), **loaded).ok());
    EXPECT_EQ(testing::read_text(settings_file()), kDefaultFile);
}

TEST_F(SettingsFileTest, LoadFailures) {
    // No file has been written yet. Absence counts as success with an empty optional, so a caller
    // can tell it from a broken file.
    auto missing = load_settings_file(settings_file());
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->has_value());

    for (std::string_view text :
         {std::string_view(R"({"theme": "dark", "theme": "light"})"),
          std::string_view("{\"snaplen\": 12,}"), std::string_view(R"({"theme": "sepia"})"),
          std::string_view("")}) {
        write_settings(text);
        auto loaded = load_settings_file(settings_file());
        ASSERT_FALSE(loaded.ok()) << text;
        // The expected cause comes from the JSON reader run on the same text, so the test fixes
        // the prefix and the kind but not the reader's wording.
        const auto reader = read_app_settings_json(text);
        ASSERT_FALSE(reader.ok());
        EXPECT_EQ(loaded.error().kind, SettingsError::Kind::Malformed);
        EXPECT_EQ(loaded.error().text(),
                  "Settings file is malformed: " + json::format_json_error(reader.error()));
    }

    // The byte 0xFF occurs nowhere in valid UTF-8. The text is refused as unreadable, not as
    // malformed JSON.
    write_settings("{\"language\": \"\xff\"}");
    auto not_utf8 = load_settings_file(settings_file());
    ASSERT_FALSE(not_utf8.ok());
    EXPECT_EQ(not_utf8.error().text(), "Could not read settings: the file is not valid UTF-8");

    // The file has to go first: a directory cannot be made where a regular file stands.
    fs::remove(settings_file());
    fs::create_directory(settings_file());
    auto folder = load_settings_file(settings_file());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().text(), "Could not read settings: Is a directory");
}

TEST_F(SettingsFileTest, AFailedSaveLeavesEverythingAsItWas) {
    // The settings folder is a file: the folders cannot be made.
    const fs::path parent = home / "blocked";
    fs::create_directories(parent);
    // A regular file takes the name the save needs for its folder, so settings.json cannot get a
    // parent.
    testing::write_text(parent / "korvane", "old bytes");
    auto saved = save_settings_file(parent / "korvane" / "settings.json", AppSettings{});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, SettingsError::Kind::Save);
    EXPECT_TRUE(saved.error().text().starts_with("Could not save settings: "))
        << saved.error().text();
    EXPECT_EQ(testing::read_text(parent / "korvane"), "old bytes");
    EXPECT_EQ(testing::folder_entries(parent), std::vector<std::string>{"korvane"});

    // The target is a folder: the stage refuses it, nothing is left behind.
    fs::create_directories(settings_file());
    auto refused = save_settings_file(settings_file(), AppSettings{});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "Could not save settings: is a directory");
    // The one entry is the folder made above; a leftover of the stage would show beside it.
    EXPECT_EQ(testing::folder_entries(settings_dir()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace korvane::apptest
