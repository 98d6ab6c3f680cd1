// The settings file against what can stand at its place: FIFOs, devices, huge
// files, links, and files that could not be read, which a save must not lose.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "app/core/app.hpp"
#include "app/core/notices.hpp"
#include "app/core/settings_file.hpp"
#include "app_fixture.hpp"

namespace korvane::apptest {
namespace {

class SettingsFileSafety : public AppTest {};

// The load runs on the UI thread before the first frame: nothing at the
// settings file's place may keep it waiting or reading.
TEST_F(SettingsFileSafety, WhatIsNoRegularFileOrTooLargeIsRefusedWithoutWaiting) {
    fs::create_directories(settings_dir());
    const fs::path elsewhere = home / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
    {
        const int fd = ::open((elsewhere / "large").c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxSettingsFileBytes + 1)), 0);
        ::close(fd);
    }
    struct Case {
        fs::path target;
        std::string text;
    } cases[] = {
        {elsewhere / "fifo", "Could not read settings: the path is a FIFO, not a regular file"},
        {"/dev/null", "Could not read settings: the path is a device, not a regular file"},
        {elsewhere / "large", "Could not read settings: the file is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.string());
        fs::remove(settings_file());
        fs::create_symlink(c.target, settings_file());
        auto loading =
            std::async(std::launch::async, [&] { return load_settings_file(settings_file()); });
        if (loading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            const int fd = ::open(c.target.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);  // lets a read that waits for a writer end
            ADD_FAILURE() << "the load waited";
            continue;
        }
        auto loaded = loading.get();
        ASSERT_FALSE(loaded.ok());
        EXPECT_EQ(loaded.error().kind, SettingsError::Kind::Read);
        EXPECT_EQ(loaded.error().text(), c.text);
    }
}

TEST_F(SettingsFileSafety, ALinkedSettingsFileIsWrittenThroughItsLink) {
    const fs::path shared = home / "dotfiles" / "korvane.json";
    fs::create_directories(shared.parent_path());
    testing::write_text(shared, "{}");
    fs::create_directories(settings_dir());
    fs::create_symlink("../../../dotfiles/korvane.json", settings_file());

    AppSettings settings;
    settings.theme = ThemeMode::Light;
    ASSERT_TRUE(save_settings_file(settings_file(), settings).ok());
    EXPECT_TRUE(fs::is_symlink(settings_file()));
    EXPECT_EQ(testing::read_text(shared), testing::read_text(settings_file()));
    auto loaded = load_settings_file(settings_file());
    ASSERT_TRUE(loaded.ok() && loaded->has_value());
    EXPECT_EQ((*loaded)->theme, ThemeMode::Light);
    EXPECT_EQ(testing::folder_entries(settings_dir()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(testing::folder_entries(shared.parent_path()),
              std::vector<std::string>{"korvane.json"});
}

TEST_F(SettingsFileSafety, AFileThatCouldNotBeReadIsKeptBeforeTheFirstWrite) {
    const std::string text = "{\"theme\": \"light\",, }";
    write_settings(text);
    testing::write_text(settings_dir() / "settings.json.bak", "an older copy");
    auto app = start_ok();
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->session_workspace.last_notice);
    EXPECT_EQ(app->session_workspace.last_notice->title, "Settings could not be loaded");
    EXPECT_EQ(testing::read_text(settings_file()), text);  // untouched until a save

    persist_settings(*app);  // the first write, as after the first open of a capture
    EXPECT_EQ(testing::read_text(settings_dir() / "settings.json.bak.1"), text);
    EXPECT_EQ(testing::read_text(settings_dir() / "settings.json.bak"), "an older copy");
    EXPECT_EQ(testing::read_text(settings_file()), kDefaultFile);

    persist_settings(*app);  // later writes keep nothing more
    EXPECT_EQ(
        testing::folder_entries(settings_dir()),
        (std::vector<std::string>{"settings.json", "settings.json.bak", "settings.json.bak.1"}));
}

// What stands behind a linked settings file and is no regular file survives
// every save, as the start-up notice says: a FIFO, a socket, a device node.
TEST_F(SettingsFileSafety, ANodeBehindTheSettingsFileIsNeverReplaced) {
    fs::create_directories(settings_dir());
    const fs::path elsewhere = home / "nodes";
    fs::create_directories(elsewhere);
    ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string sock_path = (elsewhere / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    struct Case {
        std::string name;
        mode_t type;
        std::string kind;
    };
    std::vector<Case> cases = {{"fifo", S_IFIFO, "a FIFO"}, {"sock", S_IFSOCK, "a socket"}};
    // A device node of its own (never the system's): where the system allows it.
    if (::mknod((elsewhere / "zero").c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0)
        cases.push_back({"zero", S_IFCHR, "a device"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(settings_file());
        fs::create_symlink(elsewhere / c.name, settings_file());
        auto app = start_ok();
        ASSERT_TRUE(app);
        ASSERT_TRUE(app->session_workspace.last_notice);
        EXPECT_EQ(app->session_workspace.last_notice->title, "Settings could not be loaded");
        EXPECT_TRUE(
            app->session_workspace.last_notice->message.ends_with("existing file was preserved."));
        persist_settings(*app);
        persist_settings(*app);
        ASSERT_TRUE(app->session_workspace.last_notice);
        EXPECT_EQ(*app->session_workspace.last_notice,
                  warning_notice_owned("Could not save settings",
                                       (elsewhere / c.name).string() + " is " + c.kind +
                                           ", not a regular file, and was left as it is"));
        struct stat st {};
        ASSERT_EQ(::lstat((elsewhere / c.name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_TRUE(fs::is_symlink(settings_file()));
        EXPECT_EQ(testing::folder_entries(settings_dir()),
                  std::vector<std::string>{"settings.json"});
    }
    ::close(sock);
}

TEST_F(SettingsFileSafety, ASaveFailureNamesItsCauseOnce) {
    auto app = start_ok();
    ASSERT_TRUE(app);
    fs::create_directories(settings_file());  // a folder where the file should be
    persist_settings(*app);
    ASSERT_TRUE(app->session_workspace.last_notice);
    EXPECT_EQ(*app->session_workspace.last_notice,
              warning_notice("Could not save settings", "is a directory"));
}

}  // namespace
}  // namespace korvane::apptest
