/*
 * Exercises the capture pipe server over real Unix sockets: the private folder it makes and
 * removes, the handing out of clients, the refusal of another user's process, the choice of parent
 * folder and the error texts. Each fixture test works under its own temporary parent folder. The
 * exchange tests connect, wait until the listening socket reports a client, and only then accept,
 * because accepting does not wait. The last test changes the process environment and puts it back.
 */
#include "platform/capture_pipe.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/poll_runtime.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

int connect_to(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed, so a path shorter than sun_path is still followed by a NUL; a
    // longer one must not be passed in.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits (bounded) for the server's listening socket to have a client.
void wait_for_client(const CapturePipeServer& server) {
    // A failed assertion here returns from this helper only; the calling test carries on to its
    // own checks.
    auto runtime = PollRuntime::create();
    ASSERT_TRUE(runtime.ok());
    const Waitable client = server.client_waiting();
    auto ready =
        runtime->wait_ready({&client, 1}, MonotonicClock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(ready.ok());
    ASSERT_TRUE(ready->has_value());
}

class CapturePipeTest : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(parent_); }
    fs::path parent_ = testing::make_temp_dir("pipe-test");
};

TEST_F(CapturePipeTest, MakesAPrivateFolderWithTheSocketAndRemovesBothWhenDropped) {
    std::string path, folder;
    {
        // The inner scope ends the server's life, so the checks after it see what its destructor
        // left behind.
        auto server = CapturePipeServer::create("korvane-usbpcap-x", {parent_.string()});
        ASSERT_TRUE(server.ok()) << server.error();
        path = server->path();
        folder = fs::path(path).parent_path().string();
        EXPECT_EQ(fs::path(path).filename(), "korvane-usbpcap-x");
        EXPECT_EQ(fs::path(folder).parent_path(), parent_);
        EXPECT_TRUE(fs::path(folder).filename().string().starts_with("korvane-"));
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(testing::folder_entries(parent_).empty());
}

TEST_F(CapturePipeTest, HandsOutAClientOfThisUserAndReadsItsBytesToTheEnd) {
    auto server = CapturePipeServer::create("p", {parent_.string()});
    ASSERT_TRUE(server.ok()) << server.error();

    // No client is an ordinary outcome: the call succeeds with an empty optional instead of
    // blocking.
    auto nobody_yet = server->accept_client();
    ASSERT_TRUE(nobody_yet.ok());
    EXPECT_FALSE(nobody_yet->has_value());

    // The kernel queues the connection on the listening socket, so connect returns before any
    // accept and one thread can play both ends.
    const int client = connect_to(server->path());
    ASSERT_GE(client, 0);
    wait_for_client(*server);
    auto accepted = server->accept_client();
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    ASSERT_TRUE(accepted->has_value());
    PipeConnection connection = std::move(**accepted);

    std::uint8_t buffer[16];
    auto empty = connection.read_some(buffer);
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty->has_value());  // nothing written yet: no wait, no end

    ASSERT_EQ(::write(client, "abc", 3), 3);
    ::close(client);
    auto runtime = PollRuntime::create();
    ASSERT_TRUE(runtime.ok());
    const Waitable readable = connection.ready();
    ASSERT_TRUE(
        runtime->wait_ready({&readable, 1}, MonotonicClock::now() + std::chrono::seconds(10))
            ->has_value());
    auto got = connection.read_some(buffer);
    ASSERT_TRUE(got.ok());
    // 99 stands for a missing value; it cannot be mistaken for a count, as the buffer holds only
    // 16 bytes.
    EXPECT_EQ(got->value_or(99), 3u);
    // The client has closed, so a count of zero marks the end, unlike the empty optional seen
    // while it was connected but silent.
    auto end = connection.read_some(buffer);
    ASSERT_TRUE(end.ok());
    EXPECT_EQ(end->value_or(99), 0u);
}

TEST_F(CapturePipeTest, ClosesAPeerOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto server = CapturePipeServer::create("p", {parent_.string()});
    ASSERT_TRUE(server.ok()) << server.error();
    // Let the other user reach the socket, which the private folders forbid.
    fs::permissions(parent_, fs::perms::all);
    fs::permissions(fs::path(server->path()).parent_path(), fs::perms::all);
    fs::permissions(server->path(), fs::perms::all);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it neither runs the rest of the test program nor flushes
    // output buffers copied from the parent. Codes 2, 3 and 4 tell a failed setuid, connect and
    // read apart.
    if (pid == 0) {
        if (::setuid(65534) != 0) ::_exit(2);
        const int fd = connect_to(server->path());
        if (fd < 0) ::_exit(3);
        char byte = 0;
        // Closed by the server: the read ends without data.
        ::_exit(::read(fd, &byte, 1) == 0 ? 0 : 4);
    }
    wait_for_client(*server);
    auto accepted = server->accept_client();
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    // A refused peer looks like no client at all: success with an empty optional, not an error.
    EXPECT_FALSE(accepted->has_value());
    int status = 0;
    // The child blocks in read until its connection is closed, so its status 0 proves the server
    // hung up without sending anything.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(CapturePipeTest, TakesTheFirstParentThatKeepsThePathUnder108Bytes) {
    // The name is 16 + 36 = 52 bytes. Below the deep folder the path needs 61 bytes for "/" and
    // the d's, at least 9 for "/korvane-" and 53 for "/" and the name: 123 before the parent is
    // counted, so that folder can never fit.
    const std::string name = "korvane-usbpcap-" + std::string(36, 'a');
    const std::string deep = (parent_ / std::string(60, 'd')).string();
    fs::create_directories(deep);
    auto server = CapturePipeServer::create(name, {deep, parent_.string()});
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_LT(server->path().size(), 108u);
    EXPECT_EQ(fs::path(server->path()).parent_path().parent_path(), parent_);

    auto none = CapturePipeServer::create(name, {deep});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "File name too long");
}

TEST_F(CapturePipeTest, GivesTheSystemTextWhenTheFolderCannotBeMade) {
    // A regular file given as the parent makes folder creation fail whatever the user's rights,
    // even for root.
    const fs::path file = parent_ / "not-a-folder";
    testing::write_text(file, "x");
    auto server = CapturePipeServer::create("p", {file.string()});
    ASSERT_FALSE(server.ok());
    EXPECT_EQ(server.error(), "Not a directory");
}

TEST(CapturePipeParents, RuntimeFolderThenTemporaryFolderThenTmpOnlyWhenAbsolute) {
    const char* saved_runtime = ::getenv("XDG_RUNTIME_DIR");
    const char* saved_tmp = ::getenv("TMPDIR");
    // The values are copied because the setenv calls below may invalidate the pointers getenv
    // returned.
    const std::string runtime = saved_runtime ? saved_runtime : "";
    const std::string tmp = saved_tmp ? saved_tmp : "";

    ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    ::setenv("TMPDIR", "relative/tmp", 1);
    // The relative TMPDIR is left out, while /tmp closes the list in both cases.
    EXPECT_EQ(CapturePipeServer::default_parent_folders(),
              (std::vector<std::string>{"/run/user/7", "/tmp"}));
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(CapturePipeServer::default_parent_folders(),
              (std::vector<std::string>{"/var/tmp", "/tmp"}));

    // No else branch is needed: the variable was unset above, which is already its original state
    // if nothing was saved.
    if (saved_runtime) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (saved_tmp) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace korvane
