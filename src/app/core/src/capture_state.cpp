/*
 * Manages the life of the window's hold on a capture: its flags, channel, thread handle and child
 * group. Stopping only sets flags and joins a thread that has already finished, so the window does
 * not wait. Releasing stops first, then ends the child group and lets go of everything; move
 * assignment and the destructor rely on it.
 */
#include "app/core/capture_state.hpp"

#include <utility>

namespace korvane {
namespace {

// Joins the control's thread when it has finished; a joined handle is released.
void join_finished_thread(CaptureControl& control) {
    if (control.thread && control.thread->join_if_finished()) control.thread.reset();
}

}  // namespace

CaptureControl::CaptureControl(CaptureControl&& other) noexcept
    : events(std::move(other.events)),
      stop_flag(std::move(other.stop_flag)),
      pause_flag(std::move(other.pause_flag)),
      thread(std::move(other.thread)),
      child_group(std::move(other.child_group)) {
    // A moved-from optional still counts as holding a value, so without these resets the source
    // would go on using an emptied channel and handle.
    other.events.reset();
    other.thread.reset();
}

CaptureControl& CaptureControl::operator=(CaptureControl&& other) noexcept {
    if (this != &other) {
        // The capture held so far must be stopped before its flags are overwritten, or nothing
        // here could tell it to stop.
        release_capture_control(*this);
        events = std::move(other.events);
        stop_flag = std::move(other.stop_flag);
        pause_flag = std::move(other.pause_flag);
        thread = std::move(other.thread);
        child_group = std::move(other.child_group);
        other.events.reset();
        other.thread.reset();
    }
    return *this;
}

CaptureControl::~CaptureControl() {
    release_capture_control(*this);
}

CaptureControl new_capture_control() {
    CaptureControl control;
    control.stop_flag = new_shared_flag();
    control.pause_flag = new_shared_flag();
    return control;
}

void stop_live_capture(CaptureControl& control) {
    if (control.stop_flag) write_flag(control.stop_flag, true);
    // Stop is set first, so the pause is not lifted on a capture that has yet to be told to end.
    if (control.pause_flag) write_flag(control.pause_flag, false);
    join_finished_thread(control);  // invariant 2: otherwise the handle is kept
}

// Calling this again does nothing, as every member is empty after the first call; the app's
// destructor relies on that.
void release_capture_control(CaptureControl& control) {
    stop_live_capture(control);
    if (control.child_group) control.child_group->end_group();
    control.child_group.reset();
    control.stop_flag.reset();
    control.pause_flag.reset();
    control.events.reset();
    control.thread.reset();  // a running thread is detached
}

std::vector<WorkerReply> drain_capture_events(CaptureControl& control) {
    std::vector<WorkerReply> out;
    if (!control.events) return out;
    for (;;) {
        TryRecv<WorkerReply> got = control.events->try_recv();
        switch (got.status) {
            case TryRecvStatus::Value:
                out.push_back(std::move(*got.value));
                continue;
            case TryRecvStatus::Empty:
                return out;
            case TryRecvStatus::Disconnected:
                // Leaves the switch, not the loop; the code below then returns the messages
                // gathered so far.
                break;
        }
        // Every sender is gone: the capture thread has ended (normally or not).
        control.events.reset();
        join_finished_thread(control);
        return out;
    }
}

}  // namespace korvane
