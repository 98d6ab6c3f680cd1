/*
 * Checks how report fonts become PDF objects: first the text of the two CMaps, then the numbered
 * objects that hold them. The fonts come from the fixtures and carry no font program, so
 * dictionaries, references and CMap text are what is tested. Object numbers are part of the
 * expectation, so a change in the order of creation fails here.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "report/assembly.hpp"

namespace pelmor {
namespace {

// Gives the dictionary of object n, be it a stream's or a plain one. The object must exist; one of
// another type makes std::get throw, which fails the test.
const pdf::Dict& dict_at(const pdf::Document& doc, std::uint32_t n) {
    const auto* object = doc.get(pdf::Ref{n});
    if (const auto* stream = std::get_if<pdf::Stream>(object)) return stream->dict;
    return std::get<pdf::Dict>(std::get<pdf::Object>(*object).value);
}

// The key must be present, because the pointer from get is not checked; tests for absent keys call
// get themselves.
std::string name_at(const pdf::Dict& d, const char* key) {
    return std::get<pdf::Name>(d.get(key)->value).value;
}

// Spelled out so that a change of one byte in the generated header fails. It fits the ToUnicode
// text only: the encoding CMap has another ordering, name and type.
const std::string kHeaderUnicode =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Report-Unicode def\n/CMapType 2 def\n/WMode 0 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
const std::string kTrailer = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

TEST(FontCMaps, EntriesOfAFixedCharacterSet) {
    ReportFont font = testing::fixed_font("Latin", " A", 500);
    EXPECT_EQ(encoding_cmap_text(font),
              "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
              "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
              "/CMapName /Report-Encoding def\n/CMapType 1 def\n/WMode 0 def\n"
              "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
              "2 begincidchar\n<0001> 1\n<0002> 2\nendcidchar\n" +
                  kTrailer);
    EXPECT_EQ(
        to_unicode_cmap_text(font),
        kHeaderUnicode + "2 beginbfchar\n<0001> <0020>\n<0002> <0041>\nendbfchar\n" + kTrailer);

    ReportFont wide = testing::fixed_font("CJK", "\xe4\xb8\xad\xf0\x9f\x98\x80", 1000);
    // Glyph id 7 now differs from code 2, which tells the two CMaps apart: the encoding maps the
    // code to 7, while ToUnicode ignores the glyph. U+1F600 is written as a surrogate pair: 0xF600
    // above 0x10000 splits into D83D and DE00.
    wide.glyphs.at(U'\U0001F600').glyph_id = 7;
    EXPECT_EQ(
        to_unicode_cmap_text(wide),
        kHeaderUnicode + "2 beginbfchar\n<0001> <4E2D>\n<0002> <D83DDE00>\nendbfchar\n" + kTrailer);
    EXPECT_NE(encoding_cmap_text(wide).find("<0002> 7\n"), std::string::npos);
}

TEST(FontCMaps, BlocksOfAtMostOneHundredEntries) {
    // Returns the entry count announced by each block. The search string begins with the space
    // after the number, so the text from the line start up to the match is the count itself, such
    // as 100.
    const auto blocks = [](std::size_t n) {
        ReportFont font;
        for (std::size_t i = 0; i < n; ++i) {
            // Codes differ but the glyph is always 1, so the blocks must count characters, not
            // glyphs.
            font.glyphs.emplace(char32_t(0x4E00 + i), ReportGlyph{1000, std::uint16_t(i + 1), 1});
        }
        const std::string text = encoding_cmap_text(font);
        std::vector<std::string> opens;
        for (std::size_t at = text.find(" begincidchar"); at != std::string::npos;
             at = text.find(" begincidchar", at + 1)) {
            const auto line = text.rfind('\n', at) + 1;
            opens.push_back(text.substr(line, at - line));
        }
        return opens;
    };
    EXPECT_EQ(blocks(100), (std::vector<std::string>{"100"}));
    EXPECT_EQ(blocks(101), (std::vector<std::string>{"100", "1"}));
    EXPECT_EQ(blocks(250), (std::vector<std::string>{"100", "100", "50"}));
}

TEST(FontObjects, SixObjectsPerFontWithTheirKeys) {
    ReportFonts fonts = testing::fixed_fonts("\xe4\xb8\xad");
    // A gets 600 while B keeps 500, so the W check below can tell whose width the shared glyph
    // takes.
    fonts[0].glyphs.at(U'A').width = 600;
    fonts[0].glyphs.at(U'B').glyph_id = fonts[0].glyphs.at(U'A').glyph_id;  // one glyph, two codes
    fonts[1].is_cff = true;
    pdf::Document doc("1.5");
    // Takes object 1, so the fonts start at 2: Latin gets 2 to 7 and CJK 8 to 13, each ending with
    // its Type0 font.
    doc.reserve();
    const pdf::Dict resources = add_report_font_objects(fonts, doc);
    EXPECT_EQ(doc.highest_number(), 13u);
    ASSERT_EQ(resources.entries.size(), 2u);
    EXPECT_EQ(resources.entries[0].key, "Latin");
    EXPECT_EQ(std::get<pdf::Ref>(resources.entries[0].value.value).number, 7u);
    EXPECT_EQ(resources.entries[1].key, "CJK");
    EXPECT_EQ(std::get<pdf::Ref>(resources.entries[1].value.value).number, 13u);

    // Latin (TrueType): objects 2..7.
    EXPECT_EQ(dict_at(doc, 2).get("Subtype"), nullptr);
    EXPECT_NE(dict_at(doc, 3).get("FontFile2"), nullptr);
    EXPECT_EQ(name_at(dict_at(doc, 3), "FontName"), "AAAAAA+Latin");
    EXPECT_EQ(name_at(dict_at(doc, 4), "Subtype"), "CIDFontType2");
    EXPECT_EQ(name_at(dict_at(doc, 4), "CIDToGIDMap"), "Identity");
    EXPECT_EQ(name_at(dict_at(doc, 4), "BaseFont"), "AAAAAA+Latin");
    EXPECT_EQ(name_at(dict_at(doc, 7), "BaseFont"), "AAAAAA+Latin");
    // W alternates a glyph id and an array of widths. Ids 1 to 34 come first in order, so id 34
    // sits at index 2 × 33 = 66 and its width at 67.
    const auto& w = std::get<pdf::Array>(dict_at(doc, 4).get("W")->value).items;
    EXPECT_EQ(w.size(), 2u * 94u);  // 95 characters, one glyph shared
    // Glyph of 'A' (code 34) is listed once, with the width of the first character using it.
    EXPECT_EQ(std::get<std::int64_t>(w[2 * 33].value), 34);
    const auto& width = std::get<pdf::Array>(w[2 * 33 + 1].value).items;
    EXPECT_EQ(std::get<std::int64_t>(width[0].value), 600);
    const std::string encoding(std::get<pdf::Stream>(*doc.get(pdf::Ref{5})).data.begin(),
                               std::get<pdf::Stream>(*doc.get(pdf::Ref{5})).data.end());
    EXPECT_NE(encoding.find("<0022> 34\n<0023> 34\n"), std::string::npos);
    // A single key leaves no room for a Filter, so the CMap is stored as plain text.
    EXPECT_EQ(dict_at(doc, 6).entries.size(), 1u);  // ToUnicode: only Length

    // CJK (CFF): objects 8..13.
    EXPECT_EQ(name_at(dict_at(doc, 8), "Subtype"), "CIDFontType0C");
    EXPECT_NE(dict_at(doc, 9).get("FontFile3"), nullptr);
    EXPECT_EQ(name_at(dict_at(doc, 10), "Subtype"), "CIDFontType0");
    // CIDToGIDMap applies to CIDFontType2 only, so the CFF font must not have it.
    EXPECT_EQ(dict_at(doc, 10).get("CIDToGIDMap"), nullptr);
    EXPECT_EQ(name_at(dict_at(doc, 13), "Subtype"), "Type0");
    const auto& type0 = dict_at(doc, 13);
    EXPECT_EQ(std::get<pdf::Ref>(type0.get("Encoding")->value).number, 11u);
    EXPECT_EQ(std::get<pdf::Ref>(type0.get("ToUnicode")->value).number, 12u);
}

}  // namespace
}  // namespace pelmor
