// Big-endian byte reading and writing for the font and PDF code.
//
// Invariants: (1) a ByteReader never reads outside its span: every read checks
// what remains and reports failure by value; (2) a failed read leaves the
// position where it was. Pure helpers; any thread may use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelmor::detail {

using Bytes = std::span<const std::uint8_t>;

// A four-byte table tag such as "glyf" or "CFF " as one number.
constexpr std::uint32_t tag(std::string_view t) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint32_t(std::uint8_t(t[3]));
}

// The bytes [offset, offset + length) of `data`, or none when they are not all there.
inline std::optional<Bytes> sub_bytes(Bytes data, std::size_t offset, std::size_t length) {
    if (offset > data.size() || length > data.size() - offset) return std::nullopt;
    return data.subspan(offset, length);
}

inline std::uint16_t load_u16(const std::uint8_t* p) {
    return std::uint16_t((unsigned(p[0]) << 8) | p[1]);
}
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}
inline void store_u16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}
inline void append_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

// Reads fixed-size big-endian values at checked offsets of one span.
class ByteReader {
  public:
    explicit ByteReader(Bytes data, std::size_t position = 0) : data_(data), pos_(position) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
    bool skip(std::size_t n) {
        if (n > remaining()) return false;
        pos_ += n;
        return true;
    }

    std::optional<std::uint8_t> u8() {
        if (remaining() < 1) return std::nullopt;
        return data_[pos_++];
    }
    std::optional<std::uint16_t> u16() {
        if (remaining() < 2) return std::nullopt;
        auto v = load_u16(data_.data() + pos_);
        pos_ += 2;
        return v;
    }
    std::optional<std::int16_t> i16() {
        auto v = u16();
        if (!v) return std::nullopt;
        return std::int16_t(*v);
    }
    std::optional<std::uint32_t> u32() {
        if (remaining() < 4) return std::nullopt;
        auto v = load_u32(data_.data() + pos_);
        pos_ += 4;
        return v;
    }
    // An unsigned value of 1 to 4 bytes (CFF offsets).
    std::optional<std::uint32_t> uint_of_size(unsigned size) {
        if (size < 1 || size > 4 || remaining() < size) return std::nullopt;
        std::uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v = (v << 8) | data_[pos_ + i];
        pos_ += size;
        return v;
    }
    std::optional<Bytes> take(std::size_t n) {
        if (n > remaining()) return std::nullopt;
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

  private:
    Bytes data_;
    std::size_t pos_;
};

// Appends big-endian values to a growing buffer.
class ByteWriter {
  public:
    std::vector<std::uint8_t>& bytes() { return out_; }
    std::size_t size() const { return out_.size(); }

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { append_u16(out_, v); }
    void u32(std::uint32_t v) {
        u16(std::uint16_t(v >> 16));
        u16(std::uint16_t(v));
    }
    void uint_of_size(std::uint32_t v, unsigned size) {
        for (unsigned i = size; i-- > 0;)
            out_.push_back(std::uint8_t(v >> (8 * i)));
    }
    void append(Bytes b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void append(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void pad_to(std::size_t alignment) {
        while (out_.size() % alignment != 0)
            out_.push_back(0);
    }
    void put_u16_at(std::size_t at, std::uint16_t v) { store_u16(out_.data() + at, v); }
    void put_u32_at(std::size_t at, std::uint32_t v) {
        put_u16_at(at, std::uint16_t(v >> 16));
        put_u16_at(at + 2, std::uint16_t(v));
    }

  private:
    std::vector<std::uint8_t> out_;
};

}  // namespace pelmor::detail
