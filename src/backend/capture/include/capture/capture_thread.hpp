// The capture thread "korvane-live": it runs one live capture, chosen by the
// adapter id: on Linux a usbmon bus ("linux-usbmonN") through libpcap, anything
// else (everything on Windows) through USBPcapCMD.exe and its pipe, and reports through its sink
// until the capture has ended; then it drops the sink, which the window sees as a closed channel.
// The window holds its handle and never waits for it.
//
// Invariants: (1) the thread's body ends normally or abnormally, and either way
// marks itself finished after its sink is gone; (2) dropping a handle detaches
// a thread that still runs. The handle belongs to the window thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/result.hpp"
#include "capture/capture_sink.hpp"
#if !defined(_WIN32)
#include "capture/linux/usbmon_capture.hpp"
#endif
#include "capture/windows/usbpcap_capture.hpp"
#include "domain/session.hpp"

namespace korvane {

#if defined(_WIN32)
// Windows has no usbmon buses (every capture there goes through USBPcap): the
// record stays empty, so that its callers build the same on both systems.
struct UsbmonCaptureTools {};
#endif

inline constexpr std::string_view kCaptureThreadName = "korvane-live";

// What the capture thread is given, moved in whole.
struct CaptureThreadInput {
    CaptureRequest request;
    std::unique_ptr<CaptureSink> sink;  // dropped when the thread ends
    SharedFlag stop_flag;
    SharedFlag pause_flag;
    UsbpcapCaptureTools tools;       // a USBPcap adapter's ("windows-…")
    UsbmonCaptureTools usbmon = {};  // a usbmon bus's ("linux-usbmonN")
};

// The join handle of a capture thread. Dropping it detaches a thread that
// still runs: nothing ever waits for a capture thread.
class CaptureThreadHandle {
  public:
    CaptureThreadHandle(CaptureThreadHandle&& other) noexcept = default;
    CaptureThreadHandle& operator=(CaptureThreadHandle&& other) noexcept;
    CaptureThreadHandle(const CaptureThreadHandle&) = delete;
    CaptureThreadHandle& operator=(const CaptureThreadHandle&) = delete;
    ~CaptureThreadHandle();

    // The thread has left its body (normally or not) and dropped its sink.
    bool finished() const;
    // Joins the thread when it has finished and answers true; otherwise
    // answers false at once. A joined handle holds no thread.
    bool join_if_finished();
    // True when the thread's body ended by an exception.
    bool ended_abnormally() const;

  private:
    struct Completion {
        std::atomic<bool> finished{false};
        std::atomic<bool> abnormal{false};
    };
    CaptureThreadHandle(std::thread thread, std::shared_ptr<Completion> completion)
        : thread_(std::move(thread)), completion_(std::move(completion)) {}
    friend Result<CaptureThreadHandle, std::string> start_capture_thread(CaptureThreadInput input);

    std::thread thread_;
    std::shared_ptr<Completion> completion_;
};

// Starts "korvane-live" with the default stack size on `input`; the system's
// text when the thread cannot be started (the input, sink included, is
// dropped then).
Result<CaptureThreadHandle, std::string> start_capture_thread(CaptureThreadInput input);

// The thread's body: on Linux run_linux_capture for a usbmon bus, and
// run_windows_capture for any other adapter (on Windows for every adapter),
// then the sink is dropped.
void run_live_capture_thread(CaptureThreadInput input);

}  // namespace korvane
