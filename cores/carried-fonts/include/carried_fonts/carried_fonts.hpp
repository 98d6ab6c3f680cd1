// The font files that the program carries, embedded at build time from the system's font
// packages: Inter (the variable font, TrueType outlines) and the Simplified Chinese face of
// Noto Sans CJK as a standalone OpenType/CFF font. The PDF report subsets them and the GUI
// host draws with the CJK face. Read-only; any thread.
#pragma once

#include <cstdint>
#include <span>

namespace korvane {

std::span<const std::uint8_t> carried_latin_font();  // "Inter"
std::span<const std::uint8_t> carried_cjk_font();    // "NotoSansCJKsc-Regular"

}  // namespace korvane
