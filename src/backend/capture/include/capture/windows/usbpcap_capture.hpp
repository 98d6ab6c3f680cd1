// The capture thread "korvane-live" and its USBPcap pipe task. The thread
// reads the device list, builds the LiveCapture, finds USBPcapCMD.exe, checks
// the adapter, sets up a one-thread poll runtime and runs the pipe task on it:
// make the capture pipe, start the tool on it, wait for the tool to attach,
// then read the pcap stream, ingest every USBPcap record and flush batches.
// The window steers it only through the stop and pause flags.
//
// Reported states of one capture (each change through set_capture_status):
//
//   new_live_capture
//         |
//         v       tool missing, adapter, runtime (run_windows_capture)
//     starting -------------------------------------------------------> failed
//         |       pipe, spawn, attach (capture_usbpcap_pipe)              ^
//         |---------------------------------------------------------------+
//         | the tool connected (capture_usbpcap_pipe)
//         v
//      running --loop left: stop, trigger, pipe closed, read error, stream broken--> stopped
//
// Invariants: (1) a capture that reached running never reports failed, and
// after running always reports stopped; (2) every terminal status stamps the
// end time; (3) the tool is ended and reaped before the status that follows
// its start; (4) everything pending is delivered before stopped, and a broken
// stream ends the capture after the complete records before the fault; (5) the flags
// are read once per loop iteration, never while the devices are listed or the
// tool is awaited. All of it runs on the capture thread; only the flags are
// shared.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.hpp"
#include "capture/capture_sink.hpp"
#include "capture/live_capture.hpp"
#include "domain/session.hpp"
#include "platform/running_child.hpp"

namespace korvane {

class PollRuntime;

// ---- constants ----------------------------------------------------------------

// The pipe's name is this prefix and a new UUID; the capture pipe makes it
// \\.\pipe\{name} on Windows (a socket path on Linux), which --fifo carries.
inline constexpr std::string_view kCapturePipeNamePrefix = "korvane-usbpcap-";
// Before the interface name in --extcap-interface: two backslashes, a dot, a backslash.
inline constexpr std::string_view kInterfacePathPrefix = "\\\\.\\";
inline constexpr std::uint64_t kDefaultCaptureSnaplen = 65535;
inline constexpr std::chrono::seconds kToolAttachTimeout{8};
inline constexpr std::size_t kPipeReadBytes = 65536;
inline constexpr std::chrono::milliseconds kPipeReadDeadline{80};
inline constexpr std::chrono::milliseconds kPausedSleep{50};

// ---- what a capture needs of the machine ------------------------------------------

struct UsbpcapCaptureTools {
    // The path of USBPcapCMD.exe, or none: the program lookup the
    // application core shares with the environment probe.
    std::function<std::optional<std::filesystem::path>()> locate_usbpcap_cmd;
    // The machine's USB devices; never fails (empty when unknown).
    std::function<std::vector<UsbDeviceSummary>()> list_windows_pnp_devices;
    // The clock of the flush rules (a test seam); empty: the steady clock.
    std::function<CaptureClock::time_point()> now;
    // Names the tool's process group while it runs, for the window to end it
    // as it closes; none: not named.
    std::shared_ptr<ChildGroupSlot> child_group;
};

// ---- the capture --------------------------------------------------------------------

// The synchronous part (device list, checks, runtime) and the pipe task;
// every outcome is reported through the sink.
void run_windows_capture(const CaptureRequest& request, const SharedFlag& stop_flag,
                         const SharedFlag& pause_flag, CaptureSink& sink,
                         const UsbpcapCaptureTools& tools);

// The pipe task on `runtime`: returns once the capture has ended and its last
// state has been sent.
void capture_usbpcap_pipe(const CaptureRequest& request, const std::filesystem::path& tool,
                          std::string_view interface_name, LiveCapture& capture,
                          const SharedFlag& stop_flag, const SharedFlag& pause_flag,
                          CaptureSink& sink, PollRuntime& runtime,
                          const std::function<CaptureClock::time_point()>& now);

// The interface of a USBPcap root-hub adapter id ("windows-USBPcap1" gives
// "USBPcap1"); none for any other id. Byte-wise and case-sensitive.
std::optional<std::string> usbpcap_interface_of(std::string_view adapter_id);

// The tool's arguments after its name, in order; the snap length is the
// request's unchanged, 65535 when it has none.
std::vector<std::string> usbpcap_capture_arguments(std::string_view interface_name,
                                                   std::string_view pipe_path,
                                                   std::optional<std::uint64_t> snaplen);

// ---- texts --------------------------------------------------------------------------

inline constexpr std::string_view kUsbpcapCmdNotFound = "USBPcapCMD.exe not found";
inline constexpr std::string_view kInvalidUsbpcapAdapter =
    "Select a valid USBPcap root-hub adapter.";
inline constexpr std::string_view kPipeRuntimeFailed = "Could not initialize Windows pipe runtime.";
inline constexpr std::string_view kAttachTimedOut =
    "Timed out waiting 8s for USBPcapCMD to attach to the capture pipe.";
inline constexpr std::string_view kToolClosedPipe = "USBPcapCMD closed the capture pipe.";
// Before the reader's error of a stream that broke: the capture ends with it.
inline constexpr std::string_view kBrokenStreamPrefix = "The capture stream is broken: ";
inline constexpr std::string_view kRuleUsbpcapMissing = "capture.windows.usbpcap-missing";

}  // namespace korvane
