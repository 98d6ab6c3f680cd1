// The CFF subsetter on mutated font bytes, then again on its own output.
#include "fuzz_common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelmor::detail;
    auto face = Face::parse(Bytes(data, size), 0);
    if (!face || !face->has_cff()) return 0;
    const auto numbering = pelmor::fuzzing::numbering_for(*face, data, size);
    auto subset = subset_cff(*face, numbering);
    if (!subset) return 0;
    auto again = Face::parse(subset.value(), 0);
    if (!again || !again->has_cff()) __builtin_trap();  // a subset must always parse
    GlyphNumbering all;
    for (std::uint16_t g = 0; g < again->glyph_count(); ++g)
        all.number(g);
    if (!subset_cff(*again, all)) __builtin_trap();
    return 0;
}
