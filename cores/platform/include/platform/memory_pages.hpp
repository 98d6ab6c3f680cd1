// The pages of memory a large buffer is made of: faulted in ahead of the code that writes
// them, and given back when a buffer ends up smaller than its room. Both are hints: a system
// without them leaves the pages to be faulted in by the writes themselves.
// Any thread.
#pragma once

#include <cstddef>

namespace korvane {

// The size of a memory page.
std::size_t memory_page_bytes();
// Whether this system can fault pages in ahead (populate_pages_for_write).
bool can_populate_pages_for_write();
// Faults in the pages of [begin, begin + bytes) zeroed, keeping bytes already written; false
// when the system refused (not supported, out of memory).
bool populate_pages_for_write(void* begin, std::size_t bytes);
// Gives the pages of [begin, begin + bytes) back; they read as zeros when touched again.
void release_pages(void* begin, std::size_t bytes) noexcept;

}  // namespace korvane
