// The background worker: one thread, "korvane-worker", that opens, imports, saves and
// exports sessions and probes and repairs the capture environment, so the window never
// waits: it offers requests without blocking and applies the replies later (replies.hpp).
// Invariants: (1) while the window is there, every request the worker takes gets exactly one
// reply, with its request id and epoch, after any progress updates of its work (WorkUpdate,
// offered without waiting, each followed by a repaint); (2) a failure inside the work, an exception
// too, becomes an error reply and the worker goes on; (3) nothing waits for a busy worker: sends
// from the window never block and shut-down never joins a running thread; (4) the worker keeps no
// state between requests; (5) a save or an export that was sent is carried out even when the window
// has gone (PendingWrites lets the process wait for them once the window is closed); (6) an open, a
// save or an export whose cancel flag is set is answered WorkCancelled and has changed
// nothing: one taken with its flag set is not started, one that stopped left no file and
// the target as it was, and a session loaded by then is dropped. A write that finished
// before it saw the flag is reported written.

// The worker thread (run_worker_loop), one request at a time:
//
//     spawn_worker
//          |
//          v
//     [Waiting] --recv: a request--> [Working] --dispatch returned or threw--> [Replying]
//        ^   |                                                                    |   |
//        |   +--recv: request channel closed and empty--> [Ended]                 |   |
//        +--------------------- reply sent, repaint asked -----------------------------+
//        +--------------------- reply receiver gone: draining from now on -------------+
//
// Draining (the window has gone): the requests still queued are taken in order; saves and
// exports are carried out, everything else is dropped unread, and no reply is sent.
//
// The handle on the window thread: [Running] --shut_down_worker--> [Shut down]: the request
// sender is dropped first (an idle worker leaves its loop), the thread is joined only when
// it has already ended (else it runs to its end on its own), then the reply receiver goes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/core/worker_messages.hpp"
#include "base/bounded_channel.hpp"
#include "base/result.hpp"
#include "capture/capture_environment.hpp"
#include "domain/import.hpp"
#include "quarn/context.hpp"

namespace korvane {

// Both channels hold at most this many messages.
inline constexpr std::size_t kWorkerChannelCapacity = 16;
inline constexpr const char* kWorkerThreadName = "korvane-worker";

// ---- seams ------------------------------------------------------------------------------

// Turns one request into its reply; the default is dispatch_worker_request.
using WorkerDispatch = std::function<WorkerReply(WorkerRequest)>;
// The same with the request's monitor, through which the work notes its progress and sees
// its cancel flag.
using MonitoredDispatch = std::function<WorkerReply(WorkerRequest, WorkMonitor&)>;
// Starts a named thread; the default is start_named_thread.
using ThreadStarter =
    std::function<Result<std::thread, std::string>(std::string name, std::function<void()> body)>;

// The saves and exports sent to a worker and not yet carried out, shared by the window,
// every worker it spawns and the process, which waits for them after the window closed.
class PendingWrites {
  public:
    // Counts a write that is about to be offered to the worker.
    void begin();
    // A counted write was carried out (or never entered the queue); never below zero.
    void finish();
    std::size_t count() const;
    // Waits until no counted write is left.
    void wait_until_done() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    std::size_t count_ = 0;
};

// Whether the request writes a file the user asked for (SaveSession, ExportSession).
bool is_write_request(const WorkerRequest& request);

struct WorkerSetup {
    WorkerDispatch dispatch;     // empty: `monitored`, else dispatch_worker_request
    ThreadStarter start_thread;  // empty: start_named_thread
    // Counts the writes of every worker spawned with this setup; none: not counted.
    std::shared_ptr<PendingWrites> writes = nullptr;
    MonitoredDispatch monitored = nullptr;  // used when `dispatch` is empty and this is not
    UsbmonSystem usbmon = {};               // where the default dispatch reads the usbmon trees
};

// ---- the handle ---------------------------------------------------------------------------

class WorkerHandle {
  public:
    WorkerHandle() = default;  // no worker: every request finds it gone
    WorkerHandle(WorkerHandle&&) noexcept = default;
    WorkerHandle& operator=(WorkerHandle&& other) noexcept;
    WorkerHandle(const WorkerHandle&) = delete;
    WorkerHandle& operator=(const WorkerHandle&) = delete;
    ~WorkerHandle();

    ChannelReceiver<WorkerReply> replies;
    std::optional<ChannelSender<WorkerRequest>> requests;  // absent only while shutting down
    std::optional<std::thread> thread;                     // the join handle
    // Set by the thread as the last thing it does.
    std::shared_ptr<std::atomic<bool>> ended;

    bool thread_ended() const { return ended && ended->load(std::memory_order_acquire); }
};

// Creates both channels and starts the worker thread with `repaint` (used only to
// wake the window after each reply). The system's text when the thread cannot be
// started; the channels are then dropped again.
Result<WorkerHandle, std::string> spawn_worker(quarn::RepaintHandle repaint,
                                               const WorkerSetup& setup = {});

// What dropping a handle does (see the diagram). Idempotent.
void shut_down_worker(WorkerHandle& handle);

// The thread's body: until the request channel is closed and empty (see the diagram);
// each write it carries out is finished in `writes` when given.
void run_worker_loop(ChannelReceiver<WorkerRequest> requests, ChannelSender<WorkerReply> replies,
                     quarn::RepaintHandle repaint, const MonitoredDispatch& dispatch,
                     PendingWrites* writes = nullptr);

// ---- the work ----------------------------------------------------------------------------

// One request's work and its reply; consumes the request and its session. The open, the save
// and the export note their progress through `monitor` and stop when it is cancelled (their
// failure is then work_cancelled_error's); without one, only the request's flag is polled. The
// capture environment is read from `usbmon`'s trees (the machine's by default).
WorkerReply dispatch_worker_request(WorkerRequest request, const UsbmonSystem& usbmon = {});
WorkerReply dispatch_monitored_request(WorkerRequest request, WorkMonitor& monitor,
                                       const UsbmonSystem& usbmon = {});

// How a path is opened, by the lower-cased extension of its last component.
enum class OpenRoute : unsigned char {
    SessionFile,        // "kvane"
    Import,             // "pcap", "pcapng", "cap"
    SessionThenImport,  // anything else: the import's error is the one reported
};

// The text after the last dot of the path's last component, when there is a dot
// that is not its first character (possibly empty: "a." has ""); none otherwise.
std::optional<std::string> capture_path_extension(const std::filesystem::path& path);
OpenRoute open_route_for(const std::filesystem::path& path);

// Opens or imports the capture at `path` by its route; what an import has to
// tell goes into `notes` (when given); the work notes its progress through `monitor` (when
// given) and stops when it is cancelled.
Result<CaptureSession, BackendError> open_capture_file(const std::filesystem::path& path,
                                                       ImportNotes* notes = nullptr,
                                                       WorkMonitor* monitor = nullptr);

}  // namespace korvane
