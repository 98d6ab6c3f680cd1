// Byte and text helpers shared by the decoders, the analysis code and the views:
// hex and ASCII previews, the hex dump, hex typed by a user, display words of the
// enumerations and text conditions; the record-time arithmetic and the current time
// (time_text.hpp) come with it.
//
// Invariants: (1) nothing here keeps state or fails: malformed input gives a
// defined result value; (2) each function allocates only its result.
// Any thread may call these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "usb/records.hpp"
#include "usb/time_text.hpp"

namespace korvane {

// ---- hex and ASCII ----------------------------------------------------------

// Lower-case hex pairs joined by one blank: "0a ff".
std::string format_hex_bytes(std::span<const std::uint8_t> bytes);
// Same length as the input: 0x20..0x7E kept, everything else ".".
std::string format_ascii_bytes(std::span<const std::uint8_t> bytes);
// Lines of "{:08x}  {:<47}  {}" per 16 bytes, joined by line feeds.
std::string format_hex_dump(std::span<const std::uint8_t> bytes);

// Hex typed by a user.
struct HexPattern {
    struct Empty {
        friend bool operator==(Empty, Empty) = default;
    };
    struct Invalid {
        friend bool operator==(Invalid, Invalid) = default;
    };
    struct Bytes {
        std::vector<std::uint8_t> bytes;  // at least one
        friend bool operator==(const Bytes&, const Bytes&) = default;
    };
    std::variant<Empty, Invalid, Bytes> value;

    bool is_empty() const { return std::holds_alternative<Empty>(value); }
    bool is_invalid() const { return std::holds_alternative<Invalid>(value); }
    const std::vector<std::uint8_t>* bytes() const {
        const auto* b = std::get_if<Bytes>(&value);
        return b ? &b->bytes : nullptr;
    }
    friend bool operator==(const HexPattern&, const HexPattern&) = default;
};

HexPattern parse_hex_bytes(std::string_view text);

// One unsigned hexadecimal byte: an optional leading "+", then hex digits with a
// value of 0..255. Anything else gives none.
std::optional<std::uint8_t> parse_hex_byte(std::string_view text);

// ---- display words ----------------------------------------------------------

std::string_view transfer_type_title(TransferType type);        // "Control" ... "Unknown"
std::string_view direction_title(TransferDirection direction);  // "In", "Out", "Unknown"

// ---- text conditions --------------------------------------------------------

// White space as Unicode defines it (the set that separates hex pieces and
// that text conditions trim).
bool is_unicode_whitespace(char32_t c);
// Trims Unicode white space at both ends of a UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);
// Lower-cases the ASCII letters A-Z only.
std::string ascii_lowercase(std::string_view text);
// Byte-wise substring search; an empty needle is contained everywhere.
bool contains_bytes(std::string_view haystack, std::string_view needle);

}  // namespace korvane
