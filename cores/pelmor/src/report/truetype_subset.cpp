// TrueType subsetter: keeps the numbered glyphs of glyf/loca (plus the components
// of composite glyphs), renumbers them and rewrites the component references.
// Variation, layout and signature tables are not carried into the subset.
#include <algorithm>

#include "report/subset.hpp"

namespace pelmor::detail {
namespace {

constexpr std::size_t kGlyphHeaderSize = 10;  // numberOfContours and the bounding box
constexpr std::uint16_t kArgsAreWords = 0x0001;
constexpr std::uint16_t kHaveScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;

// Tables without glyph references that a TrueType subset keeps as they are.
constexpr std::uint32_t kCopiedTables[] = {tag("cvt "), tag("fpgm"), tag("prep"), tag("gasp")};

struct GlyphTable {
    Bytes glyf;
    Bytes loca;
    bool long_offsets = false;
    std::size_t glyph_count = 0;

    // The bytes of one glyph; none when loca is broken for it.
    std::optional<Bytes> glyph(std::uint16_t id) const {
        if (id >= glyph_count) return std::nullopt;
        std::size_t start = 0, end = 0;
        if (long_offsets) {
            if (4 * (std::size_t(id) + 2) > loca.size()) return std::nullopt;
            start = load_u32(loca.data() + 4 * id);
            end = load_u32(loca.data() + 4 * id + 4);
        } else {
            if (2 * (std::size_t(id) + 2) > loca.size()) return std::nullopt;
            start = 2 * std::size_t(load_u16(loca.data() + 2 * id));
            end = 2 * std::size_t(load_u16(loca.data() + 2 * id + 2));
        }
        if (start > end) return std::nullopt;
        return sub_bytes(glyf, start, end - start);
    }
};

// Calls f(position of the glyph index field, component glyph) for each component
// of a composite glyph; false when the glyph data is malformed.
template <typename F>
bool for_each_component(Bytes glyph, F&& f) {
    if (glyph.size() < kGlyphHeaderSize || std::int16_t(load_u16(glyph.data())) >= 0) return true;
    ByteReader r(glyph, kGlyphHeaderSize);
    for (;;) {
        const std::size_t at = r.position();
        auto flags = r.u16();
        auto component = r.u16();
        if (!flags || !component) return false;
        std::size_t skip = (*flags & kArgsAreWords) ? 4 : 2;
        if (*flags & kHaveScale) {
            skip += 2;
        } else if (*flags & kHaveXYScale) {
            skip += 4;
        } else if (*flags & kHaveTwoByTwo) {
            skip += 8;
        }
        if (!r.skip(skip)) return false;
        if (!f(at + 2, *component)) return false;
        if (!(*flags & kMoreComponents)) return true;
    }
}

}  // namespace

SubsetResult subset_truetype(const Face& face, GlyphNumbering numbering) {
    auto glyf = face.table(tag("glyf"));
    auto loca = face.table(tag("loca"));
    if (!glyf || !loca) return korvane::make_error(std::string("font has no glyf or loca table"));
    if (face.index_to_loc_format() != 0 && face.index_to_loc_format() != 1) {
        return korvane::make_error(std::string("unknown loca format"));
    }
    const GlyphTable table{*glyf, *loca, face.index_to_loc_format() == 1, face.glyph_count()};

    // Composite closure: the list grows while it is walked.
    for (std::size_t i = 0; i < numbering.size(); ++i) {
        auto data = table.glyph(numbering.old_ids()[i]);
        if (!data) return korvane::make_error(std::string("glyph outside glyf"));
        // A glyph is empty or starts with its 10-byte header. A shorter one cannot be
        // drawn, and once padded in the subset it would read as a different glyph.
        if (!data->empty() && data->size() < kGlyphHeaderSize)
            return korvane::make_error(std::string("glyph shorter than its header"));
        const bool ok = for_each_component(*data, [&](std::size_t, std::uint16_t component) {
            if (component >= table.glyph_count) return false;
            numbering.number(component);
            return true;
        });
        if (!ok) return korvane::make_error(std::string("malformed composite glyph"));
    }

    ByteWriter glyf_out, loca_out;
    for (const std::uint16_t old_id : numbering.old_ids()) {
        loca_out.u32(std::uint32_t(glyf_out.size()));
        const Bytes data = *table.glyph(old_id);
        const std::size_t start = glyf_out.size();
        glyf_out.append(data);
        for_each_component(data, [&](std::size_t at, std::uint16_t component) {
            glyf_out.put_u16_at(start + at, numbering.number(component));
            return true;
        });
        glyf_out.pad_to(4);
    }
    loca_out.u32(std::uint32_t(glyf_out.size()));

    auto tables = common_subset_tables(face, numbering.old_ids());
    for (auto& t : tables) {
        if (t.tag == tag("head")) store_u16(t.data.data() + 50, 1);  // long loca offsets
    }
    tables.push_back({tag("glyf"), std::move(glyf_out.bytes())});
    tables.push_back({tag("loca"), std::move(loca_out.bytes())});
    for (const auto copied : kCopiedTables) {
        if (auto data = face.table(copied))
            tables.push_back({copied, {data->begin(), data->end()}});
    }
    return write_sfnt(0x00010000, std::move(tables));
}

std::vector<OutputTable> common_subset_tables(const Face& face,
                                              const std::vector<std::uint16_t>& old_ids) {
    const auto copy = [&](std::uint32_t t) {
        auto data = face.table(t);
        return std::vector<std::uint8_t>(data->begin(), data->end());
    };
    const auto count = std::uint16_t(old_ids.size());
    std::vector<OutputTable> tables;

    tables.push_back({tag("head"), copy(tag("head"))});
    auto hhea = copy(tag("hhea"));
    store_u16(hhea.data() + 34, count);
    tables.push_back({tag("hhea"), std::move(hhea)});
    ByteWriter hmtx;
    for (const std::uint16_t id : old_ids) {
        hmtx.u16(face.advance(id).value_or(0));
        hmtx.u16(std::uint16_t(face.left_side_bearing(id).value_or(0)));
    }
    tables.push_back({tag("hmtx"), std::move(hmtx.bytes())});
    auto maxp = copy(tag("maxp"));
    store_u16(maxp.data() + 4, count);
    tables.push_back({tag("maxp"), std::move(maxp)});

    if (face.table(tag("OS/2"))) tables.push_back({tag("OS/2"), copy(tag("OS/2"))});
    if (auto post = face.table(tag("post")); post && post->size() >= 32) {
        std::vector<std::uint8_t> data(post->begin(), post->begin() + 32);
        const std::uint8_t version3[] = {0, 3, 0, 0};  // no glyph names
        std::copy(std::begin(version3), std::end(version3), data.begin());
        tables.push_back({tag("post"), std::move(data)});
    }
    return tables;
}

SubsetResult subset_font(Bytes font, std::uint32_t face_index, const GlyphNumbering& numbering) {
    auto face = Face::parse(font, face_index);
    if (!face) return korvane::make_error(std::string("font cannot be parsed"));
    return subset_font(*face, numbering);
}

SubsetResult subset_font(const Face& face, const GlyphNumbering& numbering) {
    for (const std::uint16_t id : numbering.old_ids()) {
        if (id >= face.glyph_count())
            return korvane::make_error(std::string("glyph id out of range"));
    }
    if (face.has_cff()) return subset_cff(face, numbering);
    return subset_truetype(face, numbering);
}

}  // namespace pelmor::detail
