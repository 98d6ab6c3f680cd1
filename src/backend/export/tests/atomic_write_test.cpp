/*
 * Drives the atomic writer against real files in a temporary folder, through its three steps:
 * staging creates a temporary file beside the target, writing fills it, and committing moves it
 * into place. After these steps the tests read the target and list its folder, so a lost old
 * content or a forgotten temporary file shows up. Committing takes the staged write by move, and a
 * staged write that is dropped instead must clean up after itself.
 */
#include "export/atomic_write.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "atomic_write_seam.hpp"
#include "fixtures.hpp"

namespace korvane {
namespace {

using exports_test::bytes_of;
using exports_test::folder_entries;
using exports_test::read_text;
using exports_test::ScriptedSeam;
using exports_test::TempFolder;
using exports_test::write_text;

TEST(AtomicWrite, CommitLeavesExactlyTheTargetWithTheNewContent) {
    TempFolder dir;
    const auto target = dir / "report.csv";
    // Three rounds on one target: the first creates it, the second replaces it with an empty file,
    // and the third replaces that empty file.
    for (const std::string content : {"first version\n", "", "second, longer version\n"}) {
        auto staged = stage_atomic_write(target.string(), true);
        ASSERT_TRUE(staged.ok()) << staged.error().message;
        // Compared with the canonical folder, since the temporary folder's own path may lead
        // through a link.
        EXPECT_EQ(staged->target(),
                  (std::filesystem::canonical(dir.path()) / "report.csv").string());
        const auto temp = std::filesystem::path(staged->temporary_path()).filename().string();
        // The X's stand for six characters that vary, so only the length is compared: 8 + 6 + 5 =
        // 19.
        EXPECT_EQ(temp.size(), std::string(".output-XXXXXX.part").size());
        EXPECT_TRUE(temp.starts_with(".output-") && temp.ends_with(".part")) << temp;
        ASSERT_TRUE(write_staged_bytes(*staged, bytes_of(content)).ok());
        ASSERT_TRUE(commit_atomic_write(std::move(staged).value()).ok());
        EXPECT_EQ(read_text(target), content);
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"report.csv"});
    }
}

TEST(AtomicWrite, BareFileNameIsStagedInTheCurrentFolder) {
    TempFolder dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto staged = stage_atomic_write("plain.txt", true);
    // The current folder belongs to the whole process, so it is restored before the first
    // assertion can leave the test. The commit below then runs from another folder, which works
    // only if the staged paths do not depend on the current one.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(staged.ok());
    const auto canonical = std::filesystem::canonical(dir.path());
    EXPECT_EQ(staged->target(), (canonical / "plain.txt").string());
    EXPECT_EQ(std::filesystem::path(staged->temporary_path()).parent_path(), canonical);
    ASSERT_TRUE(commit_atomic_write(std::move(staged).value()).ok());
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"plain.txt"});
}

TEST(AtomicWrite, DroppingTheStagedWriteRemovesTheTemporaryFile) {
    TempFolder dir;
    write_text(dir / "out.bin", "old");
    {
        auto staged = stage_atomic_write((dir / "out.bin").string(), true);
        ASSERT_TRUE(staged.ok());
        ASSERT_TRUE(write_staged_bytes(*staged, bytes_of("half")).ok());
        // The old file and the temporary one, which proves that there is something to remove when
        // the block ends.
        EXPECT_EQ(folder_entries(dir.path()).size(), 2u);
    }
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(read_text(dir / "out.bin"), "old");
}

TEST(AtomicWrite, CommitTestsTheTargetAgain) {
    TempFolder dir;
    const auto target = dir / "late.txt";

    // Created after staging, without replace.
    auto staged = stage_atomic_write(target.string(), false);
    ASSERT_TRUE(staged.ok());
    write_text(target, "someone else");
    // The name was free at staging, so only a second look during the commit can notice the file
    // that has appeared since.
    auto committed = commit_atomic_write(std::move(staged).value());
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().message, "entity already exists");
    EXPECT_EQ(read_text(target), "someone else");

    // Turned into a folder, or made read-only, after staging, with replace.
    std::filesystem::remove(target);
    staged = stage_atomic_write(target.string(), true);
    ASSERT_TRUE(staged.ok());
    std::filesystem::create_directory(target);
    committed = commit_atomic_write(std::move(staged).value());
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().message, "is a directory");
    std::filesystem::remove(target);

    write_text(target, "before");
    staged = stage_atomic_write(target.string(), true);
    ASSERT_TRUE(staged.ok());
    // On Linux a rename needs rights on the folder, not on the file it replaces, so the refusal
    // must come from a test of the target itself.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    committed = commit_atomic_write(std::move(staged).value());
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().message, "permission denied");
    EXPECT_EQ(read_text(target), "before");
    // Covers the three failed commits together: none has left its temporary file behind.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"late.txt"});

    // Without replace onto a free name the commit goes through.
    ASSERT_TRUE(write_file_atomically((dir / "fresh.txt").string(), bytes_of("x"), false).ok());
    EXPECT_EQ(read_text(dir / "fresh.txt"), "x");
}

}  // namespace
}  // namespace korvane
