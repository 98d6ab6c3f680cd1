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
// Each input step waits, frame by frame, for the state it must cause as the window reports it
// (the pointer and button as its frames saw them, its geometry, the hovered files, its cursor),
// with a deadline that only bounds a failure: nothing waits for time to pass.
// Skips (77) when Xvfb, openbox or xdotool is missing. Prints "N passed, N failed".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Last: Xlib's macros (None, Success, ...) would clash with the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

using namespace quarn;
using Clock = std::chrono::steady_clock;

// How long a state the input must cause may take to come on a loaded machine; reached only
// when the window fails.
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr long kDeadlineMs = 60000;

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

// Starts Xvfb on a free display it picks itself (-displayfd); returns ":N". -noreset: without
// it the server resets whenever its last client leaves (the gallery window closing before
// openbox starts), and a client connecting during the reset is refused.
std::optional<std::string> start_xvfb(Child& xvfb) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const bool started = xvfb.start("Xvfb",
                                    {"-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "2400x1600x24", "-nolisten", "tcp", "-noreset"},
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
    FrameOutput last_output;
    void step() {
        last_output = host->step([&](Ui& ui) {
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
    // Runs frames (a few ms apart) until `done` holds after one; false, saying what did not
    // come, when the deadline passes first. Once a wait gave up, the window is failing: later
    // waits give up at once (the checks then judge what is there), so a failing run ends soon.
    bool wait_for(const std::string& what, const std::function<bool()>& done) {
        const Clock::time_point start = Clock::now();
        for (;;) {
            step();
            if (done()) return true;
            if (gave_up || Clock::now() - start > kDeadline) {
                const Geometry g = host->geometry();
                std::printf("gave up waiting for %s (window %d,%d %dx%d)\n", what.c_str(), g.x, g.y,
                            g.width, g.height);
                std::fflush(stdout);
                gave_up = true;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }
    bool gave_up = false;
    // The pointer as the last frame saw it (window coordinates), absent when it left.
    std::optional<Vec2> pointer() { return host->ctx().input().pointer.pos; }
    bool primary_down() { return host->ctx().input().pointer.primary_down(); }
    // Whether the last frame saw the pointer at (x, y) on the screen.
    bool pointer_at(int x, int y) {
        const std::optional<Vec2> p = pointer();
        const WindowHost::Geometry g = host->geometry();
        return p && static_cast<int>(std::lround(p->x)) == x - g.x &&
               static_cast<int>(std::lround(p->y)) == y - g.y;
    }
    using Geometry = WindowHost::Geometry;
    bool same_geometry(const WindowHost::Geometry& want) {
        const WindowHost::Geometry g = host->geometry();
        return g.x == want.x && g.y == want.y && g.width == want.width && g.height == want.height;
    }
    void* display() { return host->frame().native_display; }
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

// Moves the pointer to (x, y) on the screen and waits for a frame that saw it there.
bool move_pointer(const Tools& tools, GalleryWindow& w, int x, int y) {
    xdotool(tools, {"mousemove", std::to_string(x), std::to_string(y)});
    return w.wait_for("the pointer at " + std::to_string(x) + "," + std::to_string(y),
                      [&] { return w.pointer_at(x, y); });
}

// Whether a window manager manages the window now (it set WM_STATE to NormalState) and the
// window is shown.
bool managed_and_shown(GalleryWindow& w, bool by_a_window_manager) {
    Display* d = static_cast<Display*>(w.display());
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w.native_window(), &attributes) ||
        attributes.map_state != IsViewable)
        return false;
    if (!by_a_window_manager) return true;
    const Atom wm_state = XInternAtom(d, "WM_STATE", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const bool normal =
        XGetWindowProperty(d, w.native_window(), wm_state, 0, 2, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 32 && n >= 1 && reinterpret_cast<const long*>(data)[0] == NormalState;
    if (data) XFree(data);
    return normal;
}

// Waits until the window is shown (and managed, with a window manager), focused and drawn
// with its title strip.
bool window_ready(GalleryWindow& w, bool by_a_window_manager) {
    return w.wait_for("the window shown, focused and drawn", [&] {
        return managed_and_shown(w, by_a_window_manager) && w.host->ctx().viewport().focused &&
               w.entry("chrome.strip.live") != nullptr;
    });
}

// Where a drag must have put the window while the pointer is (dx, dy) from its press.
using Follow = std::function<WindowHost::Geometry(int dx, int dy)>;

// Presses at (x, y) (screen), moves past the drag threshold, then to (x + dx, y + dy) in
// steps, releases. After each step it waits for what the step must cause: the press seen;
// past the threshold, the window following (`follow`) or a window manager holding the
// pointer (the window saw it leave); after each further step, the window where `follow`
// puts it; after the release, the pointer back in the window's frames with the button up.
// `press_seen_late`: the threshold move comes right after the press, before any frame ran,
// as on a machine too busy to run the window between the two.
void press_drag(const Tools& tools, GalleryWindow& w, int x, int y, int dx, int dy,
                const Follow& follow, bool press_seen_late = false) {
    move_pointer(tools, w, x, y);
    xdotool(tools, {"mousedown", "1"});
    if (!press_seen_late) w.wait_for("the press", [&] { return w.primary_down(); });
    const int sx = dx == 0 ? 0 : (dx > 0 ? 10 : -10);
    const int sy = dy == 0 ? 0 : (dy > 0 ? 5 : -5);
    xdotool(tools, {"mousemove", std::to_string(x + sx), std::to_string(y + sy)});
    w.wait_for("the drag begun", [&] { return w.same_geometry(follow(sx, sy)) || !w.pointer(); });
    for (int k = 1; k <= 4; ++k) {
        const int ox = dx * k / 4, oy = dy * k / 4;
        xdotool(tools, {"mousemove", std::to_string(x + ox), std::to_string(y + oy)});
        w.wait_for("the window following the pointer " + std::to_string(ox) + "," +
                       std::to_string(oy) + " from the press",
                   [&] { return w.same_geometry(follow(ox, oy)); });
    }
    xdotool(tools, {"mouseup", "1"});
    w.wait_for("the release", [&] { return !w.primary_down() && w.pointer_at(x + dx, y + dy); });
}

void strip_drag_moves(const Tools& tools, GalleryWindow& w, const std::string& how,
                      bool press_seen_late = false) {
    const gallery::Entry* strip = w.entry("chrome.strip.live");
    check(strip != nullptr, how + ": the title strip is shown");
    if (!strip) return;
    const WindowHost::Geometry before = w.host->geometry();
    const int x = before.x + static_cast<int>(strip->rect.min.x + 420.0f);
    const int y = before.y + static_cast<int>(strip->rect.center().y);
    const Follow moved = [&](int dx, int dy) {
        WindowHost::Geometry g = before;
        g.x += dx;
        g.y += dy;
        return g;
    };
    press_drag(tools, w, x, y, 150, 80, moved, press_seen_late);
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
    const int min_width = 960;
    // An east resize: the width follows the pointer, never below the minimum.
    const auto widened = [&](const WindowHost::Geometry& from) {
        return [from, min_width](int dx, int) {
            WindowHost::Geometry r = from;
            r.width = std::max(min_width, from.width + dx);
            return r;
        };
    };
    const int x = g.x + g.width - 3;
    const int y = g.y + g.height / 2;
    press_drag(tools, w, x, y, 200, 0, widened(g));
    const WindowHost::Geometry wider = w.host->geometry();
    std::printf("edge: %dx%d -> %dx%d\n", g.width, g.height, wider.width, wider.height);
    check(wider.width == g.width + 200 && wider.height == g.height && wider.x == g.x,
          "openbox: a drag at the right edge widens the window by the drag");
    press_drag(tools, w, wider.x + wider.width - 3, y, -900, 0, widened(wider));
    const WindowHost::Geometry narrow = w.host->geometry();
    std::printf("edge: %dx%d -> %dx%d\n", wider.width, wider.height, narrow.width, narrow.height);
    check(narrow.width == min_width && narrow.height >= 620,
          "openbox: the window never gets narrower than 960");
}

void corner_cursor(const Tools& tools, GalleryWindow& w) {
    const WindowHost::Geometry g = w.host->geometry();
    xdotool(tools, {"mousemove", std::to_string(g.x + 6), std::to_string(g.y + 6)});
    // The frame that saw the pointer in the band chose the corner cursor; the host set it
    // on the window after that frame; the sync makes sure the server has it too.
    w.wait_for("the north-west band's cursor", [&] {
        return w.pointer_at(g.x + 6, g.y + 6) &&
               w.last_output.cursor_icon == CursorIcon::ResizeNwSe;
    });
    XSync(static_cast<Display*>(w.display()), False);
    auto r = korvane::testing::run_program(tools.helper, {"cursor-matches", "134"});
    std::printf("%s", r.output.c_str());
    check(r.status == 0, "the north-west band shows the cursor font's top-left corner");
    move_pointer(tools, w, g.x + g.width / 2, g.y + 300);
}

// Starts the helper's drag source with a pipe on its standard input; the hover lasts until
// the pipe's write end (`release`) is closed. -1 in `release` when nothing started.
bool start_source(Child& source, const Tools& tools, const std::vector<std::string>& args,
                  int* release) {
    *release = -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const bool started = source.start(tools.helper.string(), args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (!started) {
        close(fds[1]);
        return false;
    }
    *release = fds[1];
    return true;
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
    const std::string longest = std::to_string(kDeadlineMs);
    const auto overlay_names_file = [&] {
        const gallery::Entry* overlay = w.entry("drop.live");
        return overlay && overlay->text == "Drop a b.pcap to open it";
    };

    // Hover until the window shows it, then leave.
    Child source;
    int release = -1;
    check(start_source(source, tools, {"drag", "hover", target, rx, ry, uri, longest}, &release),
          "the drag source starts");
    bool hovered = false;
    bool named = false;
    w.wait_for("the hovered file and the overlay naming it", [&] {
        hovered |= w.hovered.size() == 1 && w.hovered[0] == file.string();
        const bool now = overlay_names_file();
        if (now && !named && shots) w.save_png(*shots / "chrome-drag-over.png");
        named |= now;
        return (hovered && named) || source.poll_exit();
    });
    if (release >= 0) close(release);
    std::optional<int> status;
    w.wait_for("the drag source's end", [&] { return (status = source.poll_exit()).has_value(); });
    check(status == 0, "the hovering drag source got its status replies");
    check(hovered, "while hovering, the hovered files hold the decoded path");
    check(named, "while hovering, the overlay names the file");
    w.wait_for("the leave", [&] { return w.hovered.empty() && w.entry("drop.live") == nullptr; });
    check(w.hovered.empty() && w.entry("drop.live") == nullptr,
          "after the leave nothing is hovered and the overlay is gone");
    check(w.dropped.empty(), "a hover drops nothing");

    // Drop (the source drops as soon as the window accepts the drag).
    Child dropper;
    int unused = -1;
    start_source(dropper, tools, {"drag", "drop", target, rx, ry, uri, longest}, &unused);
    if (unused >= 0) close(unused);
    status.reset();
    w.wait_for("the drop's end", [&] { return (status = dropper.poll_exit()).has_value(); });
    // Everything the drop sent has been taken in by a frame once one runs with nothing due.
    w.wait_for("the drop taken in", [&] { return !w.dropped.empty() && !w.host->frame_due(); });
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
        if (w.host && window_ready(w, false)) {
            strip_drag_moves(tools, w, "no window manager");
            strip_drag_moves(tools, w,
                             "no window manager, the press read after the pointer moved on", true);
        }
    }
    Child openbox;
    check(openbox.start("openbox", {"--sm-disable"}), "openbox starts");
    auto ready =
        korvane::testing::run_program(tools.helper, {"wm-ready", std::to_string(kDeadlineMs)});
    if (ready.status != 0)
        std::printf("wm-ready: status %d, %s%s\n", ready.status, ready.output.c_str(),
                    ready.error_output.c_str());
    check(ready.status == 0, "openbox manages the display");
    {
        GalleryWindow w;
        if (w.open() && window_ready(w, true)) {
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
