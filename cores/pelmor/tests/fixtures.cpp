/*
 * Builds the fonts the tests run on, in two forms. The first two functions fill glyph tables
 * directly, with no font file behind them, for code that needs only widths, codes and glyph ids.
 * The last one writes a TrueType file table by table, for tests that go through the parser.
 */
#include "fixtures.hpp"

#include <set>

#include "report/bytes.hpp"
#include "report/sfnt.hpp"
#include "report/utf8.hpp"

namespace pelmor::testing {

using detail::ByteWriter;
using detail::tag;

ReportFont fixed_font(const std::string& resource, const std::string& chars, std::int64_t width) {
    // The set drops duplicates and sorts by code point, so the order of chars does not matter: "A
    // " and " A" both give space code 1 and A code 2.
    std::set<char32_t> set;
    detail::for_each_code_point(chars, [&](char32_t c) { set.insert(c); });
    ReportFont font;
    font.resource_name = resource;
    font.base_font_name = "AAAAAA+" + resource;
    std::uint16_t code = 0;
    for (const char32_t c : set) {
        // Incremented before use, so codes and glyph ids start at 1 and 0 stays free for .notdef.
        ++code;
        font.glyphs.emplace(c, ReportGlyph{width, code, code});
    }
    return font;
}

ReportFonts fixed_fonts(const std::string& cjk) {
    std::string ascii;
    // These 95 characters get their value minus 0x1F as code: 'A' (0x41) is 34, a number other
    // tests rely on.
    for (char c = 0x20; c < 0x7F; ++c)
        ascii.push_back(c);
    ReportFonts fonts{fixed_font("Latin", ascii, 500)};
    if (!cjk.empty()) fonts.push_back(fixed_font("CJK", cjk, 1000));
    return fonts;
}

std::vector<std::uint8_t> build_test_font(const TestFont& font) {
    const std::uint16_t metrics = std::uint16_t(font.advances.size());
    ByteWriter head;
    head.u32(0x00010000);  // version
    head.u32(0x00010000);  // fontRevision
    head.u32(0);           // checkSumAdjustment
    head.u32(0x5F0F3CF5);  // magic
    head.u16(0);           // flags
    head.u16(font.units_per_em);
    for (int i = 0; i < 4; ++i)
        head.u32(0);               // created, modified
    head.u16(std::uint16_t(-50));  // bbox
    head.u16(std::uint16_t(-200));
    head.u16(900);
    head.u16(800);
    head.u16(0);  // macStyle
    head.u16(8);  // lowestRecPPEM
    head.u16(2);  // fontDirectionHint
    // Offset 50 of head; it must agree with the 32-bit offsets written to loca below.
    head.u16(1);  // long loca
    head.u16(0);

    ByteWriter hhea;
    hhea.u32(0x00010000);
    hhea.u16(800);                  // ascender
    hhea.u16(std::uint16_t(-200));  // descender
    // Thirteen zero fields put the metric count at offset 34, where the subsetter rewrites it.
    for (int i = 0; i < 13; ++i)
        hhea.u16(0);
    hhea.u16(metrics);

    ByteWriter maxp;
    maxp.u32(0x00005000);
    maxp.u16(font.glyph_count);

    ByteWriter hmtx;
    for (const auto advance : font.advances) {
        hmtx.u16(advance);
        hmtx.u16(0);
    }

    ByteWriter cmap;  // one format 12 subtable, one group per character
    cmap.u16(0);
    cmap.u16(1);
    cmap.u16(3);
    cmap.u16(10);
    cmap.u32(12);
    cmap.u16(12);
    cmap.u16(0);
    // 16 header bytes plus 12 per group. The map iterates in code-point order, and format 12 needs
    // its groups sorted.
    cmap.u32(std::uint32_t(16 + 12 * font.cmap.size()));
    cmap.u32(0);
    cmap.u32(std::uint32_t(font.cmap.size()));
    for (const auto& [c, glyph] : font.cmap) {
        cmap.u32(c);
        cmap.u32(c);
        cmap.u32(glyph);
    }

    ByteWriter glyf, loca;  // glyphs unpadded: each keeps its exact length
    for (std::uint16_t g = 0; g < font.glyph_count; ++g) {
        // A glyph without data gets the same offset as the next entry, which reads as an empty
        // outline.
        loca.u32(std::uint32_t(glyf.size()));
        if (auto it = font.glyphs.find(g); it != font.glyphs.end()) glyf.append(it->second);
    }
    loca.u32(std::uint32_t(glyf.size()));

    return detail::write_sfnt(0x00010000, {{tag("head"), head.bytes()},
                                           {tag("hhea"), hhea.bytes()},
                                           {tag("maxp"), maxp.bytes()},
                                           {tag("hmtx"), hmtx.bytes()},
                                           {tag("cmap"), cmap.bytes()},
                                           {tag("loca"), loca.bytes()},
                                           {tag("glyf"), glyf.bytes()}});
}

}  // namespace pelmor::testing
