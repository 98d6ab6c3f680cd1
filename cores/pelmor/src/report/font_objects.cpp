// The composite font objects of the report fonts: font program, descriptor, CID
// font, encoding and ToUnicode CMaps, Type0 font.
#include <map>

#include "report/assembly.hpp"
#include "report/utf8.hpp"

namespace pelmor {
namespace {

// Builds six PDF objects for each loaded report font and returns a dictionary from resource name
// to Type0 font. Objects are added leaves first, because each holder stores the Ref that
// Document::add returned for what it points to. Both CMaps come from one template that walks the
// same glyph map, so they list the same codes and differ in the value beside each code and in the
// header names. Glyph ids of the subset serve as CIDs throughout, which ties the encoding, the
// widths and the font program together.
constexpr std::size_t kCMapBlock = 100;

pdf::Dict cid_system_info() {
    pdf::Dict d;
    d.set("Registry", pdf::LiteralString{"Adobe"});
    d.set("Ordering", pdf::LiteralString{"Identity"});
    d.set("Supplement", 0);
    return d;
}

// Four upper-case hexadecimal digits.
void append_hex4(std::string& out, std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Shifts 12, 8, 4 and 0 give the digits from high to low. Bits above the low 16 are dropped,
    // so callers pass codes or single UTF-16 units, not whole code points.
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kDigits[(v >> shift) & 0xF]);
}

// Header, entries in blocks of at most 100, trailer.
template <typename Entry>
std::string cmap_text(const ReportFont& font, const char* ordering, const char* cmap_name,
                      int cmap_type, const char* block_word, Entry&& entry) {
    std::string text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    text += std::string("/CIDSystemInfo << /Registry (Adobe) /Ordering (") + ordering +
            ") /Supplement 0 >> def\n";
    text += std::string("/CMapName /") + cmap_name + " def\n";
    text += "/CMapType " + std::to_string(cmap_type) + " def\n";
    // The range <0000> <FFFF> makes each code two bytes long, which matches the four digits
    // append_hex4 writes per entry.
    text += "/WMode 0 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto it = font.glyphs.begin();
    std::size_t left = font.glyphs.size();
    while (left > 0) {
        // The count stands before the entries, so the block size is fixed first: 250 glyphs give
        // blocks of 100, 100 and 50. An empty glyph map writes no block at all.
        const std::size_t n = std::min(left, kCMapBlock);
        text += std::to_string(n) + " begin" + block_word + "\n";
        for (std::size_t i = 0; i < n; ++i, ++it) {
            text.push_back('<');
            append_hex4(text, it->second.code);
            text += "> ";
            entry(text, it->first, it->second);
            text.push_back('\n');
        }
        text += std::string("end") + block_word + "\n";
        left -= n;
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return text;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

}  // namespace

// Maps each code to its subset glyph id as a decimal CID. Two characters drawn by one glyph have
// different codes but the same CID.
std::string encoding_cmap_text(const ReportFont& font) {
    return cmap_text(font, "Identity", "Report-Encoding", 1, "cidchar",
                     [](std::string& out, char32_t, const ReportGlyph& g) {
                         out += std::to_string(g.glyph_id);
                     });
}

// Maps each code back to text in UTF-16: U+0041 becomes <0041>, while U+1F600 needs a surrogate
// pair and becomes <D83DDE00>.
std::string to_unicode_cmap_text(const ReportFont& font) {
    return cmap_text(font, "UCS", "Report-Unicode", 2, "bfchar",
                     [](std::string& out, char32_t c, const ReportGlyph&) {
                         out.push_back('<');
                         detail::for_each_utf16_unit(c,
                                                     [&](std::uint16_t u) { append_hex4(out, u); });
                         out.push_back('>');
                     });
}

pdf::Dict add_report_font_objects(const ReportFonts& fonts, pdf::Document& document) {
    pdf::Dict resources;
    for (const auto& font : fonts) {
        pdf::Dict program;
        // Length1 is the size of the unpacked program. Document::compress_streams later changes
        // Length but leaves this key alone.
        program.set("Length1", font.font_program.size());
        if (font.is_cff) program.set("Subtype", pdf::name("CIDFontType0C"));
        const auto program_ref =
            document.add(pdf::make_stream(std::move(program), font.font_program));

        pdf::Dict descriptor;
        descriptor.set("Type", pdf::name("FontDescriptor"));
        descriptor.set("FontName", pdf::name(font.base_font_name));
        descriptor.set("Flags", 4);
        descriptor.set("FontBBox",
                       pdf::Array{{font.bbox[0], font.bbox[1], font.bbox[2], font.bbox[3]}});
        descriptor.set("ItalicAngle", 0);
        descriptor.set("Ascent", font.ascent);
        descriptor.set("Descent", font.descent);
        descriptor.set("CapHeight", font.cap_height);
        descriptor.set("StemV", 80);
        // The key has to agree with the program's format: bare CFF data goes under FontFile3, a
        // TrueType file under FontFile2.
        descriptor.set(font.is_cff ? "FontFile3" : "FontFile2", program_ref);
        const auto descriptor_ref = document.add(pdf::Object(std::move(descriptor)));

        // W is looked up by CID, so widths are gathered by glyph id, not by character. A second
        // character with the same glyph is ignored by emplace, which loses nothing because both
        // have the same width.
        std::map<std::uint16_t, std::int64_t> widths;
        for (const auto& [c, glyph] : font.glyphs)
            widths.emplace(glyph.glyph_id, glyph.width);
        pdf::Array w;
        for (const auto& [id, width] : widths) {
            // Each glyph becomes an id followed by a one-element array, for example 3 [612]. Ids
            // without an entry fall back to DW.
            w.items.emplace_back(std::int64_t(id));
            w.items.emplace_back(pdf::Array{{width}});
        }
        pdf::Dict cid_font;
        cid_font.set("Type", pdf::name("Font"));
        cid_font.set("Subtype", pdf::name(font.is_cff ? "CIDFontType0" : "CIDFontType2"));
        cid_font.set("BaseFont", pdf::name(font.base_font_name));
        cid_font.set("CIDSystemInfo", cid_system_info());
        cid_font.set("FontDescriptor", descriptor_ref);
        cid_font.set("DW", 1000);
        cid_font.set("W", std::move(w));
        if (!font.is_cff) cid_font.set("CIDToGIDMap", pdf::name("Identity"));
        const auto cid_font_ref = document.add(pdf::Object(std::move(cid_font)));

        pdf::Dict encoding;
        encoding.set("Type", pdf::name("CMap"));
        encoding.set("CMapName", pdf::name("Report-Encoding"));
        encoding.set("CIDSystemInfo", cid_system_info());
        const auto encoding_ref =
            document.add(pdf::make_stream(std::move(encoding), bytes_of(encoding_cmap_text(font))));
        const auto to_unicode_ref =
            document.add(pdf::make_stream({}, bytes_of(to_unicode_cmap_text(font))));

        pdf::Dict type0;
        type0.set("Type", pdf::name("Font"));
        type0.set("Subtype", pdf::name("Type0"));
        type0.set("BaseFont", pdf::name(font.base_font_name));
        type0.set("Encoding", encoding_ref);
        type0.set("DescendantFonts", pdf::Array{{cid_font_ref}});
        type0.set("ToUnicode", to_unicode_ref);
        // Only the Type0 reference is handed out; the other five objects hang from it. The caller
        // must make the returned dictionary reachable from the trailer, or prune_and_renumber
        // drops them all.
        resources.set(font.resource_name, document.add(pdf::Object(std::move(type0))));
    }
    return resources;
}

}  // namespace pelmor
