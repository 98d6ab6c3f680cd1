// Font subsetting: a glyph numbering and the subsetters for TrueType (glyf) and
// CFF outlines.
//
// Invariants: (1) a numbering always gives glyph 0 the new id 0 and every other
// glyph the next free id when first met, the same id afterwards; (2) glyph i of a
// subset is the glyph numbered i; a TrueType subset may append the components of
// composite glyphs after the numbered glyphs; (3) a CFF subset is CID-keyed with
// CID = new glyph id; (4) the subsetters read the font only through bounds-checked
// readers and fail by value on anything malformed. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "report/sfnt.hpp"

namespace pelmor::detail {

class GlyphNumbering {
  public:
    GlyphNumbering() { number(0); }

    // The new id of `glyph`, given now when the glyph is met for the first time.
    std::uint16_t number(std::uint16_t glyph) {
        auto [it, fresh] = ids_.try_emplace(glyph, std::uint16_t(old_ids_.size()));
        if (fresh) old_ids_.push_back(glyph);
        return it->second;
    }
    // Old glyph ids by new id.
    const std::vector<std::uint16_t>& old_ids() const { return old_ids_; }
    std::size_t size() const { return old_ids_.size(); }

  private:
    std::unordered_map<std::uint16_t, std::uint16_t> ids_;
    std::vector<std::uint16_t> old_ids_;
};

using SubsetResult = korvane::Result<std::vector<std::uint8_t>, std::string>;

// A font that holds exactly the numbered glyphs (TrueType: plus the components of
// composite glyphs, numbered after them) of face `face_index` under their new ids.
SubsetResult subset_font(Bytes font, std::uint32_t face_index, const GlyphNumbering& numbering);
// The same for a face already parsed.
SubsetResult subset_font(const Face& face, const GlyphNumbering& numbering);

// The two outline kinds, for callers that already hold the parsed face.
SubsetResult subset_truetype(const Face& face, GlyphNumbering numbering);
SubsetResult subset_cff(const Face& face, const GlyphNumbering& numbering);

// Tables both subsetters write from the source face for a given glyph order:
// head, hhea, hmtx, maxp and, when present, OS/2 and post (as version 3).
std::vector<OutputTable> common_subset_tables(const Face& face,
                                              const std::vector<std::uint16_t>& old_ids);

}  // namespace pelmor::detail
