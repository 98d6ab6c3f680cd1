// The TrueType and CFF subsetters, read back with the parser.
#include <gtest/gtest.h>

#include <filesystem>

#include "carried_fonts/carried_fonts.hpp"
#include "fixtures.hpp"
#include "report/cff.hpp"
#include "report/subset.hpp"
#include "testsupport/paths.hpp"

namespace pelmor::detail {
namespace {

using korvane::carried_cjk_font;
using korvane::carried_latin_font;

// The glyf bytes of glyph `id` of a font with long loca offsets.
Bytes glyph_data(const Face& face, std::uint16_t id) {
    // Both tables must exist. The result is a view into the font's bytes, so those must outlive
    // it.
    const Bytes loca = *face.table(tag("loca"));
    const Bytes glyf = *face.table(tag("glyf"));
    // The short format stores offsets halved: a stored 5 means byte 10.
    if (face.index_to_loc_format() == 0) {
        const std::size_t start = 2 * load_u16(loca.data() + 2 * id);
        return glyf.subspan(start, 2 * load_u16(loca.data() + 2 * id + 2) - start);
    }
    // loca has one entry more than there are glyphs, so id + 1 is valid for the last glyph too.
    // Equal neighbours mean an empty glyph.
    const std::size_t start = load_u32(loca.data() + 4 * id);
    return glyf.subspan(start, load_u32(loca.data() + 4 * id + 4) - start);
}

// Lists the glyph ids a composite glyph refers to, in stored order. A simple or empty glyph gives
// an empty list. Precondition: the component list is complete, since the loop stops at the first
// record without the 0x20 flag and does not look at the glyph's size.
std::vector<std::uint16_t> components(Bytes glyph) {
    std::vector<std::uint16_t> out;
    // A negative contour count marks a composite glyph; the count opens the 10-byte header.
    if (glyph.size() < 10 || std::int16_t(load_u16(glyph.data())) >= 0) return out;
    std::size_t at = 10;
    for (;;) {
        const std::uint16_t flags = load_u16(glyph.data() + at);
        out.push_back(load_u16(glyph.data() + at + 2));
        // A record is flags and glyph id (4 bytes), two arguments as words or bytes, then an
        // optional scale, x and y scale or 2x2 matrix. Flags 0x0021 mean word arguments and more
        // to follow: 4 + 4 = 8, so the next record is at 18.
        at += 4 + ((flags & 1) ? 4 : 2) +
              ((flags & 8)      ? 2
               : (flags & 0x40) ? 4
               : (flags & 0x80) ? 8
                                : 0);
        if (!(flags & 0x20)) return out;
    }
}

// A bare 10-byte header with zero contours. The marker in byte 3 stays with the glyph when it gets
// a new id, so tests can recognise it.
std::vector<std::uint8_t> simple_glyph(std::uint8_t marker) {
    return {0, 0, 0, marker, 0, 0, 0, 0, 0, 0};
}

// Contour count -1, then one 8-byte record per part with word arguments of zero. Every record but
// the last has the 0x20 flag, so parts must not be empty; without a record, components() would
// read past the header.
std::vector<std::uint8_t> composite_glyph(std::vector<std::uint16_t> parts) {
    std::vector<std::uint8_t> g = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::uint16_t flags = 0x0001 | (i + 1 < parts.size() ? 0x0020 : 0);
        for (const std::uint16_t v : {flags, parts[i], std::uint16_t(0), std::uint16_t(0)})
            append_u16(g, v);
    }
    return g;
}

TEST(TrueTypeSubset, KeepsNumberedGlyphsAndAppendsCompositeComponents) {
    testing::TestFont font;
    font.glyph_count = 5;
    font.advances = {100, 200, 300, 400, 500};
    font.glyphs = {{1, simple_glyph(1)},
                   {2, simple_glyph(2)},
                   {3, composite_glyph({2, 1})},
                   {4, composite_glyph({4, 3})}};  // 4 refers to itself as well
    const auto bytes = testing::build_test_font(font);
    GlyphNumbering numbering;
    numbering.number(4);
    auto subset = subset_font(bytes, 0, numbering);
    ASSERT_TRUE(subset.ok()) << subset.error();
    auto face = Face::parse(subset.value(), 0);
    ASSERT_TRUE(face);
    // New ids: 0 .notdef, 1 = old 4, then its components 3, 2, 1 in first-met order.
    ASSERT_EQ(face->glyph_count(), 5);
    // References are rewritten to new ids: {4, 3} becomes {1, 2}, and {2, 1} in old glyph 3
    // becomes {3, 4}. The reference of glyph 4 to itself must not add it twice or loop.
    EXPECT_EQ(components(glyph_data(*face, 1)), (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(components(glyph_data(*face, 2)), (std::vector<std::uint16_t>{3, 4}));
    EXPECT_EQ(glyph_data(*face, 3)[3], 2);
    EXPECT_EQ(glyph_data(*face, 4)[3], 1);
    for (std::uint16_t id = 0; id < 5; ++id) {
        const std::uint16_t old_id[] = {0, 4, 3, 2, 1};
        EXPECT_EQ(face->advance(id), font.advances[old_id[id]]);
    }
}

TEST(TrueTypeSubset, RejectsBrokenComponentsAndLoca) {
    testing::TestFont font;
    font.glyph_count = 3;
    font.advances = {100};
    font.glyphs = {{1, composite_glyph({9})}};  // no glyph 9
    GlyphNumbering numbering;
    numbering.number(1);
    EXPECT_FALSE(subset_font(testing::build_test_font(font), 0, numbering).ok());
    GlyphNumbering outside;
    // Here the requested glyph itself lies outside the font, not a component of it.
    outside.number(7);
    EXPECT_FALSE(subset_font(testing::build_test_font(font), 0, outside).ok());
}

TEST(TrueTypeSubset, RejectsGlyphShorterThanItsHeader) {
    // Padded in a subset, a 9-byte glyph that claims to be composite would read as
    // one with a component list cut short.
    const std::vector<std::vector<std::uint8_t>> cases = {
        {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}, {0, 1}, {0xFF}};
    for (const auto& glyph : cases) {
        testing::TestFont font;
        font.glyph_count = 3;
        font.glyphs = {{1, simple_glyph(1)}, {2, glyph}};
        GlyphNumbering numbering;
        numbering.number(1);
        // Glyph 1 is well formed, so the expected error can only come from glyph 2.
        numbering.number(2);
        auto subset = subset_font(testing::build_test_font(font), 0, numbering);
        ASSERT_FALSE(subset.ok()) << glyph.size();
        EXPECT_EQ(subset.error(), "glyph shorter than its header");
    }
}

TEST(TrueTypeSubset, SubsetOfAllGlyphsOfASubsetIsTheSameFont) {
    // Glyph lengths 10, 18 and 26, none a multiple of four, and an empty glyph 0.
    testing::TestFont font;
    font.glyph_count = 5;
    font.advances = {100, 200, 300, 400, 500};
    font.glyphs = {{1, simple_glyph(1)},
                   {2, composite_glyph({1})},
                   {3, simple_glyph(3)},
                   {4, composite_glyph({3, 2})}};
    GlyphNumbering numbering;
    numbering.number(4);
    numbering.number(1);
    auto first = subset_font(testing::build_test_font(font), 0, numbering);
    ASSERT_TRUE(first.ok()) << first.error();
    auto face = Face::parse(first.value(), 0);
    ASSERT_TRUE(face);
    GlyphNumbering all;
    // Numbering in ascending order maps each glyph to itself, and all components are already
    // numbered, so nothing is appended. The second pass must then reproduce the first byte for
    // byte, padding included.
    for (std::uint16_t g = 0; g < face->glyph_count(); ++g)
        all.number(g);
    auto again = subset_truetype(*face, all);
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_EQ(again.value(), first.value());
}

TEST(TrueTypeSubset, CarriedLatinFontDropsVariationAndLayoutTables) {
    auto source = Face::parse(carried_latin_font(), 0);
    ASSERT_TRUE(source);
    GlyphNumbering numbering;
    const std::uint16_t e_acute = *source->glyph_index(U'\u00E9');
    // Numbers follow the order of the calls after glyph 0: A becomes 1 and U+00E9 becomes 2, which
    // is why glyph 2 is checked below.
    numbering.number(*source->glyph_index(U'A'));
    numbering.number(e_acute);
    auto subset = subset_font(carried_latin_font(), 0, numbering);
    ASSERT_TRUE(subset.ok()) << subset.error();
    auto face = Face::parse(subset.value(), 0);
    ASSERT_TRUE(face);
    EXPECT_GE(face->glyph_count(), 3);
    EXPECT_LT(subset->size(), 8000u);
    for (const char* t : {"gvar", "fvar", "HVAR", "GSUB", "GPOS", "cmap"})
        EXPECT_FALSE(face->table(tag(t))) << t;
    EXPECT_EQ(face->advance(2), source->advance(e_acute));
    // If the accented glyph is composite, its parts must have come along under new ids.
    for (const std::uint16_t c : components(glyph_data(*face, 2)))
        EXPECT_LT(c, face->glyph_count());
}

// Reads a CFF table back.
struct CffView {
    // A view: the table passed in must outlive this object.
    Bytes cff;
    std::vector<DictEntry> top;
    std::optional<CffIndex> charstrings, global_subrs, fd_array;

    // Precondition: a well-formed CFF table, as lookups are dereferenced unchecked. Byte 2 is the
    // header size; the name, top DICT, string and global subroutine indexes follow one another, so
    // each is parsed from the end of the one before. Charstrings (operator 17) and the font DICT
    // array (12 36) are reached through offsets counted from the start of the table. A name-keyed
    // font has no such array, and fd_array then stays unset.
    explicit CffView(Bytes table) : cff(table) {
        auto names = CffIndex::parse(cff, cff[2]);
        auto tops = CffIndex::parse(cff, names->end());
        auto strings = CffIndex::parse(cff, tops->end());
        global_subrs = CffIndex::parse(cff, strings->end());
        top = *parse_dict(*tops->get(0));
        charstrings = CffIndex::parse(cff, *offset_operand(find_entry(top, 17), 0));
        if (const auto* fd = find_entry(top, op12(36)))
            fd_array = CffIndex::parse(cff, *offset_operand(fd, 0));
    }
    // Counts the subroutines that still have a body; emptied ones keep their place in the index.
    std::size_t used_global_subrs() const {
        std::size_t n = 0;
        for (std::uint32_t i = 0; i < global_subrs->count(); ++i)
            n += !global_subrs->get(i)->empty();
        return n;
    }
};

// Compares a CFF subset with its source, glyph by glyph, using numbering.old_ids() to get from new
// ids to old ones. An ASSERT in here ends only this helper, not the calling test.
void expect_cid_keyed_subset(const Face& source, const GlyphNumbering& numbering,
                             std::size_t max_size) {
    auto subset = subset_cff(source, numbering);
    ASSERT_TRUE(subset.ok()) << subset.error();
    auto face = Face::parse(subset.value(), 0);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->glyph_count(), numbering.size());
    const Bytes table = *face->table(tag("CFF "));
    EXPECT_LT(table.size(), max_size);
    const CffView out(table);
    const CffView in(*source.table(tag("CFF ")));
    ASSERT_NE(find_entry(out.top, op12(30)), nullptr);  // ROS
    // The CID count includes glyph 0.
    EXPECT_EQ(find_entry(out.top, op12(34))->operands[0], double(numbering.size()));
    ASSERT_EQ(out.charstrings->count(), numbering.size());
    for (std::size_t id = 0; id < numbering.size(); ++id) {
        const Bytes a = *out.charstrings->get(std::uint32_t(id));
        const Bytes b = *in.charstrings->get(numbering.old_ids()[id]);
        // Charstrings must be copied unchanged, so the subroutine numbers inside them must keep
        // their meaning.
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << id;
        EXPECT_EQ(face->advance(std::uint16_t(id)), source.advance(numbering.old_ids()[id]));
    }
    // The bias added to a subroutine number depends on how many there are. Unused ones are
    // therefore emptied, not removed: a smaller count could send unchanged calls to other
    // subroutines.
    EXPECT_EQ(out.global_subrs->count(), in.global_subrs->count());
    EXPECT_LT(out.used_global_subrs(), in.used_global_subrs());
    ASSERT_TRUE(out.fd_array);
    EXPECT_LE(out.fd_array->count(), numbering.size());
    // charset: format 2, one range of CIDs 1 .. n-1.
    const std::size_t charset = *offset_operand(find_entry(out.top, 15), 0);
    EXPECT_EQ(table[charset], 2);
    EXPECT_EQ(load_u16(table.data() + charset + 1), 1);
    // The range stores how many CIDs follow the first. With 5 glyphs it covers 1 to 4, so the
    // value is 3; glyph 0 is implied and not listed.
    EXPECT_EQ(load_u16(table.data() + charset + 3), numbering.size() - 2);
}

TEST(CffSubset, CidKeyedFontKeepsGlyphOrderAndEmptiesUnusedSubroutines) {
    auto source = Face::parse(carried_cjk_font(), 0);
    ASSERT_TRUE(source);
    GlyphNumbering numbering;
    // The Latin letter stands between Chinese characters, so new ids have to follow the order of
    // the calls, 1 to 4.
    for (const char32_t c : std::u32string(U"\u6570\u636EA\u4E2D"))
        numbering.number(*source->glyph_index(c));
    expect_cid_keyed_subset(*source, numbering, 120000);
}

TEST(CffSubset, NameKeyedFontBecomesCidKeyed) {
    const std::filesystem::path path = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "fonts-inter is not installed";
    // The parsed face refers to these bytes, so they are kept in a variable for the whole test.
    const auto bytes = korvane::testing::read_file_bytes(path);
    ASSERT_TRUE(bytes);
    auto source = Face::parse(*bytes, 0);
    ASSERT_TRUE(source && source->has_cff());
    GlyphNumbering numbering;
    for (const char32_t c : std::u32string(U"zA\u00E9"))
        numbering.number(*source->glyph_index(c));
    expect_cid_keyed_subset(*source, numbering, 20000);
}

TEST(CffSubset, BrokenCharstringSubroutineCallFails) {
    auto source = Face::parse(carried_cjk_font(), 0);
    ASSERT_TRUE(source);
    // A copy whose first glyph calls a global subroutine far out of range.
    std::vector<std::uint8_t> bytes(carried_cjk_font().begin(), carried_cjk_font().end());
    const CffView view(*source->table(tag("CFF ")));
    const Bytes notdef = *view.charstrings->get(0);
    // The charstring is a view into the carried font, so the pointer difference is its offset in
    // the copy as well. That is why the unmodified font was parsed.
    const std::size_t at = std::size_t(notdef.data() - carried_cjk_font().data());
    ASSERT_GE(notdef.size(), 4u);
    // 28 introduces a two-byte number, here 0x7FFF, and 29 calls the global subroutine with that
    // number plus the bias.
    bytes[at] = 28, bytes[at + 1] = 0x7F, bytes[at + 2] = 0xFF,
    bytes[at + 3] = 29;  // 32767 callgsubr
    // Nothing is numbered, yet glyph 0 belongs to every subset, so the broken call is still
    // reached.
    GlyphNumbering numbering;
    EXPECT_FALSE(subset_font(bytes, 0, numbering).ok());
}

}  // namespace
}  // namespace pelmor::detail
