#include "pages_ahead.hpp"

#include <algorithm>
#include <system_error>

#include "platform/memory_pages.hpp"

namespace korvane::detail {
namespace {

std::uintptr_t page_bytes() {
    static const auto size = static_cast<std::uintptr_t>(memory_page_bytes());
    return size;
}

std::uintptr_t page_up(std::uintptr_t at) {
    return (at + page_bytes() - 1) & ~(page_bytes() - 1);
}

std::uintptr_t page_down(std::uintptr_t at) {
    return at & ~(page_bytes() - 1);
}

}  // namespace

PagesAhead::PagesAhead(const void* room, std::size_t bytes) : room_(room), bytes_(bytes) {
    if (!can_populate_pages_for_write() || room == nullptr || bytes < kSmallest) return;
    try {
        helper_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: the list faults its pages in itself.
    }
}

void PagesAhead::finish() {
    if (!helper_.joinable()) return;
    written_.store(kStopped, std::memory_order_release);
    written_.notify_one();
    helper_.join();
}

void PagesAhead::run() {
    const auto start = reinterpret_cast<std::uintptr_t>(room_);
    const std::uintptr_t end = page_down(start + bytes_);
    std::uintptr_t done = page_up(start);  // pages below are faulted in
    while (done < end) {
        const std::size_t written = written_.load(std::memory_order_acquire);
        if (written == kStopped) return;
        const std::uintptr_t target =
            std::min(end, page_up(start + std::min(written, bytes_) + kDistance));
        if (done < target) {
            // Faults the pages in, zeroed; bytes the list wrote meanwhile stay.
            if (!populate_pages_for_write(reinterpret_cast<void*>(done), target - done))
                return;  // not supported here, or out of memory: the list goes on alone
            done = target;
            continue;
        }
        written_.wait(written, std::memory_order_acquire);  // until the list grows
    }
}

void release_unused_room(const void* room, std::size_t used, std::size_t capacity) noexcept {
    if (room == nullptr || capacity - used < page_bytes()) return;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t from = page_up(start + used);
    const std::uintptr_t to = page_down(start + capacity);
    if (from < to) release_pages(reinterpret_cast<void*>(from), to - from);
}

}  // namespace korvane::detail
