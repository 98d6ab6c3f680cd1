/*
 * Covers the atomic writer's behaviour on Windows: drive letters and both separators, names
 * outside ASCII, read-only targets, and files that another program holds open. Paths cross between
 * UTF-8 text and the native wide form through path_text and path_of_text, and expected system
 * messages come from file_error_text. Replacing a held file fails at the commit, after a
 * successful write, so the tests check the reported step, the old content and the folder listing
 * together.
 */
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <winerror.h>

#include "export/atomic_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "atomic_write_seam.hpp"
#include "fixtures.hpp"
#include "platform/path_text.hpp"
#include "platform/staged_file.hpp"

namespace korvane {
namespace {

using exports_test::bytes_of;
using exports_test::read_text;
using exports_test::ScriptedSeam;
using exports_test::TempFolder;
using exports_test::write_text;

// The names in a folder as UTF-8 texts, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(path_text(entry.path().filename()));
    // A directory iterator gives its entries in no fixed order, so they are sorted for comparison
    // with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// Another program's open of a file that lets others read it but not write, rename or remove
// it, as a spreadsheet holds the file it shows.
class OtherProgramsOpen {
  public:
    // A failed open does not throw; it leaves fd_ at -1, so a test has to check open() before it
    // relies on the hold.
    explicit OtherProgramsOpen(const std::filesystem::path& path) {
        // _SH_DENYWR shares reading only. As deletion is not shared either, Windows refuses to
        // rename over the file while this descriptor is open.
        if (_wsopen_s(&fd_, path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR, _S_IREAD) != 0) {
            fd_ = -1;
        }
    }
    ~OtherProgramsOpen() { close(); }
    bool open() const { return fd_ >= 0; }
    void close() {
        // The member is set to -1 before the descriptor is closed, so the destructor does nothing
        // after an explicit close().
        if (open()) _close(std::exchange(fd_, -1));
    }

  private:
    int fd_ = -1;
};

TEST(AtomicWriteOnWindows, DriveLettersAndBothSeparatorsResolveToTheCanonicalFolder) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "sub");
    const std::string folder = path_text(dir.path());
    // Checked first because the substr calls below need a drive letter, a colon and a backslash.
    ASSERT_GE(folder.size(), 3u);
    ASSERT_EQ(folder.substr(1, 2), ":\\") << folder;
    // The expected paths start from the canonical folder, since the temporary folder may be
    // spelled in another way.
    auto canonical = canonical_folder(folder);
    ASSERT_TRUE(canonical.ok());

    struct Case {
        std::string path;
        std::string resolved;
    };
    // Dots, a doubled slash and mixed separators must all end up as single backslashes below the
    // same folder.
    const Case cases[] = {
        {folder + "\\sub\\..\\sub\\.\\x.txt", *canonical + "\\sub\\x.txt"},
        {folder + "/sub//x.txt", *canonical + "\\sub\\x.txt"},
        {folder + "\\sub/./x.txt", *canonical + "\\sub\\x.txt"},
    };
    for (const Case& c : cases) {
        auto resolved = resolve_write_target(c.path);
        ASSERT_TRUE(resolved.ok()) << c.path << ": " << resolved.error().message;
        EXPECT_EQ(*resolved, c.resolved) << c.path;
    }
    // A drive's root is its own canonical folder.
    const std::string drive = folder.substr(0, 3);
    auto at_root = resolve_write_target(drive + "x.txt");
    ASSERT_TRUE(at_root.ok());
    // C:\x.txt has 8 characters; joining the root, which already ends in a backslash, with another
    // one would give 9.
    EXPECT_EQ(at_root->size(), 8u) << *at_root;
    EXPECT_EQ(at_root->substr(1), ":\\x.txt");

    // A drive with and without its backslash, a lone backslash, the root of a share, and paths
    // ending in ".." or a separator: none names a file. The last one leads to a folder that exists
    // and is refused all the same.
    for (const std::string& bad :
         {drive, drive.substr(0, 2), std::string("\\"), std::string("\\\\server\\share\\"),
          std::string("a\\.."), std::string(".\\"), folder + "\\sub\\.."}) {
        auto r = resolve_write_target(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().message, "invalid input parameter") << bad;
    }

    // Written through backslashes, the file lands where the path says.
    ASSERT_TRUE(
        write_file_atomically(folder + "\\sub\\..\\sub\\out.txt", bytes_of("through"), true).ok());
    EXPECT_EQ(read_text(dir / "sub" / "out.txt"), "through");
    EXPECT_EQ(names_in(dir / "sub"), std::vector<std::string>{"out.txt"});
}

TEST(AtomicWriteOnWindows, StageFailuresCreateNothing) {
    TempFolder dir;
    const std::string folder = path_text(dir.path());
    std::filesystem::create_directory(dir / "folder");
    write_text(dir / "taken", "old");
    write_text(dir / "locked", "keep me");
    // With the write permissions gone, Windows marks the file read-only.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_read);

    struct Case {
        std::string target;
        bool replace;
        std::string message;
    };
    // The same folder gives two messages: with replace it is a directory, without replace the test
    // for an existing name answers first.
    const Case cases[] = {
        // The missing folder itself is not found.
        {folder + "\\missing\\out.txt", true, file_error_text(ERROR_FILE_NOT_FOUND)},
        {folder + "\\folder", true, "is a directory"},
        {folder + "\\locked", true, "permission denied"},
        {folder + "\\taken", false, "entity already exists"},
        {folder + "\\folder", false, "entity already exists"},
        // Windows takes ".." by the name alone: what stays is the folder.
        {folder + "\\gone\\..", true, "is a directory"},
    };
    for (const Case& c : cases) {
        auto staged = stage_atomic_write(c.target, c.replace);
        ASSERT_FALSE(staged.ok()) << c.target;
        EXPECT_EQ(staged.error().message, c.message) << c.target;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", "locked", "taken"}));
    EXPECT_EQ(read_text(dir / "locked"), "keep me");
    // Windows by default refuses to delete a read-only file, so the permissions are given back
    // before dir goes out of scope.
    std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
}

TEST(AtomicWriteOnWindows, WideFileAndFolderNamesRoundTrip) {
    TempFolder dir;
    // The names mix several scripts, so a detour through a narrow code page such as Windows-1252
    // would lose characters.
    const std::string folder_name = "Prüfung-测试";
    const std::string file_name = "отчёт-データ.csv";
    const auto folder = dir.path() / path_of_text(folder_name);
    std::filesystem::create_directory(folder);
    const std::string target = path_text(folder) + "\\" + file_name;

    for (const std::string content : {"first\r\n", "second, longer\r\nwith CRLF\r\n"}) {
        auto staged = stage_atomic_write(target, true);
        ASSERT_TRUE(staged.ok()) << staged.error().message;
        // Only the last two parts are compared, because the path in front of them may be resolved
        // to another spelling.
        EXPECT_TRUE(staged->target().ends_with("\\" + folder_name + "\\" + file_name))
            << staged->target();
        ASSERT_TRUE(write_staged_bytes(*staged, bytes_of(content)).ok());
        ASSERT_TRUE(commit_atomic_write(std::move(staged).value()).ok());
        // The bytes as written: no line ending is changed on the way.
        std::ifstream in(path_of_text(target), std::ios::binary);
        // The stream is in binary mode, as text mode would turn CRLF into LF and hide a changed
        // line ending. It lives for one round, so it is closed before the next commit replaces the
        // file.
        const std::string got{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(got, content);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{file_name});
    }
}

TEST(AtomicWriteOnWindows, ATargetAnotherProgramHoldsOpenKeepsItsContent) {
    TempFolder dir;
    const auto target = dir / "report.csv";
    write_text(target, "old content");
    {
        OtherProgramsOpen reader(target);
        ASSERT_TRUE(reader.open());
        auto result = write_file_atomically(path_text(target), bytes_of("new content"), true);
        ASSERT_FALSE(result.ok());
        // The bytes go into the temporary file without trouble; the held target is met only when
        // the commit tries to replace it.
        EXPECT_EQ(result.error().step, AtomicWriteStep::Commit);
        EXPECT_EQ(result.error().error.message, "the file is open in another program");
        reader.close();
        // The content is read after the hold has ended, but before the next write, so it shows
        // what the failed commit left.
        EXPECT_EQ(read_text(target), "old content");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.csv"});
    }
    // Once it is closed the replace goes through.
    ASSERT_TRUE(write_file_atomically(path_text(target), bytes_of("new content"), true).ok());
    EXPECT_EQ(read_text(target), "new content");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"report.csv"});
}

// The temporary is still held when a late step fails: it goes all the same.
TEST(AtomicWriteOnWindows, FailuresKeepTheOldTargetAndLeaveNoTemporaryFile) {
    // Holds no message, unlike a case that compares fixed text: the system's wording depends on
    // the language of Windows, so the expectation is built from the error code.
    struct Case {
        const char* name;
        ScriptedSeam::Step write;
        int sync_error;
        int rename_error;
        AtomicWriteStep step;
    };
    // The limit of 1 << 20 lets the whole content through, so these two cases reach the sync and
    // the rename.
    const Case cases[] = {
        {"write error", {0, ERROR_DISK_FULL}, 0, 0, AtomicWriteStep::Write},
        {"sync error", {1 << 20, 0}, ERROR_IO_DEVICE, 0, AtomicWriteStep::Commit},
        {"rename error", {1 << 20, 0}, 0, ERROR_NOT_SAME_DEVICE, AtomicWriteStep::Commit},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        write_text(dir / "target.txt", "old content");
        ScriptedSeam seam;
        seam.writes = {c.write};
        seam.sync_error = c.sync_error;
        seam.rename_error = c.rename_error;
        auto result = write_file_atomically(path_text(dir / "target.txt"), bytes_of("new content"),
                                            true, seam);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().step, c.step) << c.name;
        // Each case sets exactly one of the three codes and leaves the others 0, so the sum is the
        // code that was played: 0 + 0 + ERROR_NOT_SAME_DEVICE for the last.
        const int code = c.write.error + c.sync_error + c.rename_error;
        EXPECT_EQ(result.error().error.message, file_error_text(code)) << c.name;
        // Without this the comparison above would also pass if both texts were empty.
        EXPECT_FALSE(result.error().error.message.empty()) << c.name;
        EXPECT_EQ(read_text(dir / "target.txt"), "old content") << c.name;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target.txt"}) << c.name;
    }
}

// A temporary that no writer holds any more is removed by the next write into its folder;
// one that a writer still holds stays.
TEST(AtomicWriteOnWindows, AWriteRemovesOnlyTheTemporariesNoWriterHolds) {
    TempFolder dir;
    // Stays staged across the other write below, so its temporary file is in use while the folder
    // is cleaned.
    auto running = stage_atomic_write(path_text(dir / "other.csv"), true);
    ASSERT_TRUE(running.ok());
    const std::string running_name =
        path_text(std::filesystem::path(path_of_text(running->temporary_path())).filename());
    write_text(dir / ".output-Old123.part", "left by a writer that was killed");

    ASSERT_TRUE(write_file_atomically(path_text(dir / "out.csv"), bytes_of("all"), true).ok());
    // The planted file is gone, while the held one stays and sorts first because of its leading
    // dot.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{running_name, "out.csv"}));
    // The commit succeeds only if the other write has left this temporary file in place.
    ASSERT_TRUE(commit_atomic_write(std::move(running).value()).ok());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"other.csv", "out.csv"}));
}

}  // namespace
}  // namespace korvane
