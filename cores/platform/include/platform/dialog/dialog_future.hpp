// One-shot futures for dialogs that run on a thread of their own: the UI thread
// polls without blocking and hands a waker, which the dialog's thread calls once
// the result is there.
//
// Invariants: (1) poll never blocks; (2) a future gives its value or its
// failure exactly once and is never polled after that (doing so stops the
// program); (3) a waker may be called from any thread, any number of times.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace korvane {

// Asks the poller to poll again (for the window: a repaint request).
using Waker = std::function<void()>;

struct PollPending {
    friend bool operator==(PollPending, PollPending) = default;
};
// The future cannot give its value; `reason` is for logs, never for the user.
struct PollFailed {
    std::string reason;
    friend bool operator==(const PollFailed&, const PollFailed&) = default;
};

template <typename T>
using Poll = std::variant<PollPending, T, PollFailed>;

template <typename T>
class Future {
  public:
    virtual ~Future() = default;
    // Pending keeps a copy of `waker` and calls it when a later poll would be
    // ready; a value or a failure ends the future.
    virtual Poll<T> poll(const Waker& waker) = 0;
};

// A future owned by whoever holds it; dropping a pending one ends its work.
template <typename T>
using BoxedFuture = std::unique_ptr<Future<T>>;

// Stops the program for a future polled after its end (invariant 2).
[[noreturn]] void future_polled_after_end(const char* which);

}  // namespace korvane
