/*
 * Watches and drives another program's window from a separate X connection. The connection, the
 * watched window and a running count of expected events live in one Impl. Input methods add the
 * events they are about to cause to that count and only then send them; wait_rest rereads the
 * published state until the window's own count has caught up and the window rests. A window has to
 * be given to watch before the state, capture and input methods, and watching starts the count
 * anew.
 */
#include "x_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <thread>

#include "testsupport/programs.hpp"
#include "x_window_props.hpp"

namespace korvane::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Depth first, a window tested before its descendants. The root's children are tested at depth 0
// and recursion stops after depth 3, so a match may lie up to four levels below the root. A window
// with the right process id that is not viewable is searched further.
Window find_in_tree(Display* display, Window parent_window, Atom pid_atom, long pid, int depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, parent_window, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        if (window_pid(display, children[i], pid_atom) == pid && viewable(display, children[i]))
            found = children[i];
        else if (depth < 3)
            found = find_in_tree(display, children[i], pid_atom, pid, depth + 1);
    }
    if (children) XFree(children);
    return found;
}

// Xlib's default handler ends the process on a protocol error; with this one the failing call
// returns and its caller sees the failure result.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;  // a window that went away between the query and the look at it
}

}  // namespace

struct XProbe::Impl {
    Display* display = nullptr;
    Window window = 0;
    Atom state_atom = 0;
    // The events the window must have taken once everything sent to it has arrived.
    std::uint32_t expected = 0;
};

namespace {

// Whether the window's count `taken` has reached `expected` (both modulo 2^32).
bool reached(std::uint32_t taken, std::uint32_t expected) {
    // The signed difference keeps the order across a wrap while the counts lie less than 2^31
    // apart: taken 2 against expected 0xFFFFFFFE gives 4, reached; taken 5 against 7 gives -2, not
    // reached.
    return static_cast<std::int32_t>(taken - expected) >= 0;
}

// The keys of a chord ("ctrl+b" has two).
std::uint32_t chord_keys(const std::string& keys) {
    return static_cast<std::uint32_t>(std::count(keys.begin(), keys.end(), '+')) + 1;
}

}  // namespace

std::unique_ptr<XProbe> XProbe::open(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display) return nullptr;
    XSetErrorHandler(ignore_errors);
    std::unique_ptr<XProbe> probe(new XProbe());
    probe->impl_ = std::make_unique<Impl>();
    probe->impl_->display = display;
    probe->impl_->state_atom = XInternAtom(display, "_QUARN_FRAME_STATE", False);
    return probe;
}

XProbe::~XProbe() {
    if (impl_) XCloseDisplay(impl_->display);
}

unsigned long XProbe::find_window(long pid, std::chrono::milliseconds patience) {
    Display* d = impl_->display;
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    const auto deadline = Clock::now() + patience;
    // The deadline is tested before the look, so a patience of zero returns 0 without searching
    // the tree.
    while (Clock::now() < deadline) {
        if (Window w = find_in_tree(d, DefaultRootWindow(d), pid_atom, pid, 0)) return w;
        std::this_thread::sleep_for(20ms);
    }
    return 0;
}

bool XProbe::wait_window_manager(std::chrono::milliseconds patience) {
    Display* d = impl_->display;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1;
        if (data) XFree(data);
        if (found) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void XProbe::watch(unsigned long window) {
    impl_->window = window;
    impl_->expected = 0;
    // A change of the published frame state wakes the waits below.
    XSelectInput(impl_->display, window, PropertyChangeMask);
    // Once the server has processed the selection, a later change leaves a notice, so none can
    // slip between a read of the state and the wait after it.
    XSync(impl_->display, False);
}

void XProbe::pump(int timeout_ms) {
    Display* d = impl_->display;
    XFlush(d);
    // poll looks only at the socket: events Xlib has already queued would not make it readable, so
    // the wait is skipped when any are pending.
    if (!XPending(d) && timeout_ms > 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, timeout_ms);
    }
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);  // only property changes come; the state is read afresh
    }
}

std::optional<FrameState> XProbe::frame_state() {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<FrameState> state;
    if (XGetWindowProperty(impl_->display, impl_->window, impl_->state_atom, 0, 3, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data && format == 32 && (items == 2 || items == 3)) {
        // Xlib hands over format 32 items as longs, which may be 64 bits wide. The mask drops sign
        // extension: a count of 0x80000000 stays 2147483648 instead of turning into a huge value.
        const long* values = reinterpret_cast<const long*>(data);
        state = FrameState{static_cast<std::uint64_t>(values[0]) & 0xFFFFFFFFu, values[1] != 0,
                           std::nullopt};
        if (items == 3) state->taken = static_cast<std::uint32_t>(values[2] & 0xFFFFFFFF);
    }
    if (data) XFree(data);
    return state;
}

std::optional<FrameState> XProbe::wait_rest(std::uint64_t presented,
                                            std::chrono::milliseconds patience) {
    const auto deadline = Clock::now() + patience;
    for (;;) {
        pump(0);  // takes the notices of changes already made
        // Notices are drained before the read, so a change made after it leaves a new one and ends
        // the wait below at once. The read precedes the deadline test, which gives a zero patience
        // one look.
        const std::optional<FrameState> state = frame_state();
        if (state && state->at_rest && state->presented > presented &&
            (!state->taken || reached(*state->taken, impl_->expected)))
            return state;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pump(static_cast<int>(std::min<long>(left.count(), 1000)));  // until the next change
    }
}

bool XProbe::force_frame(std::chrono::milliseconds patience) {
    // The frame count is taken before the expose; read afterwards it could already include the new
    // frame, and the wait would ask for one more.
    const std::optional<FrameState> state = frame_state();
    expect_events(1);  // the expose
    XClearArea(impl_->display, impl_->window, 0, 0, 0, 0, True);
    XFlush(impl_->display);
    return wait_rest(state ? state->presented : 0, patience).has_value();
}

quarn::testing::Image XProbe::capture() {
    quarn::testing::Image image;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(impl_->display, impl_->window, &a)) return image;
    XImage* x = XGetImage(impl_->display, impl_->window, 0, 0, static_cast<unsigned>(a.width),
                          static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    // XGetImage fails when the window is not viewable or its rectangle no longer fits; the caller
    // then gets the image as constructed.
    if (!x) return image;
    image.width = a.width;
    image.height = a.height;
    image.rgba.resize(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 4);
    for (int y = 0; y < a.height; ++y) {
        for (int xx = 0; xx < a.width; ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * a.width + xx) * 4];
            // Fixed positions, not the image's masks: red in bits 16 to 23, green in 8 to 15, blue
            // in 0 to 7. A pixel of 0xFF8040 gives 255, 128, 64.
            out[0] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
            out[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
            out[2] = static_cast<std::uint8_t>(p & 0xFF);
            out[3] = 255;
        }
    }
    XDestroyImage(x);
    return image;
}

WindowGeometry XProbe::geometry() {
    WindowGeometry g;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(impl_->display, impl_->window, &a)) return g;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame, so the window's own origin is translated to the root.
    XTranslateCoordinates(impl_->display, impl_->window, DefaultRootWindow(impl_->display), 0, 0,
                          &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

ImageDifference compare_images(const quarn::testing::Image& a, const quarn::testing::Image& b) {
    ImageDifference d;
    if (a.width != b.width || a.height != b.height) {
        d.pixels = static_cast<std::uint64_t>(std::max(a.width * a.height, b.width * b.height));
        return d;
    }
    // Starts beyond the last column and row, so the first difference sets both. Equal images leave
    // the maximum at -1: the box has meaning only when pixels is not zero.
    d.min_x = a.width;
    d.min_y = a.height;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const std::uint8_t* p = a.pixel(x, y);
            const std::uint8_t* q = b.pixel(x, y);
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) continue;
            ++d.pixels;
            d.min_x = std::min(d.min_x, x);
            d.min_y = std::min(d.min_y, y);
            d.max_x = std::max(d.max_x, x);
            d.max_y = std::max(d.max_y, y);
        }
    }
    return d;
}

void XProbe::expect_events(std::uint32_t events) {
    // The count the window published last may already hold events that came from elsewhere (a
    // window manager's exposures): those are taken before these.
    const std::optional<FrameState> state = frame_state();
    // With 3 expected and 5 already taken, two new events make 7; from 3 the target would be 5,
    // met before either arrives. Sending first would be wrong too: events already taken would be
    // added a second time.
    if (state && state->taken && !reached(impl_->expected, *state->taken))
        impl_->expected = *state->taken;
    impl_->expected += events;
}

bool XProbe::inside(int x, int y) {
    const WindowGeometry g = geometry();
    // The right and bottom edges are outside: x 10 with width 100 covers 10 to 109.
    return x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height;
}

bool XProbe::pointer_at(int x, int y) {
    Display* d = impl_->display;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, window_x = 0, window_y = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &root_x, &root_y, &window_x, &window_y,
                  &mask);
    return root_x == x && root_y == y;
}

// A move is sent only when the pointer is elsewhere (whether the X server reports a move to
// where the pointer already is differs between servers); the motion reaches the window when
// the point is on it.
bool XProbe::click(int x, int y) {
    // Both are decided before anything is sent: a move onto the window and a click make 3 events,
    // a click in place 2, a click off the window 0.
    const bool move = !pointer_at(x, y);
    const bool on_window = inside(x, y);
    expect_events((move && on_window ? 1 : 0) + (on_window ? 2 : 0));
    if (!move) return xdotool({"click", "1"});
    return xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

bool XProbe::move_pointer(int x, int y) {
    // Nothing is sent, so nothing may be counted: a motion that never comes would leave the target
    // out of reach for wait_rest.
    if (pointer_at(x, y)) return true;
    expect_events(inside(x, y) ? 1 : 0);
    return xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

bool XProbe::press_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"key"};
    std::uint32_t events = 0;
    for (const std::string& key : keys) {
        args.push_back(key);
        events += 2 * chord_keys(key);
    }
    expect_events(events);
    return xdotool(args);
}

bool XProbe::type_text(std::string_view text) {
    // Other characters take Shift (or another level) on a keyboard map, which adds events.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ';
    });
    if (!plain) return false;
    expect_events(2 * static_cast<std::uint32_t>(text.size()));
    return xdotool({"type", std::string(text)});
}

bool XProbe::send_keys(const std::vector<KeyStroke>& strokes) {
    std::vector<std::string> args;
    std::uint32_t events = 0;
    for (const KeyStroke& stroke : strokes) {
        const bool tap = stroke.kind == KeyStroke::Kind::Tap;
        // Each stroke becomes a command of its own in one chain; ctrl down, b tapped, ctrl up
        // count 1 + 2 + 1 = 4.
        args.insert(args.end(), {tap                                    ? "key"
                                 : stroke.kind == KeyStroke::Kind::Down ? "keydown"
                                                                        : "keyup",
                                 "--delay", "0", stroke.key});
        events += (tap ? 2 : 1) * chord_keys(stroke.key);
    }
    expect_events(events);
    return xdotool(args);
}

bool xdotool(const std::vector<std::string>& args) {
    // Looked up once per process; a miss is kept too, and each later call then returns false.
    static const std::optional<std::filesystem::path> program = find_program("xdotool");
    if (!program) return false;
    return run_program(*program, args).status == 0;
}

}  // namespace korvane::testing
