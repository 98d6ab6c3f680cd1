/*
 * Reads fonts in the sfnt container format and writes new ones. Parsing finds the directory of the
 * wanted face, records its tables as views into the font bytes, checks the required ones and keeps
 * the header fields and the character map subtable that later lookups use. Those lookups leave the
 * Face unchanged and work on the same views, so the font bytes must outlive it. Broken input gives
 * an empty optional. Writing is independent of Face: it takes finished tables and produces the
 * directory, the padded data and the checksums.
 */
#include "report/sfnt.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace pelmor::detail {
namespace {

constexpr std::uint32_t kTrueTypeVersion = 0x00010000;
constexpr std::uint32_t kCollectionTag = tag("ttcf");
// A plain sfnt has at most a few dozen tables; anything beyond this is garbage.
constexpr std::uint16_t kMaxTables = 512;

// 0x00010000 and "true" mark fonts with TrueType outlines, "OTTO" marks CFF outlines. The
// collection tag is absent on purpose: it heads the file, while this test is applied to the
// directory of one face.
bool known_sfnt_version(std::uint32_t v) {
    return v == kTrueTypeVersion || v == tag("OTTO") || v == tag("true");
}

// Offset of the table directory of face `face_index`.
std::optional<std::size_t> face_offset(Bytes font, std::uint32_t face_index) {
    ByteReader r(font);
    auto first = r.u32();
    if (!first) return std::nullopt;
    // Without the collection tag the file is a single face starting at offset 0, so any index but
    // 0 fails. In a collection, the version and the face count come before a list of 32-bit
    // offsets: for face 2 the reader skips 8 bytes of that list and takes the third entry.
    if (*first != kCollectionTag) {
        if (face_index != 0) return std::nullopt;
        return 0;
    }
    if (!r.skip(4)) return std::nullopt;
    auto count = r.u32();
    if (!count || face_index >= *count) return std::nullopt;
    if (!r.skip(std::size_t(face_index) * 4)) return std::nullopt;
    auto offset = r.u32();
    if (!offset) return std::nullopt;
    return *offset;
}

}  // namespace

// Looks only at the leading tag and, for a collection, its count field; the version of a plain
// font is checked by parse.
std::optional<std::uint32_t> Face::face_count(Bytes font) {
    ByteReader r(font);
    auto first = r.u32();
    if (!first) return std::nullopt;
    if (*first != kCollectionTag) return 1;
    if (!r.skip(4)) return std::nullopt;
    return r.u32();
}

std::optional<Face> Face::parse(Bytes font, std::uint32_t face_index) {
    auto offset = face_offset(font, face_index);
    if (!offset) return std::nullopt;
    // Starts at the directory of the chosen face, but table offsets are counted from the start of
    // the file, so the tables below are cut from the whole font. This is how faces of a collection
    // can share tables.
    ByteReader r(font, *offset);
    Face face;
    auto version = r.u32();
    auto count = r.u16();
    if (!version || !count || !known_sfnt_version(*version) || *count > kMaxTables) {
        return std::nullopt;
    }
    face.sfnt_version_ = *version;
    // Skips searchRange, entrySelector and rangeShift, which only speed up a directory search and
    // are not needed here.
    if (!r.skip(6)) return std::nullopt;
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto t = r.u32();
        r.skip(4);  // checksum
        auto table_offset = r.u32();
        auto length = r.u32();
        // Testing the last field covers the whole record: the reads run forward, so if the bytes
        // end anywhere within it, this one fails too.
        if (!length) return std::nullopt;
        auto data = sub_bytes(font, *table_offset, *length);
        if (!data) return std::nullopt;
        face.tables_.push_back({*t, *data});
    }

    auto head = face.table(tag("head"));
    auto hhea = face.table(tag("hhea"));
    auto maxp = face.table(tag("maxp"));
    // These minimum sizes make the fixed-offset loads below valid. The furthest are head at 50,
    // hhea at 34 and maxp at 4, each two bytes long; lowering a limit means checking those offsets
    // again.
    if (!head || head->size() < 54 || !hhea || hhea->size() < 36 || !maxp || maxp->size() < 6) {
        return std::nullopt;
    }
    face.units_per_em_ = load_u16(head->data() + 18);
    // The format's permitted range. It also excludes zero, so dividing by the units per em of a
    // parsed face is defined.
    if (face.units_per_em_ < 16 || face.units_per_em_ > 16384) return std::nullopt;
    face.bbox_ = {
        std::int16_t(load_u16(head->data() + 36)), std::int16_t(load_u16(head->data() + 38)),
        std::int16_t(load_u16(head->data() + 40)), std::int16_t(load_u16(head->data() + 42))};
    face.loc_format_ = std::int16_t(load_u16(head->data() + 50));
    face.glyph_count_ = load_u16(maxp->data() + 4);
    face.ascender_ = std::int16_t(load_u16(hhea->data() + 4));
    face.descender_ = std::int16_t(load_u16(hhea->data() + 6));
    face.h_metric_count_ = load_u16(hhea->data() + 34);
    // A missing hmtx does not fail the parse; the view stays empty and the metric lookups then
    // answer none.
    if (auto hmtx = face.table(tag("hmtx"))) face.hmtx_ = *hmtx;

    if (auto os2 = face.table(tag("OS/2")); os2 && os2->size() >= 78) {
        const std::uint16_t os2_version = load_u16(os2->data());
        const std::uint16_t fs_selection = load_u16(os2->data() + 62);
        constexpr std::uint16_t kUseTypoMetrics = 1u << 7;
        // When bit 7 is set, the font asks for its typographic ascender and descender in place of
        // the hhea values loaded above, so this has to run after them.
        if (fs_selection & kUseTypoMetrics) {
            face.ascender_ = std::int16_t(load_u16(os2->data() + 68));
            face.descender_ = std::int16_t(load_u16(os2->data() + 70));
        }
        // The cap height field exists from OS/2 version 2 on, and both version and size must
        // confirm it. Otherwise cap_height stays empty, which callers can tell apart from a height
        // of zero.
        if (os2_version >= 2 && os2->size() >= 90) {
            face.cap_height_ = std::int16_t(load_u16(os2->data() + 88));
        }
    }

    // Character map: the best Unicode subtable, format 12 before 4 before 6.
    if (auto cmap = face.table(tag("cmap")); cmap && cmap->size() >= 4) {
        ByteReader cr(*cmap, 2);
        const std::uint16_t n = cr.u16().value_or(0);
        int best_score = 0;
        for (std::uint16_t i = 0; i < n; ++i) {
            auto platform = cr.u16();
            auto encoding = cr.u16();
            auto sub_offset = cr.u32();
            if (!sub_offset) break;
            // Platform 0 is Unicode; on platform 3 (Windows), encoding 1 covers the Basic
            // Multilingual Plane and 10 all of Unicode. Symbol and legacy encodings are passed
            // over because their codes are not Unicode characters.
            const bool unicode =
                *platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10));
            if (!unicode) continue;
            ByteReader sr(*cmap, *sub_offset);
            auto format = sr.u16();
            if (!format) continue;
            std::optional<std::size_t> length;
            int score = 0;
            if (*format == 12) {
                // Format 12 has a reserved 16-bit field before a 32-bit length, while formats 4
                // and 6 have a 16-bit length right after the format.
                sr.skip(2);
                if (auto l = sr.u32()) length = *l;
                score = 3;
            } else if (*format == 4 || *format == 6) {
                if (auto l = sr.u16()) length = *l;
                score = *format == 4 ? 2 : 1;
            }
            // Other formats leave length empty and are dropped here. On equal scores the earlier
            // subtable stays.
            if (!length || score <= best_score) continue;
            auto sub = sub_bytes(*cmap, *sub_offset, *length);
            if (!sub) continue;
            // The score is raised only after the bounds check, so a format 12 subtable that runs
            // past the table cannot displace or block a usable format 4 one.
            best_score = score;
            face.cmap_subtable_ = *sub;
            face.cmap_format_ = *format;
        }
    }
    return face;
}

// Linear search in directory order; if a tag occurs twice, the first record wins.
std::optional<Bytes> Face::table(std::uint32_t t) const {
    for (const auto& rec : tables_) {
        if (rec.tag == t) return rec.data;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> Face::glyph_index(char32_t c) const {
    std::optional<std::uint16_t> glyph;
    switch (cmap_format_) {
        case 4:
            glyph = lookup_format4(c);
            break;
        case 6:
            glyph = lookup_format6(c);
            break;
        case 12:
            glyph = lookup_format12(c);
            break;
        default:
            break;
    }
    // All formats pass through this filter, so the lookups may return 0 or an id that is too
    // large. With 500 glyphs, a mapping to 600 counts as not covered. A face without a chosen
    // subtable also ends here.
    if (!glyph || *glyph == 0 || *glyph >= glyph_count_) return std::nullopt;
    return glyph;
}

std::optional<std::uint16_t> Face::lookup_format4(char32_t c) const {
    if (c > 0xFFFF) return std::nullopt;
    const Bytes t = cmap_subtable_;
    if (t.size() < 14) return std::nullopt;
    const std::size_t seg_count = load_u16(t.data() + 6) / 2;
    // Four parallel arrays of seg_count 16-bit entries follow the 14-byte header, with two bytes
    // of padding after the end codes. With 2 segments they start at 14, 20, 24 and 28. The check
    // below covers all four, so the search can load without further tests.
    const std::size_t ends = 14, starts = 16 + 2 * seg_count, deltas = starts + 2 * seg_count,
                      range_offsets = deltas + 2 * seg_count;
    if (range_offsets + 2 * seg_count > t.size()) return std::nullopt;
    // First segment whose end code is at least c.
    std::size_t lo = 0, hi = seg_count;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (load_u16(t.data() + ends + 2 * mid) < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == seg_count) return std::nullopt;
    const std::uint16_t start = load_u16(t.data() + starts + 2 * lo);
    // The character lies in the gap before this segment.
    if (c < start) return std::nullopt;
    const std::uint16_t delta = load_u16(t.data() + deltas + 2 * lo);
    const std::size_t ro_pos = range_offsets + 2 * lo;
    const std::uint16_t ro = load_u16(t.data() + ro_pos);
    // The sum wraps modulo 65536, which is how negative deltas work: 0x41 with delta 65507 gives
    // 65572, stored as glyph 36.
    if (ro == 0) return std::uint16_t(c + delta);
    // The range offset counts from its own position in the table. With ro_pos 28, ro 4 and the
    // fourth character of the segment, the glyph is at 28 + 4 + 6 = 38.
    const std::size_t at = ro_pos + ro + 2 * (c - start);
    if (at + 2 > t.size()) return std::nullopt;
    const std::uint16_t g = load_u16(t.data() + at);
    // Zero means missing and must be caught before the delta is added, or it would turn into some
    // other glyph.
    if (g == 0) return std::nullopt;
    return std::uint16_t(g + delta);
}

std::optional<std::uint16_t> Face::lookup_format6(char32_t c) const {
    const Bytes t = cmap_subtable_;
    if (t.size() < 10) return std::nullopt;
    const std::uint32_t first = load_u16(t.data() + 6);
    const std::uint32_t count = load_u16(t.data() + 8);
    if (c < first || c - first >= count) return std::nullopt;
    // For first code 32 and character 65, the entry is at 10 + 2 * 33 = 76.
    const std::size_t at = 10 + 2 * std::size_t(c - first);
    if (at + 2 > t.size()) return std::nullopt;
    return load_u16(t.data() + at);
}

std::optional<std::uint16_t> Face::lookup_format12(char32_t c) const {
    const Bytes t = cmap_subtable_;
    if (t.size() < 16) return std::nullopt;
    // Limits the declared group count to the 12-byte groups that really fit, so every group the
    // search touches is in bounds. The size test above keeps the subtraction from wrapping.
    const std::size_t groups = std::min<std::size_t>(load_u32(t.data() + 12), (t.size() - 16) / 12);
    std::size_t lo = 0, hi = groups;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::uint8_t* g = t.data() + 16 + 12 * mid;
        // Each group holds start code, end code and first glyph. Searching on the end code finds
        // the one group that could contain c; its start is compared afterwards.
        if (load_u32(g + 4) < c) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == groups) return std::nullopt;
    const std::uint8_t* g = t.data() + 16 + 12 * lo;
    const std::uint32_t start = load_u32(g);
    if (c < start) return std::nullopt;
    // Added in 64 bits so that a huge start glyph cannot wrap round to a small, valid-looking id.
    const std::uint64_t glyph = std::uint64_t(load_u32(g + 8)) + (c - start);
    if (glyph > 0xFFFF) return std::nullopt;
    return std::uint16_t(glyph);
}

std::optional<std::uint16_t> Face::advance(std::uint16_t glyph) const {
    if (glyph >= glyph_count_ || h_metric_count_ == 0) return std::nullopt;
    // Glyphs past the last full metric share its advance, as in monospaced fonts. With 3 metrics,
    // glyph 7 uses entry 2 at byte 8.
    const std::size_t index = std::min<std::size_t>(glyph, h_metric_count_ - 1);
    if (4 * index + 2 > hmtx_.size()) return std::nullopt;
    return load_u16(hmtx_.data() + 4 * index);
}

std::optional<std::int16_t> Face::left_side_bearing(std::uint16_t glyph) const {
    if (glyph >= glyph_count_) return std::nullopt;
    std::size_t at = 0;
    if (glyph < h_metric_count_) {
        at = 4 * std::size_t(glyph) + 2;
    } else {
        // After the 4-byte advance and bearing pairs come bare 2-byte bearings. With 3 metrics,
        // glyph 7 is at 12 + 2 * 4 = 20.
        at = 4 * std::size_t(h_metric_count_) + 2 * std::size_t(glyph - h_metric_count_);
    }
    if (at + 2 > hmtx_.size()) return std::nullopt;
    return std::int16_t(load_u16(hmtx_.data() + at));
}

// The first readable Windows record is returned at once, whatever its language; the first Mac
// record is kept as a fallback until all records have been seen.
std::optional<std::string> Face::name(std::uint16_t name_id) const {
    auto table = this->table(tag("name"));
    if (!table) return std::nullopt;
    ByteReader r(*table, 2);
    auto count = r.u16();
    auto strings = r.u16();
    if (!count || !strings) return std::nullopt;
    std::optional<std::string> mac;
    for (std::uint16_t i = 0; i < *count; ++i) {
        auto platform = r.u16();
        auto encoding = r.u16();
        r.skip(2);
        auto id = r.u16();
        auto length = r.u16();
        auto offset = r.u16();
        if (!offset) break;
        if (*id != name_id) continue;
        auto raw = sub_bytes(*table, std::size_t(*strings) + *offset, *length);
        if (!raw) continue;
        if (*platform == 3 && (*encoding == 1 || *encoding == 10)) {
            std::string out;
            for (std::size_t k = 0; k + 1 < raw->size(); k += 2) {
                char32_t unit = load_u16(raw->data() + k);
                if (unit >= 0xD800 && unit <= 0xDBFF && k + 3 < raw->size()) {
                    const char32_t low = load_u16(raw->data() + k + 2);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        // Joins a UTF-16 surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
                        // 0x200 = 0x1F600. The extra step of k consumes the second half.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        k += 2;
                    }
                }
                // A surrogate still here has no partner and cannot be encoded in UTF-8.
                if (unit >= 0xD800 && unit <= 0xDFFF) unit = korvane::utf8::kReplacement;
                korvane::utf8::append(out, unit);
            }
            return out;
        }
        if (*platform == 1 && *encoding == 0 && !mac) {
            std::string out;
            for (auto b : *raw)
                korvane::utf8::append(out, b < 0x80 ? char32_t(b) : korvane::utf8::kReplacement);
            mac = std::move(out);
        }
    }
    return mac;
}

std::vector<std::uint8_t> write_sfnt(std::uint32_t sfnt_version, std::vector<OutputTable> tables) {
    std::sort(tables.begin(), tables.end(),
              [](const OutputTable& a, const OutputTable& b) { return a.tag < b.tag; });
    const auto n = std::uint16_t(tables.size());
    std::uint16_t entry_selector = 0;
    // Finds the largest power of two not above n. For 10 tables the selector is 3, the search
    // range 16 * 8 = 128 and the range shift 160 - 128 = 32.
    while ((2u << entry_selector) <= n)
        ++entry_selector;
    const std::uint16_t search_range = n ? std::uint16_t(16u << entry_selector) : 0;

    const auto checksum = [](Bytes data) {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < data.size(); i += 4) {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                // Missing bytes of the last word count as zero, matching the padding written after
                // each table.
                word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
            }
            sum += word;
        }
        return sum;
    };

    ByteWriter w;
    w.u32(sfnt_version);
    w.u16(n);
    w.u16(search_range);
    w.u16(entry_selector);
    w.u16(std::uint16_t(n * 16 - search_range));
    std::size_t offset = 12 + 16 * std::size_t(n);
    std::optional<std::size_t> head_at;
    for (auto& t : tables) {
        if (t.tag == tag("head") && t.data.size() >= 12) {
            // The adjustment field must be zero while the head checksum and the whole-file
            // checksum are computed; it is filled in at the very end.
            std::fill(t.data.begin() + 8, t.data.begin() + 12, 0);
        }
        w.u32(t.tag);
        w.u32(checksum(t.data));
        w.u32(std::uint32_t(offset));
        w.u32(std::uint32_t(t.data.size()));
        if (t.tag == tag("head") && t.data.size() >= 12) head_at = offset;
        // Offsets advance by the padded size, the directory records the true one: a 54-byte table
        // takes up 56 bytes. The data loop below must keep the same order and padding, or the
        // offsets point to the wrong places.
        offset += (t.data.size() + 3) & ~std::size_t(3);
    }
    for (const auto& t : tables) {
        w.append(t.data);
        w.pad_to(4);
    }
    // Makes the sum of the whole file equal the constant the format prescribes. It has to come
    // last, since it covers every byte written.
    if (head_at) w.put_u32_at(*head_at + 8, 0xB1B0AFBAu - checksum(w.bytes()));
    return std::move(w.bytes());
}

}  // namespace pelmor::detail
