// The Linux facility against a fake zenity (and yad) on a private search path.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/dialog/desktop_dialog.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;
using Args = std::vector<std::string>;

// Generous: only a broken facility ever waits this long.
constexpr auto kPatience = std::chrono::seconds(60);

// Gives each test its own directory, which is at once the search path for the fake tool, the place
// of its instructions (answer.txt) and the place of its records (argv.txt, pid.txt). A test
// installs a tool and writes the answer before the first poll, since that is when the tool runs.
class DialogTool : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("korvane-dialog-tool"); }
    void TearDown() override { fs::remove_all(dir_); }

    // The one fake program is copied under the wanted name, which it then records as its first
    // argument. The execute permission matters: the lookup passes over a file without it.
    void install(const char* name) {
        fs::copy_file(KORVANE_FAKE_DIALOG_TOOL, dir_ / name);
        fs::permissions(dir_ / name, fs::perms::owner_all);
    }
    void answer(std::string_view text) { testing::write_text(dir_ / "answer.txt", text); }
    // The missing first folder makes the lookup go on to the second entry before it finds
    // anything.
    ToolDialogFacility facility() const {
        return ToolDialogFacility("/nonexistent:" + dir_.string());
    }

    // Each argument in the record is ended by a NUL byte, so blanks and line feeds inside one
    // survive. For "zenity", NUL, "--file", NUL (14 bytes) the start moves from 0 to 7 to 14,
    // which ends the loop with two arguments.
    Args recorded_args() const {
        const std::string raw = testing::read_text(dir_ / "argv.txt");
        Args args;
        for (std::size_t start = 0; start < raw.size();) {
            const std::size_t end = raw.find('\0', start);
            args.push_back(raw.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }

    // Polls until the dialog gives its result, waiting on the waker in between.
    Poll<Paths> run(PathsFuture& future) {
        // The waker may be called on another thread, so the flag is only touched under the mutex.
        std::mutex mutex;
        std::condition_variable woken;
        bool wake = false;
        const Waker waker = [&] {
            std::lock_guard lock(mutex);
            wake = true;
            woken.notify_all();
        };
        while (true) {
            // Polled without holding the mutex: a waker called from inside poll would otherwise
            // lock it a second time and hang.
            Poll<Paths> result = future->poll(waker);
            if (!std::holds_alternative<PollPending>(result)) return result;
            std::unique_lock lock(mutex);
            // The flag closes the gap between the poll and this wait: a wake that came in the
            // meantime has already set it, and the wait returns at once.
            if (!woken.wait_for(lock, kPatience, [&] { return wake; })) {
                return PollFailed{"test: never woken"};
            }
            // Cleared before the next poll, so a wake from that poll onwards is kept.
            wake = false;
        }
    }

    // A failed start is turned into a PollFailed with a "test:" prefix, so it shows up in the
    // comparison with its message. The facility is a temporary that is gone before the first poll,
    // so the future must not depend on it.
    Poll<Paths> run_spec(FileDialogSpec spec, DialogParent parent = {}) {
        auto future = start_desktop_dialog(parent, std::move(spec), facility());
        if (!future.ok()) return PollFailed{"test: not started: " + future.error().message};
        return run(future.value());
    }

    fs::path dir_;
};

// The extensions are given unsorted on purpose of the expected filter argument, which lists them
// sorted: cap, kvane, pcap, pcapng.
FileDialogSpec open_capture_spec() {
    auto request = with_filter(with_directory(with_title({}, "Open USB Capture"), "/data/caps"),
                               "USB Captures",
                               std::vector<std::string_view>{"kvane", "pcapng", "pcap", "cap"});
    return {FileDialogSpec::Open{std::move(request).value()}};
}

// Without a folder the request carries only the file name, and the tool is then given the bare
// name.
FileDialogSpec export_spec(std::string title, std::optional<fs::path> folder) {
    FileDialogRequest request = with_title({}, title);
    if (folder) request = with_directory(std::move(request), *folder);
    auto filtered =
        with_filter(std::move(request), "CSV Spreadsheet", std::vector<std::string_view>{"csv"});
    return {FileDialogSpec::Save{std::move(filtered).value(), "My-Capture.csv"}};
}

TEST_F(DialogTool, OpenWithAFolderAndAParent) {
    install("zenity");
    // The first line tells the fake tool how to end; the rest is what it prints.
    answer("exit 0\n/data/caps/run 1.pcapng\n");
    // The first parent number reaches the tool in decimal: 0x2a00007 is 44040199. The second does
    // not appear among the arguments. The folder gets a closing slash, so that it is taken as a
    // folder and not as a file name.
    EXPECT_EQ(run_spec(open_capture_spec(), DialogParent{0x2a00007, 0x55aa}),
              (Poll<Paths>{Paths{"/data/caps/run 1.pcapng"}}));
    EXPECT_EQ(
        recorded_args(),
        (Args{"zenity", "--file-selection", "--title=Open USB Capture", "--filename=/data/caps/",
              "--file-filter=USB Captures | *.cap *.kvane *.pcap *.pcapng", "--attach=44040199"}));
}

TEST_F(DialogTool, SaveWithANameAndTitlesOnlyAsArguments) {
    install("zenity");
    answer("exit 1\n");
    // Quotes, a command substitution, backticks and a pipe sign: a shell would act on them. The
    // title must arrive as one unchanged argument, and no file "pwned" may appear.
    const std::string title = "Export \"$(touch pwned)\"; `id` | x & y";
    EXPECT_EQ(run_spec(export_spec(title, fs::path("/data/out"))), (Poll<Paths>{Paths{}}));
    EXPECT_EQ(recorded_args(), (Args{"zenity", "--file-selection", "--title=" + title, "--save",
                                     "--confirm-overwrite", "--filename=/data/out/My-Capture.csv",
                                     "--file-filter=CSV Spreadsheet | *.csv"}));
    EXPECT_FALSE(fs::exists("pwned"));

    answer("exit 1\n");
    (void)run_spec(export_spec("Export", std::nullopt));
    // This matches only if the second run replaced the first run's record.
    EXPECT_EQ(recorded_args(),
              (Args{"zenity", "--file-selection", "--title=Export", "--save", "--confirm-overwrite",
                    "--filename=My-Capture.csv", "--file-filter=CSV Spreadsheet | *.csv"}));
}

TEST_F(DialogTool, ExitStatusesAndSignals) {
    install("zenity");
    struct Case {
        std::string_view answer;
        Poll<Paths> result;
    };
    // Status 1 is a cancel even when a path was printed, and a status other than 0 or 1 is a
    // failure even when a path was printed. A final line feed is optional, so the first two cases
    // give the same path. Signal 9 is SIGKILL.
    const Case cases[] = {
        {"exit 0\n/a/b.pcap\n", Paths{"/a/b.pcap"}},
        {"exit 0\n/a/b.pcap", Paths{"/a/b.pcap"}},
        {"exit 0\n/a/b\n\n", Paths{"/a/b\n"}},  // one line feed is removed, no more
        {"exit 0\n", Paths{}},                  // nothing chosen: a cancel
        {"exit 0\n\n", Paths{}},
        {"exit 1\n/a/b.pcap\n", Paths{}},
        {"exit 252\n", PollFailed{"zenity exited with status 252"}},
        {"exit 5\n/a/b.pcap\n", PollFailed{"zenity exited with status 5"}},
        {"signal\n", PollFailed{"zenity ended by signal 9"}},
    };
    for (const Case& c : cases) {
        answer(c.answer);
        EXPECT_EQ(run_spec(open_capture_spec()), c.result) << c.answer;
    }
}

TEST_F(DialogTool, YadServesWhenZenityIsMissing) {
    install("yad");
    answer("exit 0\n/x/y.csv\n");
    EXPECT_EQ(run_spec(export_spec("Export", fs::path("/x")), DialogParent{12, std::nullopt}),
              (Poll<Paths>{Paths{"/x/y.csv"}}));
    // yad cannot take a parent window: no --attach.
    EXPECT_EQ(recorded_args(),
              (Args{"yad", "--file", "--title=Export", "--save", "--confirm-overwrite",
                    "--filename=/x/My-Capture.csv", "--file-filter=CSV Spreadsheet | *.csv"}));
    // The status that counts as a failure for zenity is a cancel for yad, so the meaning of a
    // status depends on the tool that ran.
    answer("exit 252\n");  // Esc or the window's close button
    EXPECT_EQ(run_spec(open_capture_spec()), (Poll<Paths>{Paths{}}));
    answer("exit 70\n");
    EXPECT_EQ(run_spec(open_capture_spec()),
              (Poll<Paths>{PollFailed{"yad exited with status 70"}}));
}

TEST_F(DialogTool, ZenityIsPreferredOverYad) {
    // yad is installed first, so the order of installation cannot explain the choice; the recorded
    // program name tells which one ran.
    install("yad");
    install("zenity");
    answer("exit 1\n");
    (void)run_spec(open_capture_spec());
    EXPECT_EQ(recorded_args().at(0), "zenity");
}

TEST_F(DialogTool, NoToolOnThePathIsAStartFailure) {
    // The folder is empty, so the failure comes from the start itself and there is no future to
    // poll.
    auto future = start_desktop_dialog({}, open_capture_spec(), facility());
    ASSERT_FALSE(future.ok());
    EXPECT_EQ(future.error().message, "Could not open the native file chooser on this system.");

    // A tool that is there but not executable does not count either.
    testing::write_text(dir_ / "zenity", "#!/bin/sh\n");
    EXPECT_FALSE(start_desktop_dialog({}, open_capture_spec(), facility()).ok());
}

// Starting only prepares the dialog. The tool leaves argv.txt behind when it runs, so a missing
// file means that it was not run.
TEST_F(DialogTool, NothingRunsBeforeTheFirstPoll) {
    install("zenity");
    answer("exit 1\n");
    auto future = start_desktop_dialog({}, open_capture_spec(), facility());
    ASSERT_TRUE(future.ok());
    future.value().reset();
    EXPECT_FALSE(fs::exists(dir_ / "argv.txt"));
}

// Checks every 10 ms for up to kPatience. The condition is tested before the deadline, so one that
// already holds returns true without sleeping.
bool wait_for(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(DialogTool, DroppingAPendingDialogEndsTheToolsProcess) {
    install("zenity");
    answer("wait\n");
    auto future = start_desktop_dialog({}, open_capture_spec(), facility());
    ASSERT_TRUE(future.ok());
    bool woken = false;
    EXPECT_TRUE(std::holds_alternative<PollPending>(future.value()->poll([&] { woken = true; })));
    // The test needs a running process before it drops the dialog; a written pid shows that the
    // tool got that far.
    ASSERT_TRUE(wait_for([&] { return !testing::read_text(dir_ / "pid.txt").empty(); }));
    const pid_t pid = std::stoi(testing::read_text(dir_ / "pid.txt"));
    EXPECT_TRUE(std::holds_alternative<PollPending>(future.value()->poll([] {})));
    // Signal 0 sends nothing and only asks whether the pid exists. A killed child that nobody has
    // reaped still exists by this test, so the ESRCH awaited below shows that it was reaped too.
    EXPECT_EQ(::kill(pid, 0), 0);

    future.value().reset();
    // Killed and reaped by the dialog's thread: the pid is gone.
    EXPECT_TRUE(wait_for([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
    // A dropped dialog must not wake the poller that gave it up.
    EXPECT_FALSE(woken);
}

}  // namespace
}  // namespace korvane
