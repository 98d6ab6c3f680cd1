#include "base/huge_pages.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace korvane {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// Released pages read as zeros; every byte outside the whole 2 MiB pages of the
// range keeps its value, whatever the range's ends.
TEST(ReleasePages, GivesBackOnlyTheWholeHugePagesInsideTheRange) {
    constexpr std::size_t kBlock = std::size_t{12} << 20;
    auto block = std::make_unique<std::uint8_t[]>(kBlock);
    std::uint8_t* const data = block.get();
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    struct Case {
        std::size_t from, bytes;
    };
    // A range starting one byte in, one ending one byte short of a page's end, one
    // smaller than a page.
    const Case cases[] = {{1, (std::size_t{6} << 20) - 1},
                          {(std::size_t{3} << 20) + 5, std::size_t{5} << 20},
                          {100, std::size_t{1} << 20}};
    for (const Case& c : cases) {
        std::memset(data, 0xAB, kBlock);
        release_pages(data + c.from, c.bytes);
        const std::uintptr_t begin = base + c.from;
        const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
        const std::uintptr_t last = (begin + c.bytes) & ~(kHugePage - 1);
        std::size_t kept = 0, zeroed = 0;
        for (std::size_t i = 0; i < kBlock; ++i) {
            const std::uintptr_t at = base + i;
            const bool released = first < last && at >= first && at < last;
            if (!released) {
                ASSERT_EQ(data[i], 0xAB) << "byte " << i << " of the case from " << c.from;
                ++kept;
            } else {
#if defined(__linux__)
                ASSERT_EQ(data[i], 0) << "byte " << i << " of the case from " << c.from;
#endif
                ++zeroed;
            }
        }
        EXPECT_GT(kept, 0u);
        if (c.bytes >= 2 * kHugePage) {
            EXPECT_GE(zeroed, kHugePage);
        }
    }
}

}  // namespace
}  // namespace korvane
