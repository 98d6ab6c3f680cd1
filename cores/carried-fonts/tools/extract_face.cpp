// Build step: copies one face of a font collection into a standalone font file.
//   carried_fonts_extract_face <collection> <PostScript name> <output>
// The face is chosen by its PostScript name (name id 6: the first Windows Unicode record,
// else the Mac Roman one); its tables are written unchanged, sorted by tag, under a fresh
// table directory with their checksums and the head table's checkSumAdjustment. Only what
// the build's own font file needs is read, and every offset is checked against the file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Comparing at with the size first keeps the subtraction from wrapping, and no sum can overflow:
// with 10 bytes, at = 9 leaves 1 and gives nullopt.
std::optional<std::uint32_t> u16(const Bytes& b, std::size_t at) {
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return std::uint32_t(b[at]) << 8 | b[at + 1];
}

std::optional<std::uint32_t> u32(const Bytes& b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) return std::nullopt;
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
           std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The array type takes four characters plus the terminating null. The value has the byte order of
// u32, so "head" is 0x68656164 and compares directly with a tag read from the file.
constexpr std::uint32_t tag(const char (&t)[5]) {
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint8_t(t[3]);
}

struct Table {
    std::uint32_t tag = 0;
    Bytes data;
};

struct Face {
    std::uint32_t version = 0;
    std::vector<Table> tables;
};

// Table offsets count from the start of the file, not of the face, and one bad range rejects the
// whole face. The checksum stored at record + 4 is not read, because write_font computes a new
// one.
std::optional<Face> read_face(const Bytes& font, std::size_t offset) {
    const auto version = u32(font, offset);
    const auto count = u16(font, offset + 4);
    if (!version || !count) return std::nullopt;
    Face face{*version, {}};
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t record = offset + 12 + 16 * std::size_t(i);
        const auto t = u32(font, record);
        const auto at = u32(font, record + 8);
        const auto length = u32(font, record + 12);
        if (!t || !at || !length || *at > font.size() || font.size() - *at < *length) {
            return std::nullopt;
        }
        face.tables.push_back({*t, Bytes(font.begin() + *at, font.begin() + *at + *length)});
    }
    return face;
}

// Name id 6 of the face: the first Windows Unicode record (UTF-16BE, taken here for its
// ASCII characters), else the first Mac Roman one.
std::optional<std::string> postscript_name(const Face& face) {
    const auto name = std::find_if(face.tables.begin(), face.tables.end(),
                                   [](const Table& t) { return t.tag == tag("name"); });
    if (name == face.tables.end()) return std::nullopt;
    const Bytes& n = name->data;
    const auto count = u16(n, 2);
    const auto strings = u16(n, 4);
    if (!count || !strings) return std::nullopt;
    std::optional<std::string> mac;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t r = 6 + 12 * std::size_t(i);
        const auto platform = u16(n, r), encoding = u16(n, r + 2), id = u16(n, r + 6);
        const auto length = u16(n, r + 8), at = u16(n, r + 10);
        // The string offset is the record's last field, so if it was read, the others were too and
        // can be dereferenced. A cut-off table ends the search with the Mac name found so far.
        if (!at) break;
        if (*id != 6) continue;
        const std::size_t start = std::size_t(*strings) + *at;
        if (start > n.size() || n.size() - start < *length) continue;
        if (*platform == 3 && (*encoding == 1 || *encoding == 10)) {
            std::string out;
            for (std::size_t k = 0; k + 1 < *length; k += 2) {
                const std::uint32_t unit = std::uint32_t(n[start + k]) << 8 | n[start + k + 1];
                out.push_back(unit < 0x80 ? char(unit) : '?');
            }
            return out;
        }
        // The loop goes on after a Mac name, since a Windows record further down takes precedence.
        if (*platform == 1 && *encoding == 0 && !mac) {
            mac = std::string(n.begin() + std::ptrdiff_t(start),
                              n.begin() + std::ptrdiff_t(start + *length));
        }
    }
    return mac;
}

// Adds big-endian words modulo 2^32, filling the last one with zeros, so 5 bytes count as two
// words. The range from + size must lie within data.
std::uint32_t checksum(const Bytes& data, std::size_t from, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < size ? data[from + i + k] : 0);
        sum += word;
    }
    return sum;
}

void put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void put16(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Writes the directory in a first pass and the data in a second, so the offsets are computed
// before the data is placed. The checkSumAdjustment depends on the whole output and is patched in
// last.
Bytes write_font(Face face) {
    std::sort(face.tables.begin(), face.tables.end(),
              [](const Table& a, const Table& b) { return a.tag < b.tag; });
    const auto n = std::uint32_t(face.tables.size());
    std::uint32_t entry_selector = 0;
    // Gives the floor of log2(n): 17 tables yield 4, a search range of 16 << 4 = 256 and a range
    // shift of 272 - 256 = 16.
    while ((2u << entry_selector) <= n)
        ++entry_selector;
    const std::uint32_t search_range = n ? 16u << entry_selector : 0;
    Bytes out;
    put32(out, face.version);
    put16(out, n);
    put16(out, search_range);
    put16(out, entry_selector);
    put16(out, n * 16 - search_range);
    std::size_t offset = 12 + 16 * std::size_t(n);
    std::optional<std::size_t> head_at;
    for (Table& t : face.tables) {
        const bool head = t.tag == tag("head") && t.data.size() >= 12;
        // The adjustment field counts as zero both in this table's checksum and in the whole
        // file's, so it must be cleared before either is taken.
        if (head) std::fill(t.data.begin() + 8, t.data.begin() + 12, 0);
        put32(out, t.tag);
        put32(out, checksum(t.data, 0, t.data.size()));
        put32(out, std::uint32_t(offset));
        put32(out, std::uint32_t(t.data.size()));
        if (head) head_at = offset;
        // The directory keeps the unpadded length, but the next table starts on a multiple of 4: 5
        // bytes advance the offset by 8. The padding in the loop below must round the same way, or
        // these offsets would be wrong.
        offset += (t.data.size() + 3) & ~std::size_t(3);
    }
    for (const Table& t : face.tables) {
        out.insert(out.end(), t.data.begin(), t.data.end());
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    }
    if (head_at) {
        // The field is still zero here, so storing the difference brings the file's word sum to
        // 0xB1B0AFBA. Tables start on word boundaries, which makes the field one whole word of
        // that sum.
        const std::uint32_t adjustment = 0xB1B0AFBAu - checksum(out, 0, out.size());
        for (int k = 0; k < 4; ++k)
            out[*head_at + 8 + std::size_t(k)] = std::uint8_t(adjustment >> (24 - 8 * k));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <collection> <PostScript name> <output>\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const Bytes font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit, so it is reported here as unreadable.
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<std::size_t> offsets;
    // An empty file gives nullopt, which differs from the tag; it is then tried as a single font
    // at offset 0, where read_face rejects it.
    if (u32(font, 0) == tag("ttcf")) {
        for (std::uint32_t i = 0, count = u32(font, 8).value_or(0); i < count; ++i) {
            if (const auto at = u32(font, 12 + 4 * std::size_t(i))) offsets.push_back(*at);
        }
    } else {
        offsets.push_back(0);
    }
    for (const std::size_t at : offsets) {
        auto face = read_face(font, at);
        // A face that cannot be read or has no name is passed over, as nullopt equals no string.
        // The first match is written and ends the run.
        if (!face || postscript_name(*face) != std::string(argv[2])) continue;
        const Bytes out = write_font(std::move(*face));
        std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        if (!file.good()) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "%s has no face named %s\n", argv[1], argv[2]);
    return 1;
}
