/*
 * Runs real programs as children and checks their exits, then that ending a child also ends the
 * helper processes it left behind. `WithHelper` writes and spawns a script that reports its
 * helper's id on standard error, and the tests poll that id after ending the child. The end comes
 * either from `kill_and_wait` or from another thread through a shared `ChildGroupSlot`. On the
 * slot's path the child must still be reaped with `wait_exit`.
 */
#include "platform/running_child.hpp"

#include <signal.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/poll_runtime.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

// An error other than ESRCH, such as a lack of permission, still means that the process is there.
// So does a zombie, which is why a false answer proves the reaping too.
bool process_exists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Waits (bounded) for the child's exit descriptor.
bool exited_within(const RunningChild& child, std::chrono::seconds limit) {
    auto runtime = PollRuntime::create();
    if (!runtime.ok()) return false;
    // The waitable is kept in a local because the wait is given its address, as a list of one.
    const Waitable exited = child.exited();
    auto ready = runtime->wait_ready({&exited, 1}, MonotonicClock::now() + limit);
    return ready.ok() && ready->has_value();
}

TEST(RunningChild, ReportsTheExitCodeAndWhatTheChildWroteToStandardError) {
    auto child = RunningChild::spawn("/bin/ls", {"/korvane-no-such-entry"});
    ASSERT_TRUE(child.ok()) << child.error();
    ASSERT_TRUE(exited_within(*child, std::chrono::seconds(20)));
    auto exit = child->wait_exit();
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(format_child_exit(*exit), "exit status: 2");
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
    const pid_t pid = child->pid();
    EXPECT_TRUE(process_exists(pid));
    child->kill_and_wait();
    EXPECT_FALSE(process_exists(pid));
    child->kill_and_wait();  // once reaped, nothing more happens
    // The exit was already collected by the kill, so there is no status left to hand out.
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
    auto folder = RunningChild::spawn("/tmp", {});
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Permission denied");
}

// ---- the child's process group --------------------------------------------------------------

// Whether `pid` is gone (or only a zombie waiting for its new parent) within 20 s.
bool ends_soon(pid_t pid) {
    // The helper is not this process's child and cannot be waited for here, so its id is polled.
    // Its new parent reaps it in its own time, hence a zombie counts as ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        if (::kill(pid, 0) != 0) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may itself hold spaces or brackets, so the last ')' is the one
        // to trust. In "42 (sleep) Z 1" it stands at index 9 and the state letter at 11. If the
        // process vanished before the file was opened, the line is empty and the next round's
        // `kill` reports it.
        const std::size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// Starts a script that leaves a helper process behind and waits; the helper's id.
struct WithHelper {
    std::filesystem::path dir = testing::make_temp_dir("korvane-child-group");
    std::optional<RunningChild> child;
    // Stays -1 when the spawn failed or no id was reported in time, so tests check it before use:
    // `kill` with -1 would address every process it may signal.
    pid_t helper = -1;

    // `$!` is the id of the last background process. It goes to standard error because that is the
    // output the constructor can read from the child.
    static constexpr const char* kPlainHelper = "sleep 60 &\necho helper $! >&2\n";

    explicit WithHelper(std::shared_ptr<ChildGroupSlot> slot = nullptr,
                        const char* start_helper = kPlainHelper) {
        const auto script = dir / "tool.sh";
        // The final `exec` keeps the child's process id while turning the shell into a sleep, so
        // the child itself stays alive until a test ends it.
        testing::write_text(script, std::string("#!/bin/sh\n") + start_helper + "exec sleep 60\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        auto spawned = RunningChild::spawn(script, {}, std::move(slot));
        if (!spawned.ok()) return;
        child.emplace(std::move(spawned).value());
        std::string said;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The report may arrive in pieces, so reading goes on until the newline. Stopping early
        // could take "helper 12" for the whole of "helper 1234".
        while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            said += child->read_error_output();
            std::this_thread::yield();
        }
        // 7 is the length of "helper ", and `atoi` stops at the newline.
        if (said.starts_with("helper ")) helper = std::atoi(said.c_str() + 7);
    }
    ~WithHelper() { std::filesystem::remove_all(dir); }
};

TEST(RunningChild, EndingTheChildEndsTheHelpersItStartedToo) {
    WithHelper tool;
    ASSERT_TRUE(tool.child);
    ASSERT_GT(tool.helper, 0);
    tool.child->kill_and_wait();
    EXPECT_TRUE(ends_soon(tool.helper));
}

TEST(RunningChild, AnotherThreadEndsTheGroupThroughTheSlotUntilTheChildIsReaped) {
    auto slot = std::make_shared<ChildGroupSlot>();
    WithHelper tool(slot);
    ASSERT_TRUE(tool.child);
    ASSERT_GT(tool.helper, 0);
    // Joining first means the group has been signalled before the wait begins. The slot does not
    // collect the exit, so `wait_exit` can still report SIGKILL below.
    std::thread([&] { slot->end_group(); }).join();
    ASSERT_TRUE(exited_within(*tool.child, std::chrono::seconds(20)));
    auto exit = tool.child->wait_exit();
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(*exit, ChildExit{ChildExit::Signal{SIGKILL}});
    EXPECT_TRUE(ends_soon(tool.helper));
    // The system may reuse the id after the reaping, so a slot that still named the group could
    // hit strangers.
    slot->end_group();  // names no group once the child is reaped
}

// A helper that starts a session of its own leaves the child's group, and one whose
// parent is gone no longer has the child as its parent: both still end with the
// child, whether it is ended here or from another thread.
TEST(RunningChild, HelpersInASessionOfTheirOwnEndWithTheChild) {
    // The helper's shell prints its own `$$` and then execs the sleep, which keeps that id. In the
    // second row the subshell in parentheses ends at once and orphans the helper. In the third,
    // `\$\$` keeps the script's shell from putting in its own id inside the double quotes, so the
    // innermost shell expands it.
    const struct {
        const char* label;
        const char* start_helper;
    } helpers[] = {
        {"setsid", "setsid sh -c 'echo helper $$ >&2; exec sleep 60' &\n"},
        {"setsid after its parent ended",
         "( setsid sh -c 'echo helper $$ >&2; exec sleep 60' & )\n"},
        {"two levels down",
         "sh -c \"setsid sh -c 'echo helper \\$\\$ >&2; exec sleep 60' &"
         " exec sleep 60\" &\n"},
    };
    for (const auto& h : helpers) {
        for (const bool through_slot : {false, true}) {
            SCOPED_TRACE(std::string(h.label) + (through_slot ? ", through the slot" : ""));
            auto slot = std::make_shared<ChildGroupSlot>();
            WithHelper tool(slot, h.start_helper);
            ASSERT_TRUE(tool.child);
            ASSERT_GT(tool.helper, 0);
            // The helper runs in a session of its own.
            ASSERT_EQ(::getsid(tool.helper), tool.helper);
            if (through_slot) {
                std::thread([&] { slot->end_group(); }).join();
                ASSERT_TRUE(exited_within(*tool.child, std::chrono::seconds(20)));
                // Only this branch needs the wait, since `kill_and_wait` reaps by itself.
                ASSERT_TRUE(tool.child->wait_exit().ok());
            } else {
                tool.child->kill_and_wait();
            }
            EXPECT_TRUE(ends_soon(tool.helper));
            // The check above does not stop the test, so a helper that outlived it is killed here
            // instead of sleeping on into the next rounds.
            if (!ends_soon(tool.helper)) ::kill(tool.helper, SIGKILL);
        }
    }
}

}  // namespace
}  // namespace korvane
