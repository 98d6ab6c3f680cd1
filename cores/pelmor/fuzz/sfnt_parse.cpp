// The sfnt parser on arbitrary bytes: every lookup must stay inside them.
#include <cstddef>
#include <cstdint>

#include "report/sfnt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelmor::detail::Face;
    const pelmor::detail::Bytes bytes(data, size);
    // Index 1 asks for a second face, which a file with a single font does not have; a refused
    // index just moves on.
    for (std::uint32_t index = 0; index < 2; ++index) {
        auto face = Face::parse(bytes, index);
        if (!face) continue;
        unsigned sum = face->units_per_em() + face->glyph_count() + face->has_cff();
        for (char32_t c = 0; c < 0x300; c += 7)
            sum += face->glyph_index(c).value_or(0);
        // Adds code points that need more than 16 bits, and the ends of the 16-bit and Unicode
        // ranges.
        for (const char32_t c : {U'\u4E2D', U'\U0001F600', U'\uFFFF', char32_t(0x10FFFF)}) {
            sum += face->glyph_index(c).value_or(0);
        }
        // Ids run to 63 whatever glyph_count says, so small fonts are also asked about glyphs past
        // their end.
        for (std::uint16_t g = 0; g < 64; ++g) {
            sum += face->advance(g).value_or(0) + unsigned(face->left_side_bearing(g).value_or(0));
        }
        sum += unsigned(face->ascender() + face->descender() + face->cap_height().value_or(0));
        sum += unsigned(face->name(6).value_or("").size());
        if (sum == 0xFFFFFFFFu) return 1;  // keeps the work from being optimised away
    }
    return 0;
}
