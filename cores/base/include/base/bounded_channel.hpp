// A bounded multi-producer, single-consumer channel of whole values: the one way
// Korvane's threads (background worker, live capture) hand results to the window
// thread and requests to the worker.
//
// Invariants: (1) at most `capacity` values wait in the channel; (2) values come
// out in the order they went in; (3) a receiver reports closure only once every
// sender is gone and nothing is left to take, so no value sent before the close
// is lost; (4) once the receiver is gone every send fails at once and the values
// still queued are dropped (a blocked sender wakes up). Sender copies may live on
// any threads; the receiver belongs to one thread at a time.
#pragma once

#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace korvane {

enum class TrySendStatus : unsigned char {
    Sent,
    Full,          // capacity values are waiting; the value was dropped
    Disconnected,  // the receiver is gone; the value was dropped
};

enum class TryRecvStatus : unsigned char {
    Value,
    Empty,         // nothing waiting, a sender still exists
    Disconnected,  // nothing waiting and every sender is gone
};

template <typename T>
struct TryRecv {
    TryRecvStatus status = TryRecvStatus::Empty;
    std::optional<T> value;  // set exactly when status is Value
};

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::condition_variable readable;  // a value arrived or the last sender left
    std::condition_variable writable;  // room appeared or the receiver left
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class ChannelReceiver;

template <typename T>
class ChannelSender {
  public:
    ChannelSender() = default;  // a sender of no channel: every send is Disconnected
    ChannelSender(const ChannelSender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}
    ChannelSender& operator=(ChannelSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~ChannelSender() { release(); }

    // Waits while the channel is full; false (value dropped) when the receiver is
    // gone, also when it goes while waiting.
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] {
            return !state_->receiver_alive || state_->queue.size() < state_->capacity;
        });
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return true;
    }

    // Never waits.
    TrySendStatus try_send(T value) {
        if (!state_) return TrySendStatus::Disconnected;
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_alive) return TrySendStatus::Disconnected;
        if (state_->queue.size() >= state_->capacity) return TrySendStatus::Full;
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->readable.notify_one();
        return TrySendStatus::Sent;
    }

    // Whether a value sent now would be taken without waiting (room, or a
    // receiver that is gone, which fails at once). Only meaningful to the one
    // sender of a channel: another sender could take the room first.
    bool has_room() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive || state_->queue.size() < state_->capacity;
    }

    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

  private:
    template <typename U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_bounded_channel(std::size_t);
    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    void release() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            assert(state_->senders > 0);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class ChannelReceiver {
  public:
    ChannelReceiver() = default;  // a receiver of no channel: always Disconnected
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ChannelReceiver(ChannelReceiver&& other) noexcept : state_(std::move(other.state_)) {}
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~ChannelReceiver() { release(); }

    // Waits for the next value; none once every sender is gone and the queue is
    // empty (invariant 3).
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(state_->queue.front()));
        state_->queue.pop_front();
        lock.unlock();
        state_->writable.notify_one();
        return value;
    }

    // Never waits.
    TryRecv<T> try_recv() {
        TryRecv<T> out;
        if (!state_) {
            out.status = TryRecvStatus::Disconnected;
            return out;
        }
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            out.status = state_->senders == 0 ? TryRecvStatus::Disconnected : TryRecvStatus::Empty;
            return out;
        }
        out.value.emplace(std::move(state_->queue.front()));
        state_->queue.pop_front();
        out.status = TryRecvStatus::Value;
        lock.unlock();
        state_->writable.notify_one();
        return out;
    }

    std::size_t queued() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

  private:
    template <typename U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_bounded_channel(std::size_t);
    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    // Invariant 4: the queued values are dropped outside the lock.
    void release() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->writable.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` (at least 1) waiting values.
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_bounded_channel(std::size_t capacity) {
    assert(capacity > 0);
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace korvane
