// The window-manager test's own X11 client: an XDND drag source (it owns XdndSelection, sends
// enter and position, answers the selection requests with a text/uri-list, then leaves or
// drops), a check that an EWMH window manager runs, and a comparison of the cursor shown now
// with a cursor-font shape. Run on the test's own Xvfb display ($DISPLAY).
//
//   quarn_x11_helper wm-ready TIMEOUT_MS
//   quarn_x11_helper cursor-matches SHAPE
//   quarn_x11_helper drag hover|drop TARGET_WINDOW ROOT_X ROOT_Y URI LONGEST_MS
//
// A hover lasts until the window answered a position and the standard input ends (the test
// closes it once the window shows the hover), then leaves; a drop drops once the window
// accepted the drag, and waits for its finish. LONGEST_MS bounds each of those waits.
//
// Exit status 0 on success, 1 on a failed check, 2 on bad arguments or no display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point since) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Whether the standard input has ended (or has something to read) now.
bool input_ended() {
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Waits up to `ms` for an event of the connection.
bool wait_event(Display* d, int ms) {
    if (XPending(d)) return true;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    return poll(&p, 1, ms) > 0 && XPending(d);
}

int wm_ready(Display* d, long timeout_ms) {
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Clock::time_point start = Clock::now();
    while (elapsed_ms(start) < timeout_ms) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found =
            XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type,
                               &format, &n, &after, &data) == Success &&
            data && n == 1;
        if (data) XFree(data);
        if (found) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("no window manager after %ld ms\n", timeout_ms);
    return 1;
}

struct CursorPicture {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::string pixels;
};

CursorPicture current_cursor(Display* d) {
    CursorPicture c;
    if (XFixesCursorImage* img = XFixesGetCursorImage(d)) {
        c.width = img->width;
        c.height = img->height;
        c.xhot = img->xhot;
        c.yhot = img->yhot;
        for (int i = 0; i < img->width * img->height; ++i) {
            const auto v = static_cast<uint32_t>(img->pixels[i]);
            c.pixels.append(reinterpret_cast<const char*>(&v), 4);
        }
        XFree(img);
    }
    return c;
}

// The cursor shown now against `shape` defined on a window of our own under the pointer.
int cursor_matches(Display* d, unsigned shape) {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base)) {
        std::printf("no XFIXES\n");
        return 1;
    }
    const CursorPicture shown = current_cursor(d);
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.cursor = XCreateFontCursor(d, shape);
    const Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 64, 64, 0, CopyFromParent,
                                   InputOutput, CopyFromParent, CWOverrideRedirect | CWCursor, &a);
    XMapRaised(d, w);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 32, 32);
    // The server changes the cursor as it moves the pointer: once the sync returns, the
    // reference is shown.
    XSync(d, False);
    const CursorPicture reference = current_cursor(d);
    XDestroyWindow(d, w);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, rx, ry);
    XSync(d, False);
    const bool same = shown.width == reference.width && shown.height == reference.height &&
                      shown.xhot == reference.xhot && shown.yhot == reference.yhot &&
                      shown.pixels == reference.pixels && !shown.pixels.empty();
    std::printf("shown %dx%d hot %d,%d; shape %u %dx%d hot %d,%d: %s\n", shown.width, shown.height,
                shown.xhot, shown.yhot, shape, reference.width, reference.height, reference.xhot,
                reference.yhot, same ? "same" : "different");
    return same ? 0 : 1;
}

struct Drag {
    Display* d;
    Window source;
    Window target;
    Atom enter, position, status, leave, drop, finished, selection, uri_list, targets, action;
    std::string uri_list_text;

    void send(Atom type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.display = d;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    }

    // Answers a selection request; returns what it saw.
    void answer(const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = d;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        if (r.selection == selection && r.target == uri_list && r.property != None) {
            XChangeProperty(d, r.requestor, r.property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri_list_text.data()),
                            static_cast<int>(uri_list_text.size()));
            reply.xselection.property = r.property;
        } else if (r.selection == selection && r.target == targets && r.property != None) {
            const Atom list[2] = {targets, uri_list};
            XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list), 2);
            reply.xselection.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, &reply);
        XFlush(d);
        char* name = r.property != None ? XGetAtomName(d, r.property) : nullptr;
        std::printf("selection request for property %s answered\n", name ? name : "None");
        if (name) XFree(name);
    }

    // Handles events for `ms`; returns true once a message of `type` arrived (0: none awaited).
    bool serve(long ms, Atom type, int* accepted = nullptr) {
        const Clock::time_point start = Clock::now();
        bool seen = false;
        while (elapsed_ms(start) < ms) {
            if (!wait_event(d, 20)) continue;
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionRequest) answer(e.xselectionrequest);
            if (e.type == ClientMessage && e.xclient.message_type == type && type != 0) {
                seen = true;
                if (accepted) *accepted = static_cast<int>(e.xclient.data.l[1] & 1);
                if (type != status) return true;
            }
        }
        return seen;
    }
};

int drag(Display* d, bool drop, Window target, int x, int y, const std::string& uri, long longest) {
    Drag g{d,
           XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0),
           target,
           XInternAtom(d, "XdndEnter", False),
           XInternAtom(d, "XdndPosition", False),
           XInternAtom(d, "XdndStatus", False),
           XInternAtom(d, "XdndLeave", False),
           XInternAtom(d, "XdndDrop", False),
           XInternAtom(d, "XdndFinished", False),
           XInternAtom(d, "XdndSelection", False),
           XInternAtom(d, "text/uri-list", False),
           XInternAtom(d, "TARGETS", False),
           XInternAtom(d, "XdndActionCopy", False),
           uri + "\r\n"};
    XSetSelectionOwner(d, g.selection, g.source, CurrentTime);
    if (XGetSelectionOwner(d, g.selection) != g.source) {
        std::printf("could not own XdndSelection\n");
        return 1;
    }
    g.send(g.enter, 5L << 24, static_cast<long>(g.uri_list), 0, 0);
    int accepted = 0;
    bool status = false;
    // Positions as a moving drag sends them, until the window answered (and accepted, for a
    // drop) and, for a hover, the test let go.
    const Clock::time_point start = Clock::now();
    while (elapsed_ms(start) < longest) {
        g.send(g.position, 0, (static_cast<long>(x) << 16) | y, CurrentTime,
               static_cast<long>(g.action));
        status |= g.serve(100, g.status, &accepted);
        if (status && (drop ? accepted != 0 : input_ended())) break;
    }
    std::printf("status %s, accepted %d\n", status ? "received" : "missing", accepted);
    if (!drop) {
        g.send(g.leave, 0, 0, 0, 0);
        g.serve(200, 0);
        return status ? 0 : 1;
    }
    g.send(g.drop, 0, CurrentTime, 0, 0);
    const bool finished = g.serve(longest, g.finished);
    std::printf("drop %s\n", finished ? "finished" : "not finished");
    return status && accepted && finished ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::printf("no display\n");
        return 2;
    }
    int status = 2;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "wm-ready" && argc == 3) {
        status = wm_ready(d, std::atol(argv[2]));
    } else if (mode == "cursor-matches" && argc == 3) {
        status = cursor_matches(d, static_cast<unsigned>(std::atoi(argv[2])));
    } else if (mode == "drag" && argc == 8) {
        const std::string how = argv[2];
        status = drag(d, how == "drop", static_cast<Window>(std::strtoul(argv[3], nullptr, 0)),
                      std::atoi(argv[4]), std::atoi(argv[5]), argv[6], std::atol(argv[7]));
    } else {
        std::printf(
            "usage: quarn_x11_helper wm-ready MS | cursor-matches SHAPE | "
            "drag hover|drop WINDOW X Y URI HOLD_MS\n");
    }
    std::fflush(stdout);
    XCloseDisplay(d);
    return status;
}
