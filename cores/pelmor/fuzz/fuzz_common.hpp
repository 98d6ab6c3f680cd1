// Shared by the font fuzz targets: a glyph numbering taken from the font's
// character map and from the input itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/subset.hpp"

namespace pelmor::fuzzing {

inline detail::GlyphNumbering numbering_for(const detail::Face& face, const std::uint8_t* data,
                                            std::size_t size) {
    detail::GlyphNumbering numbering;
    for (const char32_t c : {U' ', U'A', U'a', U'\u00E9', U'\u4E2D', U'\u6570'}) {
        if (auto glyph = face.glyph_index(c)) numbering.number(*glyph);
    }
    // A few glyph ids from the last bytes of the input.
    if (face.glyph_count() > 0) {
        for (std::size_t i = 0; i + 1 < size && i < 8; i += 2) {
            const std::uint16_t id = std::uint16_t((data[size - 1 - i] << 8) | data[size - 2 - i]);
            numbering.number(std::uint16_t(id % face.glyph_count()));
        }
    }
    return numbering;
}

}  // namespace pelmor::fuzzing
