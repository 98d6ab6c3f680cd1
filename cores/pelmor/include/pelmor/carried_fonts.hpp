// The font files that the program carries, embedded at build time: Inter (the
// variable font, TrueType outlines) and the Simplified Chinese face of Noto Sans
// CJK as a standalone OpenType/CFF font. Read-only; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace pelmor {

std::span<const std::uint8_t> carried_latin_font();  // "Inter"
std::span<const std::uint8_t> carried_cjk_font();    // "NotoSansCJKsc-Regular"

}  // namespace pelmor
