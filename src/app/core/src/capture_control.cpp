/*
 * Starts and pauses live captures from the window's side and carries the capture thread's reports
 * back over a bounded channel. A start resets the session, builds the request from it, gives the
 * thread its flags and a sink, and only then stores the window's ends in the app's capture
 * control. Each report bears a tag of capture number and session epoch, which ties it to the
 * session it was made for. Batches that do not get into the channel are counted, and the count
 * travels with a later message.
 */
#include "app/core/capture_control.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/core/app.hpp"
#include "app/core/notices.hpp"
#include "capture/windows/device_list.hpp"
#include "capture/windows/usbpcap_environment.hpp"
#include "domain/workspace_ops.hpp"
#include "usb/helpers.hpp"

namespace korvane {
namespace {

// The tools of a capture thread: the setup's, the machine's where it gives none.
UsbpcapCaptureTools capture_tools(const CaptureSetup& setup) {
    // A copy, so the defaults filled in below do not alter the app's own setup.
    UsbpcapCaptureTools tools = setup.tools;
    if (!tools.locate_usbpcap_cmd) tools.locate_usbpcap_cmd = [] { return locate_usbpcap_cmd(); };
    if (!tools.list_windows_pnp_devices) {
        tools.list_windows_pnp_devices = [] { return list_windows_pnp_devices(); };
    }
    return tools;
}

}  // namespace

// ---- the control ----------------------------------------------------------------------------

std::string_view describe_capture_failure(const quarn::Catalog& texts) {
    return quarn::lookup_text(texts, "notice.live_failed");
}

// ---- start, pause and resume --------------------------------------------------------------------

void start_live_capture(AnalyzerApp& app) {
    SessionWorkspace& ws = app.session_workspace;
    CaptureControl& control = app.capture;
    app.shell.startup_visible = false;

    // No usable adapter: nothing starts and the session stays. An empty list
    // starts (the capture thread reports an unusable adapter itself).
    if (!live_capture_would_start(app)) {
        // Reached only when the list has adapters and none is available. A single Linux adapter
        // among them is enough to choose the access dialog over the notice.
        const bool linux = std::any_of(ws.adapters.begin(), ws.adapters.end(), [](const auto& a) {
            return a.platform == CapturePlatform::Linux;
        });
        if (linux) {
            // The access dialog, with the start to follow once a scan finds access.
            app.shell.dialog = ShellDialog::LinuxCaptureAccess;
            app.shell.pending_live_start = true;
            send_worker_request(
                app, request::RefreshEnvironment{take_request_id(app), ws.session_epoch});
            return;
        }
        // The list cannot be empty here, since live_capture_would_start accepts an empty one, so
        // front() is valid.
        ws.last_notice = warning_notice_owned(
            quarn::lookup_text(app_catalog(app), "notice.setup_required_title"),
            ws.adapters.front().detail);
        return;
    }

    // An earlier refused start may have left this set; the capture begins now, so no later scan
    // has to start it.
    app.shell.pending_live_start = false;
    stop_live_capture(control);
    clear_trace(ws);                 // a new session epoch
    ws.settings.follow_tail = true;  // not written to the settings file
    ws.document.state.status = CaptureStatus::Starting;
    ws.source = LiveSource{};
    ws.title = std::string(kLiveCaptureTitle);

    refresh_device_list(ws);
    CaptureRequest request = build_capture_request(ws);
    // Taken after clear_trace has moved the epoch on. A tag with the older epoch would mark this
    // capture's reports as belonging to the session just cleared. The number comes from the
    // counter that also numbers worker requests.
    const CaptureTag tag{take_request_id(app), ws.session_epoch};

    stop_live_capture(control);
    // New flags for each capture: the previous thread may still be running, and its stop flag must
    // stay set. Clearing and reusing that flag would let the old thread carry on.
    SharedFlag stop_flag = new_shared_flag();
    SharedFlag pause_flag = new_shared_flag();
    auto [events_tx, events_rx] = make_bounded_channel<WorkerReply>(kCaptureChannelCapacity);

    CaptureThreadInput input;
    input.request = std::move(request);
    // The sending end moves into the sink, so it goes away with the thread's input;
    // drain_capture_events takes that disconnection as the end of the capture.
    input.sink =
        std::make_unique<ChannelCaptureSink>(std::move(events_tx), app.ui_context.repaint, tag);
    input.stop_flag = stop_flag;
    input.pause_flag = pause_flag;
    input.tools = capture_tools(app.services.capture);
    // One slot is shared by the thread's tools and the control, which lets release_capture_control
    // end the child group from the window's side.
    auto child_group = std::make_shared<ChildGroupSlot>();
    input.tools.child_group = child_group;
    input.usbmon = app.services.capture.usbmon;
    const CaptureThreadStarter& starter = app.services.capture.start_thread;
    auto started = starter ? starter(std::move(input)) : start_capture_thread(std::move(input));

    if (!started) {
        // The session was already reset; it ends failed rather than starting with
        // nothing running. The control keeps what it had.
        std::string text = std::move(started).error();
        ws.document.state.status = CaptureStatus::Failed;
        // Copied here because the notice below takes the text by move.
        ws.document.state.error = text;
        ws.document.state.ended_at = now_timestamp_text();
        ws.last_notice = error_notice_owned(
            quarn::lookup_text(app_catalog(app), "notice.start_failed_title"), std::move(text));
        return;
    }
    // Invariant 1: the previous thread, if any, runs on detached with its own flags.
    control.stop_flag = std::move(stop_flag);
    control.pause_flag = std::move(pause_flag);
    // Replacing the receiver also discards whatever the previous capture sent that was not yet
    // drained.
    control.events.emplace(std::move(events_rx));
    control.thread.emplace(std::move(started).value());
    control.child_group = std::move(child_group);
}

// With two adapters, one of them available, the answer is true; with an empty list it is true as
// well.
bool live_capture_would_start(const AnalyzerApp& app) {
    const std::vector<CaptureAdapter>& adapters = app.session_workspace.adapters;
    return adapters.empty() ||
           std::any_of(adapters.begin(), adapters.end(), [](const CaptureAdapter& a) {
               return a.status == AdapterStatus::Available;
           });
}

void toggle_capture_pause(AnalyzerApp& app) {
    CaptureStatus& status = app.session_workspace.document.state.status;
    CaptureControl& control = app.capture;
    switch (status) {
        case CaptureStatus::Starting:
        case CaptureStatus::Running:
            if (control.pause_flag) write_flag(control.pause_flag, true);
            // The window changes the status at once, without waiting for a report from the thread.
            // A capture paused while Starting therefore resumes as Running.
            status = CaptureStatus::Paused;
            return;
        case CaptureStatus::Paused:
            if (control.pause_flag) write_flag(control.pause_flag, false);
            status = CaptureStatus::Running;
            return;
        default:
            return;
    }
}

// ---- the sink -------------------------------------------------------------------------------

void ChannelCaptureSink::emit_capture_status(CaptureState state) {
    // Taking the count also zeroes it, so drops are not reported twice: after 3 drops the status
    // carries 3 and the next batch carries 0.
    const std::uint64_t dropped = std::exchange(dropped_batches_, 0);
    if (events_.send(
            reply::CaptureStatus{std::move(state), tag_.capture_number, tag_.epoch, dropped})) {
        repaint_.request_repaint();
    }
}

void ChannelCaptureSink::emit_capture_batch(LiveBatch batch) {
    // The count is cleared only once a batch gets in. If two batches in a row are refused, the
    // third carries 2 and the count returns to 0.
    batch.dropped_batches = dropped_batches_;
    const TrySendStatus sent =
        events_.try_send(reply::CaptureBatch{std::move(batch), tag_.capture_number, tag_.epoch});
    if (sent == TrySendStatus::Sent) {
        dropped_batches_ = 0;
        repaint_.request_repaint();
        return;
    }
    // Stops at the maximum, since wrapping to 0 would report no loss.
    if (dropped_batches_ < std::numeric_limits<std::uint64_t>::max()) ++dropped_batches_;
}

bool ChannelCaptureSink::has_batch_room() const {
    return events_.has_room();
}

// Goes through send, where emit_capture_batch uses try_send, but keeps the same count of lost
// batches.
void ChannelCaptureSink::send_capture_batch(LiveBatch batch) {
    batch.dropped_batches = dropped_batches_;
    if (events_.send(reply::CaptureBatch{std::move(batch), tag_.capture_number, tag_.epoch})) {
        dropped_batches_ = 0;
        repaint_.request_repaint();
        return;
    }
    if (dropped_batches_ < std::numeric_limits<std::uint64_t>::max()) ++dropped_batches_;
}

}  // namespace korvane
