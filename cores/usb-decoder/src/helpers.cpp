/*
 * Text helpers for the USB decoder: bytes to hex, ASCII and dump text, hex text back to bytes,
 * display words for enums, and whitespace, case and substring tests. The dump is put together from
 * the hex and ASCII formatters, so their widths fix its columns. Both hex parsers share one digit
 * lookup, and the byte-list parser and the trimmer share one whitespace test on decoded UTF-8 code
 * points. The functions keep no state between calls.
 */
#include "usb/helpers.hpp"

#include "base/utf8.hpp"

namespace korvane {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Gives -1 for a character that is no hex digit, so callers must test the sign before using the
// result as a number.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_hex_separator(char32_t c) {
    return c == U',' || c == U'-' || c == U':' || is_unicode_whitespace(c);
}

}  // namespace

// ---- hex and ASCII ----------------------------------------------------------

std::string format_hex_bytes(std::span<const std::uint8_t> bytes) {
    // The size below is 3n - 1, which would wrap around to a huge number for an empty span. Three
    // bytes give 8 characters, as in "01 02 03".
    if (bytes.empty()) return {};
    // Made at its final size: a resize from empty would leave spare capacity.
    std::string out(bytes.size() * 3 - 1, '\0');
    char* p = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) *p++ = ' ';
        *p++ = kHexDigits[bytes[i] >> 4];
        *p++ = kHexDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string format_ascii_bytes(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size(), '.');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Bytes outside printable ASCII keep the dot the string was filled with, so output
        // position i still stands for byte i.
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) out[i] = static_cast<char>(bytes[i]);
    }
    return out;
}

std::string format_hex_dump(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        // The last chunk may be shorter than 16 bytes: 20 bytes give one chunk of 16 and one of 4.
        const auto chunk = bytes.subspan(offset, std::min<std::size_t>(16, bytes.size() - offset));
        if (offset != 0) out.push_back('\n');
        char head[8];
        std::uint64_t v = offset;
        // Fills the digits from the right, so offset 0x1f0 reads "000001f0". Eight digits hold the
        // low 32 bits of the offset.
        for (int i = 7; i >= 0; --i) {
            head[i] = kHexDigits[v & 0x0F];
            v >>= 4;
        }
        out.append(head, 8);
        out.append("  ");
        std::string hex = format_hex_bytes(chunk);
        // A full line takes 16 * 3 - 1 = 47 characters. Padding a short last line to that width
        // keeps its ASCII column under the others.
        hex.resize(std::max<std::size_t>(hex.size(), 47), ' ');
        out.append(hex);
        out.append("  ");
        out.append(format_ascii_bytes(chunk));
    }
    return out;
}

// Splits the text at separators and reads each piece as whole bytes, so "0x1A2b, 03" gives 1a 2b
// 03. One bad piece makes the entire result Invalid, while text that is empty or holds nothing but
// separators gives Empty.
HexPattern parse_hex_bytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Skip separators.
        // A broken sequence reads as U+FFFD, which is no separator.
        if (const utf8::Decoded d = utf8::decode(text, i); is_hex_separator(d.code_point)) {
            i += d.length;
            continue;
        }
        // One piece up to the next separator.
        const std::size_t start = i;
        while (i < text.size()) {
            const utf8::Decoded d = utf8::decode(text, i);
            if (is_hex_separator(d.code_point)) break;
            i += d.length;
        }
        std::string_view piece = text.substr(start, i - start);
        // The prefix is dropped once per piece, not per byte. A bare "0x" becomes empty here and
        // fails the length test that follows.
        if (piece.size() >= 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
            piece.remove_prefix(2);
        }
        // An odd count such as "123" is refused because it does not say which digit stands alone.
        if (piece.size() < 2 || piece.size() % 2 != 0) return {HexPattern::Invalid{}};
        for (std::size_t k = 0; k < piece.size(); k += 2) {
            const int hi = hex_value(piece[k]);
            const int lo = hex_value(piece[k + 1]);
            if (hi < 0 || lo < 0) return {HexPattern::Invalid{}};
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
    }
    if (out.empty()) return {HexPattern::Empty{}};
    return {HexPattern::Bytes{std::move(out)}};
}

std::optional<std::uint8_t> parse_hex_byte(std::string_view text) {
    // One leading plus is accepted, but "+" alone is not a number. A "0x" prefix is refused, since
    // 'x' is no hex digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int d = hex_value(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        // Checking after each digit keeps the value at 0xFF or less before the next
        // multiplication, so a long input cannot overflow it. Leading zeros are fine: "0001" gives
        // 1.
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// ---- display words ----------------------------------------------------------

std::string_view transfer_type_title(TransferType type) {
    // Without a default label, compilers can warn when a new enumerator is not handled. Unknown
    // and out-of-range values share the return after the switch.
    switch (type) {
        case TransferType::Control:
            return "Control";
        case TransferType::Bulk:
            return "Bulk";
        case TransferType::Interrupt:
            return "Interrupt";
        case TransferType::Isochronous:
            return "Isochronous";
        case TransferType::Unknown:
            break;
    }
    return "Unknown";
}

std::string_view direction_title(TransferDirection direction) {
    switch (direction) {
        case TransferDirection::In:
            return "In";
        case TransferDirection::Out:
            return "Out";
        case TransferDirection::Unknown:
            break;
    }
    return "Unknown";
}

// ---- text conditions --------------------------------------------------------

bool is_unicode_whitespace(char32_t c) {
    // These are the code points with Unicode's White_Space property. Zero-width space U+200B lies
    // just past the 0x200A range and does not count.
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const utf8::Decoded d = utf8::decode(text, begin);
        if (!is_unicode_whitespace(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the previous code point.
        std::size_t k = end - 1;
        // Continuation bytes have the form 10xxxxxx. The walk covers four bytes at most, the
        // longest UTF-8 sequence, and does not go below begin.
        while (k > begin && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && end - k < 4) {
            --k;
        }
        const utf8::Decoded d = utf8::decode(text, k);
        // The decoded character must reach exactly to end; otherwise stray bytes follow it and
        // trimming stops. For U+3000, stored as E3 80 80, k lands on E3, the length is 3 and end
        // moves back by 3.
        if (k + d.length != end || !is_unicode_whitespace(d.code_point)) break;
        end = k;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Changes ASCII letters alone, so the bytes of multi-byte UTF-8 characters and the length
        // of the text stay as they were.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains_bytes(std::string_view haystack, std::string_view needle) {
    // An empty needle is found at position 0, so it matches every haystack, even an empty one.
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace korvane
