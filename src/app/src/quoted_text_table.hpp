// The code points that the quoted form of a text writes as escapes, as sorted,
// disjoint, inclusive ranges (src/unprintable_ranges.cpp, generated).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane::detail {

struct CodePointRange {
    std::uint32_t first;
    std::uint32_t last;
};

extern const CodePointRange kUnprintableRanges[];
extern const std::size_t kUnprintableRangeCount;

}  // namespace korvane::detail
