// Huge pages for the large arrays of a session (rows, transactions, events,
// file and export buffers): on a machine where each first touch of a 4 KiB
// page is expensive, a block backed by 2 MiB pages is faulted in with a
// five-hundredth of the faults. Only a hint; nothing changes when the kernel
// declines it. Any thread.
#pragma once

#include <cstddef>
#include <vector>

namespace korvane {

// Advises the whole 2 MiB pages inside [data, data + bytes); blocks smaller
// than one huge page are left alone. Call it before the block is first written.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

// The capacity of `values`, typically right after a reserve.
template <typename T>
void advise_huge_pages(const std::vector<T>& values) noexcept {
    advise_huge_pages(values.data(), values.capacity() * sizeof(T));
}

}  // namespace korvane
