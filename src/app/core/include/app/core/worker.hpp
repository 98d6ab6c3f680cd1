// The background worker: one thread, "korvane-worker", that opens, imports, saves and
// exports sessions and probes and repairs the capture environment, so the window never
// waits: it offers requests without blocking and applies the replies later (replies.hpp).
// Invariants: (1) every request the worker takes gets exactly one reply, with its request id
// and epoch; (2) a failure inside the work, an exception too, becomes an error reply and the
// worker goes on; (3) nothing waits for a busy worker: sends from the window never block and
// shut-down never joins a running thread; (4) the worker keeps no state between requests.

// The worker thread (run_worker_loop), one request at a time:
//
//     spawn_worker
//          |
//          v
//     [Waiting] --recv: a request--> [Working] --dispatch returned or threw--> [Replying]
//        ^   |                                                                    |   |
//        |   +--recv: request channel closed--> [Ended] <--reply receiver gone-----+   |
//        +--------------------- reply sent, repaint asked -----------------------------+
//
// The handle on the window thread: [Running] --shut_down_worker--> [Shut down]: the request
// sender is dropped first (an idle worker leaves its loop), the thread is joined only when
// it has already ended (else it runs to its end on its own), then the reply receiver goes.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/core/worker_messages.hpp"
#include "base/bounded_channel.hpp"
#include "base/result.hpp"
#include "quarn/context.hpp"

namespace korvane {

// Both channels hold at most this many messages.
inline constexpr std::size_t kWorkerChannelCapacity = 16;
inline constexpr const char* kWorkerThreadName = "korvane-worker";

// ---- seams ------------------------------------------------------------------------------

// Turns one request into its reply; the default is dispatch_worker_request.
using WorkerDispatch = std::function<WorkerReply(WorkerRequest)>;
// Starts a named thread; the default is start_named_thread.
using ThreadStarter =
    std::function<Result<std::thread, std::string>(std::string name, std::function<void()> body)>;

struct WorkerSetup {
    WorkerDispatch dispatch;     // empty: dispatch_worker_request
    ThreadStarter start_thread;  // empty: start_named_thread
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

// The thread's body: until the request channel closes or the replies can no
// longer be delivered.
void run_worker_loop(ChannelReceiver<WorkerRequest> requests, ChannelSender<WorkerReply> replies,
                     quarn::RepaintHandle repaint, const WorkerDispatch& dispatch);

// ---- the work ----------------------------------------------------------------------------

// One request's work and its reply; consumes the request and its session.
WorkerReply dispatch_worker_request(WorkerRequest request);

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

// Opens or imports the capture at `path` by its route.
Result<CaptureSession, BackendError> open_capture_file(const std::filesystem::path& path);

}  // namespace korvane
