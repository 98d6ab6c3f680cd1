// Reading CFF (version 1) structures: INDEX and DICT data.
//
// Invariants: (1) a parsed CffIndex lies inside its bytes and get() checks each
// item's offsets again; (2) DICT parsing rejects reserved bytes and operands
// without an operator. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "report/bytes.hpp"

namespace pelmor::detail {

// Type 2 and DICT operand stacks hold at most this many values (the CFF2 limit).
constexpr std::size_t kMaxStack = 513;

constexpr std::uint16_t op12(std::uint8_t b) {
    return std::uint16_t(1200 + b);
}

class CffIndex {
  public:
    static std::optional<CffIndex> parse(Bytes cff, std::size_t offset) {
        ByteReader r(cff, offset);
        auto count = r.u16();
        if (!count) return std::nullopt;
        CffIndex index;
        index.cff_ = cff;
        index.count_ = *count;
        if (*count == 0) {
            index.end_ = offset + 2;
            return index;
        }
        auto off_size = r.u8();
        if (!off_size || *off_size < 1 || *off_size > 4) return std::nullopt;
        index.off_size_ = *off_size;
        index.offsets_at_ = r.position();
        if (!r.skip(std::size_t(*count) * *off_size)) return std::nullopt;
        auto last = r.uint_of_size(*off_size);
        if (!last || *last < 1) return std::nullopt;
        index.data_at_ = r.position() - 1;  // offsets are 1-based
        if (*last - 1 > r.remaining()) return std::nullopt;
        index.end_ = index.data_at_ + *last;
        return index;
    }

    std::uint32_t count() const { return count_; }
    std::size_t end() const { return end_; }

    std::optional<Bytes> get(std::uint32_t i) const {
        if (i >= count_) return std::nullopt;
        ByteReader r(cff_, offsets_at_ + std::size_t(i) * off_size_);
        auto start = r.uint_of_size(off_size_);
        auto stop = r.uint_of_size(off_size_);
        if (!start || !stop || *start < 1 || *start > *stop) return std::nullopt;
        if (data_at_ + *stop > end_) return std::nullopt;
        return cff_.subspan(data_at_ + *start, *stop - *start);
    }

  private:
    Bytes cff_;
    std::uint32_t count_ = 0;
    unsigned off_size_ = 1;
    std::size_t offsets_at_ = 0, data_at_ = 0, end_ = 0;
};

struct DictEntry {
    std::uint16_t op = 0;
    std::vector<double> operands;  // real operands are kept as 0: only integers are read
    Bytes raw;                     // operands and operator, for copying
};

std::optional<std::vector<DictEntry>> parse_dict(Bytes dict);
const DictEntry* find_entry(const std::vector<DictEntry>& dict, std::uint16_t op);
// The integer operand `i` of an entry, when it exists and is a sane offset or size.
std::optional<std::size_t> offset_operand(const DictEntry* e, std::size_t i);

}  // namespace pelmor::detail
