// The sfnt (TrueType / OpenType) font parser and writer of the report builder.
//
// A Face refers to the font bytes in place: nothing of the file is copied.
// Invariants: (1) a parsed Face has head, hhea and maxp of their minimal sizes and
// a table directory that lies inside the bytes; (2) every later lookup checks its
// own bounds and answers none for anything broken, it never reads outside the
// bytes; (3) glyph ids returned by the character map are below glyph_count().
// Faces are immutable after parsing; any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "report/bytes.hpp"

namespace pelmor::detail {

struct TableRecord {
    std::uint32_t tag = 0;
    Bytes data;
};

struct FontBox {
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

class Face {
  public:
    // Parses face `face_index` of a font file or collection ("ttcf").
    static std::optional<Face> parse(Bytes font, std::uint32_t face_index);
    // The number of faces in a font file: 1 for a plain font, none when broken.
    static std::optional<std::uint32_t> face_count(Bytes font);

    std::optional<Bytes> table(std::uint32_t tag) const;
    const std::vector<TableRecord>& tables() const { return tables_; }
    std::uint32_t sfnt_version() const { return sfnt_version_; }

    std::uint16_t units_per_em() const { return units_per_em_; }
    FontBox bbox() const { return bbox_; }
    std::uint16_t glyph_count() const { return glyph_count_; }
    bool has_cff() const { return table(tag("CFF ")).has_value(); }
    // 0 short, 1 long (head.indexToLocFormat).
    std::int16_t index_to_loc_format() const { return loc_format_; }

    std::int16_t ascender() const { return ascender_; }
    std::int16_t descender() const { return descender_; }
    std::optional<std::int16_t> cap_height() const { return cap_height_; }

    // Glyph of a character through the Unicode character map; none when the font
    // does not cover it (glyph 0 counts as not covered).
    std::optional<std::uint16_t> glyph_index(char32_t c) const;
    // Horizontal advance and left side bearing in font units; none when hmtx lacks them.
    std::optional<std::uint16_t> advance(std::uint16_t glyph) const;
    std::optional<std::int16_t> left_side_bearing(std::uint16_t glyph) const;

    // The name record `name_id` (Windows Unicode or Mac Roman), decoded to UTF-8.
    std::optional<std::string> name(std::uint16_t name_id) const;

  private:
    std::optional<std::uint16_t> lookup_format4(char32_t c) const;
    std::optional<std::uint16_t> lookup_format12(char32_t c) const;
    std::optional<std::uint16_t> lookup_format6(char32_t c) const;

    std::vector<TableRecord> tables_;
    std::uint32_t sfnt_version_ = 0;
    std::uint16_t units_per_em_ = 0;
    FontBox bbox_;
    std::int16_t loc_format_ = 0;
    std::uint16_t glyph_count_ = 0;
    std::uint16_t h_metric_count_ = 0;
    std::int16_t ascender_ = 0;
    std::int16_t descender_ = 0;
    std::optional<std::int16_t> cap_height_;
    Bytes hmtx_;
    Bytes cmap_subtable_;  // the chosen Unicode subtable, bounds checked
    std::uint16_t cmap_format_ = 0;
};

// One table of a font being written.
struct OutputTable {
    std::uint32_t tag = 0;
    std::vector<std::uint8_t> data;
};

// A complete sfnt file from its tables (sorted here by tag), with checksums and,
// when a head table is present, its checkSumAdjustment.
std::vector<std::uint8_t> write_sfnt(std::uint32_t sfnt_version, std::vector<OutputTable> tables);

}  // namespace pelmor::detail
