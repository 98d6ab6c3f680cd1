// The X11 side of the window host: window-manager moves and resizes, the corner cursors and
// the drag-over observation (x11_window.hpp).
#include "x11_window.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Xlib last: Xlibint.h (for XESetWireToEvent) defines min and max as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/cursorfont.h>
#undef min
#undef max

namespace quarn::x11 {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// ---- the hooks (invariants 1 to 3 of x11_window.hpp) -----------------------------------------

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
// Set by install() before the hooks go in and cleared by uninstall() after they come out. A
// non-null value also blocks a second observer: its install() returns early and leaves its
// display_ null, so its pump() and pending() do nothing.
DragOverObserver* g_observer = nullptr;
WireToEvent g_previous_client_message = nullptr;
WireToEvent g_previous_selection_notify = nullptr;

// Turns one converted event into changes of seen, and pump(), pending() and in_transit() work from
// those later. Messages for other windows are ignored, as are position, leave and drop messages
// whose source is not the one that entered.
void record(DragOverObserver& o, const XEvent& e) {
    const DragOverObserver::Atoms& a = o.atoms();
    DragOverObserver::Seen& s = o.seen;
    if (e.type == ClientMessage && e.xclient.window == o.window() && e.xclient.format == 32) {
        const XClientMessageEvent& c = e.xclient;
        const auto atom = static_cast<unsigned long>(c.message_type);
        const auto source = static_cast<unsigned long>(c.data.l[0]);
        if (atom == a.enter) {
            // A new number for each drag makes whatever was requested, offered or read for an
            // earlier one stale by comparison, so pump()'s own session fields need no reset here.
            ++s.session;
            s.inside = true;
            s.source = source;
            // The top byte holds the protocol version and bit 0 says that the source has more than
            // three types. For example, 0x05000001 gives version 5 and more_types true. The mask
            // drops the sign bits a 64-bit long carries above the 32 sent.
            s.version = (c.data.l[1] >> 24) & 0xFF;
            s.more_types = (c.data.l[1] & 1) != 0;
            s.offers_uris = false;
            // The message has room for three types only, in l[2] to l[4]. When more_types is set,
            // pump() looks through the source's full list, since that takes a request.
            for (int i = 2; i < 5; ++i)
                s.offers_uris |= static_cast<unsigned long>(c.data.l[i]) == a.uri_list;
            s.positioned = false;
            s.position_time = CurrentTime;
            s.drop_awaited = false;
        } else if (atom == a.position && s.inside && source == s.source) {
            s.positioned = true;
            // The selection is asked for with this timestamp. Version 0 positions carry none, so
            // CurrentTime stands in.
            s.position_time =
                s.version >= 1 ? static_cast<unsigned long>(c.data.l[3]) : CurrentTime;
        } else if ((atom == a.leave || atom == a.drop) && s.inside && source == s.source) {
            // Either message ends the hover, but hovered_ is left alone here; pending() stays true
            // until pump() clears it.
            s.inside = false;
            // GLFW asks for the dropped list as it takes the drop, when the drag offers one.
            if (atom == a.drop) s.drop_awaited = s.offers_uris || o.offered(s.session);
        }
    } else if (e.type == SelectionNotify && e.xselection.requestor == o.window() &&
               e.xselection.selection == a.selection) {
        // Our own property holds the list asked for during the hover; GLFW's answer (or a
        // refusal) ends the wait for the dropped list.
        const auto property = static_cast<unsigned long>(e.xselection.property);
        // The order of these cases matters. Our own property is tested first, so a late answer to
        // the hover request, arriving after the drop, does not end the wait for GLFW's list.
        if (property == a.property)
            s.data_session = s.session;
        else if (s.drop_awaited)
            s.drop_awaited = false;
        else if (property == 0)
            s.data_session = s.session;  // our request refused: nothing to read
    }
}

// The previous procedure runs first because it fills in the XEvent that record() reads. Its result
// is returned as it is, since it tells Xlib whether to queue the event.
Bool client_message_hook(Display* d, XEvent* re, xEvent* event) {
    const Bool converted = g_previous_client_message ? g_previous_client_message(d, re, event) : 0;
    if (converted && g_observer && g_observer->display() == d) record(*g_observer, *re);
    return converted;
}

Bool selection_notify_hook(Display* d, XEvent* re, xEvent* event) {
    const Bool converted =
        g_previous_selection_notify ? g_previous_selection_notify(d, re, event) : 0;
    if (converted && g_observer && g_observer->display() == d) record(*g_observer, *re);
    return converted;
}

// The events counted for InputCounter (x11_window.hpp), by event type: each type's hook counts
// what it converts and hands it on unchanged (invariants 1 and 2 again).
constexpr int kCountedTypes[] = {KeyPress,     KeyRelease, ButtonPress,  ButtonRelease,
                                 MotionNotify, Expose,     ClientMessage};
constexpr int kCountedTypeCount = static_cast<int>(std::size(kCountedTypes));
// Non-null while a counter is installed. It keeps a second InputCounter from installing and lets
// the hooks pass over events of other displays.
Display* g_counted_display = nullptr;
WireToEvent g_previous_counted[kCountedTypeCount] = {};
// Not reset by uninstall(), so the count goes on from where it was if a counter is installed
// again.
std::atomic<uint64_t> g_counted{0};
unsigned long g_wm_protocols = 0, g_wm_delete_window = 0, g_xdnd_drop = 0;

// Of the client messages two come from the user: the window manager's close request and a
// drag's drop (the button let go over the window); the others are the toolkit's own (GLFW's
// wake-ups, the rest of drag-and-drop).
bool from_the_user(const XClientMessageEvent& c) {
    // Only format 32 messages carry their data as longs, so l[0] means nothing for the others.
    if (c.format != 32) return false;
    const auto type = static_cast<unsigned long>(c.message_type);
    if (type == g_xdnd_drop) return true;
    return type == g_wm_protocols && static_cast<unsigned long>(c.data.l[0]) == g_wm_delete_window;
}

// Xlib passes a hook no hint of which slot it was installed in, so each counted type gets its own
// instance, and Index finds the procedure to chain to.
template <int Index>
Bool counting_hook(Display* d, XEvent* re, xEvent* event) {
    const WireToEvent previous = g_previous_counted[Index];
    const Bool converted = previous ? previous(d, re, event) : 0;
    if (!converted || d != g_counted_display) return converted;
    if (re->type == ClientMessage && !from_the_user(re->xclient)) return converted;
    // Relaxed order is enough, as the number stands alone and no other data is published through
    // it.
    g_counted.fetch_add(1, std::memory_order_relaxed);
    return converted;
}

template <int... Index>
constexpr std::array<WireToEvent, sizeof...(Index)> counting_hooks(
    std::integer_sequence<int, Index...>) {
    return {&counting_hook<Index>...};
}
// Entry i belongs to kCountedTypes[i] and g_previous_counted[i]. The array is built from the count
// of types, so a type added to the list gets its hook without further change.
constexpr auto kCountingHooks =
    counting_hooks(std::make_integer_sequence<int, kCountedTypeCount>());

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character is_hex() accepted. Setting bit 0x20 folds upper case into lower: 'F' becomes
// 'f', which gives 15.
int hex_value(char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

}  // namespace

// ---- moves and resizes -----------------------------------------------------------------------

long ewmh_direction(ResizeDirection d) {
    // The numbers are fixed by the EWMH protocol and run clockwise from the top-left corner, so
    // they must not follow the enum's own order.
    switch (d) {
        case ResizeDirection::NorthWest:
            return 0;
        case ResizeDirection::North:
            return 1;
        case ResizeDirection::NorthEast:
            return 2;
        case ResizeDirection::East:
            return 3;
        case ResizeDirection::SouthEast:
            return 4;
        case ResizeDirection::South:
            return 5;
        case ResizeDirection::SouthWest:
            return 6;
        case ResizeDirection::West:
            return 7;
    }
    return kEwmhMove;
}

bool ewmh_move_resize(void* display, unsigned long window, long direction, int root_x, int root_y) {
    Display* d = dpy(display);
    if (!d || !window) return false;
    // With only_if_exists True the result is 0 when no client has ever interned the name, which
    // already rules out a window manager that supports the request.
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    Atom supported = XInternAtom(d, "_NET_SUPPORTED", True);
    Atom moveresize = XInternAtom(d, "_NET_WM_MOVERESIZE", True);
    if (check == 0L || supported == 0L || moveresize == 0L) return false;
    Window root = DefaultRootWindow(d);
    Atom type = 0L;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool wm = false;
    if (XGetWindowProperty(d, root, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1)
        wm = true;
    if (data) XFree(data);
    if (!wm) return false;
    // Cleared because the first block was just freed; if the next call failed without setting it,
    // the XFree below would free that block again.
    data = nullptr;
    bool has = false;
    if (XGetWindowProperty(d, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < n; ++i)
            has |= atoms[i] == moveresize;
    }
    if (data) XFree(data);
    if (!has) return false;
    Window r = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Asks the server for the button state as it is now, since the press that led here may already
    // have been released. This costs a round trip.
    XQueryPointer(d, window, &r, &c, &rx, &ry, &wx, &wy, &mask);
    // A move started with the button already up would follow the pointer until the next
    // click; there is nothing to move then.
    if (!(mask & Button1Mask)) return true;
    // The press gave this client an implicit pointer grab, and while it holds, the window manager
    // cannot take the pointer for its own drag. It therefore has to go before the message is sent.
    XUngrabPointer(d, CurrentTime);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = moveresize;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = root_x;
    ev.xclient.data.l[1] = root_y;
    ev.xclient.data.l[2] = direction;
    ev.xclient.data.l[3] = Button1;
    ev.xclient.data.l[4] = 1;  // a normal application
    // Sent to the root window with the substructure masks, because that is where a window manager
    // listens; the window itself is named in the event.
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(d);
    return true;
}

// ---- rest -------------------------------------------------------------------------------------

unsigned long frame_state_atom(void* display) {
    Display* d = dpy(display);
    return d ? XInternAtom(d, "_QUARN_FRAME_STATE", False) : 0;
}

// All three values go in one replacing request, so a reader never sees a new frame count beside an
// old rest flag.
void publish_frame_state(void* display, unsigned long window, unsigned long atom,
                         uint64_t presented, bool at_rest, uint64_t events) {
    Display* d = dpy(display);
    if (!d || !window || !atom) return;
    // Format 32 properties are longs in Xlib; the counts are sent modulo 2^32.
    const long value[3] = {static_cast<long>(presented & 0xFFFFFFFFu), at_rest ? 1L : 0L,
                           static_cast<long>(events & 0xFFFFFFFFu)};
    // Format 32 makes Xlib read an array of long, even where long has 64 bits, so the element type
    // of value must stay long.
    XChangeProperty(d, window, atom, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 3);
    XFlush(d);
}

void InputCounter::install(void* display) {
    Display* d = dpy(display);
    // Does nothing when this counter or another one is already installed, which keeps a hook from
    // being chained to itself.
    if (!d || display_ || g_counted_display) return;
    display_ = display;
    g_counted_display = d;
    // The atoms are interned before the hooks go in, because from_the_user() compares against them
    // as soon as the first client message is converted.
    g_wm_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    g_wm_delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
    g_xdnd_drop = XInternAtom(d, "XdndDrop", False);
    for (int i = 0; i < kCountedTypeCount; ++i)
        g_previous_counted[i] = XESetWireToEvent(d, kCountedTypes[i], kCountingHooks[i]);
}

// Puts back the procedures saved at install. DragOverObserver hooks ClientMessage too, so
// whichever of the two was installed last has to be uninstalled first; otherwise the restore would
// cut the other's hook out of the chain or bring back one already removed.
void InputCounter::uninstall() {
    Display* d = dpy(display_);
    if (!d) return;
    for (int i = 0; i < kCountedTypeCount; ++i) {
        XESetWireToEvent(d, kCountedTypes[i], g_previous_counted[i]);
        g_previous_counted[i] = nullptr;
    }
    g_counted_display = nullptr;
    display_ = nullptr;
}

uint64_t InputCounter::count() const {
    return g_counted.load(std::memory_order_relaxed);
}

bool InputCounter::queued() const {
    Display* d = dpy(display_);
    // XQLength only looks at the local queue: it neither reads the connection nor flushes
    // requests, so asking does not change the answer.
    return d && XQLength(d) > 0;
}

// ---- dropped and dragged file lists ----------------------------------------------------------

std::vector<std::string> parse_uri_list(std::string_view text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        // Steps over one terminator only. With CRLF the next round starts at the "\n", finds an
        // empty line and skips it.
        at = end + 1;
        if (line.empty() || line.front() == '#') continue;
        constexpr std::string_view prefix = "file://";
        if (line.starts_with(prefix)) {
            line.remove_prefix(prefix.size());
            const size_t slash = line.find('/');  // the host name ends at the path's slash
            // A file URI with no slash after the host has no path, so the line is dropped.
            if (slash == std::string_view::npos) continue;
            line.remove_prefix(slash);
        }
        std::string path;
        path.reserve(line.size());
        for (size_t i = 0; i < line.size(); ++i) {
            // Both digits must lie within the line. A "%" without two hex digits after it is kept
            // as a plain character, while "%2F" becomes 2 * 16 + 15 = 47, a "/".
            if (line[i] == '%' && i + 2 < line.size() && is_hex(line[i + 1]) &&
                is_hex(line[i + 2])) {
                path += static_cast<char>(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2]));
                i += 2;
            } else {
                path += line[i];
            }
        }
        out.push_back(std::move(path));
    }
    return out;
}

// ---- cursors ---------------------------------------------------------------------------------

CornerCursors::~CornerCursors() {
    release();
}

unsigned CornerCursors::show(void* display, unsigned long window, CursorIcon diagonal,
                             bool upper_half) {
    Display* d = dpy(display);
    // Cursor ids belong to one display connection, so a change of display frees the old ones on
    // the old connection before new ones are made.
    if (display_ != display) {
        release();
        display_ = display;
    }
    static constexpr unsigned kShapes[4] = {XC_top_left_corner, XC_top_right_corner,
                                            XC_bottom_left_corner, XC_bottom_right_corner};
    const bool nwse = diagonal == CursorIcon::ResizeNwSe;
    // Slots follow the order of kShapes. ResizeNwSe in the lower half gives slot 3, the
    // bottom-right corner; any other icon counts as the opposite diagonal and gives 1 or 2.
    const int slot = nwse ? (upper_half ? 0 : 3) : (upper_half ? 1 : 2);
    if (!d || !window) return kShapes[slot];
    if (!cursors_[slot]) cursors_[slot] = XCreateFontCursor(d, kShapes[slot]);
    XDefineCursor(d, window, cursors_[slot]);
    return kShapes[slot];
}

// Needs the display still open, also when called from the destructor. Afterwards the object is
// empty and show() can fill it again.
void CornerCursors::release() {
    if (display_)
        for (unsigned long& c : cursors_)
            if (c) XFreeCursor(dpy(display_), c), c = 0;
    display_ = nullptr;
}

// ---- drag-over -------------------------------------------------------------------------------

void DragOverObserver::install(void* display, unsigned long window) {
    // Makes a repeated install move the observer to the new window instead of chaining its hooks
    // to themselves.
    uninstall();
    Display* d = dpy(display);
    if (!d || !window || g_observer) return;
    display_ = display;
    window_ = window;
    atoms_.enter = XInternAtom(d, "XdndEnter", False);
    atoms_.position = XInternAtom(d, "XdndPosition", False);
    atoms_.leave = XInternAtom(d, "XdndLeave", False);
    atoms_.drop = XInternAtom(d, "XdndDrop", False);
    atoms_.selection = XInternAtom(d, "XdndSelection", False);
    atoms_.type_list = XInternAtom(d, "XdndTypeList", False);
    atoms_.uri_list = XInternAtom(d, "text/uri-list", False);
    atoms_.property = XInternAtom(d, "QUARN_DRAG_OVER", False);
    // Set after the atoms are known and before the hooks are in place, since record() compares
    // against the atoms through this pointer.
    g_observer = this;
    g_previous_client_message = XESetWireToEvent(d, ClientMessage, client_message_hook);
    g_previous_selection_notify = XESetWireToEvent(d, SelectionNotify, selection_notify_hook);
}

void DragOverObserver::uninstall() {
    if (!display_) return;
    Display* d = dpy(display_);
    // Only the observer that owns the hooks may restore them.
    if (g_observer == this) {
        XESetWireToEvent(d, ClientMessage, g_previous_client_message);
        XESetWireToEvent(d, SelectionNotify, g_previous_selection_notify);
        g_observer = nullptr;
        g_previous_client_message = nullptr;
        g_previous_selection_notify = nullptr;
    }
    display_ = nullptr;
    window_ = 0;
    hovered_.clear();
}

bool DragOverObserver::pending() const {
    if (!display_) return false;
    // After a leave or drop the one thing left to do is to clear a list still shown.
    if (!seen.inside) return !hovered_.empty();
    // With version 5, session 1 becomes pending at the first position; pump() then sets
    // requested_session_ to 1 and this turns false. When the answer sets data_session to 1, the
    // line below is true until pump() sets read_session_ to 1. Version 0 does not wait for a
    // position, as it would bring no timestamp.
    if (requested_session_ != seen.session && (seen.positioned || seen.version == 0)) return true;
    return seen.data_session == seen.session && read_session_ != seen.session;
}

bool DragOverObserver::in_transit() const {
    if (!display_) return false;
    if (seen.drop_awaited) return true;
    // A refused request also sets data_session, so a source that declines does not hold the window
    // back from rest.
    return seen.inside && offered_session_ == seen.session && seen.data_session != seen.session;
}

// Moves a drag on by what the hooks recorded: first the request, once per session, then the read,
// once per session. An answer that arrives during this call is not in the copy s, but pending()
// reports it and the next call takes it.
void DragOverObserver::pump() {
    if (!display_) return;
    Display* d = dpy(display_);
    const Seen s = seen;  // the hooks may run again inside the requests below
    if (!s.inside) {
        hovered_.clear();
        return;
    }
    if (requested_session_ != s.session && (s.positioned || s.version == 0)) {
        // Marked before the types are checked, so a drag without a file list is looked at once and
        // not again at each position.
        requested_session_ = s.session;
        hovered_.clear();
        bool offers = s.offers_uris;
        // The round trip to the source's window is made only when the three types in the enter
        // message did not settle the question.
        if (!offers && s.more_types) {
            Atom type = 0L;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, static_cast<Window>(s.source), atoms_.type_list, 0, 1024,
                                   False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
                data && format == 32) {
                const auto* types = reinterpret_cast<const Atom*>(data);
                for (unsigned long i = 0; i < n; ++i)
                    offers |= types[i] == atoms_.uri_list;
            }
            if (data) XFree(data);
        }
        if (offers) {
            offered_session_ = s.session;
            XConvertSelection(d, atoms_.selection, atoms_.uri_list, atoms_.property, window_,
                              s.position_time);
            // Without the flush the request could stay in Xlib's output buffer while the source
            // waits for it and the window waits for the source.
            XFlush(d);
        }
    }
    if (s.data_session == s.session && read_session_ != s.session) {
        // Marked before reading, so a refused, empty or oversized list is not tried again. In
        // those cases files stays empty and replaces the hovered list.
        read_session_ = s.session;
        Atom type = 0L;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<DroppedFile> files;
        // A list of a megabyte holds thousands of paths; anything longer is not shown.
        constexpr long kMaxLongs = 262144;
        // The length is in units of four bytes, so 262144 makes one megabyte. The True deletes the
        // property once it is read to the end. Text arrives as format 8, and a missing property
        // reports format 0 and is passed over.
        if (XGetWindowProperty(d, window_, atoms_.property, 0, kMaxLongs, True, AnyPropertyType,
                               &type, &format, &n, &after, &data) == Success &&
            data && format == 8 && after == 0) {
            std::string_view text(reinterpret_cast<const char*>(data), n);
            for (std::string& p : parse_uri_list(text))
                files.push_back(DroppedFile{std::move(p)});
        }
        if (data) XFree(data);
        // Tests the live seen, not the copy: while the property was fetched the hooks may have
        // recorded a leave or a new drag, and this list must not show for either.
        if (seen.inside && seen.session == s.session) hovered_ = std::move(files);
    }
}

}  // namespace quarn::x11
