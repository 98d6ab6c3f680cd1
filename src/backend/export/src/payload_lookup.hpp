// Payload lookups for many rows at once. A lookup in the payload store is a few
// cache misses one after another (the bucket, the entry before the bucket's
// first, the entry), and lookups made one by one wait for each in turn. Here
// the buckets of a whole batch of ids are worked out first, then each bucket's
// first entry is reached and then read, a pass at a time over the batch: no
// load of a pass waits on another of the same pass, so their misses overlap.
// The search of each bucket then finds its entries in the cache. The results
// are those of PayloadStore::find.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "domain/transactions.hpp"

namespace korvane::payload_lookup {

inline constexpr std::size_t kBatch = 256;

// The payloads stored under ids[0, n), n at most kBatch; empty where the store
// holds none.
inline void lookup(const PayloadStore& store, const std::string* const* ids, std::size_t n,
                   std::span<const std::uint8_t>* out) {
    for (std::size_t k = 0; k < n; ++k)
        out[k] = {};
    if (store.empty()) return;

    // The buckets, and whether each holds an entry (a load of the bucket and of
    // the entry before its first).
    std::array<std::size_t, kBatch> buckets;
    std::size_t occupied = 0;
    for (std::size_t k = 0; k < n; ++k) {
        buckets[k] = store.bucket(*ids[k]);
        occupied += store.begin(buckets[k]) != store.end(buckets[k]);
    }
    if (occupied == 0) return;
    // The first entry of each bucket, read: its key and the size of its bytes
    // share its first cache line.
    std::size_t read = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const auto first = store.begin(buckets[k]);
        if (first != store.end(buckets[k])) read += first->second.size();
    }
    // A volatile store of the sum keeps the compiler from dropping that pass.
    [[maybe_unused]] const volatile std::size_t kept = read;
    // Searched with the entries in the cache.
    for (std::size_t k = 0; k < n; ++k) {
        for (auto it = store.begin(buckets[k]); it != store.end(buckets[k]); ++it) {
            if (it->first == *ids[k]) {
                out[k] = it->second;
                break;
            }
        }
    }
}

}  // namespace korvane::payload_lookup
