/*
 * Wraps the page size and madvise; where the headers lack MADV_POPULATE_WRITE, populating reports
 * false and touches nothing.
 */
#include "platform/memory_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace korvane {

std::size_t memory_page_bytes() {
    static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

bool can_populate_pages_for_write() {
#ifdef MADV_POPULATE_WRITE
    return true;
#else
    return false;
#endif
}

bool populate_pages_for_write([[maybe_unused]] void* begin, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    return ::madvise(begin, bytes, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

// Private anonymous pages read as zeros afterwards, so nothing still needed may lie in the range.
void release_pages(void* begin, std::size_t bytes) noexcept {
    (void)::madvise(begin, bytes, MADV_DONTNEED);
}

}  // namespace korvane
