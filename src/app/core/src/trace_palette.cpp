/*
 * Builds one colour set for dark themes and one for light themes at compile time and hands out a
 * reference to the one that fits.
 */
#include "app/core/trace_palette.hpp"

#include <cstdint>

namespace korvane {
namespace {

using quarn::Color32;

// Expects 0xRRGGBB. The casts keep the low byte of each shifted value, so 0x38BDF8 becomes 0x38,
// 0xBD and 0xF8.
constexpr Color32 palette_rgb(std::uint32_t hex) {
    return Color32::from_rgb(static_cast<std::uint8_t>(hex >> 16),
                             static_cast<std::uint8_t>(hex >> 8), static_cast<std::uint8_t>(hex));
}

// An unmultiplied colour with an alpha, stored premultiplied (invariant 1).
constexpr Color32 translucent(std::uint32_t hex, std::uint8_t alpha) {
    return Color32::from_rgba_unmultiplied(static_cast<std::uint8_t>(hex >> 16),
                                           static_cast<std::uint8_t>(hex >> 8),
                                           static_cast<std::uint8_t>(hex), alpha);
}

// The values are positional: their order here and in kLight must follow the members of
// TracePalette.
constexpr TracePalette kDark{
    palette_rgb(0x38BDF8), palette_rgb(0xF5A642), palette_rgb(0xA78BFA),
    palette_rgb(0x34D399), palette_rgb(0x38BDF8), palette_rgb(0xFBBF24),
    palette_rgb(0x34D399), palette_rgb(0xF85C72), translucent(0xF43F5E, 24),
    palette_rgb(0xF5B642), palette_rgb(0x0A0D11), translucent(0x94A3B8, 22),
};

constexpr TracePalette kLight{
    palette_rgb(0x0284C7), palette_rgb(0xB46008), palette_rgb(0x6D28D9),
    palette_rgb(0x0F8A56), palette_rgb(0x0369A1), palette_rgb(0xA16207),
    palette_rgb(0x0F8A56), palette_rgb(0xCC223A), translucent(0xE11D48, 18),
    palette_rgb(0xB4660A), palette_rgb(0xEEF2F6), translucent(0x475569, 24),
};

}  // namespace

const TracePalette& make_trace_palette(bool dark) {
    // Both sets have static storage, so the returned reference does not dangle.
    return dark ? kDark : kLight;
}

}  // namespace korvane
