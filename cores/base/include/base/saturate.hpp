// Float to integer conversion that never leaves the target's range.
//
// A plain cast of a float outside an integer type's range (or of a NaN) is undefined
// behaviour in C++. Widget geometry is computed in floats from unchecked inputs (sizes,
// radii, animation fractions), so every such conversion goes through saturate_cast:
// NaN gives 0, values beyond the range give the nearest limit, others truncate toward zero.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

namespace korvane {

template <typename Int, typename Float>
constexpr Int saturate_cast(Float value) {
    static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
    if (value != value) return Int{0};  // NaN
    constexpr auto lo = static_cast<long double>(std::numeric_limits<Int>::min());
    constexpr auto hi = static_cast<long double>(std::numeric_limits<Int>::max());
    const auto v = static_cast<long double>(value);
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// saturate_cast of the value rounded to the nearest integer, halves away from zero.
template <typename Int, typename Float>
Int saturate_round(Float value) {
    if (value != value) return Int{0};
    return saturate_cast<Int>(std::round(static_cast<long double>(value)));
}

}  // namespace korvane
