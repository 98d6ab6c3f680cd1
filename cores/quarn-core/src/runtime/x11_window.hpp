// What the window host does on X11 beyond GLFW 3.3: the window manager's move and resize
// (_NET_WM_MOVERESIZE), the diagonal resize cursors of the X cursor font, and the observation
// of XDND drags over the window, which GLFW takes only for drops.
//
// Rest (publish_frame_state): the window's _QUARN_FRAME_STATE property, three CARDINALs: the
// frames presented so far; 1 while the window is at rest (it presented its last frame and
// nothing asks for another: no input waiting, no repaint due now or later, no work that will
// ask for one), else 0; and the events from outside that the display has read (InputCounter).
// Written after each presented frame and when the rest state or the event count changes (one
// small request, no round trip); outside tools (the window tests) read it to know that what
// they see is final, or to look again after a new frame. At rest the events counted are all
// taken: none waits in Xlib's queue, and the frames they asked for are presented, so a tool
// that knows how many it sent waits for at least that many and rest, and input still on its
// way cannot pass for taken.
//
// Events counted (InputCounter): key presses and releases, button presses and releases,
// pointer motions, exposures, the window manager's close requests (WM_DELETE_WINDOW) and the
// drops of drags (XdndDrop: the drag's source, not the pointer, tells of that release), all
// that reach this process's display, counted as Xlib reads them off the connection (through
// the wire-to-event hooks, as the drag-over observer sees its messages), before GLFW takes
// or drops them (a key release GLFW folds into a repeat is counted as well).
//
// Drag-over (DragOverObserver), per drag:
//
//     idle --XdndEnter (offers text/uri-list)--> entered --first XdndPosition: XConvertSelection
//       ^                                                  into our own property--> requested
//       |                                           requested --SelectionNotify--> hovering
//       +----------- XdndLeave or XdndDrop (from any state) ---------------------------+
//
// Each change the hooks record makes a frame due (pending), so the hover shows with no other
// input; while an answer of the source is on its way (the list requested, or after XdndDrop
// the list GLFW requested) the window is not at rest (in_transit).
//
// Invariants:
//   (1) The wire-to-event hooks (ClientMessage, SelectionNotify) only record what they see and
//       then hand the event on unchanged: they run inside Xlib's event reading, where no Xlib
//       request may be made. Requests and property reads happen in pump(), after GLFW polled.
//   (2) The hooks are chained to the procedures installed before them and restored when the
//       observer goes, before the display closes.
//   (3) One observer per process (GLFW has one display); the hooks reach it through a
//       file-local pointer because Xlib's hooks take no user data.
// UI thread only (the thread that polls GLFW).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/context.hpp"
#include "quarn/input.hpp"

namespace quarn::x11 {

// _NET_WM_MOVERESIZE's direction for a resize (8 is a move).
long ewmh_direction(ResizeDirection direction);
inline constexpr long kEwmhMove = 8;

// Asks the window manager to move or resize the window from the press at (root_x, root_y);
// false when no EWMH window manager supports _NET_WM_MOVERESIZE (the caller falls back to
// moving the window itself). The pointer grab is released first, as the window manager
// needs it; nothing is sent unless the primary button is still down.
bool ewmh_move_resize(void* display, unsigned long window, long direction, int root_x, int root_y);

// The atom of _QUARN_FRAME_STATE on the display (interned once per connection: an X server
// forgets its atoms when its last client goes).
unsigned long frame_state_atom(void* display);
// Sets the window's _QUARN_FRAME_STATE (`atom`) to {presented, at_rest, events} and flushes.
void publish_frame_state(void* display, unsigned long window, unsigned long atom,
                         uint64_t presented, bool at_rest, uint64_t events);

// Counts the events from outside that the display reads (the list above). One per process, like
// the drag-over observer; its hooks are chained and restored the same way.
class InputCounter {
  public:
    InputCounter() = default;
    ~InputCounter() { uninstall(); }
    InputCounter(const InputCounter&) = delete;
    InputCounter& operator=(const InputCounter&) = delete;

    void install(void* display);
    void uninstall();
    // The events counted so far.
    uint64_t count() const;
    // Whether events the display has read still wait in Xlib's queue, not yet handed to GLFW
    // (read while Xlib waited for a reply after GLFW's last poll).
    bool queued() const;

  private:
    void* display_ = nullptr;
};

// The paths of a text/uri-list as GLFW reads dropped files: comment lines skipped, "file://"
// and its host removed, %XX decoded (other lines kept as they are).
std::vector<std::string> parse_uri_list(std::string_view text);

// The X cursor font's corner cursors for the diagonal resizes, made on first use.
class CornerCursors {
  public:
    ~CornerCursors();
    // Shows the corner cursor of the diagonal on `window`: north-west/south-east picks the
    // top-left corner in the upper half of the window and the bottom-right one below it;
    // the other diagonal likewise. Returns the cursor-font shape shown.
    unsigned show(void* display, unsigned long window, CursorIcon diagonal, bool upper_half);
    void release();

  private:
    void* display_ = nullptr;
    unsigned long cursors_[4] = {};  // top-left, top-right, bottom-left, bottom-right
};

class DragOverObserver {
  public:
    DragOverObserver() = default;
    ~DragOverObserver() { uninstall(); }
    DragOverObserver(const DragOverObserver&) = delete;
    DragOverObserver& operator=(const DragOverObserver&) = delete;

    // Hooks the display's ClientMessage and SelectionNotify conversion for `window`.
    void install(void* display, unsigned long window);
    void uninstall();
    // Requests the dragged list and reads it when it arrived (invariant 1).
    void pump();
    // Whether the hooks saw something pump() has yet to act on (a drag entered or positioned,
    // its list arrived, it left): the host runs a frame then, even with no other input, since
    // the pointer belongs to the drag's source and no other event comes.
    bool pending() const;
    // Whether an answer the drag's source owes is on its way: the hovered list this window
    // asked for, or the dropped list GLFW asked for. The window is not at rest meanwhile.
    bool in_transit() const;
    // Whether the drag `session` offers a file list (known once pump() asked for it).
    bool offered(uint64_t session) const { return offered_session_ == session; }
    // The files dragged over the window now; empty outside a hover.
    const std::vector<DroppedFile>& hovered() const { return hovered_; }

    // What the hooks record (public for the hook functions of the implementation file).
    struct Seen {
        uint64_t session = 0;  // counts XdndEnter
        bool inside = false;   // between enter and leave or drop
        unsigned long source = 0;
        long version = 0;
        bool more_types = false;
        bool offers_uris = false;
        bool positioned = false;
        unsigned long position_time = 0;
        uint64_t data_session = 0;  // the session whose SelectionNotify arrived (0 none)
        bool drop_awaited = false;  // dropped, and GLFW's request for the list not answered
    };
    Seen seen;
    void* display() const { return display_; }
    unsigned long window() const { return window_; }
    struct Atoms {
        unsigned long enter = 0, position = 0, leave = 0, drop = 0, selection = 0, type_list = 0,
                      uri_list = 0, property = 0;
    };
    const Atoms& atoms() const { return atoms_; }

  private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    Atoms atoms_;
    uint64_t requested_session_ = 0;
    uint64_t offered_session_ = 0;  // the last session found to offer a file list
    uint64_t read_session_ = 0;
    std::vector<DroppedFile> hovered_;
};

}  // namespace quarn::x11
