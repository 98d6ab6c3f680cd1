// A capture sink for tests: it keeps every status and batch in arrival order,
// can run a hook on the capture thread for each, and lets the test thread wait
// (bounded) until the messages meet a condition.
#pragma once

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "capture/capture_sink.hpp"

namespace korvane::testing {

using CaptureMessage = std::variant<CaptureState, LiveBatch>;

struct SinkLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CaptureMessage> messages;
    std::string thread_name;  // of the thread that sent the first message
    bool dropped = false;     // the sink was destroyed
    // Runs on the sending thread after each message is kept.
    std::function<void(const CaptureMessage&)> hook;

    std::vector<CaptureMessage> snapshot() {
        std::lock_guard lock(mutex);
        return messages;
    }
    std::vector<CaptureState> statuses() {
        std::vector<CaptureState> out;
        for (auto& m : snapshot())
            if (auto* s = std::get_if<CaptureState>(&m)) out.push_back(*s);
        return out;
    }
    std::vector<LiveBatch> batches() {
        std::vector<LiveBatch> out;
        for (auto& m : snapshot())
            if (auto* b = std::get_if<LiveBatch>(&m)) out.push_back(*b);
        return out;
    }
    std::size_t transfer_count() {
        std::size_t n = 0;
        for (const LiveBatch& b : batches())
            n += b.transfers.size();
        return n;
    }
    // Waits until `done` holds over the messages; false after `limit` (a
    // guard against a hang, not a timing condition of the test).
    bool wait_for(const std::function<bool(const std::vector<CaptureMessage>&)>& done,
                  std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done(messages); });
    }
    bool wait_for_status(CaptureStatus status,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
        return wait_for(
            [status](const std::vector<CaptureMessage>& all) {
                for (const auto& m : all) {
                    const auto* s = std::get_if<CaptureState>(&m);
                    if (s && s->status == status) return true;
                }
                return false;
            },
            limit);
    }
    bool wait_for_transfers(std::size_t count,
                            std::chrono::seconds limit = std::chrono::seconds(30)) {
        return wait_for(
            [count](const std::vector<CaptureMessage>& all) {
                std::size_t n = 0;
                for (const auto& m : all)
                    if (const auto* b = std::get_if<LiveBatch>(&m)) n += b->transfers.size();
                return n >= count;
            },
            limit);
    }
};

class RecordingSink : public CaptureSink {
  public:
    explicit RecordingSink(std::shared_ptr<SinkLog> log = std::make_shared<SinkLog>())
        : log_(std::move(log)) {}
    ~RecordingSink() override {
        std::lock_guard lock(log_->mutex);
        log_->dropped = true;
        log_->changed.notify_all();
    }

    void emit_capture_status(CaptureState state) override { keep(std::move(state)); }
    void emit_capture_batch(LiveBatch batch) override { keep(std::move(batch)); }

    const std::shared_ptr<SinkLog>& log() const { return log_; }

  private:
    void keep(CaptureMessage message) {
        std::function<void(const CaptureMessage&)> hook;
        {
            std::lock_guard lock(log_->mutex);
            if (log_->messages.empty()) {
                char name[32] = {};
                ::pthread_getname_np(::pthread_self(), name, sizeof name);
                log_->thread_name = name;
            }
            log_->messages.push_back(message);
            hook = log_->hook;
            log_->changed.notify_all();
        }
        if (hook) hook(message);
    }

    std::shared_ptr<SinkLog> log_;
};

}  // namespace korvane::testing
