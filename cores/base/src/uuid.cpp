/*
 * Builds a random version 4 UUID as 36 lower-case characters. Four 32-bit draws from
 * std::random_device fill sixteen bytes, then six bits are fixed for version and variant, which
 * leaves 122 random.
 */
#include "base/uuid.hpp"

#include <cstdint>
#include <random>

namespace korvane {

std::string random_uuid_v4() {
    std::random_device device;
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 4) {
        const std::uint32_t word = device();
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kDigits[b[i] >> 4]);
        out.push_back(kDigits[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace korvane
