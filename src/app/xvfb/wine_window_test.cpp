// The Windows program (build/windows/bin/korvane.exe, or KORVANE_WINDOWS_EXECUTABLE) in a
// user's hands under Wine: each test starts its own X server, starts the program through
// Wine in a prefix made once for the run, drives it only through X input (xdotool) and looks
// at what its window presents with no further input.
//
// Rest: the Windows host writes its frame state (frames presented, at rest) to the file that
// QUARN_FRAME_STATE_FILE names, replaced whole on each change. A bridge of the test's own
// copies each new state onto the program's X window as _QUARN_FRAME_STATE, the property the
// Linux host keeps there, so the probe of the Linux window tests waits for rest and forces
// frames here as it does there. Skipped without Wine, Xvfb, xdotool or the Windows program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/personality.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/programs.hpp"
#include "testsupport/usb_records.hpp"
#include "x_probe.hpp"
#include "x_server.hpp"

// Xlib last: its macros (None, Status, Bool) stay out of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quarn::testing::Image;
using testing::XProbe;

constexpr auto kPatience = 90s;  // only a broken program ever waits this long

fs::path wine_program() {
    const char* wine = std::getenv("WINE");
    return wine && *wine ? fs::path(wine) : fs::path("/usr/lib/wine/wine64");
}

fs::path windows_program() {
    const char* exe = std::getenv("KORVANE_WINDOWS_EXECUTABLE");
    if (exe && *exe) return exe;
    return KORVANE_WINDOWS_EXECUTABLE_DEFAULT;
}

// The path as the Windows program names it: Wine's drive Z: is the root folder.
std::string wine_path(const fs::path& path) {
    std::string out = "Z:" + fs::absolute(path).string();
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;  // the window may be gone while the program ends
}

// Copies the frame state the program writes to `file` onto `window` as _QUARN_FRAME_STATE,
// at each replacement of the file (inotify), until destroyed.
class FrameStateBridge {
  public:
    FrameStateBridge(std::string display, fs::path file, unsigned long window)
        : display_(std::move(display)), file_(std::move(file)), window_(window) {
        if (pipe(stop_) != 0) return;
        thread_ = std::thread([this] { run(); });
    }
    ~FrameStateBridge() {
        if (thread_.joinable()) {
            const char c = 0;
            (void)!write(stop_[1], &c, 1);
            thread_.join();
        }
        close(stop_[0]);
        close(stop_[1]);
    }
    FrameStateBridge(const FrameStateBridge&) = delete;
    FrameStateBridge& operator=(const FrameStateBridge&) = delete;

  private:
    void run() {
        Display* d = XOpenDisplay(display_.c_str());
        if (!d) return;
        const Atom atom = XInternAtom(d, "_QUARN_FRAME_STATE", False);
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        inotify_add_watch(watch, file_.parent_path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
        std::string last;
        for (;;) {
            copy(d, atom, last);
            pollfd p[2] = {{watch, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (poll(p, 2, -1) < 0 || (p[1].revents & POLLIN)) break;
            char events[4096];
            while (read(watch, events, sizeof events) > 0) {
            }
        }
        close(watch);
        XCloseDisplay(d);
    }
    void copy(Display* d, Atom atom, std::string& last) {
        const std::string text = testing::read_text(file_);
        unsigned long long presented = 0;
        int at_rest = 0;
        if (text == last || std::sscanf(text.c_str(), "%llu %d", &presented, &at_rest) != 2) return;
        last = text;
        const long value[2] = {static_cast<long>(presented & 0xFFFFFFFFu), at_rest ? 1L : 0L};
        XChangeProperty(d, window_, atom, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
        XFlush(d);
    }

    std::string display_;
    fs::path file_;
    unsigned long window_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// The close request a window manager sends: WM_DELETE_WINDOW in a WM_PROTOCOLS message.
bool send_close_request(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
    XCloseDisplay(d);
    return sent;
}

// Exposes the window and the windows inside it, as uncovering it would. Wine repaints an
// exposed frame window from its own copy of the window's content; the exposed window that
// holds the program's OpenGL drawing, inside the frame window, makes the program paint.
bool expose_window_tree(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    std::vector<Window> windows = {window};
    for (std::size_t i = 0; i < windows.size(); ++i) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(d, windows[i], &root, &parent, &children, &count)) {
            for (unsigned c = 0; c < count; ++c)
                windows.push_back(children[c]);
            if (children) XFree(children);
        }
    }
    for (Window w : windows)
        XClearArea(d, w, 0, 0, 0, 0, True);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

// The text on the X clipboard (CLIPBOARD as UTF8_STRING), as a program of the desktop pastes
// it; empty when nobody answers within `patience`.
std::string clipboard_text(const std::string& display, std::chrono::milliseconds patience) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return {};
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom target = XInternAtom(d, "KORVANE_TEST_PASTE", False);
    XConvertSelection(d, clipboard, utf8, target, w, CurrentTime);
    XFlush(d);
    std::string text;
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        XEvent e;
        if (!XCheckTypedWindowEvent(d, w, SelectionNotify, &e)) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 200);
            continue;
        }
        if (e.xselection.property == target) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, w, target, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &items, &after, &data) == Success &&
                data && format == 8)
                text.assign(reinterpret_cast<const char*>(data), items);
            if (data) XFree(data);
        }
        break;
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return text;
}

// ---- the Wine prefix, made once for the run ------------------------------------------------

class WinePrefix : public ::testing::Environment {
  public:
    static inline fs::path folder;
    static inline std::string skip_reason;

    void SetUp() override {
        if (!fs::exists(wine_program()))
            skip_reason = "no Wine at " + wine_program().string();
        else if (!fs::exists(windows_program()))
            skip_reason =
                "no Windows program at " + windows_program().string() + " (make windows builds it)";
        else if (!testing::find_program("Xvfb") || !testing::find_program("xdotool"))
            skip_reason = "needs Xvfb and xdotool";
        if (!skip_reason.empty()) return;
        // Address-space randomization off for what this process starts from now on, where
        // the machine allows it: with it on, a process Wine starts dies now and then before
        // it runs (scripts/windows-test.sh tells the measure).
        const int persona = personality(0xffffffff);
        if (persona != -1)
            (void)personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE);
        folder = testing::make_temp_dir("korvane-wine-window");
        std::error_code ec;
        fs::create_directories(folder / "prefix", ec);
        start_session();
        const testing::ToolResult made =
            testing::run_program(wine_program(), {"wineboot", "-i"}, environment(""));
        if (made.status != 0) skip_reason = "wineboot failed: " + made.error_output;
        end_session();
    }
    void TearDown() override {
        if (folder.empty()) return;
        end_session();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Ends the prefix's Wine server and the processes it keeps (the desktop process holds
    // the X display it started on): the next program starts a session on its own display.
    static void end_session() {
        (void)testing::run_program(wine_server(), {"-k"}, environment(""));
        (void)testing::run_program(wine_server(), {"-w"}, environment(""));
    }

    // Ends the session, then starts a server that stays until end_session(). The server a
    // program starts ends with the last of its processes, and a program that connects while it
    // is ending is refused ("recvmsg: Connection reset by peer") before its main: a test's
    // next program (the window after reg.exe) could start just then on a busy machine.
    static void start_session() {
        end_session();
        (void)testing::run_program(wine_server(), {"-p"}, environment(""));
    }

    static fs::path wine_server() { return wine_program().parent_path() / "wineserver"; }

    // The environment of a Wine process on `display` (none: the one of the run).
    static std::vector<std::string> environment(const std::string& display) {
        std::vector<std::string> env;
        for (const std::string& e : testing::current_environment()) {
            if (e.starts_with("WINEPREFIX=") || e.starts_with("WINEDEBUG=") ||
                e.starts_with("WINEDLLOVERRIDES=") ||
                (!display.empty() && e.starts_with("DISPLAY=")))
                continue;
            env.push_back(e);
        }
        env.push_back("WINEPREFIX=" + (folder / "prefix").string());
        env.push_back("WINEDEBUG=-all");
        env.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        if (!display.empty()) env.push_back("DISPLAY=" + display);
        return env;
    }

    // The user's preference for light or dark applications, as Windows' settings store it.
    // Wine's reg.exe, in the session start_session() began. The step is the test's own, not
    // the program's: should reg.exe fail all the same, it is tried again in a new session, and
    // what each try printed is told when none succeeds.
    static ::testing::AssertionResult set_light_preference(bool light, const std::string& display) {
        std::string told;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const testing::ToolResult r = testing::run_program(
                wine_program(),
                {"reg", "add",
                 "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "/v",
                 "AppsUseLightTheme", "/t", "REG_DWORD", "/d", light ? "1" : "0", "/f"},
                environment(display));
            if (r.status == 0) return ::testing::AssertionSuccess();
            told += "\n  status " + std::to_string(r.status) + ": " + r.output + r.error_output;
            start_session();
        }
        return ::testing::AssertionFailure() << "reg add failed" << told;
    }

    // The user's local application-data folder in the prefix.
    static fs::path local_app_data() {
        std::error_code ec;
        for (const auto& user : fs::directory_iterator(folder / "prefix" / "drive_c" / "users", ec))
            if (user.path().filename() != "Public") return user.path() / "AppData" / "Local";
        return {};
    }

    // What the program keeps in the user's local application-data folder, removed so that
    // each test starts as on a new machine.
    static void forget_program_data() {
        std::error_code ec;
        const fs::path users = folder / "prefix" / "drive_c" / "users";
        for (const auto& user : fs::directory_iterator(users, ec)) {
            const fs::path local = user.path() / "AppData" / "Local";
            for (const auto& entry : fs::directory_iterator(local, ec)) {
                const std::string name = entry.path().filename().string();
                if (name.find("ostrel-software") != std::string::npos)
                    fs::remove_all(entry.path(), ec);
            }
        }
    }
};

const auto* const kWinePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

// ---- captures and the screen ---------------------------------------------------------------

// Twelve interrupt IN transfers of one device; every third carries the ASCII text "wine".
void write_marked_capture(const fs::path& path) {
    testing::PcapWriter pcap(220);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const testing::UsbmonHeader s = testing::usbmon_submission(0x100 + i, 1, 0x81, 3, 8);
        const testing::UsbmonHeader c = testing::usbmon_completion(s);
        const std::uint32_t us = static_cast<std::uint32_t>(i * 1000);
        const testing::Bytes payload = i % 3 == 0 ? testing::Bytes{'w', 'i', 'n', 'e', 0, 0, 0, 0}
                                                  : testing::Bytes{0, 0, 4, 0, 0, 0, 0, 0};
        pcap.packet(testing::usbmon_record(s), 1'700'000'000, us);
        pcap.packet(testing::usbmon_record(c, payload), 1'700'000'000, us + 200);
    }
    testing::write_file_bytes(path, pcap.bytes());
}

// Where the shell puts things in its 1380 × 860 window, in window coordinates.
constexpr int kTitleBarMiddle = 22;
constexpr int kTitleDragX = 700;  // the title bar's empty middle
constexpr int kFirstRowTop = 264;
constexpr int kRowPitch = 28;
constexpr int kRowsShown = 11;
constexpr int kRowsLeft = 250, kRowsRight = 1350;
constexpr int kSearchX = 400, kSearchY = 212;  // the filter bar's text field

// The rows of the trace table that show something: a row band with more than a few pixels
// far from the colour at its right end (text, badges, a selection's ring).
int rows_with_ink(const Image& image) {
    int rows = 0;
    for (int r = 0; r < kRowsShown; ++r) {
        int ink = 0;
        for (int y = kFirstRowTop + r * kRowPitch + 4; y < kFirstRowTop + (r + 1) * kRowPitch - 4;
             ++y) {
            if (y >= image.height) break;
            const std::uint8_t* ground = image.pixel(std::min(kRowsRight, image.width - 1), y);
            for (int x = kRowsLeft; x < kRowsRight && x < image.width; ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                const int d = std::abs(p[0] - ground[0]) + std::abs(p[1] - ground[1]) +
                              std::abs(p[2] - ground[2]);
                ink += d > 90 ? 1 : 0;
            }
        }
        rows += ink > 30 ? 1 : 0;
    }
    return rows;
}

class WineWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!WinePrefix::skip_reason.empty()) GTEST_SKIP() << WinePrefix::skip_reason;
        WinePrefix::forget_program_data();
        folder_ = testing::make_temp_dir("korvane-wine-test");
        const auto display = testing::start_private_xvfb(xvfb_);
        ASSERT_TRUE(display) << "Xvfb did not start";
        display_ = *display;
        WinePrefix::start_session();
        // Dark, as the Linux window's screenshots are.
        ASSERT_TRUE(WinePrefix::set_light_preference(false, display_));
        setenv("DISPLAY", display_.c_str(), 1);  // for xdotool
        probe_ = XProbe::open(display_);
        ASSERT_TRUE(probe_) << "could not open " << display_;
        XSetErrorHandler(ignore_x_errors);
    }
    void TearDown() override {
        bridge_.reset();
        if (WinePrefix::skip_reason.empty()) WinePrefix::end_session();  // ends the program too
        program_.stop();
        probe_.reset();
        xvfb_.stop();
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }

    // Starts the program with `args` and waits for its window to show and come to rest.
    void start(const std::vector<std::string>& args) {
        std::error_code ec;
        fs::remove(folder_ / "frame-state", ec);  // a state of an earlier program is no answer
        std::vector<std::string> env = WinePrefix::environment(display_);
        env.push_back("QUARN_FRAME_STATE_FILE=" + wine_path(folder_ / "frame-state"));
        std::vector<std::string> argv = {windows_program().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(program_.start(wine_program().string(), argv, env));
        const auto deadline = Clock::now() + kPatience;
        while (!window_ && Clock::now() < deadline) {
            window_ = probe_->find_window(program_.pid(), 500ms);
            ASSERT_TRUE(window_ || !program_.wait_exit(0ms)) << "the program ended at its start";
        }
        ASSERT_NE(window_, 0u) << "no window appeared";
        probe_->watch(window_);
        bridge_ = std::make_unique<FrameStateBridge>(display_, folder_ / "frame-state", window_);
        ASSERT_TRUE(wait_rest()) << "the window never came to rest";
        geometry_ = probe_->geometry();
    }
    int left() const { return geometry_.x; }
    int top() const { return geometry_.y; }

    // Waits until the program says it is at rest after the frames that took the input sent
    // since the last look (with none sent, the rest of the last look counts).
    bool wait_rest(bool input_sent = true) {
        const auto state = probe_->wait_rest(input_sent ? presented_ : presented_ - 1, kPatience);
        if (state) presented_ = state->presented;
        return state.has_value();
    }

    // At rest after an action, a forced frame shows nothing new; what it shows is returned.
    Image expect_settled(const std::string& what, bool input_sent = true) {
        EXPECT_TRUE(wait_rest(input_sent)) << what << ": the window never came to rest";
        Image before = probe_->capture();
        EXPECT_TRUE(expose_window_tree(display_, window_));
        EXPECT_TRUE(wait_rest()) << what << ": no rest after an expose";
        Image after = probe_->capture();
        const testing::ImageDifference d = testing::compare_images(before, after);
        EXPECT_EQ(d.pixels, 0u) << what << ": a forced frame changed " << d.pixels
                                << " pixels in x " << d.min_x << ".." << d.max_x << ", y "
                                << d.min_y << ".." << d.max_y;
        if (d.pixels != 0) {
            const std::string stem = "korvane-wine-" + std::to_string(shots_++);
            (void)quarn::testing::write_png(stem + "-before.png", before);
            (void)quarn::testing::write_png(stem + "-after.png", after);
        }
        return after;
    }

    // Waits until the window's geometry is `wanted`; the geometry then.
    testing::WindowGeometry wait_geometry(const testing::WindowGeometry& wanted) {
        const auto deadline = Clock::now() + kPatience;
        testing::WindowGeometry g = probe_->geometry();
        while (!(g == wanted) && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);  // polls the geometry, waits for nothing else
            g = probe_->geometry();
        }
        return g;
    }

    // Waits until the program presented a frame after the last look; false when none came.
    bool wait_presented() {
        const auto deadline = Clock::now() + kPatience;
        for (;;) {
            const auto state = probe_->frame_state();
            if (state && state->presented > presented_) {
                presented_ = state->presented;
                return true;
            }
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);  // polls the state, waits for nothing else
        }
    }

    // Presses the primary button at (x, y) on the screen and waits for the press's frame: at
    // rest after it, or only presented when the press hands the window to the system's own
    // move or size loop (`to_system`), which holds the program until the release.
    void press_at(int x, int y, bool to_system) {
        ASSERT_TRUE(testing::xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
        ASSERT_TRUE(wait_rest());
        ASSERT_TRUE(testing::xdotool({"mousedown", "1"}));
        ASSERT_TRUE(to_system ? wait_presented() : wait_rest()) << "no frame took the press";
    }

    testing::ChildProcess xvfb_, program_;
    std::string display_;
    fs::path folder_;
    std::unique_ptr<XProbe> probe_;
    std::unique_ptr<FrameStateBridge> bridge_;
    unsigned long window_ = 0;
    testing::WindowGeometry geometry_;
    int shots_ = 0;
    std::uint64_t presented_ = 0;
};

// The startup screen in the palette of the system's preference for applications.
TEST_F(WineWindow, StartsWithItsStartupScreenInTheSystemsPalette) {
    for (const bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        ASSERT_TRUE(WinePrefix::set_light_preference(light, display_));
        const fs::path settings =
            WinePrefix::local_app_data() / "ostrel-software" / "korvane" / "settings.json";
        fs::create_directories(settings.parent_path());
        testing::write_text(settings, R"({"schemaVersion": 1, "theme": "system"})");
        ASSERT_NO_FATAL_FAILURE(start({}));
        const Image shot = expect_settled("the startup screen", false);
        EXPECT_EQ(shot.width, 1380);
        EXPECT_EQ(shot.height, 860);
        const std::uint8_t* p = shot.pixel(700, 400);  // the startup dialog's surface
        if (light)
            EXPECT_GT(std::min({p[0], p[1], p[2]}), 200);
        else
            EXPECT_EQ((p[0] << 16) | (p[1] << 8) | p[2], 0x1A2129);
        const std::string name =
            std::string("korvane-windows-startup-") + (light ? "light" : "dark") + ".png";
        EXPECT_TRUE(quarn::testing::write_png(name, shot).ok());
        bridge_.reset();
        WinePrefix::start_session();
        program_.stop();
        window_ = 0;
        presented_ = 0;  // the next program counts its frames from none
    }
}

TEST_F(WineWindow, ACaptureOnTheCommandLineIsDrawnAndATypedFilterNarrowsItsRows) {
    const fs::path capture = folder_ / "marked.pcap";
    write_marked_capture(capture);
    ASSERT_NO_FATAL_FAILURE(start({wine_path(capture)}));
    const Image loaded = expect_settled("the capture named on the command line", false);
    EXPECT_EQ(rows_with_ink(loaded), kRowsShown) << "twelve transfers fill the eleven rows";
    ASSERT_TRUE(probe_->click(left() + kSearchX, top() + kSearchY));
    ASSERT_TRUE(testing::xdotool({"type", "wine"}));
    const Image narrowed = expect_settled("the filter \"wine\" typed");
    EXPECT_EQ(rows_with_ink(narrowed), 4) << "every third transfer carries the text";
    EXPECT_TRUE(quarn::testing::write_png("korvane-windows-filtered.png", narrowed).ok());
}

TEST_F(WineWindow, ARealCaptureIsDrawn) {
    const auto dir = testing::captures_dir();
    const fs::path file = dir ? *dir / "stm32f103_hal_dual_cdc__usb.pcapng" : fs::path();
    if (!dir || !fs::exists(file)) GTEST_SKIP() << "no shared captures";
    const fs::path copy = folder_ / file.filename();
    fs::copy_file(file, copy);
    ASSERT_NO_FATAL_FAILURE(start({wine_path(copy)}));
    const Image loaded = expect_settled("the real capture", false);
    EXPECT_EQ(rows_with_ink(loaded), kRowsShown);
    EXPECT_TRUE(quarn::testing::write_png("korvane-windows-capture-loaded.png", loaded).ok());
}

TEST_F(WineWindow, TheTitleBarMovesTheWindowAndAnEdgeResizesIt) {
    const fs::path capture = folder_ / "marked.pcap";  // the workbench, not the startup screen
    write_marked_capture(capture);
    ASSERT_NO_FATAL_FAILURE(start({wine_path(capture)}));
    expect_settled("started", false);
    const testing::WindowGeometry at_start = probe_->geometry();

    // A drag on the title bar's empty middle: the window follows the pointer.
    ASSERT_NO_FATAL_FAILURE(press_at(left() + kTitleDragX, top() + kTitleBarMiddle, false));
    testing::WindowGeometry moved = at_start;
    moved.x -= 60;
    moved.y += 40;
    ASSERT_TRUE(testing::xdotool({"mousemove", std::to_string(left() + kTitleDragX - 30),
                                  std::to_string(top() + kTitleBarMiddle + 20)}));
    ASSERT_TRUE(testing::xdotool({"mousemove", std::to_string(left() + kTitleDragX - 60),
                                  std::to_string(top() + kTitleBarMiddle + 40)}));
    EXPECT_EQ(wait_geometry(moved), moved) << "the title-bar drag did not move the window";
    ASSERT_TRUE(testing::xdotool({"mouseup", "1"}));
    expect_settled("the window moved");

    // A drag on the left edge: the right edge stays, the window narrows by the drag.
    geometry_ = probe_->geometry();
    ASSERT_NO_FATAL_FAILURE(press_at(left() + 2, top() + 400, true));
    testing::WindowGeometry narrower = geometry_;
    narrower.x += 80;
    narrower.width -= 80;
    ASSERT_TRUE(
        testing::xdotool({"mousemove", std::to_string(left() + 40), std::to_string(top() + 400)}));
    ASSERT_TRUE(
        testing::xdotool({"mousemove", std::to_string(left() + 82), std::to_string(top() + 400)}));
    EXPECT_EQ(wait_geometry(narrower), narrower) << "the edge drag did not resize the window";
    ASSERT_TRUE(testing::xdotool({"mouseup", "1"}));
    const Image shot = expect_settled("the window resized");
    EXPECT_EQ(shot.width, narrower.width) << "the frame is drawn at the new size";
}

// The title bar's maximize button fills the screen and the program draws its whole shell at
// that size; the same button, a restore button then, brings back the window as it was; a double
// click on the title bar's empty middle maximizes too. Under Wine the window manager
// sizes a maximized window (Wine asks it to and leaves the size to it; with none, the window
// keeps its size), so openbox runs here, as a user's desktop has one.
TEST_F(WineWindow, TheMaximizeButtonFillsTheScreenAndRestoresTheWindow) {
    if (!testing::find_program("openbox")) GTEST_SKIP() << "needs openbox";
    testing::ChildProcess wm;
    ASSERT_TRUE(wm.start("openbox", {"--sm-disable"}, testing::current_environment()));
    ASSERT_TRUE(probe_->wait_window_manager(kPatience)) << "openbox never started";
    const fs::path capture = folder_ / "marked.pcap";
    write_marked_capture(capture);
    ASSERT_NO_FATAL_FAILURE(start({wine_path(capture)}));
    const Image normal = expect_settled("started", false);
    const testing::WindowGeometry restored = probe_->geometry();
    const testing::WindowGeometry screen{0, 0, 1600, 1000};  // openbox keeps no panel

    // The close button at the right end and the status bar's start at the bottom-left corner
    // keep their places from the window's corners at any size: a clipped or shifted frame
    // moves them (hundreds of pixels differ then; the button's rim may differ by a few, as
    // its edge falls on another fraction of a pixel in the wider window).
    const auto same_corners = [&](const Image& shot) {
        const auto patch_differs = [&](int ax, int ay, int bx, int by, int w, int h) {
            int pixels = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels += std::memcmp(normal.pixel(ax + x, ay + y), shot.pixel(bx + x, by + y),
                                          3) != 0;
            return pixels;
        };
        EXPECT_LE(patch_differs(normal.width - 30, 10, shot.width - 30, 10, 24, 24), 8)
            << "the close button moved from the top-right corner";
        EXPECT_EQ(patch_differs(0, normal.height - 30, 0, shot.height - 30, 200, 30), 0)
            << "the status bar moved from the bottom-left corner";
    };
    const auto maximize_at = [&](const testing::WindowGeometry& g) {
        return std::pair{g.x + g.width - 40, g.y + kTitleBarMiddle};
    };

    auto [x, y] = maximize_at(restored);
    ASSERT_TRUE(probe_->click(x, y));
    EXPECT_EQ(wait_geometry(screen), screen) << "the maximize button did not fill the screen";
    Image shot = expect_settled("maximized with the button");
    ASSERT_EQ(shot.width, screen.width);
    ASSERT_EQ(shot.height, screen.height);
    same_corners(shot);
    EXPECT_TRUE(quarn::testing::write_png("korvane-windows-maximized.png", shot).ok());

    std::tie(x, y) = maximize_at(screen);
    ASSERT_TRUE(probe_->click(x, y));
    EXPECT_EQ(wait_geometry(restored), restored) << "the restore button did not restore";
    shot = expect_settled("restored with the button");
    EXPECT_EQ(shot.width, restored.width);
    EXPECT_EQ(shot.height, restored.height);
}

// The inspector's Copy Snippet puts the selected transaction's snippet on the clipboard, where
// the desktop's other programs paste it from.
TEST_F(WineWindow, CopySnippetPutsTextOnTheClipboard) {
    const fs::path capture = folder_ / "marked.pcap";
    write_marked_capture(capture);
    ASSERT_NO_FATAL_FAILURE(start({wine_path(capture)}));
    expect_settled("started", false);
    ASSERT_TRUE(probe_->click(left() + 1318, top() + 604));  // "Copy Snippet"
    expect_settled("Copy Snippet clicked");
    const std::string text = clipboard_text(display_, kPatience);
    EXPECT_GT(text.size(), 20u) << "the clipboard holds \"" << text << "\"";
}

// A file dragged over the window from an X program (the kit's X11 helper as an XDND source,
// which Wine hands to the window's OLE drop target) shows the drop overlay with no other
// input, the overlay goes when the drag leaves, and a drop opens the file.
TEST_F(WineWindow, AFileDraggedOverTheWindowShowsTheOverlayAndADropOpensIt) {
    const fs::path capture = folder_ / "dragged.pcap";
    write_marked_capture(capture);
    ASSERT_NO_FATAL_FAILURE(start({}));
    const Image idle = expect_settled("started", false);
    const int x = left() + geometry_.width / 2, y = top() + geometry_.height / 2;
    const std::string uri = "file://" + capture.string();

    testing::ChildProcess hover;
    const int hold = testing::start_drag_source(hover, QUARN_X11_HELPER, false, window_, x, y, uri);
    ASSERT_GE(hold, 0) << "the drag source did not start";
    const Image over = expect_settled("a file dragged over the window");
    EXPECT_GT(testing::compare_images(idle, over).pixels,
              static_cast<std::size_t>(idle.width) * idle.height / 2)
        << "the window drew no overlay over its content while the file hovered";
    EXPECT_TRUE(quarn::testing::write_png("korvane-windows-drag-over.png", over).ok());
    close(hold);
    EXPECT_EQ(hover.wait_exit(kPatience), 0) << "the window never answered the hover";
    const Image left_again = expect_settled("the drag left the window");
    EXPECT_EQ(testing::compare_images(idle, left_again).pixels, 0u)
        << "the overlay stayed after the drag left";

    testing::ChildProcess drop;
    const int unused = testing::start_drag_source(drop, QUARN_X11_HELPER, true, window_, x, y, uri);
    ASSERT_GE(unused, 0) << "the drop's source did not start";
    close(unused);
    EXPECT_EQ(drop.wait_exit(kPatience), 0) << "the window never finished the drop";
    const Image opened = expect_settled("the file dropped on the window");
    EXPECT_EQ(rows_with_ink(opened), kRowsShown) << "the dropped capture's rows are not drawn";
}

TEST_F(WineWindow, TheCloseRequestEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    expect_settled("started", false);
    ASSERT_TRUE(send_close_request(display_, window_));
    const std::optional<int> status = program_.wait_exit(kPatience);
    ASSERT_TRUE(status) << "the program still runs after the close request";
    EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace korvane
