/*
 * Captures USB traffic by starting USBPcapCMD with a named pipe as its output and ingesting the
 * pcap stream it writes there. Control goes from listing devices and finding the tool, through a
 * timed wait for it to connect, into a read loop that ends on the stop flag, a closed pipe or a
 * fault. Every status change passes through one reporting function, which asserts the order
 * Starting, then Running or Failed, then Stopped. Records gather in the live capture and are
 * flushed to the sink from the loop, with a last delivery before Stopped is reported.
 */
#include "capture/windows/usbpcap_capture.hpp"

#include <cassert>
#include <exception>
#include <system_error>
#include <utility>
#include <variant>

#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "capture_reader/pcap.hpp"
#include "platform/capture_pipe.hpp"
#include "platform/poll_runtime.hpp"
#include "platform/running_child.hpp"
#include "usb/diagnostics.hpp"
#include "usb/helpers.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

// ---- the state machine ---------------------------------------------------------------

// The statuses reported so far, checked against the header's diagram.
struct ReportedStates {
    // Empty until the first report, and in that state Starting is the one status accepted.
    std::optional<CaptureStatus> last;
};

// Used only inside an assert, so a build with NDEBUG never calls it; the attribute keeps that
// build free of an unused-function warning.
[[maybe_unused]] bool is_reported_transition(std::optional<CaptureStatus> from, CaptureStatus to) {
    if (!from) return to == CaptureStatus::Starting;
    switch (*from) {
        case CaptureStatus::Starting:
            return to == CaptureStatus::Running || to == CaptureStatus::Failed;
        case CaptureStatus::Running:
            // A running capture cannot turn to Failed: a fault after attaching is reported as
            // Stopped with an error text.
            return to == CaptureStatus::Stopped;
        default:
            return false;  // stopped and failed are final
    }
}

void assert_capture_state(const ReportedStates& states, CaptureStatus to) {
    assert(is_reported_transition(states.last, to) && "capture state change off the diagram");
    (void)states;
    (void)to;
}

void report(ReportedStates& states, LiveCapture& capture, CaptureStatus status,
            std::optional<std::string> error, CaptureSink& sink) {
    // The check compares against the previous status, so it has to come before the new one is
    // stored.
    assert_capture_state(states, status);
    states.last = status;
    set_capture_status(capture, status, std::move(error), sink);
}

// ---- waiting for the tool to attach ---------------------------------------------------------

struct Attached {
    // Owns the accepted connection, which the caller moves out of the variant before the poll
    // result goes away.
    PipeConnection connection;
};
struct AttachFailed {
    std::string text;
};
struct StillWaiting {};  // a client that was not the tool, or nothing after all
using AttachPoll = std::variant<Attached, AttachFailed, StillWaiting>;

std::string exited_text(RunningChild& child) {
    // Called once the child's exit has been signalled. The tool's own error output is preferred;
    // the exit outcome is used when that output is blank or not valid UTF-8.
    const auto exit = child.wait_exit();
    const std::string output = child.read_error_output();
    const std::string_view text =
        utf8::is_valid(output) ? trim_unicode_whitespace(output) : std::string_view();
    if (!text.empty()) return "USBPcapCMD exited: " + std::string(text);
    const std::string outcome = exit.ok() ? format_child_exit(*exit) : exit.error();
    return "USBPcapCMD exited before connecting (" + outcome + ").";
}

// One poll of the three-way wait: the tool connects, the tool exits, the
// deadline passes. A connection waiting beside an exit is taken first, so
// that a tool that wrote its stream and ended is still read.
AttachPoll poll_attach_race(CapturePipeServer& server, RunningChild& child, PollRuntime& runtime,
                            MonotonicClock::time_point deadline) {
    // The order matters: index 0 is the client and index 1 the exit, and the test on the result
    // below relies on it.
    const Waitable sources[] = {server.client_waiting(), child.exited()};
    auto ready = runtime.wait_ready(sources, deadline);
    if (!ready) return AttachFailed{"Pipe connect failed: " + ready.error()};
    // A successful wait with no index means the deadline passed with neither source ready.
    if (!ready->has_value()) return AttachFailed{std::string(kAttachTimedOut)};
    if (**ready == 0) {
        auto accepted = server.accept_client();
        if (!accepted) return AttachFailed{"Pipe connect failed: " + accepted.error()};
        // The wake-up brought no usable client, which is not a failure; the caller polls again
        // under the same deadline.
        if (!accepted->has_value()) return StillWaiting{};
        return Attached{std::move(**accepted)};
    }
    return AttachFailed{exited_text(child)};
}

// ---- the read loop --------------------------------------------------------------------------

// Ingests every record the chunk completes; the reader's error when the
// stream is broken, after the complete records before the fault.
std::optional<std::string> ingest_chunk(LiveCapture& capture, PcapStreamReader& reader,
                                        std::span<const std::uint8_t> chunk, PcapPackets& packets) {
    // The list is reused between chunks. Without this clear, the records of the previous chunk
    // would be ingested a second time.
    packets.clear();
    // The fault is kept aside rather than returned at once, so the records completed before it are
    // still ingested by the loop.
    std::optional<PcapError> broken = push_pcap_stream_records(reader, chunk, packets);
    for (const PcapPacket& packet : packets) {
        // Every record is read as USBPcap, whatever the stream header says;
        // records that do not parse are skipped silently.
        PcapRecordView record = view_of(packet);
        record.link_type = kLinkTypeUsbpcap;
        ingest_live_record(capture, record);
    }
    if (!broken) return std::nullopt;
    return std::string(kBrokenStreamPrefix) + format_pcap_error(*broken);
}

// Reads the stream until a flag or the pipe ends it; the text of an end
// nobody asked for (the tool closed the pipe, a read failed, the stream broke).
std::optional<std::string> read_capture_stream(
    PipeConnection& connection, LiveCapture& capture, const SharedFlag& stop_flag,
    const SharedFlag& pause_flag, CaptureSink& sink, PollRuntime& runtime,
    const std::function<CaptureClock::time_point()>& now) {
    // Lives across the whole loop because a record may be split between two reads; the reader
    // carries the unfinished part to the next chunk.
    PcapStreamReader reader;
    PcapPackets packets;
    std::vector<std::uint8_t> buffer(kPipeReadBytes, 0);
    CaptureClock::time_point last_flush = now();
    const Waitable readable = connection.ready();

    while (true) {
        // Tested before the pause flag, so a paused capture can still be stopped. A stop raised
        // during a wait is seen when that wait ends, at the latest after the read deadline.
        if (read_flag(stop_flag)) return std::nullopt;
        if (read_flag(pause_flag)) {
            // Nothing is read, and nothing pending leaves, while paused.
            runtime.sleep_for(kPausedSleep);
            continue;
        }
        // The deadline is renewed on every pass. It bounds how long a silent pipe can hold up the
        // flag checks and the flush of pending records.
        auto ready = runtime.wait_ready({&readable, 1}, MonotonicClock::now() + kPipeReadDeadline);
        if (!ready) return "Pipe read failed: " + ready.error();
        // Three cases are told apart here: no value means the deadline passed, zero means the
        // other end closed the pipe, and a positive count is data.
        std::optional<std::size_t> got;
        if (ready->has_value()) {
            auto read = connection.read_some(buffer);
            if (!read) return "Pipe read failed: " + read.error();
            got = *read;
        }

        if (!got) {  // the deadline passed without data
            // Records that arrived before the silence would otherwise sit unsent until more
            // traffic came.
            flush_after_quiet_read(capture, sink, now(), last_flush);
            continue;
        }
        if (*got == 0) return std::string(kToolClosedPipe);

        auto broken = ingest_chunk(capture, reader,
                                   std::span<const std::uint8_t>(buffer.data(), *got), packets);
        // Returns without flushing; the records ingested before the fault leave with the final
        // delivery in pipe_task.
        if (broken) return broken;
        flush_after_records(capture, sink, now(), last_flush);
    }
}

void pipe_task(ReportedStates& states, const CaptureRequest& request,
               const std::filesystem::path& tool, std::string_view interface_name,
               LiveCapture& capture, const SharedFlag& stop_flag, const SharedFlag& pause_flag,
               CaptureSink& sink, PollRuntime& runtime,
               const std::function<CaptureClock::time_point()>& now,
               std::shared_ptr<ChildGroupSlot> child_group) {
    // A fresh random name for each capture keeps two captures from meeting on the same pipe.
    const std::string pipe_name = std::string(kCapturePipeNamePrefix) + random_uuid_v4();
    auto server = CapturePipeServer::create(pipe_name);
    if (!server) {
        report(states, capture, CaptureStatus::Failed, "Pipe error: " + server.error(), sink);
        return;
    }

    // The server has to exist before the tool starts, because its path is one of the tool's
    // arguments.
    auto child = RunningChild::spawn(
        tool, usbpcap_capture_arguments(interface_name, server->path(), request.snaplen),
        std::move(child_group));
    if (!child) {
        report(states, capture, CaptureStatus::Failed, "Spawn USBPcapCMD failed: " + child.error(),
               sink);
        return;
    }

    // The flags are not looked at while the tool is awaited.
    const auto deadline = MonotonicClock::now() + kToolAttachTimeout;
    std::optional<PipeConnection> connection;
    while (!connection) {
        AttachPoll poll = poll_attach_race(*server, *child, runtime, deadline);
        if (auto* failed = std::get_if<AttachFailed>(&poll)) {
            // The child is ended before the failure is reported, so no tool process is left
            // running behind a Failed status.
            child->kill_and_wait();
            report(states, capture, CaptureStatus::Failed, std::move(failed->text), sink);
            return;
        }
        // The remaining alternative, StillWaiting, matches neither test, leaves the connection
        // empty and sends the loop round again.
        if (auto* attached = std::get_if<Attached>(&poll)) {
            connection.emplace(std::move(attached->connection));
        }
    }

    report(states, capture, CaptureStatus::Running, std::nullopt, sink);
    std::optional<std::string> unasked_end =
        read_capture_stream(*connection, capture, stop_flag, pause_flag, sink, runtime, now);

    // Reached for every end of the read loop. After a stop request the tool is typically still
    // writing, so it has to be ended here.
    child->kill_and_wait();
    // What is still pending must go out before Stopped, which is a final status.
    deliver_live_capture(capture, sink);
    // Stops asked for (the window, the trigger) are silent.
    if (read_flag(stop_flag)) unasked_end.reset();
    report(states, capture, CaptureStatus::Stopped, std::move(unasked_end), sink);
}

// Prepares a capture step by step: devices, tool, interface name, poll runtime. Each missing piece
// is reported as Failed and ends the run. Starting is reported before any of these checks, because
// Failed is accepted only after Starting.
void run_capture(ReportedStates& states, const CaptureRequest& request, const SharedFlag& stop_flag,
                 const SharedFlag& pause_flag, CaptureSink& sink,
                 const UsbpcapCaptureTools& tools) {
    std::vector<UsbDeviceSummary> devices;
    // An unset hook simply means a capture with an empty device list.
    if (tools.list_windows_pnp_devices) devices = tools.list_windows_pnp_devices();
    LiveCapture capture = new_live_capture(request, std::move(devices), stop_flag);
    report(states, capture, CaptureStatus::Starting, std::nullopt, sink);

    // An unset locator is treated like a tool that was not found.
    const std::optional<std::filesystem::path> tool =
        tools.locate_usbpcap_cmd ? tools.locate_usbpcap_cmd() : std::nullopt;
    if (!tool) {
        Diagnostic finding = new_generic_diagnostic(
            Severity::Error, "USBPcap is not installed", "USBPcapCMD.exe not found.",
            "Windows requires USBPcap for raw USB URB capture.",
            "Install USBPcap and refresh adapters.", {});
        finding.rule_id = std::string(kRuleUsbpcapMissing);
        finding.confidence = 1.0f;
        add_live_diagnostic(capture, std::move(finding));
        // The finding (and the device list) reach the session before the failure.
        flush_live_capture(capture, sink);
        report(states, capture, CaptureStatus::Failed, std::string(kUsbpcapCmdNotFound), sink);
        return;
    }

    const std::optional<std::string> interface_name = usbpcap_interface_of(request.adapter_id);
    if (!interface_name) {
        report(states, capture, CaptureStatus::Failed, std::string(kInvalidUsbpcapAdapter), sink);
        return;
    }

    auto runtime = PollRuntime::create();
    if (!runtime) {
        report(states, capture, CaptureStatus::Failed, std::string(kPipeRuntimeFailed), sink);
        return;
    }
    // The clock can be replaced through the tools; it stamps the flush times, while the wait
    // deadlines use the monotonic clock.
    const std::function<CaptureClock::time_point()> now =
        tools.now ? tools.now : [] { return CaptureClock::now(); };
    pipe_task(states, request, *tool, *interface_name, capture, stop_flag, pause_flag, sink,
              *runtime, now, tools.child_group);
}

}  // namespace

// ---- the capture ---------------------------------------------------------------------------

void run_windows_capture(const CaptureRequest& request, const SharedFlag& stop_flag,
                         const SharedFlag& pause_flag, CaptureSink& sink,
                         const UsbpcapCaptureTools& tools) {
    // A new run starts with no previous status, so its first report has to be Starting.
    ReportedStates states;
    run_capture(states, request, stop_flag, pause_flag, sink, tools);
}

void capture_usbpcap_pipe(const CaptureRequest& request, const std::filesystem::path& tool,
                          std::string_view interface_name, LiveCapture& capture,
                          const SharedFlag& stop_flag, const SharedFlag& pause_flag,
                          CaptureSink& sink, PollRuntime& runtime,
                          const std::function<CaptureClock::time_point()>& now) {
    // Enters in the middle of the sequence, taking the status the capture already has. That has to
    // be Starting, since pipe_task's first report is Running or Failed.
    ReportedStates states{capture.state.status};
    pipe_task(states, request, tool, interface_name, capture, stop_flag, pause_flag, sink, runtime,
              now, nullptr);
}

std::optional<std::string> usbpcap_interface_of(std::string_view adapter_id) {
    constexpr std::string_view kPlatform = "windows-";
    constexpr std::string_view kFamily = "USBPcap";
    // The shortest accepted id has 8 + 7 = 15 characters, which is the two prefixes with no number
    // behind them.
    if (adapter_id.size() < kPlatform.size() + kFamily.size()) return std::nullopt;
    if (!adapter_id.starts_with(kPlatform)) return std::nullopt;
    const std::string_view name = adapter_id.substr(kPlatform.size());
    if (!name.starts_with(kFamily)) return std::nullopt;
    // Only the platform part is removed: windows-USBPcap1 gives USBPcap1. The comparison is
    // case-sensitive, so windows-usbpcap1 gives nothing.
    return std::string(name);
}

// Each element is a separate argument, so names and paths need no quoting here. The device options
// cover devices already attached as well as ones plugged in later, and an absent snaplen is
// replaced by the default.
std::vector<std::string> usbpcap_capture_arguments(std::string_view interface_name,
                                                   std::string_view pipe_path,
                                                   std::optional<std::uint64_t> snaplen) {
    return {"--capture",
            "--extcap-interface",
            std::string(kInterfacePathPrefix) + std::string(interface_name),
            "--fifo",
            std::string(pipe_path),
            "--capture-from-all-devices",
            "--capture-from-new-devices",
            "--snaplen",
            std::to_string(snaplen.value_or(kDefaultCaptureSnaplen))};
}

}  // namespace korvane
