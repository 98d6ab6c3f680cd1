// The memory budget an import or a load checks its estimate against.
#include "base/memory_budget.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(MemoryBudget, ShortfallNamesTheNeedAndWhatIsAvailable) {
    EXPECT_EQ(memory_shortfall(1'000'000, 1'000'000, "x"), std::nullopt);
    EXPECT_EQ(memory_shortfall(0, 0, "x"), std::nullopt);
    EXPECT_EQ(memory_shortfall(2'000'000'001, 1'999'999'999, "2000000 records"),
              "about 2001 MB needed for 2000000 records, 1999 MB available");
    EXPECT_EQ(memory_shortfall(1, 0, "a file of 1 bytes"),
              "about 1 MB needed for a file of 1 bytes, 0 MB available");
}

TEST(MemoryBudget, TheSystemTellsWhatIsAvailable) {
#if defined(__linux__)
    const auto available = available_memory_bytes();
    ASSERT_TRUE(available.has_value());
    EXPECT_GT(*available, 0u);
    // Nothing could need more than every byte there is.
    EXPECT_TRUE(memory_shortfall(~std::uint64_t{0}, "everything").has_value());
    EXPECT_FALSE(memory_shortfall(0, "nothing").has_value());
#endif
}

}  // namespace
}  // namespace korvane
