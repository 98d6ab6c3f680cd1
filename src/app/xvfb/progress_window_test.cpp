// Long work in the built program, seen from outside the process only: `korvane big.pcapng`
// with a generated capture of 4,000,000 records shows the open's progress strip (a determinate
// bar above the status bar) within half a second of its first frame, the bar fills with no
// input at all, and a quick click on the strip's Cancel stops the open: the strip goes and
// the window is left as it was. The presented pixels are read with the Xlib helper, each look
// after a frame the program says it presented.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_window.hpp"
#include "generated_usbmon.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"
#include "x_probe.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 60s;  // only a broken window ever waits this long

std::string helper(const std::vector<std::string>& args, int* status = nullptr) {
    const auto run = testing::run_program(KORVANE_X11_HELPER, args);
    if (status) *status = run.status;
    return run.output;
}

bool has_display() {
    int status = -1;
    helper({"screen"}, &status);
    return status == 0;
}

pid_t start_korvane(const std::vector<std::string>& args, const testing::TempHome& home) {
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
    const fs::path err = home.root / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_exit(pid_t pid) {
    const auto deadline = Clock::now() + kPatience;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- the presented pixels -------------------------------------------------------------

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const {
        return &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

std::optional<Shot> take_shot(const std::string& window, const fs::path& file) {
    int status = -1;
    helper({"shot", window, file.string()}, &status);
    if (status != 0) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Shot shot;
    int max = 0;
    in >> magic >> shot.width >> shot.height >> max;
    in.get();
    if (magic != "P6" || shot.width <= 0 || shot.height <= 0 || max != 255) return std::nullopt;
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * shot.height * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()),
            static_cast<std::streamsize>(shot.rgb.size()));
    if (!in) return std::nullopt;
    return shot;
}

bool near(const unsigned char* p, unsigned r, unsigned g, unsigned b) {
    const auto close = [](unsigned a, unsigned c) { return (a > c ? a - c : c - a) <= 6; };
    return close(p[0], r) && close(p[1], g) && close(p[2], b);
}

// The dark palette's `border` (the bar's track) and `accent_strong` (its fill).
constexpr unsigned kTrack[3] = {0x2A, 0x32, 0x3D};
constexpr unsigned kFill[3] = {0x3E, 0xE0, 0x9A};
bool track(const unsigned char* p) {
    return near(p, kTrack[0], kTrack[1], kTrack[2]);
}
bool fill(const unsigned char* p) {
    return near(p, kFill[0], kFill[1], kFill[2]);
}

// How much of the pixel is the bar's fill: 0 for the track, 1 for the fill, between for the
// blended pixels of the fill's rounded end (on every row of the bar: without them the bar would
// be two runs, and below half full the longer one is all track); none off the bar.
std::optional<double> fill_share(const unsigned char* p) {
    if (track(p)) return 0.0;
    if (fill(p)) return 1.0;
    const double t = (static_cast<double>(p[1]) - kTrack[1]) / (kFill[1] - kTrack[1]);
    if (t <= 0.0 || t >= 1.0) return std::nullopt;
    const auto mixed = [&](int c) {
        const double expected = kTrack[c] + t * (static_cast<double>(kFill[c]) - kTrack[c]);
        return std::abs(p[c] - expected) <= 6.0;
    };
    if (!mixed(0) || !mixed(2)) return std::nullopt;
    return t;
}

// The progress bar: in the lowest 120 rows, a run of at least 100 pixels of track and fill (and
// the blend between them), on three rows in a row (the bar is 6 high; its edges are blended).
struct Bar {
    int y = 0;                // a middle row
    int left = 0, right = 0;  // its run on that row
    double filled = 0.0;      // the fill's share of the run
};

std::optional<Bar> find_bar(const Shot& shot) {
    int rows = 0;
    for (int y = shot.height - 1; y >= std::max(shot.height - 120, 0); --y) {
        std::optional<Bar> best;
        int start = -1;
        double filled = 0.0;
        for (int x = 0; x <= shot.width; ++x) {
            const std::optional<double> share =
                x < shot.width ? fill_share(shot.at(x, y)) : std::nullopt;
            if (share) {
                if (start < 0) {
                    start = x;
                    filled = 0.0;
                }
                filled += *share;
                continue;
            }
            if (start >= 0 && x - start >= 100 && (!best || x - start > best->right - best->left))
                best = Bar{y, start, x, filled / (x - start)};
            start = -1;
        }
        rows = best ? rows + 1 : 0;
        if (rows == 3 && best) return best;
    }
    return std::nullopt;
}

bool drawn(const Shot& shot) {
    for (std::size_t i = 0; i < shot.rgb.size(); ++i)
        if (shot.rgb[i] != 0) return true;
    return false;
}

class ProgressWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!has_display()) GTEST_SKIP() << "no X display";
    }
    testing::TempHome home;
};

// Records enough that the open lasts a few seconds on a fast machine: the bar must be seen
// to move before the open ends.
constexpr std::size_t kRecords = 4'000'000;

TEST_F(ProgressWindow, ALargeOpenShowsItsProgressAtOnceAndCancelsOnAClick) {
    if (!testing::find_program("xdotool")) GTEST_SKIP() << "xdotool missing";
    const fs::path capture = home.root / "big.pcapng";
    bench::write_generated_capture(capture, kRecords, {.bulk_bytes = 32, .stall_every = 50},
                                   bench::GeneratedKind::UsbmonPcapng);
    const fs::path shot_file = home.root / "shot.ppm";

    const pid_t pid = start_korvane({capture.string()}, home);
    ASSERT_GT(pid, 0);
    int found = -1;
    const std::string id_text = helper({"find", std::to_string(pid)}, &found);
    ASSERT_EQ(found, 0) << "no window appeared";
    const std::string id = std::to_string(std::stoul(id_text));

    // The first frame, then the bar within half a second of it, with no input at all.
    std::optional<Clock::time_point> first_frame;
    std::optional<Bar> bar;
    std::optional<Shot> shown;
    const auto deadline = Clock::now() + kPatience;
    while (!bar && Clock::now() < deadline) {
        auto shot = take_shot(id, shot_file);
        if (!shot || !drawn(*shot)) continue;
        if (!first_frame) first_frame = Clock::now();
        bar = find_bar(*shot);
        if (bar) shown = std::move(shot);
        if (Clock::now() - *first_frame > 500ms) break;
    }
    ASSERT_TRUE(first_frame) << "nothing was ever presented";
    ASSERT_TRUE(bar) << "no progress bar within 0.5 s of the first frame";

    // Still with no input, the bar moves as the work goes on: it fills, or a new stage starts
    // it again (a slow first frame can meet the reading's bar already full). Each look waits
    // for a frame presented after the one before.
    std::uint64_t presented = 0;
    const auto next_frame = [&](const char* command) {
        int status = -1;
        const std::string state = helper({command, id, std::to_string(presented)}, &status);
        if (status == 0) presented = std::stoull(state);
        return status == 0;
    };
    ASSERT_TRUE(next_frame("frame")) << "no frame state published";
    std::optional<Bar> later;
    // A slow build on a loaded machine may take minutes over the queue and the first stage.
    const auto looking = Clock::now();
    const auto moving_by = looking + 5 * kPatience;
    std::string seen;  // the fills seen, each when it changed, for a failure's message
    double last_seen = -1.0;
    while (Clock::now() < moving_by && next_frame("frame")) {
        auto shot = take_shot(id, shot_file);
        if (!shot) continue;
        later = find_bar(*shot);
        if (later && later->filled != last_seen) {
            last_seen = later->filled;
            const double at = std::chrono::duration<double>(Clock::now() - looking).count();
            seen += "\n  frame " + std::to_string(presented) + " at " + std::to_string(at) +
                    " s: " + std::to_string(later->filled);
        }
        if (!later || std::abs(later->filled - bar->filled) > 0.02) break;
    }
    ASSERT_TRUE(later) << "the open ended before its progress was seen to move";
    EXPECT_GT(std::abs(later->filled - bar->filled), 0.02)
        << "the bar never moved without input; the fills seen:" << seen;
    if (std::abs(later->filled - bar->filled) <= 0.02) {
        std::error_code kept;  // the last look, left in the build folder
        fs::copy_file(shot_file, "korvane-progress-still.ppm", fs::copy_options::overwrite_existing,
                      kept);
    }

    // A quick click on Cancel, at the strip's right end, on the bar's row; once the window has
    // taken the click and is at rest again (the cancelled open's reply is shown), the strip is
    // gone.
    const char* display = std::getenv("DISPLAY");
    const auto probe = testing::XProbe::open(display ? display : "");
    ASSERT_TRUE(probe) << "cannot open the display";
    probe->watch(std::stoul(id));
    const testing::WindowGeometry at = probe->geometry();
    const int cancel_x = shown->width - 12 - 24;
    ASSERT_TRUE(probe->click(at.x + cancel_x, at.y + later->y));
    ASSERT_TRUE(probe->wait_rest(presented, kPatience))
        << "the window never came to rest after Cancel";
    const auto after_cancel = take_shot(id, shot_file);
    ASSERT_TRUE(after_cancel);
    EXPECT_FALSE(find_bar(*after_cancel)) << "the strip stayed after Cancel";

    helper({"close", id});
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(testing::read_text(home.root / "stderr.txt"), "");
    // A load that finished would have made the capture a recent one in the settings file.
    const fs::path settings = home.settings_file();
    if (fs::exists(settings)) {
        EXPECT_EQ(testing::read_text(settings).find("big.pcapng"), std::string::npos)
            << "the open was not cancelled";
    }
}

}  // namespace
}  // namespace korvane
