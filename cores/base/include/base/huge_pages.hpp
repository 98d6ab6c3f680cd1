// Huge pages for the large arrays of a session (rows, transactions, events,
// file and export buffers): on a machine where each first touch of a 4 KiB
// page is expensive, a block backed by 2 MiB pages is faulted in with a
// five-hundredth of the faults. Only a hint; nothing changes when the kernel
// declines it. Any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace korvane {

// Advises the whole 2 MiB pages inside [data, data + bytes); blocks smaller
// than one huge page are left alone. Call it before the block is first written.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

// Gives the whole 2 MiB pages inside [data, data + bytes) of a heap block back to
// the system while the block stays allocated: they read as zeros from then on.
// For a large block read front to back once (a file's bytes, a list of its
// records) whose front is never read again. Nothing happens where the system
// cannot do it.
void release_pages(const void* data, std::size_t bytes) noexcept;

// The capacity of `values`, typically right after a reserve.
template <typename T>
void advise_huge_pages(const std::vector<T>& values) noexcept {
    advise_huge_pages(values.data(), values.capacity() * sizeof(T));
}

// Room for `extra` more values in a list that is asked for room again and again
// (a batch at a time): it grows by doubling, not by each batch, since a list
// copied whole for every batch costs the square of its length. The first block
// is advised onto huge pages.
template <typename T>
void reserve_growing(std::vector<T>& values, std::size_t extra) {
    const std::size_t needed = values.size() + extra;
    if (needed <= values.capacity()) return;
    const bool first = values.capacity() == 0;
    values.reserve(std::max(needed, 2 * values.capacity()));
    if (first) advise_huge_pages(values);
}

// Gives back the room past the end when it is more than a sixteenth of the list.
template <typename T>
void shrink_if_slack(std::vector<T>& values) {
    if (values.capacity() - values.size() > values.size() / 16) values.shrink_to_fit();
}

// The heap's small blocks on huge pages too. A session of a million records is
// millions of small heap blocks (texts, payloads, table nodes); glibc puts its
// heap on transparent huge pages only when the process starts with
// GLIBC_TUNABLES naming glibc.malloc.hugetlb=1. Unless that setting is already
// named there, this adds it and starts the program again in the same process
// (execv of /proc/self/exe with the same arguments); it returns only when the
// setting was there already or the new start failed, the environment then as
// it was. Call it first thing in main, before any thread starts.
void restart_with_huge_page_heap(char** argv) noexcept;

}  // namespace korvane
