/*
 * Runs the window's slow work, such as probes, opens, saves and exports, on one background thread.
 * spawn_worker joins the two sides with bounded channels: run_worker_loop takes a request, hands
 * it to a dispatch function, sends the reply back with the request's id and epoch, then asks for a
 * repaint. Requests are handled one at a time. When the window drops its handle, the thread is not
 * waited for; once a reply cannot be delivered, the loop carries out saves and exports and skips
 * the rest. PendingWrites lets another thread wait until the counted writes are over.
 */
#include "app/core/worker.hpp"

#include <cassert>
#include <exception>
#include <new>

#include "app/core/product_catalog.hpp"
#include "base/utf8.hpp"
#include "capture/capture_environment.hpp"
#include "capture/windows/usbpcap_environment.hpp"
#include "domain/import.hpp"
#include "export/export.hpp"
#include "platform/named_thread.hpp"
#include "platform/path_text.hpp"
#include "quarn/i18n/catalog.hpp"
#include "storage/session_store.hpp"
#include "usbmon_repair.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// ---- the loop's states (see the diagram in the header) ------------------------------

enum class WorkerState : unsigned char { Waiting, Working, Replying, Ended };

// Debug builds check every transition of the loop against the diagram.
void assert_worker_state(WorkerState current, WorkerState expected) {
    // With NDEBUG the assert expands to nothing, and the casts below then keep the parameters from
    // counting as unused.
    assert(current == expected);
    (void)current;
    (void)expected;
}

// The caller names the state it believes it leaves. A debug build stops on a mismatch; a release
// build moves on to the new state regardless.
void move_to(WorkerState& state, WorkerState from, WorkerState to) {
    assert_worker_state(state, from);
    state = to;
}

// Stamps a finished reply with the ids of its request, so that handlers can leave both fields at
// zero. It reads the ids at the end of the work, which is why a handler may move the path or
// session out of a request but must leave its ids alone.
template <typename T>
WorkerReply with_ids(T reply, const WorkerRequest& request) {
    reply.request_id = request_id_of(request);
    reply.epoch = epoch_of(request);
    return reply;
}

// A notice text of the product catalog in the language the request was sent in.
std::string worker_text(quarn::LanguageCode language, std::string_view key) {
    // The copy gives the reply its own text, which it can carry to the other thread.
    return std::string(quarn::lookup_text(product_catalog(language), key));
}

// The answer to a request whose work ran out of memory: the title its own
// failure has, and what became of it. The window's session is the window's own
// and stays as it was; a file being written is left as it was.
reply::ErrorNotice out_of_memory_notice(const WorkerRequest& request) {
    const quarn::LanguageCode language = language_of(request);
    auto notice_of = [&](std::string_view title, std::string_view message) {
        return reply::ErrorNotice{worker_text(language, title), worker_text(language, message)};
    };
    // The first three titles are the keys that the dispatch handlers use for their own failures. A
    // request type without a branch here gets the general notice.
    reply::ErrorNotice notice;
    if (std::holds_alternative<request::OpenCapture>(request)) {
        notice = notice_of("notice.open_failed_title", "notice.open_out_of_memory");
    } else if (std::holds_alternative<request::SaveSession>(request)) {
        notice = notice_of("notice.save_failed_title", "notice.save_out_of_memory");
    } else if (std::holds_alternative<request::ExportSession>(request)) {
        notice = notice_of("notice.export_failed_title", "notice.export_out_of_memory");
    } else {
        notice = notice_of("notice.out_of_memory_title", "notice.out_of_memory");
    }
    notice.request_id = request_id_of(request);
    notice.epoch = epoch_of(request);
    return notice;
}

}  // namespace

// ---- request ids ----------------------------------------------------------------------

std::uint64_t request_id_of(const WorkerRequest& request) {
    // Request types come in two shapes: some keep their fields in a nested member named request,
    // others hold them directly. The requires test picks the shape at compile time, so a new
    // request type with neither shape fails to compile instead of yielding a wrong id.
    return std::visit(
        [](const auto& r) -> std::uint64_t {
            if constexpr (requires { r.request.request_id; }) {
                return r.request.request_id;
            } else {
                return r.request_id;
            }
        },
        request);
}

// Unlike the id, epoch and language, the cancel flag is optional: a request type that has none in
// either shape yields null here.
CancelFlag cancel_flag_of(const WorkerRequest& request) {
    return std::visit(
        [](const auto& r) -> CancelFlag {
            if constexpr (requires { r.request.cancel; }) {
                return r.request.cancel;
            } else if constexpr (requires { r.cancel; }) {
                return r.cancel;
            } else {
                return nullptr;
            }
        },
        request);
}

quarn::LanguageCode language_of(const WorkerRequest& request) {
    return std::visit(
        [](const auto& r) -> quarn::LanguageCode {
            if constexpr (requires { r.request.language; }) {
                return r.request.language;
            } else {
                return r.language;
            }
        },
        request);
}

// Must look in the same place as language_of, or a language set here would not be the one the
// worker's notices are written in.
void set_language_of(WorkerRequest& request, quarn::LanguageCode language) {
    std::visit(
        [language](auto& r) {
            if constexpr (requires { r.request.language; }) {
                r.request.language = language;
            } else {
                r.language = language;
            }
        },
        request);
}

std::uint64_t epoch_of(const WorkerRequest& request) {
    return std::visit(
        [](const auto& r) -> std::uint64_t {
            if constexpr (requires { r.request.epoch; }) {
                return r.request.epoch;
            } else {
                return r.epoch;
            }
        },
        request);
}

// ---- the handle -------------------------------------------------------------------------

WorkerHandle& WorkerHandle::operator=(WorkerHandle&& other) noexcept {
    // The old worker is shut down before its fields are overwritten, since assigning over a
    // joinable std::thread ends the program. A moved-from optional still holds a value, so the two
    // resets leave the source with no thread and no sender for its own destructor to act on.
    if (this != &other) {
        shut_down_worker(*this);
        replies = std::move(other.replies);
        requests = std::move(other.requests);
        thread = std::move(other.thread);
        ended = std::move(other.ended);
        other.requests.reset();
        other.thread.reset();
    }
    return *this;
}

WorkerHandle::~WorkerHandle() {
    shut_down_worker(*this);
}

// Does not wait for running work. The order matters: the request sender goes first so that the
// loop can end, and the reply receiver goes last, which makes a later send of a detached worker
// fail and so tells it that nobody listens. A second call finds no thread and does no harm.
void shut_down_worker(WorkerHandle& handle) {
    handle.requests.reset();  // an idle worker leaves its loop
    if (handle.thread && handle.thread->joinable()) {
        if (handle.thread_ended()) {
            // The thread has set its flag as the last step of its body, so this join waits for
            // little more than the thread's exit.
            handle.thread->join();
        } else {
            handle.thread->detach();  // invariant 3: it runs to its end on its own
        }
    }
    handle.thread.reset();
    handle.replies = ChannelReceiver<WorkerReply>();
}

Result<WorkerHandle, std::string> spawn_worker(quarn::RepaintHandle repaint,
                                               const WorkerSetup& setup) {
    // Both directions are bounded, so a side that falls behind cannot make the queue grow without
    // limit.
    auto [request_tx, request_rx] = make_bounded_channel<WorkerRequest>(kWorkerChannelCapacity);
    auto [reply_tx, reply_rx] = make_bounded_channel<WorkerReply>(kWorkerChannelCapacity);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    MonitoredDispatch dispatch;
    // A plain dispatch wins over a monitored one, and the built-in work is used when neither is
    // set. The plain form drops the monitor, so it reports no progress and does not see a
    // cancellation while it runs.
    if (setup.dispatch) {
        dispatch = [plain = setup.dispatch](WorkerRequest request, WorkMonitor&) {
            return plain(std::move(request));
        };
    } else if (setup.monitored) {
        dispatch = setup.monitored;
    } else {
        dispatch = [usbmon = setup.usbmon](WorkerRequest request, WorkMonitor& monitor) {
            return dispatch_monitored_request(std::move(request), monitor, usbmon);
        };
    }

    // std::function needs a copyable body: the thread's ends of the channels sit
    // in one shared block, which the thread takes them out of.
    struct ThreadEnds {
        ChannelReceiver<WorkerRequest> requests;
        ChannelSender<WorkerReply> replies;
        quarn::RepaintHandle repaint;
        MonitoredDispatch dispatch;
        std::shared_ptr<PendingWrites> writes;
    };
    // The thread takes part in owning writes through this block, so the counter outlives the
    // window's side if a detached worker is still busy with a file.
    auto ends = std::make_shared<ThreadEnds>(ThreadEnds{std::move(request_rx), std::move(reply_tx),
                                                        std::move(repaint), std::move(dispatch),
                                                        setup.writes});
    // The channel ends are moved into the loop and are gone when it returns. The dispatch is
    // passed by reference, so it is cleared by hand before the flag is set: whoever sees the flag
    // knows that what the dispatch captured has been released. The release store makes these steps
    // visible to a reader that loads the flag with acquire.
    auto body = [ends, ended] {
        run_worker_loop(std::move(ends->requests), std::move(ends->replies),
                        std::move(ends->repaint), ends->dispatch, ends->writes.get());
        ends->dispatch = nullptr;
        ended->store(true, std::memory_order_release);
    };
    auto thread = setup.start_thread ? setup.start_thread(kWorkerThreadName, std::move(body))
                                     : start_named_thread(kWorkerThreadName, std::move(body));
    // On failure the local channel ends go out of scope, and the caller gets the error text
    // instead of a handle without a thread.
    if (!thread) return make_error(std::move(thread).error());

    WorkerHandle handle;
    handle.replies = std::move(reply_rx);
    handle.requests.emplace(std::move(request_tx));
    handle.thread.emplace(std::move(thread).value());
    handle.ended = std::move(ended);
    return handle;
}

void run_worker_loop(ChannelReceiver<WorkerRequest> requests, ChannelSender<WorkerReply> replies,
                     quarn::RepaintHandle repaint, const MonitoredDispatch& dispatch,
                     PendingWrites* writes) {
    WorkerState state = WorkerState::Waiting;
    bool draining = false;  // the reply receiver is gone (see the diagram)
    while (true) {
        // An empty result means that the request sender is gone. This is where the loop ends;
        // neither a failed reply nor an exception thrown by the dispatch ends it.
        std::optional<WorkerRequest> request = requests.recv();
        if (!request) {
            move_to(state, WorkerState::Waiting, WorkerState::Ended);
            break;
        }
        const bool write = is_write_request(*request);
        if (draining && !write) continue;  // nobody would see its result
        move_to(state, WorkerState::Waiting, WorkerState::Working);
        // Id, epoch, language, flag and kind are read now because the request is moved into the
        // dispatch below, while the replies built afterwards still need them.
        const std::uint64_t request_id = request_id_of(*request);
        const std::uint64_t epoch = epoch_of(*request);
        const quarn::LanguageCode language = language_of(*request);

        const CancelFlag cancel = cancel_flag_of(*request);
        const bool open = std::holds_alternative<request::OpenCapture>(*request);

        // Progress goes out without waiting and wakes the window (invariant 1).
        WorkMonitor monitor(cancel, [&](const WorkProgress& progress) {
            // A full reply channel loses this update instead of holding up the work. The repaint
            // is asked for just when the update went out, as there is nothing new to show
            // otherwise.
            if (draining) return;
            if (replies.try_send(reply::WorkUpdate{progress, request_id, epoch}) ==
                TrySendStatus::Sent)
                repaint.request_repaint();
        });

        // Invariant 2: the guard. What went wrong is not shown to the user.
        std::optional<WorkerReply> reply;
        if (monitor.cancelled()) {
            reply.emplace(reply::WorkCancelled{request_id, epoch});  // invariant 6: not started
        } else {
            // What it answers when the work runs out of memory (made before the
            // request goes to the work, so that it needs none then).
            reply::ErrorNotice out_of_memory = out_of_memory_notice(*request);
            try {
                reply.emplace(dispatch(std::move(*request), monitor));
            } catch (const std::bad_alloc&) {
                reply.emplace(std::move(out_of_memory));
            } catch (...) {
                reply.emplace(reply::ErrorNotice{worker_text(language, "notice.worker_error_title"),
                                                 worker_text(language, "notice.worker_error"),
                                                 request_id, epoch});
            }
        }
        // Frees what is left of the request, such as a session that was not moved out, before the
        // send below, which may have to wait for room.
        request.reset();
        // Invariant 6: what stopped on the flag, and a session loaded after it was set.
        if (monitor.cancelled() && (std::holds_alternative<reply::ErrorNotice>(*reply) ||
                                    (open && std::holds_alternative<reply::SessionLoaded>(*reply))))
            reply.emplace(reply::WorkCancelled{request_id, epoch});
        // Comes before the send, so that a thread in wait_until_done is not held up by a full
        // reply channel. It also runs for a cancelled or failed write, since a count left standing
        // would keep that thread waiting.
        if (write && writes) writes->finish();  // the file is written or has failed
        move_to(state, WorkerState::Working, WorkerState::Replying);

        if (draining || !replies.send(std::move(*reply))) {
            // A failed send is what reveals that the receiver is gone. One request of any kind may
            // therefore still run in full after the window has left; from the next one on, the
            // test at the top lets writes through and skips the others.
            draining = true;
            move_to(state, WorkerState::Replying, WorkerState::Waiting);
            continue;
        }
        // Asked for after the send, so that the frame it causes can find the reply in the channel.
        repaint.request_repaint();
        move_to(state, WorkerState::Replying, WorkerState::Waiting);
    }
    assert_worker_state(state, WorkerState::Ended);
}

// ---- pending writes ------------------------------------------------------------------

void PendingWrites::begin() {
    std::lock_guard lock(mutex_);
    ++count_;
}

// With two writes open, the first call lowers the count to 1 and returns without waking anyone;
// the second reaches 0 and wakes the waiters. A call with nothing open leaves the count at 0, as
// an unsigned value would wrap around to a huge one and block the waiters.
void PendingWrites::finish() {
    {
        std::lock_guard lock(mutex_);
        if (count_ > 0) --count_;
        if (count_ > 0) return;
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into a
    // held mutex.
    done_.notify_all();
}

std::size_t PendingWrites::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void PendingWrites::wait_until_done() const {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep, so a count of zero returns at once. There is
    // no time limit.
    done_.wait(lock, [&] { return count_ == 0; });
}

// Decides two things in the loop: which requests still run while draining, and for which ones
// finish is called. A new request type that writes a file belongs here too.
bool is_write_request(const WorkerRequest& request) {
    return std::holds_alternative<request::SaveSession>(request) ||
           std::holds_alternative<request::ExportSession>(request);
}

// ---- the work ----------------------------------------------------------------------------

std::optional<std::string> capture_path_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".pcap" has none, "trace.pcap" gives
    // "pcap" and "a.tar.cap" gives "cap".
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// Compares without regard to ASCII case, so "USB.PCAP" goes to the import. A missing, unreadable
// or unknown extension does not reject the file; its content decides, by trying both readers.
OpenRoute open_route_for(const fs::path& path) {
    const auto extension = capture_path_extension(path);
    if (!extension || !utf8::is_valid(*extension)) return OpenRoute::SessionThenImport;
    const std::string lower = ascii_lowercase(*extension);
    if (lower == "kvane") return OpenRoute::SessionFile;
    if (lower == "pcap" || lower == "pcapng" || lower == "cap") return OpenRoute::Import;
    return OpenRoute::SessionThenImport;
}

Result<CaptureSession, BackendError> open_capture_file(const fs::path& path, ImportNotes* notes,
                                                       WorkMonitor* monitor) {
    switch (open_route_for(path)) {
        case OpenRoute::SessionFile:
            return open_session_file(path_text(path), monitor);
        case OpenRoute::Import:
            return import_capture_file(path, notes, monitor);
        case OpenRoute::SessionThenImport:
            break;
    }
    // The session reader goes first, and its error is dropped if it fails: what the caller then
    // sees is the result of the import.
    if (auto session = open_session_file(path_text(path), monitor)) return session;
    // A cancelled session read also looks like a failure. Without this test the import would start
    // on a request that was already given up.
    if (work_cancelled(monitor)) return make_error(work_cancelled_error());
    return import_capture_file(path, notes, monitor);
}

WorkerReply dispatch_worker_request(WorkerRequest request, const UsbmonSystem& usbmon) {
    // The flag is copied out before the request is moved. With no progress callback, this form can
    // be cancelled but reports nothing on the way.
    WorkMonitor monitor(cancel_flag_of(request), nullptr);
    return dispatch_monitored_request(std::move(request), monitor, usbmon);
}

WorkerReply dispatch_monitored_request(WorkerRequest request, WorkMonitor& monitor,
                                       const UsbmonSystem& usbmon) {
    // A visitor with one overload for each request type, so a new type without a handler does not
    // compile. The request member refers to the same object that is visited: handlers move the
    // path or session out of their argument, while text and with_ids go on reading its language
    // and ids.
    struct Work {
        const WorkerRequest& request;
        WorkMonitor& monitor;
        const UsbmonSystem& usbmon;

        std::string text(std::string_view key) const {
            return worker_text(language_of(request), key);
        }

        WorkerReply operator()(request::RefreshEnvironment&) const {
            CaptureEnvironment env = probe_capture_environment(usbmon);
            reply::EnvironmentReady ready;
            ready.adapters = std::move(env.adapters);
            ready.devices = std::move(env.devices);
            ready.usbmon = std::move(env.usbmon);
            return with_ids(std::move(ready), request);
        }
        WorkerReply operator()(request::RepairUsbmon&) const {
            // pkexec waits here, off the window thread, for the user's answer.
            return with_ids(reply::UsbmonRepaired{detail::repair_usbmon_for_worker(usbmon)},
                            request);
        }
        WorkerReply operator()(request::RepairUsbpcap&) const {
            return with_ids(reply::UsbpcapRepaired{repair_usbpcap_service()}, request);
        }
        WorkerReply operator()(request::RestartWindows&) const {
            auto restarted = request_windows_restart();
            if (restarted) {
                return with_ids(reply::InfoNotice{text("notice.restart_requested_title"),
                                                  text("notice.restart_requested")},
                                request);
            }
            // The title is translated, but the message is the error text of the call itself.
            return with_ids(reply::ErrorNotice{text("notice.restart_failed_title"),
                                               std::move(restarted).error()},
                            request);
        }
        WorkerReply operator()(request::OpenCapture& open) const {
            ImportNotes notes;
            auto session = open_capture_file(open.path, &notes, &monitor);
            if (!session) {
                return with_ids(reply::ErrorNotice{text("notice.open_failed_title"),
                                                   format_backend_error(session.error())},
                                request);
            }
            // Filled in directly, ids included, so this reply does not pass through with_ids.
            reply::SessionLoaded loaded{std::move(open.path), std::move(session).value(),
                                        open.request_id,      open.epoch,
                                        open.as_reference,    {},
                                        std::nullopt};
            // A capture that breaks off early still opens; the user gets the part that was read
            // along with a warning.
            if (notes.cut_short_after) {
                loaded.warning = capture_cut_short_text(*notes.cut_short_after);
            }
            // A session to install comes prepared; a reference needs none of it.
            if (!loaded.as_reference) loaded.prepared = prepare_session(loaded.session);
            return loaded;
        }
        WorkerReply operator()(request::SaveSession& save) const {
            auto saved = save_session(path_text(save.path), save.session, &monitor);
            save.session = CaptureSession{};  // dropped after the work in every case
            if (!saved) {
                return with_ids(reply::ErrorNotice{text("notice.save_failed_title"),
                                                   format_backend_error(saved.error())},
                                request);
            }
            // The zeros are placeholders for the ids, which with_ids fills in. The path can be
            // moved now because the save above has finished with it.
            return with_ids(reply::FileWritten{std::move(save.path), 0, 0, ExportKind::SessionFile},
                            request);
        }
        WorkerReply operator()(request::ExportSession& exp) const {
            ExportRequest& r = exp.request;
            auto written = export_session(path_text(r.path), r.kind, r.session, r.markdown,
                                          system_atomic_write_seam(), &monitor);
            // Releases the session before the reply is built, whether or not the export worked.
            r.session = CaptureSession{};
            if (!written) {
                return with_ids(reply::ErrorNotice{text("notice.export_failed_title"),
                                                   format_backend_error(written.error())},
                                request);
            }
            return with_ids(reply::FileWritten{std::move(r.path), 0, 0, r.kind}, request);
        }
    };
    return std::visit(Work{request, monitor, usbmon}, request);
}

}  // namespace korvane
