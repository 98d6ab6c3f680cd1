#include "capture/capture_thread.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

namespace korvane {

// ---- the thread --------------------------------------------------------------------------

CaptureThreadHandle& CaptureThreadHandle::operator=(CaptureThreadHandle&& other) noexcept {
    if (this != &other) {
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
    if (!thread_.joinable() || !finished()) return false;
    thread_.join();
    return true;
}

bool CaptureThreadHandle::ended_abnormally() const {
    return completion_ && completion_->abnormal.load(std::memory_order_acquire);
}

Result<CaptureThreadHandle, std::string> start_capture_thread(CaptureThreadInput input) {
    auto completion = std::make_shared<CaptureThreadHandle::Completion>();
    try {
        std::thread thread([input = std::move(input), completion]() mutable {
            ::pthread_setname_np(::pthread_self(), std::string(kCaptureThreadName).c_str());
            try {
                run_live_capture_thread(std::move(input));
            } catch (...) {
                // A broken capture ends its thread; its sink is gone, which the
                // window sees as a closed channel.
                input.sink.reset();
                completion->abnormal.store(true, std::memory_order_release);
            }
            completion->finished.store(true, std::memory_order_release);
        });
        return CaptureThreadHandle(std::move(thread), std::move(completion));
    } catch (const std::system_error& error) {
        return make_error(error.code().message());
    }
}

void run_live_capture_thread(CaptureThreadInput input) {
    if (input.request.adapter_id.starts_with(kUsbmonAdapterPrefix)) {
        run_linux_capture(input.request, input.stop_flag, input.pause_flag, *input.sink,
                          input.usbmon);
    } else {
        run_windows_capture(input.request, input.stop_flag, input.pause_flag, *input.sink,
                            input.tools);
    }
    input.sink.reset();
}

}  // namespace korvane
