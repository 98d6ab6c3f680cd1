// Faulting in the pages of a large list ahead of the code that fills it. On a
// machine where the first touch of fresh memory is costly (the kernel zeroes
// each page as it is first written), a list of a million records spends much
// of its time in those faults; a helper thread asks the kernel to fault in the
// next few megabytes of the list's reserved room while the filling thread
// works, so the zeroing runs beside the work instead of inside it. The helper
// only ever faults pages in (their bytes are zeros until the list writes
// them) and stays a bounded distance ahead of the list's size, so at most that
// distance of room that the list never fills is touched; `release_unused`
// hands such pages back. Only an aid: when the kernel or the thread is not
// available, nothing changes but the time.
//
// Use: one PagesAhead per list, made right after the list's reserve, told
// after each append (`advance`), destroyed (or `finish`ed) when the list is
// full. The list must not be reallocated in between; when it is, the helper
// stops following it. The filling thread alone calls the member functions.
// The two threads share one counter and no values: the written size, or
// "stopped".
//
// The helper:   following --(its room all faulted in)--------------> ended
//               following --(finish, or the list reallocated)------> ended
//               following --(the kernel refuses the advice)--------> ended
// While following it waits for the written size to move whenever it is
// kDistance ahead of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace korvane::detail {

class PagesAhead {
  public:
    // How far ahead of the written part the helper faults pages in.
    static constexpr std::size_t kDistance = 4u << 20;
    // Lists of less room than this are left alone.
    static constexpr std::size_t kSmallest = 32u << 20;

    template <typename T>
    explicit PagesAhead(const std::vector<T>& list)
        : PagesAhead(list.data(), list.capacity() * sizeof(T)) {}
    PagesAhead(const void* room, std::size_t bytes);
    ~PagesAhead() { finish(); }
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;

    // After the list grew: `written` bytes from its start hold elements.
    void advance(const void* room, std::size_t written) {
        if (room != room_) {
            finish();  // reallocated: the room followed is gone
            return;
        }
        if (written < next_signal_) return;
        next_signal_ = written + kSignalStep;
        written_.store(written, std::memory_order_release);
        written_.notify_one();
    }
    template <typename T>
    void advance(const std::vector<T>& list) {
        advance(list.data(), list.size() * sizeof(T));
    }

    // Stops the helper and waits for it.
    void finish();

  private:
    static constexpr std::size_t kSignalStep = 1u << 20;
    static constexpr std::size_t kStopped = SIZE_MAX;

    void run();

    const void* room_ = nullptr;
    std::size_t bytes_ = 0;
    std::size_t next_signal_ = 0;
    std::atomic<std::size_t> written_{0};
    std::thread helper_;
};

// Hands back to the system the whole pages of the list's room past its size
// (room that was faulted in ahead and never filled). Only an aid.
void release_unused_room(const void* room, std::size_t used, std::size_t capacity) noexcept;

template <typename T>
void release_unused_room(const std::vector<T>& list) noexcept {
    release_unused_room(list.data(), list.size() * sizeof(T), list.capacity() * sizeof(T));
}

}  // namespace korvane::detail
