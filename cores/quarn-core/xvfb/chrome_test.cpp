// The frameless window's chrome against real X11 components: the test starts its own Xvfb
// server (never the developer's display), opens the kit gallery's window chrome page in this
// process and drives it with real pointer input (xdotool):
//   - without a window manager, a press-drag on the title strip moves the window (the host's
//     own fallback);
//   - with openbox (EWMH), the same drag moves it through _NET_WM_MOVERESIZE, a drag at the
//     right edge widens it and never below 960 × 620, and the north-west band shows the X
//     cursor font's corner cursor;
//   - an XDND drag source of our own (quarn_x11_helper) hovering over the window fills the
//     hovered files with the decoded path and the gallery's overlay names it; after the leave
//     nothing is hovered; a drop arrives once among the dropped files.
// Skips (77) when Xvfb, openbox or xdotool is missing. Prints "N passed, N failed".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gallery.hpp"
#include "quarn/host.hpp"
#include "quarn/testing/png.hpp"
#include "startup.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/programs.hpp"

extern char** environ;

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

int passed = 0;
int failed = 0;

void check(bool ok, const std::string& what) {
    if (ok) {
        ++passed;
        std::printf("ok: %s\n", what.c_str());
    } else {
        ++failed;
        std::printf("FAILED: %s\n", what.c_str());
    }
    std::fflush(stdout);
}

// ---- child processes ------------------------------------------------------------------------

std::vector<std::string> environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    return env;
}

class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    bool start(const std::string& program, const std::vector<std::string>& args,
               posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = environment();
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        return posix_spawnp(&pid_, program.c_str(), actions, nullptr, argv.data(), envp.data()) ==
               0;
    }
    // The exit status once the child ended, else nothing (without waiting).
    std::optional<int> poll_exit() {
        if (pid_ <= 0) return status_;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        return pid_ > 0 ? std::nullopt : status_;
    }
    // Ends the child by its pid and reaps it.
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Starts Xvfb on a free display it picks itself (-displayfd); returns ":N".
std::optional<std::string> start_xvfb(Child& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const bool started = xvfb.start(
        "Xvfb",
        {"-displayfd", std::to_string(fds[1]), "-screen", "0", "2400x1600x24", "-nolisten", "tcp"},
        &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    const Clock::time_point start = Clock::now();
    while (started && Clock::now() - start < std::chrono::seconds(20)) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c = 0;
        if (read(fds[0], &c, 1) != 1) break;
        if (c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return std::nullopt;
    return ":" + number;
}

// ---- the gallery window -----------------------------------------------------------------------

struct GalleryWindow {
    std::unique_ptr<WindowHost> host;
    gallery::PageList pages;
    gallery::GalleryState state;
    std::vector<gallery::Entry> entries;
    std::vector<std::string> hovered;
    std::vector<std::string> dropped;  // every drop of every frame

    bool open() {
        gallery::register_pages(pages);
        for (size_t i = 0; i < pages.pages().size(); ++i)
            if (pages.pages()[i].name == "chrome") state.page = i;
        state.language = "en";
        WindowOptions o;
        o.title = "quarn gallery";
        o.app_id = "quarn-gallery";
        o.persistence_dir = std::string();
        o.read_back_pixels = true;
        auto opened = WindowHost::open(o);
        if (!opened) {
            std::printf("could not open the window: %s\n", opened.error().c_str());
            return false;
        }
        host = std::move(opened.value());
        gallery::start_kit(host->ctx());
        gallery::choose_language(host->ctx(), "en");
        return true;
    }
    void step() {
        host->step([&](Ui& ui) {
            gallery::draw_gallery(ui, pages, state, entries);
            Context& ctx = ui.ctx();
            if (ctx.pass_index() != 0) return;
            hovered.clear();
            for (const DroppedFile& f : ctx.hovered_files())
                hovered.push_back(f.path);
            for (const DroppedFile& f : ctx.dropped_files())
                dropped.push_back(f.path);
        });
    }
    void pump(int ms) {
        const Clock::time_point start = Clock::now();
        do {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        } while (Clock::now() - start < std::chrono::milliseconds(ms));
    }
    const gallery::Entry* entry(std::string_view name) const {
        for (const auto& e : entries)
            if (e.name == name) return &e;
        return nullptr;
    }
    // Writes what the window shows now (after its last step).
    void save_png(const std::filesystem::path& path) {
        int width = 0, height = 0;
        const std::vector<uint8_t> px = host->read_pixels(&width, &height);
        auto written =
            testing::write_png(path.string(), testing::image_from_gl_rows(px, width, height));
        if (written) std::printf("wrote %s\n", path.c_str());
    }
    unsigned long native_window() {
        return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(host->frame().native_window));
    }
};

struct Tools {
    std::filesystem::path xdotool;
    std::filesystem::path helper;
    bool ok = true;
};

void xdotool(const Tools& tools, const std::vector<std::string>& args) {
    auto r = korvane::testing::run_program(tools.xdotool, args);
    if (r.status != 0)
        std::printf("xdotool %s: status %d %s\n", args.front().c_str(), r.status,
                    r.error_output.c_str());
}

// Presses at (x, y) (screen), moves past the drag threshold, then to (x + dx, y + dy), releases;
// the window is pumped between the steps as a user's frames would be.
void press_drag(const Tools& tools, GalleryWindow& w, int x, int y, int dx, int dy) {
    xdotool(tools, {"mousemove", std::to_string(x), std::to_string(y)});
    w.pump(150);
    xdotool(tools, {"mousedown", "1"});
    w.pump(150);
    const int sx = dx == 0 ? 0 : (dx > 0 ? 10 : -10);
    const int sy = dy == 0 ? 0 : (dy > 0 ? 5 : -5);
    xdotool(tools, {"mousemove", std::to_string(x + sx), std::to_string(y + sy)});
    w.pump(200);
    // The rest of the way in steps: a window manager that takes the pointer late (a loaded
    // machine) still sees motion after its grab, and it follows to where the pointer ends.
    for (int k = 1; k <= 4; ++k) {
        xdotool(tools,
                {"mousemove", std::to_string(x + dx * k / 4), std::to_string(y + dy * k / 4)});
        w.pump(k < 4 ? 120 : 300);
    }
    xdotool(tools, {"mouseup", "1"});
    w.pump(250);
}

void strip_drag_moves(const Tools& tools, GalleryWindow& w, const std::string& how) {
    const gallery::Entry* strip = w.entry("chrome.strip.live");
    check(strip != nullptr, how + ": the title strip is shown");
    if (!strip) return;
    const WindowHost::Geometry before = w.host->geometry();
    const int x = before.x + static_cast<int>(strip->rect.min.x + 420.0f);
    const int y = before.y + static_cast<int>(strip->rect.center().y);
    press_drag(tools, w, x, y, 150, 80);
    const WindowHost::Geometry after = w.host->geometry();
    std::printf("%s: window %d,%d -> %d,%d\n", how.c_str(), before.x, before.y, after.x, after.y);
    check(after.x - before.x == 150 && after.y - before.y == 80,
          how + ": a press-drag on the title strip moves the window by the drag");
    check(after.width == before.width && after.height == before.height,
          how + ": the move keeps the size");
}

std::string percent_encoded(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof(buf), "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

void edge_resize(const Tools& tools, GalleryWindow& w) {
    const WindowHost::Geometry g = w.host->geometry();
    const int x = g.x + g.width - 3;
    const int y = g.y + g.height / 2;
    press_drag(tools, w, x, y, 200, 0);
    const WindowHost::Geometry wider = w.host->geometry();
    std::printf("edge: %dx%d -> %dx%d\n", g.width, g.height, wider.width, wider.height);
    check(wider.width == g.width + 200 && wider.height == g.height && wider.x == g.x,
          "openbox: a drag at the right edge widens the window by the drag");
    press_drag(tools, w, wider.x + wider.width - 3, y, -900, 0);
    const WindowHost::Geometry narrow = w.host->geometry();
    std::printf("edge: %dx%d -> %dx%d\n", wider.width, wider.height, narrow.width, narrow.height);
    check(narrow.width == 960 && narrow.height >= 620,
          "openbox: the window never gets narrower than 960");
}

void corner_cursor(const Tools& tools, GalleryWindow& w) {
    const WindowHost::Geometry g = w.host->geometry();
    xdotool(tools, {"mousemove", std::to_string(g.x + 6), std::to_string(g.y + 6)});
    w.pump(250);
    auto r = korvane::testing::run_program(tools.helper, {"cursor-matches", "134"});
    std::printf("%s", r.output.c_str());
    check(r.status == 0, "the north-west band shows the cursor font's top-left corner");
    xdotool(tools, {"mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + 300)});
    w.pump(100);
}

void drag_over(const Tools& tools, GalleryWindow& w, const std::filesystem::path& dir,
               const std::optional<std::filesystem::path>& shots) {
    const std::filesystem::path file = dir / "a b.pcap";
    std::ofstream(file) << "pcap";
    const std::string uri = "file://" + percent_encoded(file.string());
    const WindowHost::Geometry g = w.host->geometry();
    const std::string target = std::to_string(w.native_window());
    const std::string rx = std::to_string(g.x + g.width / 2);
    const std::string ry = std::to_string(g.y + g.height / 2);

    // Hover, then leave.
    Child source;
    check(source.start(tools.helper.string(), {"drag", "hover", target, rx, ry, uri, "1500"}),
          "the drag source starts");
    bool hovered = false;
    bool named = false;
    std::optional<int> status;
    const Clock::time_point start = Clock::now();
    while (!(status = source.poll_exit()) && Clock::now() - start < std::chrono::seconds(15)) {
        w.pump(20);
        hovered |= w.hovered.size() == 1 && w.hovered[0] == file.string();
        const gallery::Entry* overlay = w.entry("drop.live");
        const bool now = overlay && overlay->text == "Drop a b.pcap to open it";
        if (now && !named && shots) w.save_png(*shots / "chrome-drag-over.png");
        named |= now;
    }
    check(status == 0, "the hovering drag source got its status replies");
    check(hovered, "while hovering, the hovered files hold the decoded path");
    check(named, "while hovering, the overlay names the file");
    w.pump(300);
    check(w.hovered.empty() && w.entry("drop.live") == nullptr,
          "after the leave nothing is hovered and the overlay is gone");
    check(w.dropped.empty(), "a hover drops nothing");

    // Drop.
    Child dropper;
    dropper.start(tools.helper.string(), {"drag", "drop", target, rx, ry, uri, "600"});
    status.reset();
    const Clock::time_point start2 = Clock::now();
    while (!(status = dropper.poll_exit()) && Clock::now() - start2 < std::chrono::seconds(15))
        w.pump(20);
    w.pump(300);
    check(status == 0, "the drop was finished by the window");
    check(w.dropped.size() == 1 && w.dropped[0] == file.string(),
          "the drop arrives once in the dropped files");
    check(w.hovered.empty(), "after the drop nothing is hovered");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::printf("usage: quarn_xvfb_chrome_test PATH-TO-quarn_x11_helper [SHOT-FOLDER]\n");
        return 2;
    }
    Tools tools;
    tools.helper = argv[1];
    // An optional folder for a screenshot of the window while a file is dragged over it.
    std::optional<std::filesystem::path> shots;
    if (argc > 2) shots = argv[2];
    auto xdotool_path = korvane::testing::find_program("xdotool");
    const bool have_all = korvane::testing::find_program("Xvfb") &&
                          korvane::testing::find_program("openbox") && xdotool_path;
    if (!have_all) {
        std::printf("SKIPPED: the test needs Xvfb, openbox and xdotool\n");
        return 77;
    }
    tools.xdotool = *xdotool_path;
    Child xvfb;
    const auto display = start_xvfb(xvfb);
    if (!display) {
        std::printf("FAILED: Xvfb did not start\n");
        return 1;
    }
    setenv("DISPLAY", display->c_str(), 1);
    std::printf("display %s\n", display->c_str());
    const std::filesystem::path dir = korvane::testing::make_temp_dir("quarn-chrome");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

    {
        // No window manager: the host moves the window itself.
        GalleryWindow w;
        check(w.open(), "the gallery window opens on the test's display");
        if (w.host) {
            w.pump(500);
            strip_drag_moves(tools, w, "no window manager");
        }
    }
    Child openbox;
    check(openbox.start("openbox", {"--sm-disable"}), "openbox starts");
    auto ready = korvane::testing::run_program(tools.helper, {"wm-ready", "10000"});
    check(ready.status == 0, "openbox manages the display");
    {
        GalleryWindow w;
        if (w.open()) {
            w.pump(800);
            strip_drag_moves(tools, w, "openbox");
            edge_resize(tools, w);
            corner_cursor(tools, w);
            drag_over(tools, w, dir, shots);
        }
    }
    openbox.stop();
    xvfb.stop();
    std::error_code ec;
    if (!failed) std::filesystem::remove_all(dir, ec);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
