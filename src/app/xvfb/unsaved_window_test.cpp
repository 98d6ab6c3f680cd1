// The question before unsaved changes are dropped, in a user's hands: each test starts its own X
// server (Xvfb), starts the built `korvane` with a fresh HOME, drives it only through X input
// (xdotool quick clicks and single key presses, and the WM_DELETE_WINDOW a window manager sends
// when the user closes the window) and looks at what the window presents once it has taken that
// input and is at rest.
// Screenshots of the question are left in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_window.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/programs.hpp"
#include "testsupport/usb_records.hpp"
#include "x_probe.hpp"
#include "x_server.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quarn::testing::Image;
using testing::ChildProcess;
using testing::TempHome;
using testing::XProbe;

constexpr auto kPatience = 60s;  // only a broken program ever waits this long

// Where the shell puts things in its 1380 × 860 window, in window coordinates.
constexpr int kCloseX = 1361, kCloseY = 22;      // the title bar's close control
constexpr int kClearX = 187, kClearY = 56;       // the toolbar's Clear
constexpr int kClearZhX = 155;                   // the same with the Chinese texts
constexpr int kQuietX = 1000, kQuietY = 800;     // the inspector's empty lower part
constexpr int kNoticeX = 100, kNoticeY = 845;    // the status bar's notice
constexpr int kDiscardX = 512, kDiscardY = 487;  // the question's buttons
constexpr int kCancelX = 800, kCancelY = 487;
constexpr int kSaveX = 866, kSaveY = 487;
// The question's panel, centred in the window.
constexpr int kPanelLeft = 470, kPanelRight = 910, kPanelTop = 355, kPanelBottom = 505;
// The trace table's rows, the second one's middle and the sidebar's bookmarks.
constexpr int kRowsX = 800, kSecondRowY = 306;
constexpr int kBookmarksTop = 560, kBookmarksBottom = 640;
constexpr int kRowsTop = 270, kRowsBottom = 570, kRowsLeft = 250, kRowsRight = 1350;

// Twelve interrupt IN transfers of one device.
void write_twelve_transfers(const fs::path& path) {
    testing::PcapWriter pcap(220);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const testing::UsbmonHeader s = testing::usbmon_submission(0x100 + i, 1, 0x81, 3, 8);
        const testing::UsbmonHeader c = testing::usbmon_completion(s);
        const std::uint32_t us = static_cast<std::uint32_t>(i * 1000);
        pcap.packet(testing::usbmon_record(s), 1'700'000'000, us);
        pcap.packet(testing::usbmon_record(c, testing::Bytes{0, 0, 4, 0, 0, 0, 0, 0}),
                    1'700'000'000, us + 200);
    }
    testing::write_file_bytes(path, pcap.bytes());
}

// Pixels that differ between two shots inside a box of window coordinates.
int differing_pixels(const Image& a, const Image& b, int left, int top, int right, int bottom) {
    int pixels = 0;
    for (int y = top; y < bottom && y < a.height && y < b.height; ++y)
        for (int x = left; x < right && x < a.width && x < b.width; ++x)
            pixels += std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0 ? 1 : 0;
    return pixels;
}

class UnsavedByHand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::find_program("Xvfb") || !testing::find_program("xdotool"))
            GTEST_SKIP() << "needs Xvfb and xdotool";
        const auto display = testing::start_private_xvfb(xvfb_);
        ASSERT_TRUE(display) << "Xvfb did not start";
        saved_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        setenv("DISPLAY", display->c_str(), 1);
        probe_ = XProbe::open(*display);
        ASSERT_TRUE(probe_) << "cannot open " << *display;
        capture_ = home_.root / "twelve.pcap";
        write_twelve_transfers(capture_);
    }
    void TearDown() override {
        program_.stop();
        probe_.reset();
        xvfb_.stop();
        if (!saved_display_.empty()) setenv("DISPLAY", saved_display_.c_str(), 1);
    }

    // Starts the program on the capture and waits until it shows it, at rest, with its load
    // notice dismissed and the pointer off every control.
    void start(const std::optional<std::string>& settings = std::nullopt) {
        if (settings) {
            fs::create_directories(home_.settings_file().parent_path());
            testing::write_text(home_.settings_file(), *settings);
        }
        ASSERT_TRUE(program_.start(KORVANE_EXECUTABLE, {capture_.string()}, home_.environment()));
        presented_ = 0;
        window_ = probe_->find_window(program_.pid(), kPatience);
        ASSERT_NE(window_, 0u) << "no window appeared";
        probe_->watch(window_);
        // At rest, the load's answer is shown: the program is not at rest while a reply is owed.
        ASSERT_TRUE(at_rest(true)) << "the window never came to rest";
        const Image first = probe_->capture();
        ASSERT_TRUE(std::any_of(first.rgba.begin(), first.rgba.end(), [](std::uint8_t v) {
            return v != 0 && v != 255;
        })) << "the window never drew";
        geometry_ = probe_->geometry();
        click(kNoticeX, kNoticeY);  // the load's notice goes
        point_at(kQuietX, kQuietY);
    }

    // The state the program publishes: its last frame presented and nothing asking for another.
    // After input, that rest must follow a frame beyond the one seen at the last rest (the
    // frame that took the input); without input, the rest the window is in counts.
    bool at_rest(bool input_sent = false) {
        const auto state = probe_->wait_rest(
            input_sent || presented_ == 0 ? presented_ : presented_ - 1, kPatience);
        if (state) presented_ = state->presented;
        return state.has_value();
    }
    Image shown() {
        EXPECT_TRUE(at_rest()) << "frames keep coming";
        return probe_->capture();
    }
    void click(int x, int y) {
        ASSERT_TRUE(probe_->click(geometry_.x + x, geometry_.y + y));
        EXPECT_TRUE(at_rest(true)) << "no rest after a click at " << x << ", " << y;
    }
    // A click after which the program ends: there is no rest to wait for.
    void click_to_close(int x, int y) {
        ASSERT_TRUE(probe_->click(geometry_.x + x, geometry_.y + y));
    }
    void point_at(int x, int y) {
        ASSERT_TRUE(probe_->move_pointer(geometry_.x + x, geometry_.y + y));
        EXPECT_TRUE(at_rest(true));
    }
    void key(const std::string& name) {
        ASSERT_TRUE(probe_->press_keys({name}));
        EXPECT_TRUE(at_rest(true)) << "no rest after " << name;
    }
    // The window manager's close request (WM_DELETE_WINDOW), as when the user closes the window.
    void close_request() {
        probe_->expect_events(1);
        const auto done =
            testing::run_program(KORVANE_X11_HELPER, {"close", std::to_string(window_)});
        EXPECT_EQ(done.status, 0) << done.output;
        EXPECT_TRUE(at_rest(true)) << "no rest after the window manager's close";
    }
    // What the fake file dialog answers next: the chosen path.
    void answer_save_dialog(const fs::path& path) {
        testing::write_text(home_.tools() / "answer.txt", "exit 0\n" + path.string() + "\n");
    }
    // What the window shows once it differs from `from`, for a change that may come after a
    // rest (the save dialog answers from a process of its own): each look that still shows
    // `from` waits for the rest after a further frame.
    Image changes_from(const Image& from) {
        const auto deadline = Clock::now() + kPatience;
        Image now = probe_->capture();
        while (differing_pixels(from, now, 0, 0, from.width, from.height) == 0 &&
               Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (const auto state = probe_->wait_rest(presented_, left))
                presented_ = state->presented;
            now = probe_->capture();
        }
        return now;
    }
    // Whether the window comes to show `target` exactly, with no further input.
    bool comes_to_show(const Image& target) {
        EXPECT_TRUE(at_rest()) << "the window never came to rest";
        return differing_pixels(target, probe_->capture(), 0, 0, target.width, target.height) == 0;
    }
    // A bookmark on the selected transaction (Ctrl+B): the session now has unsaved changes.
    void make_a_change() {
        const Image plain = shown();
        key("ctrl+b");
        EXPECT_GT(differing_pixels(plain, shown(), 0, 0, plain.width, plain.height), 0)
            << "Ctrl+B changed nothing";
        click(kNoticeX, kNoticeY);  // its notice goes
        shown();
        point_at(kQuietX, kQuietY);
    }
    // Whether the question's panel is shown over `before` (taken without it).
    static bool asks(const Image& before, const Image& now) {
        const int panel = (kPanelRight - kPanelLeft) * (kPanelBottom - kPanelTop);
        return differing_pixels(before, now, kPanelLeft, kPanelTop, kPanelRight, kPanelBottom) >
               panel / 2;
    }

    ChildProcess xvfb_, program_;
    std::string saved_display_;
    std::unique_ptr<XProbe> probe_;
    TempHome home_;
    fs::path capture_;
    unsigned long window_ = 0;
    std::uint64_t presented_ = 0;  // the frames presented at the last rest seen
    testing::WindowGeometry geometry_;
};

TEST_F(UnsavedByHand, WithoutUnsavedChangesTheCloseControlClosesAtOnce) {
    start();
    click_to_close(kCloseX, kCloseY);
    EXPECT_EQ(program_.wait_exit(kPatience), 0);
}

// The close control and the window manager's close ask while a bookmark is unsaved; Cancel
// keeps everything as it was; Don't Save closes.
TEST_F(UnsavedByHand, ClosingAsksFirstAndCancelKeepsTheSession) {
    start();
    make_a_change();
    const Image before = shown();

    click(kCloseX, kCloseY);
    const Image asked = shown();
    (void)quarn::testing::write_png("korvane-unsaved-close-en.png", asked);
    EXPECT_TRUE(asks(before, asked)) << "no question after the close control";
    EXPECT_FALSE(program_.wait_exit(0ms)) << "the program ended without asking";

    click(kCancelX, kCancelY);
    shown();
    point_at(kQuietX, kQuietY);
    EXPECT_TRUE(comes_to_show(before)) << "Cancel did not give back the window as it was";

    close_request();
    EXPECT_TRUE(asks(before, shown())) << "no question after the window manager's close";
    EXPECT_FALSE(program_.wait_exit(0ms)) << "the window manager's close ended the program";
    const Image asked_again = shown();
    key("Escape");  // Escape is Cancel
    EXPECT_FALSE(asks(before, shown()));

    close_request();
    shown();
    click_to_close(kDiscardX, kDiscardY);
    EXPECT_EQ(program_.wait_exit(kPatience), 0) << "Don't Save did not close the window";
}

// F5 with a capture tool at hand (the replay tool as USBPcapCMD.exe, so a USBPcap root hub is
// available) would start a live capture on an empty trace: with a bookmark unsaved it asks
// first, and Cancel keeps the trace and the bookmark as they were.
TEST_F(UnsavedByHand, StartingALiveCaptureAsksFirstAndCancelKeepsTheTrace) {
    fs::create_symlink(KORVANE_USBPCAP_REPLAY, home_.tools() / "USBPcapCMD.exe");
    start();
    make_a_change();
    const Image before = shown();

    key("F5");
    const Image asked = shown();
    (void)quarn::testing::write_png("korvane-unsaved-live-start.png", asked);
    EXPECT_TRUE(asks(before, asked)) << "no question before the live capture";

    click(kCancelX, kCancelY);
    shown();
    point_at(kQuietX, kQuietY);
    EXPECT_TRUE(comes_to_show(before)) << "Cancel did not keep the trace as it was";
}

// Ctrl+B right after a click on a row (which takes the keyboard focus) bookmarks that row: the
// session has an unsaved change, and closing asks.
TEST_F(UnsavedByHand, TheBookmarkKeyActsAfterAClickOnARow) {
    start();
    const Image plain = shown();
    click(kRowsX, kSecondRowY);
    point_at(kQuietX, kQuietY);
    const Image clicked = shown();
    key("ctrl+b");
    const Image marked = shown();
    EXPECT_GT(differing_pixels(clicked, marked, 0, kBookmarksTop, kRowsLeft, kBookmarksBottom), 500)
        << "no bookmark in the sidebar";
    click(kNoticeX, kNoticeY);
    const Image before = shown();
    point_at(kQuietX, kQuietY);
    click(kCloseX, kCloseY);
    EXPECT_TRUE(asks(before, shown())) << "the bookmark left nothing unsaved";
}

// Clear asks; Save… writes the session file through the save dialog, and then the trace is
// cleared; with nothing unsaved since, the close control closes at once.
TEST_F(UnsavedByHand, SaveThenClearWritesTheSessionFirst) {
    start();
    make_a_change();
    const Image before = shown();

    click(kClearX, kClearY);
    point_at(kQuietX, kQuietY);
    const Image asked = shown();
    EXPECT_TRUE(asks(before, asked)) << "no question after Clear";

    const fs::path saved = home_.root / "kept.kvane";
    answer_save_dialog(saved);
    click(kSaveX, kSaveY);
    // The save is written, then the trace is emptied: the rows are gone.
    const auto deadline = Clock::now() + kPatience;
    // Beside the question's panel, where the scrim dims the rows while it asks.
    const auto rows_gone = [&](const Image& now) {
        const int area = (kPanelLeft - kRowsLeft) * (kRowsBottom - kRowsTop);
        const Image& dimmed = asked;
        return differing_pixels(before, now, kRowsLeft, kRowsTop, kPanelLeft, kRowsBottom) >
                   area / 4 &&
               differing_pixels(dimmed, now, kRowsLeft, kRowsTop, kPanelLeft, kRowsBottom) >
                   area / 4;
    };
    Image now = shown();
    while (!(fs::exists(saved) && rows_gone(now)) && Clock::now() < deadline)
        now = changes_from(now);
    (void)quarn::testing::write_png("korvane-unsaved-saved-cleared.png", now);
    EXPECT_TRUE(fs::exists(saved) && rows_gone(now))
        << "the session was not saved and then cleared";
    EXPECT_GT(fs::file_size(saved), 0u);

    click_to_close(kCloseX, kCloseY);
    EXPECT_EQ(program_.wait_exit(kPatience), 0) << "the saved session still asked";
}

// The question in Simplified Chinese; the save dialog closed without a path drops the step.
TEST_F(UnsavedByHand, TheQuestionSpeaksChineseAndAClosedSaveDialogDropsTheStep) {
    start(R"({"schemaVersion": 1, "theme": "dark", "language": "zh-CN"})");
    make_a_change();
    const Image before = shown();
    click(kClearZhX, kClearY);
    point_at(kQuietX, kQuietY);
    const Image asked = shown();
    (void)quarn::testing::write_png("korvane-unsaved-clear-zh.png", asked);
    EXPECT_TRUE(asks(before, asked)) << "no question after Clear";

    testing::write_text(home_.tools() / "answer.txt", "exit 1\n");  // the dialog is cancelled
    click(kSaveX, kSaveY);
    point_at(kQuietX, kQuietY);
    // Nothing went on: once the dialog has answered, the window shows the session as before.
    EXPECT_TRUE(comes_to_show(before)) << "a cancelled save dialog changed the window";
    close_request();
    EXPECT_TRUE(asks(before, shown())) << "the changes were forgotten";
}

}  // namespace
}  // namespace korvane
