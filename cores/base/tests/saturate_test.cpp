/*
 * Checks float-to-integer conversions that a plain cast leaves undefined: NaN gives 0 and values
 * out of range stop at the nearest limit.
 */
#include "base/saturate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace korvane {
namespace {

TEST(SaturateCast, ClampsNaNAndOutOfRangeValues) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(saturate_cast<uint8_t>(nan), 0);
    EXPECT_EQ(saturate_cast<uint8_t>(300.0f), 255);
    EXPECT_EQ(saturate_cast<uint8_t>(-4.0f), 0);
    // In range, the cast truncates towards zero: 254.9 gives 254 and -7.9 gives -7.
    EXPECT_EQ(saturate_cast<uint8_t>(254.9f), 254);
    EXPECT_EQ(saturate_cast<int32_t>(inf), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(saturate_cast<int32_t>(-inf), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(saturate_cast<int64_t>(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(saturate_cast<int32_t>(-7.9), -7);
    EXPECT_EQ(saturate_round<uint8_t>(127.5f), 128);
    // Halves round away from zero; rounding to even would give -2.
    EXPECT_EQ(saturate_round<int>(-2.5), -3);
    EXPECT_EQ(saturate_round<uint8_t>(nan), 0);
}

}  // namespace
}  // namespace korvane
