/*
 * Covers the atomic writer's behaviour on Linux, mostly at its failures: targets refused at
 * staging, interrupted and partial writes, errors in sync or rename, special files, links and
 * killed writers. Faults that a real disk rarely gives are played by ScriptedSeam, which is handed
 * to the staging call and used again by the later write and commit. Exact messages are compared,
 * and folder listings show that a failure changes nothing and that leftovers disappear.
 */
#include "export/atomic_write.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

TEST(AtomicWrite, StageFailuresCreateNothing) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "folder");
    write_text(dir / "taken", "old");
    ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
    write_text(dir / "locked", "keep me");
    ::chmod((dir / "locked").c_str(), 0444);

    struct Case {
        std::string target;
        bool replace;
        std::string message;
    };
    // Without replace, a link that points nowhere still occupies its name. The two paths ending in
    // ".." differ in what exists: below a missing folder the path is invalid input, while below a
    // real one it names a directory.
    const Case cases[] = {
        {(dir / "missing" / "out.txt").string(), true, "No such file or directory"},
        {(dir / "folder").string(), true, "is a directory"},
        {(dir / "locked").string(), true, "permission denied"},
        {(dir / "taken").string(), false, "entity already exists"},
        {(dir / "dangling").string(), false, "entity already exists"},
        {(dir / "gone" / "..").string(), true, "invalid input parameter"},
        {(dir / "folder" / "..").string(), true, "is a directory"},
        {"", true, "invalid input parameter"},
    };
    for (const Case& c : cases) {
        auto staged = stage_atomic_write(c.target, c.replace);
        ASSERT_FALSE(staged.ok()) << c.target;
        EXPECT_EQ(staged.error().message, c.message) << c.target;
    }
    // The dangling link is listed as an entry too. The names are exactly those set up above, so no
    // refused stage has left a temporary file.
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"dangling", "folder", "locked", "taken"}));
    EXPECT_TRUE(folder_entries(dir / "folder").empty());
    EXPECT_EQ(read_text(dir / "locked"), "keep me");
}

TEST(AtomicWrite, ResolvesThePathsFolderAndRefusesPathsWithoutAFileName) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "sub");
    const std::string canonical = std::filesystem::canonical(dir.path()).string();
    auto resolved = resolve_write_target((dir / "sub" / ".." / "sub" / "." / "x.txt").string());
    ASSERT_TRUE(resolved.ok());
    // The file x.txt does not exist at this point: the folder has to be there, the file does not.
    EXPECT_EQ(*resolved, canonical + "/sub/x.txt");
    // None of these ends in a file name: the root, nothing at all, the current folder, a parent
    // folder, and a path with a trailing slash.
    for (const char* bad : {"/", "", ".", "a/..", "./"}) {
        auto r = resolve_write_target(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().message, "invalid input parameter") << bad;
    }
}

TEST(AtomicWrite, WriteLoopRepeatsInterruptionsAndPartialWrites) {
    TempFolder dir;
    // Declared before the staged writes because they go on using it: the write and commit calls
    // name no seam, yet their calls are counted here.
    ScriptedSeam seam;
    // Eight bytes in five calls: an interruption, "abc", another interruption, "de", and then,
    // with the script used up, the system takes "fgh". An interruption must neither end the loop
    // nor skip bytes.
    seam.writes = {{0, EINTR}, {3, 0}, {0, EINTR}, {2, 0}};
    auto staged = stage_atomic_write((dir / "out.txt").string(), true, seam);
    ASSERT_TRUE(staged.ok());
    ASSERT_TRUE(write_staged_bytes(*staged, bytes_of("abcdefgh")).ok());
    ASSERT_TRUE(commit_atomic_write(std::move(staged).value()).ok());
    EXPECT_EQ(read_text(dir / "out.txt"), "abcdefgh");
    EXPECT_EQ(seam.write_calls, 5);

    // No bytes: no write at all.
    auto empty = stage_atomic_write((dir / "empty.txt").string(), true, seam);
    ASSERT_TRUE(empty.ok());
    ASSERT_TRUE(write_staged_bytes(*empty, {}).ok());
    EXPECT_EQ(seam.write_calls, 5);
}

TEST(AtomicWrite, FailuresBeforeTheRenameKeepTheOldTargetAndLeaveNoTemporaryFile) {
    struct Case {
        const char* name;
        // Played for the first write only; later ones would go to the system.
        ScriptedSeam::Step write;  // {0, 0}: a write that accepts nothing
        int sync_error;
        int rename_error;
        AtomicWriteStep step;
        std::string message;
    };
    // A limit of 1 << 20 is far above the 11 bytes of the new content, so those cases write
    // everything and fail later. A write that takes nothing and reports no error has to count as a
    // failure, since repeating it might never end.
    const Case cases[] = {
        {"write error", {0, ENOSPC}, 0, 0, AtomicWriteStep::Write, "No space left on device"},
        {"zero write", {0, 0}, 0, 0, AtomicWriteStep::Write, "failed to write whole buffer"},
        {"sync error", {1 << 20, 0}, EIO, 0, AtomicWriteStep::Commit, "Input/output error"},
        {"rename error",
         {1 << 20, 0},
         0,
         EXDEV,
         AtomicWriteStep::Commit,
         "Invalid cross-device link"},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        write_text(dir / "target.txt", "old content");
        ScriptedSeam seam;
        seam.writes = {c.write};
        seam.sync_error = c.sync_error;
        seam.rename_error = c.rename_error;
        auto result = write_file_atomically((dir / "target.txt").string(), bytes_of("new content"),
                                            true, seam);
        ASSERT_FALSE(result.ok()) << c.name;
        // A failed sync is reported under Commit although it comes before the rename, because the
        // commit is what runs the sync.
        EXPECT_EQ(result.error().step, c.step) << c.name;
        EXPECT_EQ(result.error().error.message, c.message) << c.name;
        EXPECT_EQ(read_text(dir / "target.txt"), "old content") << c.name;
        EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"target.txt"}) << c.name;
    }
}

// A FIFO, a device node or a socket at the target, or at the end of its link, is
// never renamed over: the node stays and the stage or the commit fails.
TEST(AtomicWrite, WhatIsNoRegularFileIsNeverReplaced) {
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ::symlink("/dev/null", (dir / "device-link").c_str());
    ::symlink((dir / "fifo").c_str(), (dir / "fifo-link").c_str());
    // The links are judged by what they lead to: one ends at a device node, the other at the FIFO.
    for (const char* name : {"fifo", "device-link", "fifo-link"}) {
        SCOPED_TRACE(name);
        const std::string target = (dir / name).string();
        auto staged = stage_atomic_write(target, true);
        ASSERT_FALSE(staged.ok());
        EXPECT_EQ(staged.error().message, "not a regular file");
    }
    // Put there between the stage and the commit.
    const auto late = dir / "late";
    auto staged = stage_atomic_write(late.string(), true);
    ASSERT_TRUE(staged.ok());
    // The name was free when staged, so the commit has to look at the type of the target again and
    // not only at whether it exists.
    ASSERT_EQ(::mkfifo(late.c_str(), 0600), 0);
    auto committed = commit_atomic_write(std::move(staged).value());
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().message, "not a regular file");
    struct stat st {};
    // Uses lstat, which describes the entry itself without following links.
    ASSERT_EQ(::lstat(late.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The comma makes lstat refill st before its mode is read, so this tests the link and not the
    // FIFO examined above.
    EXPECT_TRUE(S_ISLNK((::lstat((dir / "device-link").c_str(), &st), st.st_mode)));
    EXPECT_EQ(folder_entries(dir.path()),
              (std::vector<std::string>{"device-link", "fifo", "fifo-link", "late"}));
}

TEST(AtomicWrite, ReplaceFollowsALinkToAFile) {
    TempFolder dir;
    write_text(dir / "real.txt", "old");
    ::symlink((dir / "real.txt").c_str(), (dir / "link.txt").c_str());
    ASSERT_TRUE(write_file_atomically((dir / "link.txt").string(), bytes_of("new"), true).ok());
    // The rename replaces the link itself; the file it pointed at keeps its bytes.
    EXPECT_EQ(read_text(dir / "link.txt"), "new");
    // Reading through the name cannot tell a link from a file, so the type of the entry is checked
    // as well.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "link.txt"));
    EXPECT_EQ(read_text(dir / "real.txt"), "old");
}

// A writer killed between its stage and its commit leaves its temporary file; the
// next write into the folder removes it, but never one that is still being written.
TEST(AtomicWrite, AWriteRemovesTheTemporariesOfKilledWritersOnly) {
    TempFolder dir;
    auto running = stage_atomic_write((dir / "other.csv").string(), true);  // this process's own
    ASSERT_TRUE(running.ok());
    const std::string running_name =
        std::filesystem::path(running->temporary_path()).filename().string();

    // The child also holds a copy of the running staged write. It ends by SIGKILL, which runs no
    // destructors, so it removes neither its own temporary file nor the parent's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto staged = stage_atomic_write((dir / "out.csv").string(), true);
        if (staged) (void)write_staged_bytes(*staged, bytes_of("half of it"));
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Confirms that the signal ended the child; a child that had exited by itself would not leave
    // the situation under test.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Has the shape of a temporary name, with six characters in the middle, but no process of this
    // test staged it.
    write_text(dir / ".output-Old123.part", "left by an older program");
    // The parent's running temporary, the one of the killed child, and the planted file.
    ASSERT_EQ(folder_entries(dir.path()).size(), 3u);

    ASSERT_TRUE(write_file_atomically((dir / "out.csv").string(), bytes_of("all"), true).ok());
    // The temporary name starts with a dot and so sorts before "out.csv".
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{running_name, "out.csv"}));

    // The running write can still be committed, so the clean-up has left its temporary file
    // usable.
    ASSERT_TRUE(commit_atomic_write(std::move(running).value()).ok());
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"other.csv", "out.csv"}));
    EXPECT_EQ(read_text(dir / "out.csv"), "all");
}

}  // namespace
}  // namespace korvane
