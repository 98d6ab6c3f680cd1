/*
 * Runs one capture on its own named thread and lets the owner see when it is over without
 * blocking. The adapter id picks the usbmon or the USBPcap capture. Thread and handle share a
 * Completion, so the thread can outlive a dropped handle.
 */
#include "capture/capture_thread.hpp"

#include <exception>
#include <utility>

#include "platform/named_thread.hpp"

namespace korvane {

// ---- the thread --------------------------------------------------------------------------

CaptureThreadHandle& CaptureThreadHandle::operator=(CaptureThreadHandle&& other) noexcept {
    if (this != &other) {
        // Assigning over a joinable std::thread, or destroying one, ends the program, so the old
        // thread is let go first and runs on by itself.
        if (thread_.joinable()) thread_.detach();
        thread_ = std::move(other.thread_);
        completion_ = std::move(other.completion_);
    }
    return *this;
}

CaptureThreadHandle::~CaptureThreadHandle() {
    if (thread_.joinable()) thread_.detach();
}

bool CaptureThreadHandle::finished() const {
    return completion_ && completion_->finished.load(std::memory_order_acquire);
}

bool CaptureThreadHandle::join_if_finished() {
    // The finished flag is the last thing the thread's body sets, so this join waits only for the
    // thread to wind down. A second call returns false, as the thread is no longer joinable.
    if (!thread_.joinable() || !finished()) return false;
    thread_.join();
    return true;
}

bool CaptureThreadHandle::ended_abnormally() const {
    return completion_ && completion_->abnormal.load(std::memory_order_acquire);
}

Result<CaptureThreadHandle, std::string> start_capture_thread(CaptureThreadInput input) {
    auto completion = std::make_shared<CaptureThreadHandle::Completion>();
    // Held in a shared cell: the thread's body must be copyable, the input is not.
    auto held = std::make_shared<CaptureThreadInput>(std::move(input));
    auto thread = start_named_thread(std::string(kCaptureThreadName), [held, completion] {
        CaptureThreadInput input = std::move(*held);
        try {
            run_live_capture_thread(std::move(input));
        } catch (...) {
            // A broken capture ends its thread; its sink is gone, which the
            // window sees as a closed channel.
            input.sink.reset();
            // Stored before finished: whoever sees finished as true also sees the right value
            // here.
            completion->abnormal.store(true, std::memory_order_release);
        }
        completion->finished.store(true, std::memory_order_release);
    });
    if (!thread) return make_error(thread.error());
    return CaptureThreadHandle(std::move(*thread), std::move(completion));
}

void run_live_capture_thread(CaptureThreadInput input) {
#if !defined(_WIN32)
    if (input.request.adapter_id.starts_with(kUsbmonAdapterPrefix)) {
        run_linux_capture(input.request, input.stop_flag, input.pause_flag, *input.sink,
                          input.usbmon);
        input.sink.reset();
        return;
    }
#endif
    run_windows_capture(input.request, input.stop_flag, input.pause_flag, *input.sink, input.tools);
    input.sink.reset();
}

}  // namespace korvane
