/*
 * Starts real system programs as children and checks how each one ends: by its own exit, by a
 * signal, by `kill_and_wait`, or by the handle going out of scope. The tests that expect a natural
 * exit first wait on the exit descriptor with a time limit, so that a stuck child fails the test
 * instead of blocking it in `wait_exit`. The others look the process id up afterwards.
 */
#include "platform/running_child.hpp"

#include <signal.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/poll_runtime.hpp"

namespace korvane {
namespace {

// Signal 0 sends nothing and only checks the id. A zombie still counts as existing, so a false
// answer after a kill shows that the child was reaped as well.
bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Waits (bounded) for the child's exit descriptor.
bool exited_within(const RunningChild& child, std::chrono::seconds limit) {
    auto runtime = PollRuntime::create();
    if (!runtime.ok()) return false;
    const int fd = child.exit_fd();
    auto ready = runtime->wait_readable({&fd, 1}, MonotonicClock::now() + limit);
    return ready.ok() && ready->has_value();
}

TEST(RunningChild, ReportsTheExitCodeAndWhatTheChildWroteToStandardError) {
    auto child = RunningChild::spawn("/bin/ls", {"/korvane-no-such-entry"});
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(exited_within(*child, std::chrono::seconds(20)));
    auto exit = child->wait_exit();
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(format_child_exit(*exit), "exit status: 2");
    // Only the name is searched for, as the wording around it is up to `ls`.
    EXPECT_NE(child->read_error_output().find("korvane-no-such-entry"), std::string::npos);
}

TEST(RunningChild, StandardInputIsTheNullDevice) {
    // cat copies its standard input to the null device and ends at once.
    auto child = RunningChild::spawn("/bin/cat", {});
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(exited_within(*child, std::chrono::seconds(20)));
    auto exit = child->wait_exit();
    ASSERT_TRUE(exit.ok());
    EXPECT_EQ(*exit, ChildExit{ChildExit::Code{0}});
    EXPECT_EQ(child->read_error_output(), "");
}

TEST(RunningChild, KillAndWaitEndsAndReapsTheChild) {
    auto child = RunningChild::spawn("/bin/sleep", {"60"});
    ASSERT_TRUE(child.ok()) << child.error();
    // The id is copied first, to be looked up after the child has ended.
    const pid_t pid = child->pid();
    EXPECT_TRUE(process_exists(pid));
    child->kill_and_wait();
    EXPECT_FALSE(process_exists(pid));
    child->kill_and_wait();  // once reaped, nothing more happens
    EXPECT_FALSE(child->wait_exit().ok());
}

TEST(RunningChild, ADroppedHandleEndsTheChild) {
    pid_t pid = -1;
    {
        auto child = RunningChild::spawn("/bin/sleep", {"60"});
        ASSERT_TRUE(child.ok()) << child.error();
        pid = child->pid();
    }
    EXPECT_FALSE(process_exists(pid));
}

TEST(RunningChild, ASignalEndIsRenderedWithItsNumber) {
    auto child = RunningChild::spawn("/bin/sleep", {"60"});
    ASSERT_TRUE(child.ok()) << child.error();
    ::kill(child->pid(), SIGTERM);
    auto exit = child->wait_exit();
    ASSERT_TRUE(exit.ok());
    EXPECT_EQ(format_child_exit(*exit), "signal: 15");
}

TEST(RunningChild, AProgramThatCannotStartGivesTheSystemText) {
    auto missing = RunningChild::spawn("/korvane/no/such/tool", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
    // /tmp exists but cannot be executed, so the system's refusal differs from that of a missing
    // path.
    auto folder = RunningChild::spawn("/tmp", {});
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Permission denied");
}

}  // namespace
}  // namespace korvane
