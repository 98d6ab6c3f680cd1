// The Windows source of the staged-file and whole-file steps: roots, lookups, names that
// are not UTF-8, and the report write's refusal of what is no file.
#include <winerror.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/path_text.hpp"
#include "platform/staged_file.hpp"
#include "platform/whole_file.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

TEST(StagedFileOnWindows, PathRootsAsWindowsWritesThem) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"C:\\Users\\x.txt", 3},
        {"c:/x.txt", 3},
        {"C:x.txt", 2},
        {"C:", 2},
        {"\\x.txt", 1},
        {"/x.txt", 1},
        {"\\\\server\\share\\x.txt", 15},
        {"\\\\server\\share", 14},
        {"//server/share/x", 15},
        {"\\\\?\\C:\\x.txt", 7},
        {"\\\\?\\UNC\\server\\share\\x.txt", 21},
        {"\\\\.\\pipe\\name", 9},
        {"x.txt", 0},
        {"sub\\x.txt", 0},
        {"", 0},
    };
    for (const auto& [path, root] : cases)
        EXPECT_EQ(path_root_length(path), root) << path;
    EXPECT_TRUE(is_path_separator('\\'));
    EXPECT_TRUE(is_path_separator('/'));
    EXPECT_EQ(path_separator(), '\\');
}

TEST(StagedFileOnWindows, LookupsTellWhatStandsAtAName) {
    const fs::path dir = testing::make_temp_dir("korvane-staged");
    const std::string folder = path_text(dir);
    testing::write_text(dir / "plain.txt", "x");
    testing::write_text(dir / "locked.txt", "x");
    fs::permissions(dir / "locked.txt", fs::perms::owner_read);

    const auto kind_of = [](const std::string& path, bool follow) {
        auto found = look_up_target(path, follow);
        EXPECT_TRUE(found.ok()) << path;
        return found ? found->kind : TargetLookup::Kind::Missing;
    };
    for (const bool follow : {true, false}) {
        EXPECT_EQ(kind_of(folder, follow), TargetLookup::Kind::Directory);
        EXPECT_EQ(kind_of(folder + "\\plain.txt", follow), TargetLookup::Kind::RegularFile);
        EXPECT_EQ(kind_of(folder + "\\gone.txt", follow), TargetLookup::Kind::Missing);
        EXPECT_EQ(kind_of(folder + "\\gone\\x.txt", follow), TargetLookup::Kind::Missing);
    }
    EXPECT_TRUE(look_up_target(folder + "\\locked.txt", true)->read_only);
    EXPECT_FALSE(look_up_target(folder + "\\plain.txt", true)->read_only);
    // A device's name is no file.
    auto device = look_up_target("NUL", true);
    ASSERT_TRUE(device.ok());
    EXPECT_EQ(device->kind, TargetLookup::Kind::Other);
    EXPECT_EQ(device->other_kind, "a device");

    // Text that is no UTF-8 names no file.
    const std::string broken = folder + "\\na\xffme.txt";
    EXPECT_EQ(look_up_target(broken, true).error(), ERROR_INVALID_NAME);
    EXPECT_EQ(create_staged_file(broken).error(), ERROR_INVALID_NAME);
    EXPECT_EQ(write_whole_file(broken, "x"), ERROR_INVALID_NAME);
    // A folder's canonical form is asked of a folder only.
    EXPECT_EQ(canonical_folder(folder + "\\plain.txt").error(), ERROR_DIRECTORY);

    fs::permissions(dir / "locked.txt", fs::perms::owner_all);
    fs::remove_all(dir);
}

TEST(WholeFileOnWindows, WritesTheWholeTextOverAnOlderLongerOne) {
    const fs::path dir = testing::make_temp_dir("korvane-whole");
    const fs::path report = dir / path_of_text("Bericht-报告.json");
    testing::write_text(report, "an older and much longer report\r\n");
    ASSERT_EQ(write_whole_file(path_text(report), "{}\r\n"), 0);
    EXPECT_EQ(testing::read_text(report), "{}\r\n");
    EXPECT_NE(write_whole_file(path_text(dir / "gone" / "r.json"), "{}"), 0);
    // A folder in the report's place is said to be one, not a matter of rights.
    fs::create_directory(dir / "folder.json");
    constexpr int kErrorDirectoryNotSupported = 336;  // not declared by the MinGW headers
    EXPECT_EQ(write_whole_file(path_text(dir / "folder.json"), "{}"), kErrorDirectoryNotSupported);
    EXPECT_EQ(file_error_text(kErrorDirectoryNotSupported), "Is a folder, not a file");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace korvane
