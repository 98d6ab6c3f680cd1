// The TrueType subsetter on mutated font bytes, then again on its own output.
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelmor::detail;
    auto face = Face::parse(Bytes(data, size), 0);
    if (!face || !face->table(tag("glyf"))) return 0;
    auto subset = subset_truetype(*face, pelmor::fuzzing::numbering_for(*face, data, size));
    if (!subset) return 0;
    auto again = Face::parse(subset.value(), 0);
    if (!again) __builtin_trap();  // a subset must always parse
    GlyphNumbering all;
    for (std::uint16_t g = 0; g < again->glyph_count(); ++g)
        all.number(g);
    if (!subset_truetype(*again, all)) __builtin_trap();
    return 0;
}
