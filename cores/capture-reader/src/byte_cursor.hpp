// Loads of fields whose bytes were checked to be there, and ByteCursor, which
// checks each read itself (the pcapng option list).
//
// Every cursor read names its length and is checked against what remains; a
// read that does not fit returns nothing and leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "capture_reader/pcap.hpp"

namespace korvane::detail {

inline std::uint16_t load_u16(const std::uint8_t* p, ByteOrder order) {
    return order == ByteOrder::Little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t load_u32(const std::uint8_t* p, ByteOrder order) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    if (order == ByteOrder::Big) v = __builtin_bswap32(v);
    return v;
}

class ByteCursor {
  public:
    ByteCursor(std::span<const std::uint8_t> data, ByteOrder order) : data_(data), order_(order) {}

    std::size_t remaining() const { return data_.size() - pos_; }
    bool has(std::size_t n) const { return n <= remaining(); }

    bool skip(std::size_t n) {
        if (!has(n)) return false;
        pos_ += n;
        return true;
    }
    std::optional<std::uint8_t> u8() {
        if (!has(1)) return std::nullopt;
        return data_[pos_++];
    }
    std::optional<std::uint16_t> u16() {
        if (!has(2)) return std::nullopt;
        const auto v = load_u16(data_.data() + pos_, order_);
        pos_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (!has(4)) return std::nullopt;
        const auto v = load_u32(data_.data() + pos_, order_);
        pos_ += 4;
        return v;
    }

  private:
    std::span<const std::uint8_t> data_;
    ByteOrder order_;
    std::size_t pos_ = 0;
};

}  // namespace korvane::detail
