// The settings file and the worker's files on Windows: wide names, drive letters and
// backslashes, CRLF, and a file that another program holds open.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <utility>

#include "app/core/settings_file.hpp"
#include "app_fixture.hpp"
#include "dispatch_fixture.hpp"
#include "platform/path_text.hpp"
#include "storage/session_store.hpp"

namespace korvane::apptest {
namespace {

// Another program's open of a file that lets others read it but not write, rename or
// remove it, as an editor or a spreadsheet holds the file it shows.
class HeldByAnotherProgram {
  public:
    // On Windows path.c_str() is wide, so names in other scripts reach the open without passing
    // through the code page. _SH_DENYWR shares reading only, so a later open for writing or
    // deletion fails, and replacing the file by a rename needs the latter. A failed open leaves
    // -1, which held() and the destructor take as nothing open.
    explicit HeldByAnotherProgram(const fs::path& path) {
        if (_wsopen_s(&fd_, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, _S_IREAD) != 0) {
            fd_ = -1;
        }
    }
    // Closing the descriptor ends the refusal, so the tests keep the holder in an inner block and
    // repeat the write after it.
    ~HeldByAnotherProgram() {
        if (fd_ >= 0) _close(fd_);
    }
    // Asserted before each write that should be refused: if the open had failed, the write would
    // succeed for a reason unrelated to the code under test.
    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

class WindowsFilesTest : public DispatchTest {};

TEST_F(WindowsFilesTest, ASettingsFileWithCrlfLineEndingsLoads) {
    std::string text;
    // Puts a CR before each LF, so "{\n" becomes "{\r\n".
    for (const char c : std::string(kDefaultFile)) {
        if (c == '\n') text.push_back('\r');
        text.push_back(c);
    }
    // The 6 counts the quotes of "dark". The text must be present, since replace throws
    // out_of_range when find returns npos.
    text.replace(text.find("\"dark\""), 6, "\"light\"");
    text.append("\r\n");
    write_settings(text);
    auto loaded = load_settings_file(settings_file());
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    // The result wraps an optional: a load can be ok and still hold no settings, so both layers
    // are checked before the value is read.
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->theme, ThemeMode::Light);
}

TEST_F(WindowsFilesTest, SettingsUnderAWideFolderNameRoundTrip) {
    // Nothing in this test creates the folder, so the save passes only if it makes the missing
    // parent. A narrow string given straight to fs::path would be read in the active code page,
    // hence path_of_text.
    const fs::path file = dir / path_of_text("Einstellungen-设置") / "settings.json";
    AppSettings settings;
    settings.recent_sessions.push_back(
        {"Мой сеанс", path_text(dir / path_of_text("сеанс.kvane")), 1'700'000'000});
    ASSERT_TRUE(save_settings_file(file, settings).ok());
    auto loaded = load_settings_file(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ((*loaded)->recent_sessions, settings.recent_sessions);
}

TEST_F(WindowsFilesTest, ASettingsFileAnotherProgramHoldsOpenIsKept) {
    write_settings(kDefaultFile);
    AppSettings light;
    light.theme = ThemeMode::Light;
    {
        HeldByAnotherProgram editor(settings_file());
        ASSERT_TRUE(editor.held());
        auto saved = save_settings_file(settings_file(), light);
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(saved.error().text(),
                  "Could not save settings: the file is open in another program");
    }
    // A refused save must leave no trace: the old text is intact and the folder lists no temporary
    // file beside it.
    EXPECT_EQ(testing::read_text(settings_file()), kDefaultFile);
    EXPECT_EQ(testing::folder_entries(settings_dir()), std::vector<std::string>{"settings.json"});
    // The same save succeeds once the holder is gone, which ties the failure to the open file
    // alone.
    ASSERT_TRUE(save_settings_file(settings_file(), light).ok());
    EXPECT_EQ((*load_settings_file(settings_file()))->theme, ThemeMode::Light);
}

TEST_F(WindowsFilesTest, AKeptCopyTakesTheNextFreeName) {
    write_settings("not json");
    testing::write_text(settings_dir() / "settings.json.bak", "an older copy");
    auto kept = keep_settings_copy(settings_file());
    ASSERT_TRUE(kept.ok()) << kept.error().text();
    ASSERT_TRUE(kept->has_value());
    // With settings.json.bak taken, the copy gets the suffix .1 and the older copy is not
    // overwritten. The two stars unwrap the result and then the optional.
    EXPECT_EQ(**kept, settings_dir() / "settings.json.bak.1");
    EXPECT_EQ(testing::read_text(**kept), "not json");
    EXPECT_EQ(testing::read_text(settings_dir() / "settings.json.bak"), "an older copy");
}

// Saves, exports and opens through the worker, at wide names given with a drive letter and
// backslashes.
TEST_F(WindowsFilesTest, TheWorkerWritesAndOpensWideNames) {
    const CaptureSession session = imported_session(dir, 2, "S");
    const std::string folder = path_text(dir);
    // For a folder such as C:\Temp, characters 1 and 2 are ":\". A network path would stop here,
    // as the names below would then lack a drive letter.
    ASSERT_EQ(folder.substr(1, 2), ":\\") << folder;
    const fs::path saved_path = path_of_text(folder + "\\Sitzung-会话.kvane");
    const auto saved = dispatch_worker_request(request::SaveSession{saved_path, session, 3, 1});
    ASSERT_EQ(as<reply::FileWritten>(saved).path, saved_path);
    const auto opened = open(saved_path);
    EXPECT_EQ(as<reply::SessionLoaded>(opened).session.transfers.size(), session.transfers.size());

    // A forward slash is joined to a backslashed folder here, so one path mixes both separators.
    const fs::path csv = path_of_text(folder + "/Экспорт.csv");
    const auto exported = dispatch_worker_request(
        request::ExportSession{ExportRequest{csv, "", session, 4, 1, ExportKind::Csv}});
    EXPECT_EQ(as<reply::FileWritten>(exported).kind, ExportKind::Csv);
    // The request's text field is empty for CSV, so whatever the file holds was built from the
    // session.
    EXPECT_FALSE(testing::read_text(csv).empty());

    // An export over a file that another program holds open fails with the old file kept.
    const fs::path brief = dir / path_of_text("Übersicht.md");
    testing::write_text(brief, "# Old\r\n");
    {
        HeldByAnotherProgram viewer(brief);
        ASSERT_TRUE(viewer.held());
        const auto refused = dispatch_worker_request(request::ExportSession{
            ExportRequest{brief, "# New\r\n", session, 5, 1, ExportKind::Markdown}});
        EXPECT_EQ(as<reply::ErrorNotice>(refused).title, "Export failed");
        EXPECT_EQ(as<reply::ErrorNotice>(refused).message,
                  "Commit export file failed: the file is open in another program");
    }
    EXPECT_EQ(testing::read_text(brief), "# Old\r\n");
    // The same export with a new id goes through after the viewer has closed, replacing the old
    // text whole.
    const auto replaced = dispatch_worker_request(request::ExportSession{
        ExportRequest{brief, "# New\r\n", session, 6, 1, ExportKind::Markdown}});
    EXPECT_EQ(as<reply::FileWritten>(replaced).kind, ExportKind::Markdown);
    EXPECT_EQ(testing::read_text(brief), "# New\r\n");
}

}  // namespace
}  // namespace korvane::apptest
