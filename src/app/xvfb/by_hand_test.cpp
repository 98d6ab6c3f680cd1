// The built program in a user's hands: each test starts its own X server (Xvfb), once without
// a window manager and once with openbox, starts `korvane` with a fresh HOME, drives it only
// through X input (xdotool quick clicks, whose press and release arrive together as from a
// touchpad tap, and single key presses) and looks at what the window presents with no further
// input: once the program says it has taken every event of an action and is at rest after it
// (the frame state it publishes on its window: the events taken, its last frame presented and
// nothing asking for another), a frame forced by an expose must show nothing new. Screenshots of a
// failed look are left in the build folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/product_theme.hpp"
#include "app_window.hpp"
#include "generated_usbmon.hpp"
#include "quarn/components/data_table.hpp"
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

constexpr auto kHandPatience = 60s;  // only a broken program ever waits this long
constexpr std::string_view kMixedName = "鍵盤の記録_ключ_Ωμέγα_ğüş.pcap";

// ---- captures -----------------------------------------------------------------------------

// Twelve interrupt IN transfers of one device.
void write_small_capture(const fs::path& path) {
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

// Transfers far apart and long, each ended with a status whose text is long: the +ms, Lat and
// Result cells of the paired view hold their longest texts.
void write_long_capture(const fs::path& path) {
    testing::PcapWriter pcap(220);
    for (std::uint64_t i = 0; i < 12; ++i) {
        const testing::UsbmonHeader s = testing::usbmon_submission(0x200 + i, 3, 0x82, 5, 512);
        const testing::UsbmonHeader c = testing::usbmon_completion(s, -1073676288);
        const std::int64_t at = 1'700'000'000 + static_cast<std::int64_t>(i) * 90'000;
        pcap.packet(testing::usbmon_record(s), at, 0);
        pcap.packet(testing::usbmon_record(c), at + 4'000, 125'000);
    }
    testing::write_file_bytes(path, pcap.bytes());
}

// ---- the screen -----------------------------------------------------------------------------

// Where the shell puts things in its 1380 × 860 window, in window coordinates: the title bar's
// menu headings on its middle line, and the trace table's rows under its header.
struct Heading {
    const char* name;
    int x;
};
constexpr Heading kHeadings[] = {{"File", 112},   {"Capture", 155}, {"View", 203},
                                 {"Export", 246}, {"Tools", 291},   {"Help", 331}};
constexpr int kTitleBarMiddle = 22;
constexpr int kFirstRowTop = 264;
constexpr int kRowPitch = 28;
constexpr int kRowsShown = 11;
constexpr int kRowsLeft = 250, kRowsRight = 1350;
constexpr int kRowsX = 800;                    // inside every row, off its texts
constexpr int kQuietX = 1000, kQuietY = 800;   // the inspector's empty lower part
constexpr int kSearchX = 400, kSearchY = 212;  // the filter bar's text field

int row_top(int row) {  // row 0 is the first shown
    return kFirstRowTop + row * kRowPitch;
}

// The rows shown in the trace table that carry a mark: a selection fill over most of the row
// (`fill`, the look of the selected row), or a ring line of the accent colour across it.
std::vector<int> marked_rows(const Image& image, quarn::Color32 fill) {
    std::vector<int> filled(kRowsShown, 0);
    std::vector<bool> ringed(kRowsShown, false);
    for (int y = kFirstRowTop; y < row_top(kRowsShown) && y < image.height; ++y) {
        int fill_run = 0, fill_best = 0, ring_run = 0, ring_best = 0;
        for (int x = kRowsLeft; x < kRowsRight && x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            const bool is_fill = std::abs(p[0] - fill.r) <= 2 && std::abs(p[1] - fill.g) <= 2 &&
                                 std::abs(p[2] - fill.b) <= 2;
            const bool is_accent = p[1] > 100 && p[1] > p[0] + 60 && p[1] > p[2] + 20;
            fill_run = is_fill ? fill_run + 1 : 0;
            ring_run = is_accent ? ring_run + 1 : 0;
            fill_best = std::max(fill_best, fill_run);
            ring_best = std::max(ring_best, ring_run);
        }
        const int row = (y - kFirstRowTop) / kRowPitch;
        if (fill_best >= 400) ++filled[static_cast<std::size_t>(row)];
        if (ring_best >= 400) ringed[static_cast<std::size_t>(row)] = true;
    }
    std::vector<int> rows;
    for (int r = 0; r < kRowsShown; ++r)
        if (filled[static_cast<std::size_t>(r)] >= 10 || ringed[static_cast<std::size_t>(r)])
            rows.push_back(r);
    return rows;
}

std::string row_list(const std::vector<int>& rows) {
    std::string out;
    for (int r : rows)
        out += (out.empty() ? "" : ", ") + std::to_string(r);
    return "{" + out + "}";
}

class ByHand : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!testing::find_program("Xvfb") || !testing::find_program("xdotool") ||
            (GetParam() && !testing::find_program("openbox")))
            GTEST_SKIP() << "needs Xvfb, xdotool and openbox";
        const auto display = testing::start_private_xvfb(xvfb_);
        ASSERT_TRUE(display) << "Xvfb did not start";
        saved_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        setenv("DISPLAY", display->c_str(), 1);
        probe_ = XProbe::open(*display);
        ASSERT_TRUE(probe_) << "could not open " << *display;
        if (GetParam()) {
            ASSERT_TRUE(wm_.start("openbox", {"--sm-disable"}, testing::current_environment()));
            // The program's window is to be managed from its start.
            ASSERT_TRUE(probe_->wait_window_manager(kHandPatience)) << "openbox never started";
        }
    }
    void TearDown() override {
        program_.stop();
        wm_.stop();
        probe_.reset();
        xvfb_.stop();
        if (!saved_display_.empty()) setenv("DISPLAY", saved_display_.c_str(), 1);
    }

    // Starts the program with `args` and waits for its window to show and come to rest (a
    // load named on the command line is shown by then: its reply is awaited and its progress
    // strip's clock asks for frames until it ends).
    void start(const std::vector<std::string>& args,
               std::chrono::milliseconds patience = kHandPatience) {
        ASSERT_TRUE(program_.start(KORVANE_EXECUTABLE, args, home_.environment()));
        window_ = probe_->find_window(program_.pid(), kHandPatience);
        ASSERT_NE(window_, 0u) << "no window appeared";
        probe_->watch(window_);
        ASSERT_TRUE(wait_rest(true, patience)) << "the window never came to rest";
        geometry_ = probe_->geometry();
    }
    int left() const { return geometry_.x; }
    int top() const { return geometry_.y; }

    // Waits until the program says it is at rest after the frames that took the input sent
    // since the last look (with none sent, the rest of the last look counts).
    bool wait_rest(bool input_sent = true, std::chrono::milliseconds patience = kHandPatience) {
        const auto state = probe_->wait_rest(input_sent ? presented_ : presented_ - 1, patience);
        if (state) presented_ = state->presented;
        return state.has_value();
    }

    // At rest after an action (or with none since the last look), with no input since, a
    // forced frame shows nothing new.
    Image expect_settled(const std::string& what, bool input_sent = true) {
        EXPECT_TRUE(wait_rest(input_sent)) << what << ": the window never came to rest";
        Image before = probe_->capture();
        EXPECT_TRUE(probe_->force_frame(kHandPatience)) << what << ": no rest after an expose";
        EXPECT_TRUE(wait_rest(false)) << what << ": the window never came to rest";
        Image after = probe_->capture();
        const testing::ImageDifference d = testing::compare_images(before, after);
        EXPECT_EQ(d.pixels, 0u) << what << ": a forced frame changed " << d.pixels
                                << " pixels in x " << d.min_x << ".." << d.max_x << ", y "
                                << d.min_y << ".." << d.max_y;
        if (d.pixels != 0) {
            const std::string stem = "korvane-by-hand-" + std::to_string(shots_++);
            (void)quarn::testing::write_png(stem + "-before.png", before);
            (void)quarn::testing::write_png(stem + "-after.png", after);
        }
        return after;
    }

    ChildProcess xvfb_, wm_, program_;
    std::string saved_display_;
    std::unique_ptr<XProbe> probe_;
    TempHome home_;
    unsigned long window_ = 0;
    testing::WindowGeometry geometry_;
    int shots_ = 0;
    std::uint64_t presented_ = 0;  // the frames presented at the last rest seen
};

TEST_P(ByHand, ClicksAndKeysShowTheirResultsAtOnce) {
    const fs::path capture = home_.root / std::string(kMixedName);
    write_small_capture(capture);
    // The load's notice goes by itself in five seconds: the window is at rest after that.
    start({capture.string()});
    expect_settled("the capture named on the command line is shown", false);

    // The first transaction is selected: its fill is the selection's look.
    Image shot = probe_->capture();
    const std::uint8_t* px = shot.pixel(kRowsX, row_top(0) + 6);
    const quarn::Color32 fill = quarn::Color32::from_rgb(px[0], px[1], px[2]);
    auto marks = [&](const Image& image) { return row_list(marked_rows(image, fill)); };
    EXPECT_EQ(marks(shot), "{0}");

    ASSERT_TRUE(probe_->click(left() + kRowsX, top() + row_top(1) + 14));
    shot = expect_settled("a click on the second row");
    EXPECT_EQ(marks(shot), "{1}");
    ASSERT_TRUE(probe_->move_pointer(left() + kQuietX, top() + kQuietY));
    shot = expect_settled("the pointer left the table");

    struct Step {
        std::vector<std::string> keys;
        int row;  // where the selection is shown afterwards
    };
    const Step steps[] = {
        {{"Down"}, 2},       {{"Up"}, 1},
        {{"End"}, 10},  // the twelfth transaction, at the bottom of eleven rows in view
        {{"Home"}, 0},       {{"Down", "Down", "Down", "Down", "Down"}, 5},
        {{"Page_Down"}, 10}, {{"Page_Up"}, 0},
    };
    for (const Step& step : steps) {
        ASSERT_TRUE(probe_->press_keys(step.keys));
        shot = expect_settled(step.keys.front() + " pressed " + std::to_string(step.keys.size()) +
                              " times");
        EXPECT_EQ(marks(shot), "{" + std::to_string(step.row) + "}") << step.keys.front();
    }
}

TEST_P(ByHand, AQuickClickOnAMenuHeadingOnlyOpensItsMenu) {
    if (!GetParam()) GTEST_SKIP() << "without a window manager nothing answers a maximize";
    const fs::path capture = home_.root / "small.pcap";
    write_small_capture(capture);
    start({capture.string()});
    expect_settled("started", false);
    for (const Heading& h : kHeadings) {
        const testing::WindowGeometry before = probe_->geometry();
        const Image closed = probe_->capture();
        ASSERT_TRUE(probe_->click(left() + h.x, top() + kTitleBarMiddle));
        const Image open = expect_settled(std::string("a quick click on ") + h.name);
        EXPECT_EQ(probe_->geometry(), before) << h.name << " changed the window's geometry";
        const testing::ImageDifference d = testing::compare_images(closed, open);
        EXPECT_GT(d.max_y, 60) << "no menu opened below " << h.name;
        ASSERT_TRUE(probe_->press_keys({"Escape"}));
        EXPECT_TRUE(wait_rest()) << "the window never came to rest after Escape";
    }
}

// The window counts each event it takes, no more: a click (a motion, a press and a release), a
// chord (two presses and two releases) and a move (a motion) are eight, and each wait for rest
// in these tests stands on that count.
TEST_P(ByHand, TheWindowCountsTheEventsItTakes) {
    if (GetParam()) GTEST_SKIP() << "the window manager plays no part in this";
    start({});
    expect_settled("started", false);
    const auto before = probe_->frame_state();
    ASSERT_TRUE(before);
    ASSERT_TRUE(probe_->click(left() + kQuietX, top() + kQuietY));
    ASSERT_TRUE(probe_->press_keys({"ctrl+a"}));
    ASSERT_TRUE(probe_->move_pointer(left() + kQuietX + 20, top() + kQuietY));
    ASSERT_TRUE(wait_rest()) << "the window never came to rest";
    const auto after = probe_->frame_state();
    ASSERT_TRUE(after);
    ASSERT_TRUE(before->taken && after->taken);
    EXPECT_EQ(*after->taken - *before->taken, 8u);
}

// A shortcut typed faster than a frame (Ctrl, A and both releases arrive together) acts in the
// filter field: Ctrl+A then Backspace clears a filter that hid every row, and the table
// shows its rows as before.
TEST_P(ByHand, AQuickShortcutInTheFilterFieldActs) {
    if (GetParam()) GTEST_SKIP() << "the window manager plays no part in this";
    const fs::path capture = home_.root / "small.pcap";
    write_small_capture(capture);
    start({capture.string()});
    expect_settled("started", false);
    ASSERT_TRUE(probe_->move_pointer(left() + kSearchX, top() + kSearchY));
    const Image shown = expect_settled("the pointer on the filter field");
    const auto rows_differ = [&](const Image& a, const Image& b) {
        int pixels = 0;
        for (int y = kFirstRowTop; y < row_top(kRowsShown); ++y) {
            for (int x = kRowsLeft; x < kRowsRight; ++x) {
                pixels += std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) != 0 ? 1 : 0;
            }
        }
        return pixels;
    };
    ASSERT_TRUE(probe_->click(left() + kSearchX, top() + kSearchY));
    ASSERT_TRUE(probe_->type_text("zzz"));
    const Image hidden = expect_settled("a filter that no row passes");
    EXPECT_GT(rows_differ(shown, hidden), 1000) << "the rows stayed under a filter none passes";
    // Ctrl let go a moment before A, all four within a frame, as a quick hand does it, and
    // Backspace right after, sent at once: the rest the program publishes between the chord's
    // frames and the Backspace's must not pass for the rest after all of them (the probe waits
    // until the window has taken every key event sent).
    using Kind = testing::KeyStroke::Kind;
    ASSERT_TRUE(probe_->send_keys({{Kind::Down, "ctrl"},
                                   {Kind::Down, "a"},
                                   {Kind::Up, "ctrl"},
                                   {Kind::Up, "a"},
                                   {Kind::Tap, "BackSpace"}}));
    const Image cleared = expect_settled("Ctrl+A and Backspace in the filter field");
    EXPECT_EQ(rows_differ(shown, cleared), 0) << "the filter was not cleared";
}

// A million transactions: End shows the last one at the bottom of the table, Up moves the
// mark within the view, Home goes back to the top; each at rest is what a forced frame shows.
TEST_P(ByHand, EndOnAMillionRowSessionShowsTheLastRow) {
    if (GetParam()) GTEST_SKIP() << "the window manager plays no part in this";
    const fs::path capture = home_.root / "million.pcap";
    bench::write_generated_capture(capture, 2'000'000, {}, bench::GeneratedKind::UsbmonPcap);
    const auto started = Clock::now();
    start({capture.string()}, 900s);  // minutes under the sanitizers on a loaded machine
    std::printf("loaded in %.1f s\n",
                std::chrono::duration<double>(Clock::now() - started).count());
    // The first transaction is selected once the session is in.
    const Image loaded = expect_settled("the million-row session is shown", false);
    const std::uint8_t* px = loaded.pixel(kRowsX, row_top(0) + 6);
    const quarn::Color32 fill = quarn::Color32::from_rgb(px[0], px[1], px[2]);
    ASSERT_EQ(row_list(marked_rows(loaded, fill)), "{0}");
    ASSERT_GT(px[1], px[0]) << "the first row does not have the selection's look";
    ASSERT_TRUE(probe_->move_pointer(left() + kQuietX, top() + kQuietY));
    expect_settled("the pointer left the table");
    const std::pair<const char*, const char*> steps[] = {
        {"End", "{10}"}, {"Up", "{9}"}, {"Home", "{0}"}, {"End", "{10}"}};
    for (const auto& [key, marks] : steps) {
        ASSERT_TRUE(probe_->press_keys({key}));
        const Image shot = expect_settled(std::string(key) + " on a million rows");
        EXPECT_EQ(row_list(marked_rows(shot, fill)), marks) << key;
    }
}

TEST_P(ByHand, AtTheSmallestSizeTheTraceAndTheInspectorStayReadable) {
    if (GetParam()) GTEST_SKIP() << "the window manager plays no part in this";
    const fs::path capture = home_.root / "long.pcap";
    write_long_capture(capture);
    start({capture.string()});
    expect_settled("the long capture is shown", false);
    ASSERT_TRUE(testing::xdotool({"windowsize", std::to_string(window_), "960", "620"}));
    const Image shot = expect_settled("the window at its smallest size");
    EXPECT_EQ(shot.width, 960);
    EXPECT_EQ(shot.height, 620);
    (void)quarn::testing::write_png("korvane-by-hand-smallest.png", shot);
}

// A file dragged over the window from another program (the kit's X11 helper as the drag's
// source, over XDND) shows the drop overlay with no other input: while a drag lasts the pointer
// belongs to its source, so no pointer event ever asks the window for a frame. The overlay goes
// when the drag leaves, and a drop opens the file.
TEST_P(ByHand, AFileDraggedOverTheWindowShowsTheOverlayAndADropOpensIt) {
    if (GetParam()) GTEST_SKIP() << "the window manager plays no part in this";
    const fs::path capture = home_.root / "dragged.pcap";
    write_small_capture(capture);
    start({});
    const Image idle = expect_settled("started", false);
    const int x = left() + geometry_.width / 2, y = top() + geometry_.height / 2;
    const std::string uri = "file://" + capture.string();

    ChildProcess hover;
    const int hold = testing::start_drag_source(hover, QUARN_X11_HELPER, false, window_, x, y, uri);
    ASSERT_GE(hold, 0) << "the drag source did not start";
    const Image over = expect_settled("a file dragged over the window");
    const testing::ImageDifference shown = testing::compare_images(idle, over);
    EXPECT_GT(shown.pixels, static_cast<std::size_t>(idle.width) * idle.height / 2)
        << "the window drew no overlay over its content while the file hovered";
    close(hold);
    EXPECT_EQ(hover.wait_exit(kHandPatience), 0) << "the window never answered the hover";
    const Image left_again = expect_settled("the drag left the window");
    EXPECT_EQ(testing::compare_images(idle, left_again).pixels, 0u)
        << "the overlay stayed after the drag left";

    // The drop is an event from outside the window takes, told by the drag's source.
    probe_->expect_events(1);
    ChildProcess drop;
    const int unused = testing::start_drag_source(drop, QUARN_X11_HELPER, true, window_, x, y, uri);
    ASSERT_GE(unused, 0) << "the drop's source did not start";
    close(unused);
    EXPECT_EQ(drop.wait_exit(kHandPatience), 0) << "the window never finished the drop";
    // The first transaction is selected once the dropped capture is in.
    const Image opened = expect_settled("the file dropped on the window");
    const std::uint8_t* px = opened.pixel(kRowsX, row_top(0) + 6);
    const quarn::Color32 fill = quarn::Color32::from_rgb(px[0], px[1], px[2]);
    EXPECT_GT(px[1], px[0]) << "the first row does not have the selection's look";
    EXPECT_EQ(row_list(marked_rows(opened, fill)), "{0}");
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ByHand, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "bare"; });

}  // namespace
}  // namespace korvane
