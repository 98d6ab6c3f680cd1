/*
 * Tests the Linux side of running programs, finding them, locating the data folder and naming
 * threads, against the real system. Fake tools in temporary folders print set answers and record
 * how they were called, and environment variables are set through scoped objects. The later tests
 * use a shell script and the system's yes program to reach the time and output limits, and then
 * check which processes are left and how much output was kept.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/known_folders.hpp"
#include "platform/named_thread.hpp"
#include "platform/process_run.hpp"
#include "platform/program_lookup.hpp"
#include "testsupport/fake_tool.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeToolBin;
using testing::ScopedEnv;

TEST(RunToCompletion, PassesTheArgumentsExactlyAndCollectsBothOutputsAndTheExitCode) {
    FakeToolBin bin;
    const auto tool = bin.install("reg.exe");
    bin.answer("reg.exe", "out line\r\n", "err line\n", 3);
    // A backslash, an empty argument, a blank and a line feed: each is lost or split if the
    // arguments are ever joined into one command line.
    const std::vector<std::string> args{"query", "HKLM\\SYSTEM", "", "two words", "line\nfeed"};

    auto run = run_to_completion(tool, args);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_EQ(run->exit_code, 3);
    EXPECT_EQ(run->standard_output, "out line\r\n");
    EXPECT_EQ(run->standard_error, "err line\n");
    // One run is recorded, and the program's own name is not among the arguments.
    EXPECT_EQ(bin.calls("reg.exe"), std::vector<std::vector<std::string>>{args});
}

TEST(RunToCompletion, DrainsBothPipesTogetherWhenTheChildFillsThem) {
    // The tool writes all of standard error before any standard output: reading
    // one pipe to its end first would leave the child blocked on the other.
    FakeToolBin bin;
    const auto tool = bin.install("powershell.exe");
    // 3 MiB and 2 MiB, far above the 64 KiB a Linux pipe holds by default, so the child cannot
    // finish unless somebody reads.
    const std::string err(3 << 20, 'e');
    const std::string out(2 << 20, 'o');
    bin.answer("powershell.exe", out, err, 0);

    auto run = run_to_completion(tool, {});
    ASSERT_TRUE(run.ok()) << run.error();
    // Comparing sizes keeps a failure message short; comparing the texts would print megabytes.
    EXPECT_EQ(run->standard_error.size(), err.size());
    EXPECT_EQ(run->standard_output.size(), out.size());
    EXPECT_EQ(run->exit_code, 0);
}

TEST(RunToCompletion, ASignalEndIsANonZeroExitAndAMissingProgramIsTheSystemText) {
    FakeToolBin bin;
    const auto tool = bin.install("shutdown.exe");
    bin.answer("shutdown.exe", "partial", "", 0);
    // The signal takes the place of exit code 0, but the output written before it must still be
    // returned.
    bin.answer_signal("shutdown.exe", SIGTERM);
    auto run = run_to_completion(tool, {"/r"});
    ASSERT_TRUE(run.ok()) << run.error();
    // SIGTERM is 15, so this is 143, the number a shell would report too.
    EXPECT_EQ(run->exit_code, 128 + SIGTERM);
    EXPECT_EQ(run->standard_output, "partial");

    // A program that cannot be started is an error of the call, not a run with some exit code.
    auto missing = run_to_completion(bin.dir() / "absent.exe", {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(ProgramLookup, SkipsEmptyAndRelativeEntriesAndKeepsTheOrder) {
    // The entries are "/a", "", "rel/dir", "./x", "/b/" and "". Only the absolute ones remain, so
    // the result does not depend on the current folder, and the slash after /b is not doubled.
    EXPECT_EQ(path_candidates("/a::rel/dir:./x:/b/:", "reg.exe"),
              (std::vector<fs::path>{"/a/reg.exe", "/b/reg.exe"}));
    EXPECT_TRUE(path_candidates("", "reg.exe").empty());
}

TEST(ProgramLookup, OnlyRegularExecutableFilesCount) {
    FakeToolBin first;
    FakeToolBin second;
    // Folders normally carry execute permission as well, so a check of the permission alone would
    // accept this one.
    fs::create_directory(first.dir() / "USBPcapCMD.exe");  // a folder of that name
    testing::write_text(first.dir() / "reg.exe", "not executable");
    const auto real = second.install("USBPcapCMD.exe");
    second.install("reg.exe");
    fs::create_symlink(real, first.dir() / "powershell.exe");

    EXPECT_FALSE(is_executable_file(first.dir() / "USBPcapCMD.exe"));
    EXPECT_FALSE(is_executable_file(first.dir() / "reg.exe"));
    EXPECT_TRUE(is_executable_file(first.dir() / "powershell.exe"));  // link to a program
    EXPECT_FALSE(is_executable_file(first.dir() / "missing.exe"));

    // The first folder holds an unusable entry for two of the names, so the search has to go on to
    // the second folder instead of stopping at the first match by name.
    ScopedEnv path("PATH", first.dir().string() + ":" + second.dir().string());
    EXPECT_EQ(find_program_on_path("USBPcapCMD.exe"), second.dir() / "USBPcapCMD.exe");
    EXPECT_EQ(find_program_on_path("reg.exe"), second.dir() / "reg.exe");
    // The path of the link is returned, not that of the program it points to.
    EXPECT_EQ(find_program_on_path("powershell.exe"), first.dir() / "powershell.exe");
    EXPECT_EQ(find_program_on_path("shutdown.exe"), std::nullopt);

    ScopedEnv unset("PATH", std::nullopt);
    EXPECT_EQ(find_program_on_path("reg.exe"), std::nullopt);
}

TEST(KnownFolders, LocalAppDataFollowsXdgThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::optional<fs::path> expected;
    };
    // XDG_DATA_HOME counts only when it is an absolute path; an empty, relative or unset one falls
    // back to .local/share under HOME. HOME must be absolute as well, or there is no folder at
    // all.
    const Case cases[] = {
        {"/data/xdg", "/home/u", fs::path("/data/xdg")},
        {"relative/xdg", "/home/u", fs::path("/home/u/.local/share")},
        {"", "/home/u", fs::path("/home/u/.local/share")},
        {std::nullopt, "/home/u", fs::path("/home/u/.local/share")},
        {std::nullopt, "home/u", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(local_app_data_folder(), c.expected)
            << c.xdg.value_or("(unset)") << " / " << c.home.value_or("(unset)");
    }
}

TEST(NamedThread, TheSystemSeesTheNameCutTo15Bytes) {
    // Linux keeps 16 bytes for a thread name, the closing NUL included. The first name has 14
    // bytes and stays whole; the second is cut to "korvane-a-very-".
    for (const std::string name : {"korvane-worker", "korvane-a-very-long-name"}) {
        std::promise<std::string> seen;
        auto thread = start_named_thread(name, [&seen] {
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            seen.set_value(buf);
        });
        ASSERT_TRUE(thread.ok()) << thread.error();
        // The thread writes to a promise local to this pass of the loop, so it must end before the
        // pass does.
        thread->join();
        EXPECT_EQ(seen.get_future().get(), name.substr(0, 15));
    }
}

// ---- limits and process groups ------------------------------------------------------------

// Whether `pid` is gone (or only a zombie waiting for its new parent) within 20 s.
bool helper_ends_soon(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Signal 0 sends nothing; it fails once the pid no longer exists.
        if (::kill(pid, 0) != 0) return true;
        std::string state;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::getline(stat, state);
        // The line reads like "41 (sleep) Z 1". The name may itself contain brackets, so the last
        // one is sought: here it is at 9 and the state letter at 11. If the file could not be
        // read, the line is empty and the next round asks again.
        const std::size_t close = state.rfind(')');
        if (close != std::string::npos && close + 2 < state.size() && state[close + 2] == 'Z') {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// A script that leaves a helper behind and then waits: "helper <pid>" on its output.
fs::path helper_script(const fs::path& dir) {
    const fs::path script = dir / "leaves-a-helper.sh";
    // $! is the helper's pid, and exec turns the shell itself into the second sleep. The helper
    // inherits standard output, so the pipe stays open as long as it lives, even after the direct
    // child is gone.
    testing::write_text(script, "#!/bin/sh\nsleep 60 &\necho helper $!\nexec sleep 60\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

// Skips the 7 characters of "helper ", so "helper 4242" gives 4242; without that text the result
// is -1, which the caller's check for a positive pid catches.
pid_t helper_pid(const std::string& output) {
    const std::size_t at = output.find("helper ");
    return at == std::string::npos ? -1 : std::atoi(output.c_str() + at + 7);
}

TEST(RunToCompletion, ARunPastItsDeadlineEndsTheWholeGroupAndKeepsWhatWasWritten) {
    const fs::path dir = testing::make_temp_dir("korvane-run-deadline");
    // 300 ms is far below the 60 s of both sleeps, so only the deadline can end this run.
    auto run = run_to_completion(helper_script(dir), {}, {std::chrono::milliseconds(300)});
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->timed_out);
    EXPECT_FALSE(run->output_capped);
    // SIGKILL is 9, so the code is 137.
    EXPECT_EQ(run->exit_code, 128 + SIGKILL);
    const pid_t helper = helper_pid(run->standard_output);
    ASSERT_GT(helper, 0) << run->standard_output;
    // The helper is not a direct child of the run; it ends early only if the whole group is
    // killed.
    EXPECT_TRUE(helper_ends_soon(helper));
    fs::remove_all(dir);
}

TEST(RunToCompletion, AnOutputPastItsLimitIsCutThereAndEndsTheChild) {
    // yes writes for ever: the run ends at the limit, not when memory runs out.
    RunLimits limits;
    // 1,048,576 bytes. The lines are 10 bytes long, so the cut falls 6 bytes into a line: the
    // limit counts bytes and does not wait for a line to end.
    limits.output_limit = 1 << 20;
    auto run = run_to_completion("/usr/bin/yes", {"interface"}, limits);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->output_capped);
    EXPECT_FALSE(run->timed_out);
    EXPECT_EQ(run->standard_output.size(), std::size_t{1} << 20);
    EXPECT_EQ(run->standard_output.substr(0, 10), "interface\n");
}

}  // namespace
}  // namespace korvane
