/*
 * Builds pcap and pcapng captures in memory, field by field, for tests that need exact or
 * deliberately odd input. Every integer goes through put_uint in the writer's byte order, and each
 * call appends to one buffer and returns the writer, so calls can be chained. PcapWriter fixes its
 * order when constructed, while a pcapng section sets it for the blocks that follow. The raw
 * methods add bytes with no framing, for truncated or malformed files.
 */
#include "testsupport/pcap_writer.hpp"

namespace korvane::testing {

// Writes the low `width` bytes and silently drops higher ones. 0x0102 at width 2 gives 02 01 in
// little endian (shifts 0, 8) and 01 02 otherwise (shifts 8, 0).
void put_uint(Bytes& out, std::uint64_t value, int width, Endian endian) {
    for (int i = 0; i < width; ++i) {
        const int shift = endian == Endian::Little ? 8 * i : 8 * (width - 1 - i);
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

Bytes bytes_of(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

// The file header comes to 24 bytes: the magic, whose value tells microseconds from nanoseconds,
// two version halves, two zero fields, the snap length and the link type.
PcapWriter::PcapWriter(std::uint32_t link_type, Endian endian, TimeUnit unit, std::uint32_t snaplen)
    : endian_(endian) {
    put_uint(out_, unit == TimeUnit::Micro ? 0xA1B2C3D4 : 0xA1B23C4D, 4, endian_);
    put_uint(out_, 2, 2, endian_);
    put_uint(out_, 4, 2, endian_);
    put_uint(out_, 0, 4, endian_);
    put_uint(out_, 0, 4, endian_);
    put_uint(out_, snaplen, 4, endian_);
    put_uint(out_, link_type, 4, endian_);
}

PcapWriter& PcapWriter::packet(std::span<const std::uint8_t> data, std::uint32_t ts_sec,
                               std::uint32_t fraction, std::optional<std::uint32_t> orig_len) {
    const auto captured = static_cast<std::uint32_t>(data.size());
    packet_header(captured, orig_len.value_or(captured), ts_sec, fraction);
    return raw(data);
}

// Writes only the 16-byte record header, so `captured` may disagree with the bytes that raw adds
// after it.
PcapWriter& PcapWriter::packet_header(std::uint32_t captured, std::uint32_t orig_len,
                                      std::uint32_t ts_sec, std::uint32_t fraction) {
    put_uint(out_, ts_sec, 4, endian_);
    put_uint(out_, fraction, 4, endian_);
    put_uint(out_, captured, 4, endian_);
    put_uint(out_, orig_len, 4, endian_);
    return *this;
}

PcapWriter& PcapWriter::raw(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

PcapngOption tsresol_option(std::uint8_t resolution) {
    return {9, {resolution}};
}

PcapngWriter& PcapngWriter::section(Endian endian) {
    endian_ = endian;
    Bytes body;
    put_uint(body, 0x1A2B3C4D, 4, endian_);
    put_uint(body, 1, 2, endian_);
    put_uint(body, 0, 2, endian_);
    put_uint(body, ~std::uint64_t{0}, 8, endian_);  // section length unknown
    return block(0x0A0D0D0A, body);
}

PcapngWriter& PcapngWriter::interface(std::uint16_t link_type, std::uint32_t snaplen,
                                      const std::vector<PcapngOption>& options) {
    Bytes body;
    put_uint(body, link_type, 2, endian_);
    put_uint(body, 0, 2, endian_);
    put_uint(body, snaplen, 4, endian_);
    for (const PcapngOption& option : options) {
        put_uint(body, option.code, 2, endian_);
        put_uint(body, option.value.size(), 2, endian_);
        body.insert(body.end(), option.value.begin(), option.value.end());
        // Options start on a multiple of four, and the fixed part is 8 bytes, so rounding the
        // whole body pads the option: a 1-byte value ends at 13 and is filled to 16. The length
        // field keeps the unpadded size.
        body.resize((body.size() + 3) & ~std::size_t{3}, 0);
    }
    if (!options.empty()) put_uint(body, 0, 4, endian_);
    return block(1, body);
}

PcapngWriter& PcapngWriter::enhanced(std::uint32_t interface_id, std::uint64_t timestamp,
                                     std::span<const std::uint8_t> data,
                                     std::optional<std::uint32_t> orig_len) {
    Bytes body;
    const auto captured = static_cast<std::uint32_t>(data.size());
    put_uint(body, interface_id, 4, endian_);
    // The 64-bit timestamp is stored as two words, high half first in either byte order.
    put_uint(body, timestamp >> 32, 4, endian_);
    put_uint(body, timestamp & 0xFFFFFFFFu, 4, endian_);
    put_uint(body, captured, 4, endian_);
    put_uint(body, orig_len.value_or(captured), 4, endian_);
    body.insert(body.end(), data.begin(), data.end());
    return block(6, body);
}

// This block has no captured length field; a reader works it out from orig_len and the interface's
// snap length.
PcapngWriter& PcapngWriter::simple(std::span<const std::uint8_t> data, std::uint32_t orig_len) {
    Bytes body;
    put_uint(body, orig_len, 4, endian_);
    body.insert(body.end(), data.begin(), data.end());
    return block(3, body);
}

// The total counts the 12 bytes of framing and the padding, and stands at both ends so that a file
// can be walked backwards. A 5-byte body is padded to 8 and gives a total of 20.
PcapngWriter& PcapngWriter::block(std::uint32_t type, std::span<const std::uint8_t> body) {
    const std::size_t padded = (body.size() + 3) & ~std::size_t{3};
    const auto total = static_cast<std::uint32_t>(12 + padded);
    put_uint(out_, type, 4, endian_);
    put_uint(out_, total, 4, endian_);
    out_.insert(out_.end(), body.begin(), body.end());
    out_.resize(out_.size() + padded - body.size(), 0);
    put_uint(out_, total, 4, endian_);
    return *this;
}

PcapngWriter& PcapngWriter::raw(std::span<const std::uint8_t> bytes) {
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    return *this;
}

}  // namespace korvane::testing
