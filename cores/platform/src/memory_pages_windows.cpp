#include <windows.h>

#include "platform/memory_pages.hpp"

namespace korvane {

std::size_t memory_page_bytes() {
    static const std::size_t size = [] {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        return static_cast<std::size_t>(info.dwPageSize);
    }();
    return size;
}

// Windows faults a heap buffer's pages in as they are written; nothing goes ahead of it.
bool can_populate_pages_for_write() {
    return false;
}

bool populate_pages_for_write(void*, std::size_t) {
    return false;
}

// The pages stay: a heap block's pages cannot be handed back from inside it.
void release_pages(void*, std::size_t) noexcept {}

}  // namespace korvane
