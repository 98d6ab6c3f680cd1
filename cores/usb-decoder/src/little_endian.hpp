// Little-endian fields of captured bytes and the 8-byte SETUP packet laid out
// in them, for the link-layer parsers, the payload decoders and the fuzz
// targets. The caller makes sure that the bytes read are there.
#pragma once

#include <cstdint>

#include "usb/records.hpp"

namespace korvane::detail {

inline std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t le64(const std::uint8_t* p) {
    return std::uint64_t{le32(p)} | (std::uint64_t{le32(p + 4)} << 32);
}

// The SETUP packet in the 8 bytes at p.
inline UsbSetupPacket read_setup_packet(const std::uint8_t* p) {
    return UsbSetupPacket{p[0], p[1], le16(p + 2), le16(p + 4), le16(p + 6)};
}

}  // namespace korvane::detail
