// Payloads looked up a batch at a time are those PayloadStore::find gives, in
// stores with long bucket chains and with empty buckets, for stored, missing
// and repeated ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload_lookup.hpp"

namespace korvane {
namespace {

std::span<const std::uint8_t> found(const PayloadStore& store, const std::string& id) {
    const auto it = store.find(std::string_view(id));
    if (it == store.end()) return {};
    return it->second;
}

TEST(PayloadLookup, BatchGivesWhatFindGives) {
    struct Case {
        const char* name;
        std::size_t stored;
        float max_load;  // entries per bucket before the table grows
        std::size_t buckets;
    };
    const Case cases[] = {
        {"empty store", 0, 1.0f, 1},       {"one entry", 1, 1.0f, 1},
        {"long chains", 300, 64.0f, 5},    {"mostly empty buckets", 40, 1.0f, 4096},
        {"ordinary table", 2000, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PayloadStore store;
        store.max_load_factor(c.max_load);
        store.rehash(c.buckets);
        for (std::size_t i = 0; i < c.stored; ++i)
            store.emplace("packet-" + std::to_string(i),
                          Bytes(i % 4, static_cast<std::uint8_t>(i)));
        // Stored ids (some with empty payloads), missing ones and repeats.
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < c.stored + 40; ++i)
            ids.push_back("packet-" + std::to_string((i * 7) % (c.stored + 20)));
        ids.push_back("");
        ids.push_back("packet-1");
        ids.push_back("packet-1");
        for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, payload_lookup::kBatch}) {
            for (std::size_t first = 0; first < ids.size(); first += batch) {
                const std::size_t n = std::min(batch, ids.size() - first);
                std::vector<const std::string*> pointers;
                for (std::size_t k = 0; k < n; ++k)
                    pointers.push_back(&ids[first + k]);
                std::vector<std::span<const std::uint8_t>> out(n, std::span<const std::uint8_t>());
                payload_lookup::lookup(store, pointers.data(), n, out.data());
                for (std::size_t k = 0; k < n; ++k) {
                    const auto expected = found(store, ids[first + k]);
                    EXPECT_EQ(out[k].data(), expected.data()) << ids[first + k];
                    EXPECT_EQ(out[k].size(), expected.size()) << ids[first + k];
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvane
