// What the application object keeps of live capture: the seams every capture starts with, and
// the control of the current capture with what needs only the control (its making, the stop
// request, the drain of its messages, its release). capture_control.hpp has the start and
// pause on the application object, the sink and the invariants. The control belongs to the
// window thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/worker_messages.hpp"
#include "base/bounded_channel.hpp"
#include "base/result.hpp"
#include "capture/capture_sink.hpp"
#include "capture/capture_thread.hpp"

namespace korvane {

// ---- seams ---------------------------------------------------------------------------------

// Starts the capture thread; the default is start_capture_thread.
using CaptureThreadStarter =
    std::function<Result<CaptureThreadHandle, std::string>(CaptureThreadInput input)>;

struct CaptureSetup {
    // What every capture thread is given; an empty function is the machine's
    // (locate_usbpcap_cmd, list_windows_pnp_devices, the steady clock).
    UsbpcapCaptureTools tools;
    UsbmonCaptureTools usbmon = {};     // a usbmon bus's: sysfs, the libpcap open
    CaptureThreadStarter start_thread;  // empty: start_capture_thread
};

// ---- the control ----------------------------------------------------------------------------

// Two numbers given to a capture at its start and echoed in every message it sends.
struct CaptureTag {
    std::uint64_t capture_number = 0;  // taken from the request counter
    std::uint64_t epoch = 0;           // the session epoch after the start's reset
};

class CaptureControl {
  public:
    CaptureControl() = default;  // as new_capture_control, without the flags
    CaptureControl(CaptureControl&& other) noexcept;
    CaptureControl& operator=(CaptureControl&& other) noexcept;
    CaptureControl(const CaptureControl&) = delete;
    CaptureControl& operator=(const CaptureControl&) = delete;
    // release_capture_control.
    ~CaptureControl();

    // The current capture's messages; none before the first start and after
    // its thread has gone.
    std::optional<ChannelReceiver<WorkerReply>> events;
    SharedFlag stop_flag;
    SharedFlag pause_flag;
    // Kept to join the thread once it has finished.
    std::optional<CaptureThreadHandle> thread;
    // The current capture's tool process group, ended when the control is
    // released (the window closes): the detached thread may not get to it.
    std::shared_ptr<ChildGroupSlot> child_group;
};

// No receiver, two new flags both 0, no thread.
CaptureControl new_capture_control();

// Asks the current capture to end (stop flag 1, pause flag 0) and joins its thread when it
// has already finished; otherwise keeps the handle. The status is the caller's to set.
void stop_live_capture(CaptureControl& control);

// Every waiting message, in arrival order, without waiting. A closed channel (the thread
// has gone) drops the receiver and joins the thread when it has finished.
std::vector<WorkerReply> drain_capture_events(CaptureControl& control);

// What dropping the control does: stop_live_capture, the current tool's process group is
// ended, then the flags and the receiver go and a thread still running is left to end on its
// own. Idempotent.
void release_capture_control(CaptureControl& control);

}  // namespace korvane
