// The main window under an X server (run.sh starts Xvfb; no window manager): the built
// program's window as xprop and xwininfo see it and its close through WM_DELETE_WINDOW, as a
// window manager would send it; then, in this process, the window host with the application
// object: the dialog parent, a dialog attached to the window, the first frames (a screenshot)
// and a save that outlives the window.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/core/reducer.hpp"
#include "app/core/settings_file.hpp"
#include "app/core/window_app.hpp"
#include "app/core/worker.hpp"
#include "app/window_mode.hpp"
#include "app_window.hpp"
#include "domain/import.hpp"
#include "platform/dialog/native_dialog.hpp"
#include "quarn/testing/png.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/programs.hpp"
#include "testsupport/usb_records.hpp"
#include "x_probe.hpp"

extern char** environ;

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 60s;  // only a broken window ever waits this long
const std::string kAppId = "com.ostrel-software.korvane";

using testing::TempHome;

// ---- the X server side (through the Xlib helper) ----------------------------------------

std::string helper(const std::vector<std::string>& args, int* status = nullptr) {
    const auto run = testing::run_program(KORVANE_X11_HELPER, args);
    if (status) *status = run.status;
    return run.output;
}

// The viewable top-level window of the process, waiting for it; 0 when none came.
unsigned long wait_for_window(pid_t pid) {
    int status = -1;
    const std::string id = helper({"find", std::to_string(pid)}, &status);
    return status == 0 ? std::stoul(id) : 0;
}

// ---- the built program --------------------------------------------------------------------

struct Running {
    pid_t pid = -1;
    fs::path out, err;
};

Running start_korvane(const std::vector<std::string>& args, const TempHome& home) {
    Running run{-1, home.root / "stdout.txt", home.root / "stderr.txt"};
    std::vector<std::string> argv_text = {KORVANE_EXECUTABLE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = home.environment();
    std::vector<char*> envp;
    for (std::string& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (posix_spawn(&run.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        run.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The exit status, waiting for it (-1 when it was killed for taking too long or by a signal).
int wait_exit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string tool_output(const std::string& tool, const std::vector<std::string>& args) {
    const auto program = testing::find_program(tool);
    if (!program) return "(" + tool + " missing)";
    return testing::run_program(*program, args).output;
}

bool has_display() {
    int status = -1;
    helper({"screen"}, &status);
    return status == 0;
}

// Opens the window with `args`, checks what every window of the program shows, closes it as a
// window manager would and gives the exit status; `inspect` looks at the window meanwhile.
int open_and_close(const std::vector<std::string>& args, const TempHome& home,
                   const std::function<void(const std::string&)>& inspect = {}) {
    const Running run = start_korvane(args, home);
    EXPECT_GT(run.pid, 0);
    if (run.pid <= 0) return -1;
    const unsigned long window = wait_for_window(run.pid);
    EXPECT_NE(window, 0u) << "no window appeared";
    if (window == 0) {
        kill(run.pid, SIGKILL);
        wait_exit(run.pid);
        return -1;
    }
    const std::string id = std::to_string(window);
    if (inspect) inspect(id);
    helper({"close", id});
    const int status = wait_exit(run.pid);
    EXPECT_EQ(testing::read_text(run.out), "");
    EXPECT_EQ(testing::read_text(run.err), "");
    return status;
}

class ProgramWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "no X display";
    }
    TempHome home;
};

TEST_F(ProgramWindow, IsTheFramelessCentredKorvaneWindowAndClosesWithStatusZero) {
    const int status = open_and_close({}, home, [](const std::string& id) {
        const std::string props = tool_output(
            "xprop", {"-id", id, "WM_NAME", "WM_CLASS", "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"});
        EXPECT_NE(props.find("WM_NAME(STRING) = \"Korvane\"\n"), std::string::npos) << props;
        EXPECT_NE(props.find("WM_CLASS(STRING) = \"" + kAppId + "\", \"" + kAppId + "\""),
                  std::string::npos)
            << props;
        // flags 2 (decorations given), decorations 0 (none).
        EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos)
            << props;
        EXPECT_NE(props.find("program specified minimum size: 960 by 620"), std::string::npos)
            << props;
        // The first two numbers of the icon property are its width and height.
        const std::string icon = tool_output("xprop", {"-id", id, "-notype", "-f", "_NET_WM_ICON",
                                                       "32c", " $0 $1\n", "_NET_WM_ICON"});
        EXPECT_EQ(icon, "_NET_WM_ICON 256 256\n");

        const std::string info = tool_output("xwininfo", {"-id", id});
        EXPECT_NE(info.find("Width: 1380\n"), std::string::npos) << info;
        EXPECT_NE(info.find("Height: 860\n"), std::string::npos) << info;
        int screen_width = 0, screen_height = 0;
        std::sscanf(helper({"screen"}).c_str(), "%d %d", &screen_width, &screen_height);
        const int left = (screen_width - 1380) / 2, top = (screen_height - 860) / 2;
        EXPECT_NE(info.find("Absolute upper-left X:  " + std::to_string(left) + "\n"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("Absolute upper-left Y:  " + std::to_string(top) + "\n"),
                  std::string::npos)
            << info;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(fs::exists(home.settings_file()));  // start-up writes no settings
}

// The window as a user meets it, through real pointer input (xdotool): found by its name, and
// a click on the title bar's close control ends the program with status 0. The startup screen
// covers the window at first, and its scrim takes the first click (it goes); the click that
// closes comes once the window has taken that one and is at rest.
TEST_F(ProgramWindow, AClickOnTheCloseControlExitsWithStatusZero) {
    const auto xdotool = testing::find_program("xdotool");
    if (!xdotool) GTEST_SKIP() << "xdotool missing";
    const char* display = std::getenv("DISPLAY");
    const auto probe = testing::XProbe::open(display ? display : "");
    ASSERT_TRUE(probe) << "cannot open the display";
    const Running run = start_korvane({}, home);
    ASSERT_GT(run.pid, 0);
    const unsigned long window = wait_for_window(run.pid);
    ASSERT_NE(window, 0u) << "no window appeared";
    const std::string id = std::to_string(window);
    const std::string found =
        testing::run_program(*xdotool, {"search", "--name", "^Korvane$"}).output;
    EXPECT_NE(found.find(id + "\n"), std::string::npos) << found;
    const std::string geometry = testing::run_program(*xdotool, {"getwindowgeometry", id}).output;
    EXPECT_NE(geometry.find("Geometry: 1380x860"), std::string::npos) << geometry;

    probe->watch(window);
    auto rest = probe->wait_rest(0, kPatience);
    EXPECT_TRUE(rest) << "the window never came to rest";
    // The close control is the rightmost of the title bar's three, 19 px from the edge.
    const testing::WindowGeometry at = probe->geometry();
    if (rest) {
        EXPECT_TRUE(probe->click(at.x + 1361, at.y + 22));
        rest = probe->wait_rest(rest->presented, kPatience);
        EXPECT_TRUE(rest) << "the window never came to rest after the startup screen's click";
    }
    if (rest) {
        EXPECT_TRUE(probe->click(at.x + 1361, at.y + 22));
    }
    const int status = wait_exit(run.pid);  // killed after the patience when it runs on
    EXPECT_EQ(status, 0) << "the close control did not close the window";
    EXPECT_EQ(testing::read_text(run.err), "");
}

// Every command line that is not one of the other modes opens the window.
TEST_F(ProgramWindow, EveryOtherCommandLineOpensTheWindow) {
    const std::vector<std::vector<std::string>> cases = {{"--help", "x"}, {"-h"}, {"--HELP"}};
    for (const auto& args : cases) {
        TempHome own;
        EXPECT_EQ(open_and_close(args, own), 0) << args[0];
        EXPECT_FALSE(fs::exists(own.settings_file())) << args[0];
    }
}

// A small usbmon capture in pcapng: one interrupt IN transfer, submission and completion.
void write_usbmon_pcapng(const fs::path& path) {
    const testing::UsbmonHeader s = testing::usbmon_submission(0x77, 1, 0x81, 3, 8);
    const testing::UsbmonHeader c = testing::usbmon_completion(s);
    testing::PcapngWriter pcapng;
    pcapng.section().interface(220, 65535);
    pcapng.enhanced(0, 1'700'000'000'000'000ull, testing::usbmon_record(s));
    pcapng.enhanced(0, 1'700'000'000'000'200ull,
                    testing::usbmon_record(c, testing::Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    testing::write_file_bytes(path, pcapng.bytes());
}

// Two captures on the command line: the window loads the first in the background, and once
// it is closed the recent sessions on disk hold that one only.
TEST_F(ProgramWindow, TheFirstOfTwoCapturesIsLoadedAndIsTheOnlyRecentAfterClosing) {
    const fs::path a = home.root / "a.pcapng", b = home.root / "b.pcapng";
    write_usbmon_pcapng(a);
    write_usbmon_pcapng(b);
    const int status = open_and_close({a.string(), b.string()}, home, [&](const std::string&) {
        // The load's reply remembers the capture and writes the settings file.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!fs::exists(home.settings_file()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
    });
    EXPECT_EQ(status, 0);
    auto settings = load_settings_file(home.settings_file());
    ASSERT_TRUE(settings.ok());
    ASSERT_TRUE(settings->has_value()) << "the load never finished";
    const auto& recents = (*settings)->recent_sessions;
    ASSERT_EQ(recents.size(), 1u);
    EXPECT_EQ(recents[0].path, a.string());
}

TEST_F(ProgramWindow, AMalformedSettingsFileIsLeftByteForByte) {
    fs::create_directories(home.settings_file().parent_path());
    const std::string malformed = "{\"schemaVersion\": 1,, \x01 trailing";
    testing::write_text(home.settings_file(), malformed);
    EXPECT_EQ(open_and_close({}, home), 0);
    EXPECT_EQ(testing::read_text(home.settings_file()), malformed);
}

// ---- in process: the window host with the application object ------------------------------

CaptureSession large_session(const fs::path& dir, int transactions) {
    testing::PcapWriter pcap(220);
    for (int i = 0; i < transactions; ++i) {
        const testing::UsbmonHeader s =
            testing::usbmon_submission(0x1000 + static_cast<std::uint64_t>(i), 3, 0x81, 4, 4);
        const testing::UsbmonHeader c = testing::usbmon_completion(s);
        const auto sec = static_cast<std::uint32_t>(1'700'000'000 + i);
        pcap.packet(testing::usbmon_record(s), sec, 100);
        pcap.packet(testing::usbmon_record(c, testing::Bytes{1, 2, 3, 4}), sec, 300);
    }
    testing::write_file_bytes(dir / "large.pcap", pcap.bytes());
    auto session = import_capture_file(dir / "large.pcap");
    EXPECT_TRUE(session.ok());
    return session.ok() ? std::move(session).value() : CaptureSession{};
}

// The first frames: the dialog parent is the window, and until the shell draws there is only
// the host's clear colour (the screenshot shows it). Then the open dialog, asked for as the
// shell's action would ask, runs the dialog tool attached to the window; its waker brings the
// frame that takes the chosen path, which is loaded and becomes the active session.
TEST(HostedApp, TheDialogParentIsTheWindowAndAFileDialogIsAttachedToIt) {
    testing::AppWindowOptions options;
    options.shell = false;
    auto opened = testing::AppWindow::open(std::move(options));
    if (!opened) GTEST_SKIP() << opened.error();
    testing::AppWindow& w = **opened;
    const fs::path picked = w.home().root / "picked.pcapng";
    write_usbmon_pcapng(picked);
    w.answer_file_dialog(picked);
    auto& app = w.app();
    EXPECT_EQ(app.dialog_parent, DialogParent{});
    w.step(3);
    const quarn::WindowFrame frame = w.host().frame();
    const auto window =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(frame.native_window));
    ASSERT_NE(window, 0u);
    EXPECT_EQ(app.dialog_parent.window, window);
    EXPECT_EQ(app.dialog_parent.display, reinterpret_cast<std::uintptr_t>(frame.native_display));

    const quarn::testing::Image shot = w.screenshot();
    EXPECT_FALSE(w.save_png("korvane-window-first-frame.png").empty());
    ASSERT_EQ(shot.width, 1380);
    ASSERT_EQ(shot.height, 860);
    int other = 0;
    for (int y = 0; y < shot.height; y += 7)
        for (int x = 0; x < shot.width; x += 7) {
            const std::uint8_t* p = shot.pixel(x, y);
            if (std::abs(p[0] - 12) > 3 || std::abs(p[1] - 12) > 3 || std::abs(p[2] - 12) > 3)
                ++other;
        }
    EXPECT_EQ(other, 0) << "only the clear colour until the shell draws";

    apply_ui_action(app, action::ShowOpenDialog{});
    ASSERT_TRUE(app.pending_dialog);
    auto loaded = [&] {
        const auto& path = app.session_workspace.session_path;
        return !app.pending_dialog && path && path->path == picked.string();
    };
    // The dialog's waker and the worker's reply ask for the frames.
    ASSERT_TRUE(w.step_until(loaded)) << "the chosen capture was never loaded";
    EXPECT_EQ(app.session_workspace.transactions.size(), 1u);
    ASSERT_TRUE(app.session_workspace.last_notice);
    EXPECT_EQ(app.session_workspace.last_notice->title, "Capture loaded");
    const std::string argv = w.dialog_arguments();
    EXPECT_NE(argv.find(std::string("--attach=") + std::to_string(window) + '\0'),
              std::string::npos);
    EXPECT_NE(argv.find(std::string("--title=Open USB Capture") + '\0'), std::string::npos);
}

// The window closes while the worker is still busy before a save of a large session: the
// writes are waited for after the window has gone, the file opens as a session and no
// temporary file is left beside it.
TEST(HostedApp, ASaveUnderWayWhenTheWindowClosesIsFinished) {
    auto window_gone = std::make_shared<std::atomic<bool>>(false);
    testing::AppWindowOptions options;
    options.shell = false;
    options.services.worker.writes = std::make_shared<PendingWrites>();
    options.services.worker.dispatch = [window_gone](WorkerRequest request) {
        // The first request keeps the worker busy until the window has gone.
        if (request_id_of(request) == 1)
            while (!window_gone->load())
                std::this_thread::sleep_for(1ms);
        return dispatch_worker_request(std::move(request));
    };
    const auto writes = options.services.worker.writes;
    auto opened = testing::AppWindow::open(std::move(options));
    if (!opened) GTEST_SKIP() << opened.error();
    testing::AppWindow& w = **opened;
    const CaptureSession session = large_session(w.home().root, 100'000);
    const fs::path out = w.home().root / "out";
    fs::create_directories(out);
    w.step(2);
    send_worker_request(w.app(), request::SaveSession{out / "large.kvane", session, 50, 1});
    EXPECT_EQ(writes->count(), 1u);

    w.close();  // the window closes: the application object goes first, then the host
    window_gone->store(true);
    writes->wait_until_done();  // what run_window does once the window is gone

    EXPECT_EQ(testing::folder_entries(out), std::vector<std::string>{"large.kvane"});
    auto reopened = open_session_file((out / "large.kvane").native());
    ASSERT_TRUE(reopened.ok());
}

}  // namespace
}  // namespace korvane
