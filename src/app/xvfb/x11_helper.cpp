// A tiny Xlib helper of the window tests, standing in for the window manager the virtual X
// server does not run:
//   x11_helper find <pid>      waits (up to 60 s) for the viewable top-level window whose
//                              _NET_WM_PID is <pid> and prints its id; status 1 if none came
//   x11_helper close <window>  sends it WM_DELETE_WINDOW, as a window manager does when the
//                              user closes the window
//   x11_helper screen          prints the screen's width and height
//   x11_helper shot <window> <file>  writes the window's pixels as they are presented now to
//                              <file> as a binary PPM (P6); status 1 when they cannot be read
//   x11_helper frame <window> <n>  waits (up to 60 s) until the frame state the program
//                              publishes on <window> (_QUARN_FRAME_STATE) counts more than <n>
//                              frames presented, and prints "<presented> <at rest: 0 or 1>";
//                              status 1 if that did not come (a wait for rest after input
//                              needs the count of events sent: the tests' XProbe keeps it)
// Status 2 when the display cannot be opened or the arguments are wrong.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "x_window_props.hpp"

namespace {

using korvane::testing::viewable;
using korvane::testing::window_pid;

int find(Display* display, long pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                if (window_pid(display, children[i], pid_atom) == pid &&
                    viewable(display, children[i]))
                    found = children[i];
            if (children) XFree(children);
        }
        if (found) {
            std::printf("%lu\n", found);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
}

int close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

int shot(Display* display, Window window, const char* file) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return 1;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return 1;
    std::FILE* out = std::fopen(file, "wb");
    if (!out) {
        XDestroyImage(image);
        return 1;
    }
    std::fprintf(out, "P6\n%d %d\n255\n", image->width, image->height);
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>(mask ? ((pixel >> shift) & mask) * 255 / mask : 0);
    };
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {channel(pixel, image->red_mask),
                                          channel(pixel, image->green_mask),
                                          channel(pixel, image->blue_mask)};
            std::fwrite(rgb, 1, 3, out);
        }
    }
    const bool written = std::fclose(out) == 0;
    XDestroyImage(image);
    return written ? 0 : 1;
}

}  // namespace

// Waits for the published frame state past `after` presented frames.
int frame(Display* display, Window window, unsigned long long after) {
    const Atom atom = XInternAtom(display, "_QUARN_FRAME_STATE", False);
    XSelectInput(display, window, PropertyChangeMask);  // a change wakes the wait below
    XSync(display, False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, atom, 0, 2, False, XA_CARDINAL, &type, &format,
                               &items, &left, &data) == Success &&
            data && format == 32 && items == 2) {
            const long* values = reinterpret_cast<const long*>(data);
            const unsigned long long presented = static_cast<unsigned long>(values[0]);
            const bool at_rest = values[1] != 0;
            XFree(data);
            if (presented > after) {
                std::printf("%llu %d\n", presented, at_rest ? 1 : 0);
                return 0;
            }
        } else if (data) {
            XFree(data);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return 1;
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(wait, 1000)));
    }
}

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (!((command == "find" || command == "close") && argc == 3) &&
        !(command == "screen" && argc == 2) &&
        !((command == "shot" || command == "frame") && argc == 4))
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 2;
    int status = 0;
    if (command == "find") {
        status = find(display, std::strtol(argv[2], nullptr, 10));
    } else if (command == "shot") {
        status = shot(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 10)), argv[3]);
    } else if (command == "frame") {
        status = frame(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 10)),
                       std::strtoull(argv[3], nullptr, 10));
    } else if (command == "close") {
        status = close(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 10)));
    } else {
        const int screen = DefaultScreen(display);
        std::printf("%d %d\n", DisplayWidth(display, screen), DisplayHeight(display, screen));
    }
    XCloseDisplay(display);
    return status;
}
