// The window thread's side of a live capture: the CaptureControl the application object keeps
// (the current capture's message receiver, its stop and pause flags, its thread), the start and
// the stop of a capture, pause and resume, the per-frame drain of its messages, and the sink the
// capture thread reports through: statuses wait for room, batches are offered and counted when
// the window has none. What a message does to the session is the reply reducer's (replies.hpp).
//
// Invariants: (1) at most one capture is current: the one whose receiver and flags the control
// holds; every start makes new flags and a new channel, so an earlier thread keeps its own and
// runs on detached until it sees its stop flag; (2) the window thread never waits for a capture
// thread: a thread is joined only once it has finished; (3) every message carries its capture's
// tag (capture number, session epoch after the start's reset). The control belongs to the
// window thread, the sink to the capture thread; they share only the flags and the channel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/capture_state.hpp"
#include "app/core/worker_messages.hpp"
#include "base/bounded_channel.hpp"
#include "base/result.hpp"
#include "capture/capture_sink.hpp"
#include "capture/capture_thread.hpp"
#include "quarn/context.hpp"
#include "quarn/i18n/catalog.hpp"

namespace korvane {

class AnalyzerApp;

// The capture channel holds at most this many messages.
inline constexpr std::size_t kCaptureChannelCapacity = 16;

inline constexpr std::string_view kLiveCaptureTitle = "Live USB Capture";

// The start from the committed state: the setup check, the session's reset, the request and
// the thread (see capture_control.cpp for the steps). Never waits. Without a usable adapter
// nothing starts: with usbmon buses the Linux capture access dialog opens, with the start
// pending until a scan finds access; otherwise the warning "USB capture setup required".
void start_live_capture(AnalyzerApp& app);
// Whether a start now would run a capture, and so empty the trace: no adapter is listed, or
// one of them is available.
bool live_capture_would_start(const AnalyzerApp& app);

// TogglePause: while starting or running, pauses (pause flag 1, status paused); while
// paused, resumes (pause flag 0, status running); any other status changes nothing.
void toggle_capture_pause(AnalyzerApp& app);

// "Could not start live USB capture." in the catalog's language: the text of a failed capture
// that reported none.
std::string_view describe_capture_failure(const quarn::Catalog& texts);

// ---- the sink -------------------------------------------------------------------------------

// The capture thread's sink over the capture channel; each delivered message asks the UI
// context for a repaint.
class ChannelCaptureSink final : public CaptureSink {
  public:
    ChannelCaptureSink(ChannelSender<WorkerReply> events, quarn::RepaintHandle repaint,
                       CaptureTag tag)
        : events_(std::move(events)), repaint_(std::move(repaint)), tag_(tag) {}

    // Sends CaptureStatus with the batches dropped since the last delivered message (the
    // count starts again at 0), waiting while the channel is full; a receiver that is gone
    // drops it, count and all.
    void emit_capture_status(CaptureState state) override;
    // Offers CaptureBatch carrying the dropped count without waiting; delivered, the count
    // starts again at 0; a full channel or a receiver that is gone drops the batch and the
    // count grows by one (saturating). The capture offers only when has_batch_room says so.
    void emit_capture_batch(LiveBatch batch) override;
    bool has_batch_room() const override;
    // Sends CaptureBatch waiting for room; only a receiver that is gone drops it (counted).
    void send_capture_batch(LiveBatch batch) override;

    std::uint64_t dropped_batches() const { return dropped_batches_; }

  private:
    ChannelSender<WorkerReply> events_;
    quarn::RepaintHandle repaint_;
    CaptureTag tag_;
    std::uint64_t dropped_batches_ = 0;
};

}  // namespace korvane
