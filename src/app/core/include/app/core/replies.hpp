// The reducer of worker replies: applies one reply of the background worker or of a live
// capture to the application object, in arrival order: installs loaded sessions, keeps the
// capture environment and live state, maintains the recent sessions and the settings file,
// and turns every outcome into the one notice the status bar shows.
// Invariants: (1) every reply but the two capture messages clears the busy label; (2) a
// SessionLoaded, CaptureStatus or CaptureBatch of an older session epoch is dropped silently;
// (3) a session file written for an older epoch changes only the notice; (4) a success that
// also saves the settings sets its notice first, so a failed write shows its warning.
// UI thread only; never waits.
#pragma once

#include "app/core/app.hpp"
#include "app/core/worker_messages.hpp"

namespace korvane {

// The text of a failed capture that reported none.
inline constexpr std::string_view kCaptureFailedFallback = "Could not start live USB capture.";

void apply_worker_reply(AnalyzerApp& app, WorkerReply reply);

// What a live capture lost, for the capture-stopped notice: the records the kernel dropped
// and the batches that did not reach the window; empty when nothing was lost.
std::string describe_capture_losses(const SessionWorkspace& ws);

// Seconds since 1970-01-01T00:00:00Z, 0 when the clock is earlier.
std::uint64_t current_epoch_seconds();

// The written file's name for the notice: the path's last component (invalid
// UTF-8 replaced), or the whole path when it has none.
std::string written_file_display_name(const std::filesystem::path& path);

}  // namespace korvane
