#include "carried_fonts/carried_fonts.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

namespace korvane {
namespace {

std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The sum of the font's 32-bit words, which checkSumAdjustment makes 0xB1B0AFBA.
std::uint32_t whole_checksum(std::span<const std::uint8_t> b) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
        sum += u32_at(b, i);
    return sum;
}

TEST(CarriedFonts, LatinIsTrueTypeAndCjkOneCffFont) {
    const auto latin = carried_latin_font();
    const auto cjk = carried_cjk_font();
    ASSERT_GT(latin.size(), 100'000u);
    ASSERT_GT(cjk.size(), 1'000'000u);
    EXPECT_EQ(u32_at(latin, 0), 0x00010000u);
    EXPECT_EQ(u32_at(cjk, 0), 0x4F54544Fu);  // "OTTO", one font rather than the collection
    EXPECT_EQ(cjk.size() % 4, 0u);
    EXPECT_EQ(whole_checksum(cjk), 0xB1B0AFBAu);
}

}  // namespace
}  // namespace korvane
