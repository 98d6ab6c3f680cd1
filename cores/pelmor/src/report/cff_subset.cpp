// CFF subsetter: writes a CID-keyed CFF whose glyph i (= CID i) is the glyph
// numbered i. Charstrings are copied unchanged; subroutine indices keep their
// length (so every subroutine number and bias stays valid) but the subroutines
// that no kept glyph calls are emptied. Font DICTs that no kept glyph uses are
// dropped and FDSelect is rewritten. A name-keyed input becomes a CID-keyed
// output with one Font DICT built from its Private DICT.
#include <cmath>

#include "report/cff.hpp"
#include "report/subset.hpp"

namespace pelmor::detail {

namespace {

// An integer operand that starts with byte 28 or 32..254: the forms that DICT data
// and Type 2 charstrings share. None when its bytes run out.
std::optional<int> short_int_operand(std::uint8_t b, ByteReader& r) {
    // Callers pass only 28 or 32..254. In a DICT 255 is reserved and in a charstring it starts a
    // 16.16 number, so both callers sort it out before coming here. Byte 28 is followed by a
    // signed 16-bit value.
    if (b == 28) {
        auto v = r.i16();
        if (!v) return std::nullopt;
        return *v;
    }
    // One byte covers -107..107: 32 gives -107, 139 gives 0 and 246 gives 107.
    if (b <= 246) return int(b) - 139;
    auto b1 = r.u8();
    if (!b1) return std::nullopt;
    // Two-byte forms continue where the one-byte form stops. 247 then 0 gives 108 and 250 then 255
    // gives 1131; 251 then 0 gives -108 and 254 then 255 gives -1131.
    return b <= 250 ? (int(b) - 247) * 256 + *b1 + 108 : -(int(b) - 251) * 256 - *b1 - 108;
}

}  // namespace

// ---- DICT reading (report/cff.hpp) -------------------------------------------

std::optional<std::vector<DictEntry>> parse_dict(Bytes dict) {
    // Operands come before their operator, so values collect in `operands` until an operator byte
    // (0..21) closes the entry. Each entry also keeps its raw bytes, a view into `dict`, so the
    // buffer behind `dict` must outlive the result.
    std::vector<DictEntry> entries;
    std::vector<double> operands;
    std::size_t entry_start = 0;
    ByteReader r(dict);
    while (r.remaining() > 0) {
        const std::uint8_t b = *r.u8();
        if (b <= 21) {
            std::uint16_t op = b;
            if (b == 12) {
                auto b1 = r.u8();
                if (!b1) return std::nullopt;
                // Byte 12 escapes to a second operator byte. Adding 1200 keeps these clear of the
                // one-byte operators: 12 then 30 becomes 1230.
                op = op12(*b1);
            }
            // The raw span runs from the first operand byte through the operator, so appending it
            // to another DICT reproduces the whole entry.
            entries.push_back(
                {op, std::move(operands), dict.subspan(entry_start, r.position() - entry_start)});
            // A moved-from vector has an unspecified state; clear() makes it surely empty for the
            // next entry.
            operands.clear();
            entry_start = r.position();
            continue;
        }
        // Checked before the push, so 513 operands are accepted and a 514th fails the parse.
        if (operands.size() >= kMaxStack) return std::nullopt;
        if (b == 28 || (b >= 32 && b <= 254)) {
            auto v = short_int_operand(b, r);
            if (!v) return std::nullopt;
            operands.push_back(*v);
        } else if (b == 29) {
            auto v = r.u32();
            if (!v) return std::nullopt;
            operands.push_back(double(std::int32_t(*v)));
        } else if (b == 30) {
            // A real number is packed two nibbles to a byte and ends at the first nibble equal to
            // 0xF, in either half. Only its length matters here, because the value is stored as 0;
            // the digits survive in the raw span.
            for (;;) {
                auto nibbles = r.u8();
                if (!nibbles) return std::nullopt;
                if ((*nibbles & 0x0F) == 0x0F || (*nibbles >> 4) == 0x0F) break;
            }
            operands.push_back(0);
        } else {
            // Reached by 22 to 27, 31 and 255.
            return std::nullopt;  // reserved
        }
    }
    // Operands left over at the end have no operator to belong to.
    if (!operands.empty()) return std::nullopt;
    return entries;
}

// Returns the first match when an operator is repeated, and null when it is absent. The pointer
// refers into `dict` and dies with it; offset_operand takes the null, so the two calls can be
// chained.
const DictEntry* find_entry(const std::vector<DictEntry>& dict, std::uint16_t op) {
    for (const auto& e : dict) {
        if (e.op == op) return &e;
    }
    return nullptr;
}

// Operands are stored as doubles, so the range is tested before the cast. The upper limit is the
// largest value a signed 32-bit DICT integer can hold. A real operand reads as 0 here.
std::optional<std::size_t> offset_operand(const DictEntry* e, std::size_t i) {
    if (!e || i >= e->operands.size()) return std::nullopt;
    const double v = e->operands[i];
    if (v < 0 || v > double(0x7FFFFFFF)) return std::nullopt;
    return std::size_t(v);
}

// ---- subsetting ------------------------------------------------------------

namespace {

// Type 2 charstrings nest subroutine calls at most 10 deep.
constexpr int kMaxSubrDepth = 10;
// Charstring bytes interpreted per subset; keeps malicious subroutine fan-out bounded.
constexpr std::size_t kInterpretBudget = 64u << 20;

// Operator numbers use the scheme of parse_dict: one-byte operators as they are, escaped ones
// through op12().
constexpr std::uint16_t kOpCharset = 15, kOpCharStrings = 17, kOpPrivate = 18, kOpSubrs = 19;
constexpr std::uint16_t kOpFontMatrix = op12(7), kOpRos = op12(30), kOpFdArray = op12(36),
                        kOpFdSelect = op12(37), kOpCharstringType = op12(6);

// Top DICT operators that carry neither a string id nor an offset and are copied.
bool copied_top_operator(std::uint16_t op) {
    // An operator left out here is dropped from the output Top DICT. String ids would point into
    // the String INDEX, which is replaced, and offsets would point into the old layout; top_dict
    // writes new values for those it needs.
    switch (op) {
        case 5:  // FontBBox
        case op12(1):
        case op12(2):
        case op12(3):  // isFixedPitch, ItalicAngle, UnderlinePosition
        case op12(4):
        case op12(5):
        case op12(6):  // UnderlineThickness, PaintType, CharstringType
        case op12(7):
        case op12(8):  // FontMatrix, StrokeWidth
        case op12(31):
        case op12(32):
        case op12(33):  // CIDFontVersion, Revision, Type
            return true;
        default:
            return false;
    }
}

// Takes five bytes whatever the value, which lets subset_cff measure a DICT with zero offsets and
// write the real ones later without moving anything.
void write_int5(ByteWriter& w, std::int32_t v) {
    w.u8(29);
    w.u32(std::uint32_t(v));
}
// The size depends on the value, so offsets must go through write_int5 instead. 0 becomes the
// single byte 139, while 391 takes the five-byte form.
void write_int(ByteWriter& w, std::int32_t v) {
    if (v >= -107 && v <= 107) {
        w.u8(std::uint8_t(v + 139));
    } else {
        write_int5(w, v);
    }
}
// Undoes op12(): 1230 is written as 12 then 30, and 17 as the single byte 17.
void write_op(ByteWriter& w, std::uint16_t op) {
    if (op >= 1200) {
        w.u8(12);
        w.u8(std::uint8_t(op - 1200));
    } else {
        w.u8(std::uint8_t(op));
    }
}

// Builds a complete INDEX: count, offset size, count + 1 offsets, then the data. The items are
// views and must stay alive during the call. The count field is 16 bits wide. An empty list is
// just the two count bytes, as CffIndex::parse expects.
std::vector<std::uint8_t> write_index(const std::vector<Bytes>& items) {
    ByteWriter w;
    w.u16(std::uint16_t(items.size()));
    if (items.empty()) return std::move(w.bytes());
    // Offsets are 1-based, so `total` ends as the value of the last and largest offset.
    std::size_t total = 1;
    for (const auto& item : items)
        total += item.size();
    unsigned off_size = 1;
    // Picks the narrowest width that holds the last offset: 254 data bytes give 255 and fit one
    // byte, 255 data bytes give 256 and need two.
    while (off_size < 4 && total >= (std::size_t(1) << (8 * off_size)))
        ++off_size;
    w.u8(std::uint8_t(off_size));
    std::size_t offset = 1;
    w.uint_of_size(std::uint32_t(offset), off_size);
    for (const auto& item : items) {
        offset += item.size();
        w.uint_of_size(std::uint32_t(offset), off_size);
    }
    for (const auto& item : items)
        w.append(item);
    return std::move(w.bytes());
}

// A charstring stores a subroutine number minus this bias, which depends only on the length of the
// INDEX. With 1000 subroutines the bias is 107, so operand -107 calls number 0. Shortening an
// INDEX could change the bias and redirect every call in the copied charstrings.
std::size_t subr_bias(std::uint32_t count) {
    if (count < 1240) return 107;
    if (count < 33900) return 1131;
    return 32768;
}

// The spans here, including those inside the entries and the INDEX, view the source CFF table, so
// they stay valid after the Font DICT that led to them is gone.
struct FontDict {
    std::optional<Bytes> font_matrix;  // raw entry of the Font DICT
    std::vector<DictEntry> private_dict;
    std::optional<CffIndex> local_subrs;
};

// Walks Type 2 charstrings to find every subroutine a glyph calls.
class SubrScanner {
  public:
    // Keeps references to both arguments, so they must outlive the scanner. `global_used` needs
    // one flag for each global subroutine, since it is indexed by subroutine number.
    SubrScanner(const CffIndex& global, std::vector<bool>& global_used)
        : global_(global), global_used_(global_used) {}

    // Each glyph starts with an empty stack and no stems, but budget_ carries on, because the
    // limit covers the whole subset. `local_used` must have one flag per local subroutine of `fd`.
    // False means the charstring could not be followed, and the caller then gives up the subset.
    bool scan_glyph(Bytes charstring, const FontDict& fd, std::vector<bool>& local_used) {
        local_ = fd.local_subrs ? &*fd.local_subrs : nullptr;
        local_used_ = &local_used;
        stack_.clear();
        stems_ = 0;
        bool ended = false;
        return scan(charstring, 0, ended);
    }

  private:
    // Runs one charstring or subroutine body and recurses for calls. The stack and stem count are
    // shared across levels, since a subroutine may consume operands pushed by its caller. `ended`
    // tells the callers that endchar was met inside a subroutine.
    bool scan(Bytes code, int depth, bool& ended) {
        // The glyph itself is depth 0, so ten nested subroutines pass and an eleventh fails. This
        // also stops a subroutine that calls itself.
        if (depth > kMaxSubrDepth) return false;
        ByteReader r(code);
        while (r.remaining() > 0) {
            if (++budget_ > kInterpretBudget) return false;
            const std::uint8_t b = *r.u8();
            // Unlike in a DICT, byte 29 is an operator here (callgsubr), so only 28 and the values
            // from 32 up are numbers.
            if (b >= 32 || b == 28) {
                if (stack_.size() >= kMaxStack) return false;
                if (b == 255) {  // 16.16 fixed
                    auto v = r.u32();
                    if (!v) return false;
                    stack_.push_back(double(std::int32_t(*v)) / 65536.0);
                } else {
                    auto v = short_int_operand(b, r);
                    if (!v) return false;
                    stack_.push_back(*v);
                }
                continue;
            }
            switch (b) {
                case 1:
                case 3:
                case 18:
                case 23:  // stem hints
                    // Each stem takes two operands. The first hint operator may also carry the
                    // glyph width, which the integer division discards: five values are a width
                    // and two stems.
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    break;
                case 19:
                case 20:  // hintmask, cntrmask: implicit vstems, then the mask
                    stems_ += stack_.size() / 2;
                    stack_.clear();
                    // The mask has one bit per stem, rounded up to whole bytes: 9 stems take 2
                    // bytes. A wrong stem count would make mask bytes be read as operators, and
                    // everything after them would be misread.
                    if (!r.skip((stems_ + 7) / 8)) return false;
                    break;
                case 10:
                case 29: {  // callsubr, callgsubr
                    const bool global = b == 29;
                    const CffIndex* index = global ? &global_ : local_;
                    // A local call in a font without local subroutines ends here, as does a call
                    // with no number on the stack.
                    if (!index || stack_.empty()) return false;
                    // Adding the bias turns the stored operand into an index. With 1500
                    // subroutines the bias is 1131, so operand -1000 means number 131.
                    const double number = stack_.back() + double(subr_bias(index->count()));
                    stack_.pop_back();
                    // The operand may be a 16.16 value, so a fractional number is refused along
                    // with one out of range. After this the cast is exact and the flag vector is
                    // indexed within bounds.
                    if (number < 0 || number >= index->count() || number != std::floor(number)) {
                        return false;
                    }
                    const auto i = std::uint32_t(number);
                    // The flag is set only after get() has succeeded, which lets subrs_index
                    // dereference get() for every flagged subroutine.
                    auto subr = index->get(i);
                    if (!subr) return false;
                    (global ? global_used_ : *local_used_)[i] = true;
                    if (!scan(*subr, depth + 1, ended)) return false;
                    // An endchar in the subroutine ends the glyph, so the caller's remaining bytes
                    // must not be run.
                    if (ended) return true;
                    break;
                }
                case 11:
                    // Leaves only this level; `ended` stays false, so the caller goes on after its
                    // call operator.
                    return true;  // return
                case 14:
                    ended = true;
                    return true;  // endchar
                case 12:
                    // Steps over the second byte of an escaped operator, which would otherwise be
                    // taken for an operator or a number.
                    if (!r.skip(1)) return false;
                    stack_.clear();
                    break;
                default:
                    stack_.clear();
                    break;
            }
        }
        // Running out of bytes without return or endchar is accepted.
        return true;
    }

    const CffIndex& global_;
    std::vector<bool>& global_used_;
    const CffIndex* local_ = nullptr;
    std::vector<bool>* local_used_ = nullptr;
    // Operands waiting for the next operator, kept across subroutine calls within a glyph.
    std::vector<double> stack_;
    // Stems declared so far in this glyph; it sets the length of hintmask and cntrmask data.
    std::size_t stems_ = 0;
    // Bumped once per operator or number, over all glyphs scanned by this object.
    std::size_t budget_ = 0;
};

// The Private operator has two operands, size and then offset from the start of the CFF table. A
// missing entry arrives as null and fails in offset_operand.
std::optional<FontDict> read_private(Bytes cff, const DictEntry* private_entry,
                                     std::optional<Bytes> font_matrix) {
    auto size = offset_operand(private_entry, 0);
    auto offset = offset_operand(private_entry, 1);
    if (!size || !offset) return std::nullopt;
    auto raw = sub_bytes(cff, *offset, *size);
    if (!raw) return std::nullopt;
    auto dict = parse_dict(*raw);
    if (!dict) return std::nullopt;
    FontDict fd{font_matrix, std::move(*dict), std::nullopt};
    if (const auto* subrs = find_entry(fd.private_dict, kOpSubrs)) {
        auto at = offset_operand(subrs, 0);
        if (!at) return std::nullopt;
        // The Subrs offset counts from the start of the Private DICT, not of the table: a Private
        // DICT at 2000 with Subrs 46 has its INDEX at 2046.
        fd.local_subrs = CffIndex::parse(cff, *offset + *at);
        if (!fd.local_subrs) return std::nullopt;
    }
    return fd;
}

// FDSelect: the Font DICT of a glyph.
std::optional<std::uint8_t> fd_of_glyph(Bytes cff, std::size_t at, std::uint16_t glyph,
                                        std::uint32_t glyph_count) {
    // Format 0 is one Font DICT byte per glyph. Format 3 is a sorted list of three-byte ranges,
    // each a first glyph and a Font DICT, closed by a two-byte sentinel glyph. Other formats give
    // none.
    ByteReader r(cff, at);
    auto format = r.u8();
    if (!format) return std::nullopt;
    if (*format == 0) {
        if (glyph >= glyph_count || !r.skip(glyph)) return std::nullopt;
        return r.u8();
    }
    if (*format != 3) return std::nullopt;
    auto ranges = r.u16();
    if (!ranges || *ranges == 0) return std::nullopt;
    const std::size_t first = r.position();
    // Covers all ranges and the sentinel at once, so the unchecked load_u16 calls below stay
    // inside the table.
    if (r.remaining() < std::size_t(*ranges) * 3 + 2) return std::nullopt;
    // Last range whose first glyph is at most `glyph`.
    std::size_t lo = 0, hi = *ranges;
    // Keeps the answer in [lo, hi). With ranges starting at 0, 10 and 50, glyph 12 first tries mid
    // 1 (10 <= 12, lo = 1), then mid 2 (50 > 12, hi = 2), and range 1 is the result.
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (load_u16(cff.data() + first + 3 * mid) <= glyph) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    const std::uint8_t* range = cff.data() + first + 3 * lo;
    // The sentinel sits where the first glyph of one more range would be, and is the first glyph
    // number past the last range.
    const std::uint16_t sentinel = load_u16(cff.data() + first + 3 * std::size_t(*ranges));
    // The search never tests range 0, so a glyph before its start is caught here, as is one at or
    // past the sentinel.
    if (load_u16(range) > glyph || glyph >= sentinel) return std::nullopt;
    return range[2];
}

korvane::Err<std::string> fail(const char* what) {
    return korvane::make_error(std::string(what));
}

}  // namespace

// Works in stages: parse the source, find the Font DICT of each kept glyph, scan the charstrings
// for used subroutines, build the parts, lay them out, write them. Any structure that cannot be
// read returns an error instead of a partial font.
SubsetResult subset_cff(const Face& face, const GlyphNumbering& numbering) {
    const auto table = face.table(tag("CFF "));
    if (!table) return fail("font has no CFF table");
    const Bytes cff = *table;
    ByteReader header(cff);
    auto major = header.u8();
    header.skip(1);
    // The result of the skip before this needs no test: if it fails, too few bytes are left and
    // this read fails as well.
    auto header_size = header.u8();
    if (!major || *major != 1 || !header_size) return fail("not a CFF version 1 table");

    // The Name INDEX starts where the header says it ends, which need not be byte 4. The next
    // three INDEXes have no offsets of their own; each starts at the end of the one before, so
    // they must be parsed in this order.
    auto names = CffIndex::parse(cff, *header_size);
    if (!names) return fail("broken Name INDEX");
    auto tops = CffIndex::parse(cff, names->end());
    if (!tops || tops->count() < 1) return fail("broken Top DICT INDEX");
    auto strings = CffIndex::parse(cff, tops->end());
    if (!strings) return fail("broken String INDEX");
    auto global_subrs = CffIndex::parse(cff, strings->end());
    if (!global_subrs) return fail("broken global subroutine INDEX");
    // Only the first font of the table is used.
    auto top_raw = tops->get(0);
    auto top = top_raw ? parse_dict(*top_raw) : std::nullopt;
    if (!top) return fail("broken Top DICT");
    // A missing CharstringType passes, since the CFF default is 2.
    if (const auto* type = find_entry(*top, kOpCharstringType);
        type && (type->operands.empty() || type->operands[0] != 2)) {
        return fail("charstrings are not Type 2");
    }
    auto charstrings_at = offset_operand(find_entry(*top, kOpCharStrings), 0);
    auto charstrings =
        charstrings_at ? CffIndex::parse(cff, *charstrings_at) : std::optional<CffIndex>();
    if (!charstrings) return fail("broken CharStrings INDEX");

    // Font DICTs: the FDArray of a CID-keyed font, else one from the Top DICT.
    const bool cid_keyed = find_entry(*top, kOpRos) != nullptr;
    std::vector<FontDict> fds;
    // For a name-keyed font the zeros are already right, because its single Font DICT has index 0.
    std::vector<std::uint8_t> old_fd(numbering.size(), 0);  // Font DICT of each kept glyph
    if (cid_keyed) {
        auto fd_array_at = offset_operand(find_entry(*top, kOpFdArray), 0);
        auto fd_select_at = offset_operand(find_entry(*top, kOpFdSelect), 0);
        auto fd_array = fd_array_at ? CffIndex::parse(cff, *fd_array_at) : std::nullopt;
        // FDSelect names a Font DICT in one byte, so more than 256 could not be addressed.
        if (!fd_array || !fd_select_at || fd_array->count() == 0 || fd_array->count() > 256) {
            return fail("broken FDArray or FDSelect");
        }
        // Parsed lazily below: only the Font DICTs that kept glyphs use.
        fds.resize(fd_array->count());
        std::vector<bool> parsed(fd_array->count(), false);
        for (std::size_t g = 0; g < numbering.size(); ++g) {
            auto fd = fd_of_glyph(cff, *fd_select_at, numbering.old_ids()[g], charstrings->count());
            // Checked before `fds` and `parsed` are indexed, since FDSelect may name a Font DICT
            // the array lacks.
            if (!fd || *fd >= fds.size()) return fail("glyph without Font DICT");
            old_fd[g] = *fd;
            if (parsed[*fd]) continue;
            auto raw = fd_array->get(*fd);
            auto dict = raw ? parse_dict(*raw) : std::nullopt;
            if (!dict) return fail("broken Font DICT");
            const auto* matrix = find_entry(*dict, kOpFontMatrix);
            auto read = read_private(cff, find_entry(*dict, kOpPrivate),
                                     matrix ? std::optional<Bytes>(matrix->raw) : std::nullopt);
            if (!read) return fail("broken Private DICT");
            fds[*fd] = std::move(*read);
            parsed[*fd] = true;
        }
    } else {
        // No FontMatrix is passed on, as the one in the Top DICT is copied by top_dict; repeating
        // it in the Font DICT would apply the scaling twice.
        auto read = read_private(cff, find_entry(*top, kOpPrivate), std::nullopt);
        if (!read) return fail("broken Private DICT");
        fds.push_back(std::move(*read));
    }

    // Kept glyphs, their Font DICTs (renumbered in first-met order) and used subroutines.
    const std::size_t glyph_count = numbering.size();
    std::vector<Bytes> glyph_code;
    std::vector<std::uint8_t> glyph_fd;  // new Font DICT index per new glyph id
    // -1 marks a Font DICT that no kept glyph has used yet.
    std::vector<int> fd_new_index(fds.size(), -1);
    std::vector<std::size_t> kept_fds;  // old indices in new order
    std::vector<bool> global_used(global_subrs->count(), false);
    std::vector<std::vector<bool>> local_used(fds.size());
    SubrScanner scanner(*global_subrs, global_used);
    for (std::size_t g = 0; g < glyph_count; ++g) {
        auto code = charstrings->get(numbering.old_ids()[g]);
        if (!code) return fail("glyph outside CharStrings");
        const std::size_t fd = old_fd[g];
        // On first use a Font DICT gets the next new number, and its flags get the length the
        // scanner needs. If glyphs use old Font DICTs 5, 2, 5, then 5 becomes 0, 2 becomes 1, and
        // glyph_fd is 0, 1, 0.
        if (fd_new_index[fd] < 0) {
            fd_new_index[fd] = int(kept_fds.size());
            kept_fds.push_back(fd);
            const auto* locals = fds[fd].local_subrs ? &*fds[fd].local_subrs : nullptr;
            local_used[fd].assign(locals ? locals->count() : 0, false);
        }
        if (!scanner.scan_glyph(*code, fds[fd], local_used[fd])) return fail("broken charstring");
        glyph_code.push_back(*code);
        glyph_fd.push_back(std::uint8_t(fd_new_index[fd]));
    }

    // The fixed parts.
    const auto subrs_index = [](const CffIndex& index, const std::vector<bool>& used) {
        // Items start as empty spans, so an unused subroutine keeps its slot with no bytes, and
        // the count, and with it the bias, stays the same.
        std::vector<Bytes> items(index.count());
        for (std::uint32_t i = 0; i < index.count(); ++i) {
            if (used[i]) items[i] = *index.get(i);
        }
        return write_index(items);
    };
    std::vector<std::uint8_t> name_index;
    if (auto name = names->get(0); name && !name->empty()) {
        name_index = write_index({*name});
    } else {
        static constexpr std::uint8_t kFallbackName[] = {'S', 'u', 'b', 's', 'e', 't'};
        name_index = write_index({Bytes(kFallbackName)});
    }
    static constexpr std::uint8_t kAdobe[] = {'A', 'd', 'o', 'b', 'e'};
    static constexpr std::uint8_t kIdentity[] = {'I', 'd', 'e', 'n', 't', 'i', 't', 'y'};
    // The order matters: CFF has 391 predefined strings, numbered 0 to 390, so these two get ids
    // 391 and 392, which top_dict writes in the ROS entry.
    const auto string_index = write_index({Bytes(kAdobe), Bytes(kIdentity)});
    const auto global_index = subrs_index(*global_subrs, global_used);

    ByteWriter charset;
    // Glyph 0 is implied and not listed. Format 2 stores the first CID and how many follow it: 5
    // glyphs give first 1 and 3 more, so CIDs 1 to 4.
    if (glyph_count > 1) {  // one range: CIDs 1 .. n-1
        charset.u8(2);
        charset.u16(1);
        charset.u16(std::uint16_t(glyph_count - 2));
    } else {
        // With glyph 0 alone, format 0 needs no entries after its format byte.
        charset.u8(0);
    }
    ByteWriter fd_select;
    {
        std::vector<std::pair<std::uint16_t, std::uint8_t>> ranges;
        for (std::size_t g = 0; g < glyph_count; ++g) {
            // A range opens only where the Font DICT changes: 0, 0, 1, 1, 0 gives ranges starting
            // at glyphs 0, 2 and 4.
            if (ranges.empty() || ranges.back().second != glyph_fd[g]) {
                ranges.emplace_back(std::uint16_t(g), glyph_fd[g]);
            }
        }
        fd_select.u8(3);
        fd_select.u16(std::uint16_t(ranges.size()));
        for (const auto& [first, fd] : ranges) {
            fd_select.u16(first);
            fd_select.u8(fd);
        }
        // The sentinel closes the last range, one past the last glyph.
        fd_select.u16(std::uint16_t(glyph_count));
    }
    const auto charstrings_index = write_index(glyph_code);

    // Private DICTs with their local subroutines, placed after the FDArray.
    std::vector<std::vector<std::uint8_t>> privates, locals;
    // `privates` and `locals` get one item per kept Font DICT, in the order of kept_fds; the
    // layout and the output index them by the same number.
    for (const std::size_t fd : kept_fds) {
        ByteWriter p;
        for (const auto& e : fds[fd].private_dict) {
            // Entries are copied as raw bytes, because real operands were parsed as 0 and could
            // not be written back. The old Subrs offset is left out, as it no longer fits.
            if (e.op != kOpSubrs) p.append(e.raw);
        }
        std::vector<std::uint8_t> local;
        if (fds[fd].local_subrs) {
            // The Subrs entry adds six bytes, five for the integer and one for the operator, and
            // its offset counts from the start of the DICT. With 40 bytes copied it is 46, exactly
            // the final size.
            const auto size = std::int32_t(p.size() + 6);
            write_int5(p, size);  // Subrs sit right after the Private DICT
            write_op(p, kOpSubrs);
            local = subrs_index(*fds[fd].local_subrs, local_used[fd]);
        }
        privates.push_back(std::move(p.bytes()));
        locals.push_back(std::move(local));
    }

    struct Offsets {
        std::int32_t charset = 0, fd_select = 0, charstrings = 0, fd_array = 0;
        std::vector<std::int32_t> privates;
    };
    const auto top_dict = [&](const Offsets& at) {
        ByteWriter w;
        // ROS must be the first operator of a CID-keyed Top DICT, so it goes before the copied
        // entries.
        write_int(w, 391);  // "Adobe"
        write_int(w, 392);  // "Identity"
        write_int(w, 0);
        write_op(w, kOpRos);
        for (const auto& e : *top) {
            if (copied_top_operator(e.op)) w.append(e.raw);
        }
        write_int5(w, std::int32_t(glyph_count));
        write_op(w, op12(34));  // CIDCount
        write_int5(w, at.charset);
        write_op(w, kOpCharset);
        write_int5(w, at.fd_select);
        write_op(w, kOpFdSelect);
        write_int5(w, at.charstrings);
        write_op(w, kOpCharStrings);
        write_int5(w, at.fd_array);
        write_op(w, kOpFdArray);
        return std::move(w.bytes());
    };
    const auto fd_array = [&](const Offsets& at) {
        std::vector<std::vector<std::uint8_t>> dicts;
        for (std::size_t k = 0; k < kept_fds.size(); ++k) {
            ByteWriter w;
            if (const auto& matrix = fds[kept_fds[k]].font_matrix) w.append(*matrix);
            write_int5(w, std::int32_t(privates[k].size()));
            // In the measuring pass the Private offsets are not known yet, so 0 stands in at the
            // same width.
            write_int5(w, at.privates.empty() ? 0 : at.privates[k]);
            write_op(w, kOpPrivate);
            dicts.push_back(std::move(w.bytes()));
        }
        std::vector<Bytes> items(dicts.begin(), dicts.end());
        return write_index(items);
    };

    // Sizes do not depend on the offsets (all written as 5-byte integers).
    Offsets at;
    // `at` still holds zeros here; only the sizes of these two results are used, and both are
    // built again below with the real offsets.
    const std::size_t top_index_size = write_index({Bytes(top_dict(at))}).size();
    const std::size_t fd_array_size = fd_array(at).size();
    // The 4 is the header. From here on `pos` must advance in exactly the order the parts are
    // appended below; moving a part in one place only would make the offsets point at the wrong
    // data.
    std::size_t pos =
        4 + name_index.size() + top_index_size + string_index.size() + global_index.size();
    at.charset = std::int32_t(pos);
    pos += charset.size();
    at.fd_select = std::int32_t(pos);
    pos += fd_select.size();
    at.charstrings = std::int32_t(pos);
    pos += charstrings_index.size();
    at.fd_array = std::int32_t(pos);
    pos += fd_array_size;
    for (std::size_t k = 0; k < kept_fds.size(); ++k) {
        at.privates.push_back(std::int32_t(pos));
        // The local subroutines follow their Private DICT directly, as its Subrs offset assumes.
        pos += privates[k].size() + locals[k].size();
    }
    // `pos` is wider than the stored 32-bit offsets, so testing the end of the layout covers them
    // all before anything is written.
    if (pos > 0x7FFFFFFF) return fail("subset too large");

    ByteWriter out;
    // Major version 1, minor version 0, header size 4, offset size 4.
    const std::uint8_t cff_header[] = {1, 0, 4, 4};
    out.append(Bytes(cff_header));
    out.append(name_index);
    out.append(write_index({Bytes(top_dict(at))}));
    out.append(string_index);
    out.append(global_index);
    out.append(charset.bytes());
    out.append(fd_select.bytes());
    out.append(charstrings_index);
    out.append(fd_array(at));
    for (std::size_t k = 0; k < kept_fds.size(); ++k) {
        out.append(privates[k]);
        out.append(locals[k]);
    }

    auto tables = common_subset_tables(face, numbering.old_ids());
    tables.push_back({tag("CFF "), std::move(out.bytes())});
    // "OTTO" is the sfnt version tag for OpenType fonts with CFF outlines.
    return write_sfnt(tag("OTTO"), std::move(tables));
}

}  // namespace pelmor::detail
