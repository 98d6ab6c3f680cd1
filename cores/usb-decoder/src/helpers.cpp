#include "usb/helpers.hpp"

#include <chrono>

#include "base/utf8.hpp"

namespace korvane {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_hex_separator(char32_t c) {
    return c == U',' || c == U'-' || c == U':' || is_unicode_whitespace(c);
}

void put_digits(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Reads exactly `width` decimal digits at text[pos].
bool read_digits(std::string_view text, std::size_t& pos, int width, std::int64_t& value) {
    if (pos + static_cast<std::size_t>(width) > text.size()) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
        const char c = text[pos + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(width);
    return true;
}

bool read_char(std::string_view text, std::size_t& pos, char expected) {
    if (pos >= text.size() || text[pos] != expected) return false;
    ++pos;
    return true;
}

bool is_leap(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && is_leap(year)) return 29;
    return kDays[month - 1];
}

}  // namespace

// ---- hex and ASCII ----------------------------------------------------------

std::string format_hex_bytes(std::span<const std::uint8_t> bytes) {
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
        if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) out[i] = static_cast<char>(bytes[i]);
    }
    return out;
}

std::string format_hex_dump(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
        const auto chunk = bytes.subspan(offset, std::min<std::size_t>(16, bytes.size() - offset));
        if (offset != 0) out.push_back('\n');
        char head[8];
        std::uint64_t v = offset;
        for (int i = 7; i >= 0; --i) {
            head[i] = kHexDigits[v & 0x0F];
            v >>= 4;
        }
        out.append(head, 8);
        out.append("  ");
        std::string hex = format_hex_bytes(chunk);
        hex.resize(std::max<std::size_t>(hex.size(), 47), ' ');
        out.append(hex);
        out.append("  ");
        out.append(format_ascii_bytes(chunk));
    }
    return out;
}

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
        if (piece.size() >= 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
            piece.remove_prefix(2);
        }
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
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const int d = hex_value(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
        if (value > 0xFF) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// ---- display words ----------------------------------------------------------

std::string_view transfer_type_title(TransferType type) {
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

// ---- time -------------------------------------------------------------------

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = y + (month <= 2);
}

CivilTime civil_from_seconds(std::int64_t seconds) {
    std::int64_t days = seconds / 86'400;
    std::int64_t rem = seconds % 86'400;
    if (rem < 0) {
        rem += 86'400;
        days -= 1;
    }
    CivilTime out;
    civil_from_days(days, out.year, out.month, out.day);
    out.second_of_day = static_cast<std::uint32_t>(rem);
    return out;
}

std::string format_rfc3339(Instant instant, int fraction_digits) {
    const CivilTime t = civil_from_seconds(instant.seconds);
    char buf[40];
    put_digits(buf, static_cast<std::uint64_t>(t.year < 0 ? 0 : t.year), 4);
    buf[4] = '-';
    put_digits(buf + 5, t.month, 2);
    buf[7] = '-';
    put_digits(buf + 8, t.day, 2);
    buf[10] = 'T';
    put_digits(buf + 11, t.second_of_day / 3600, 2);
    buf[13] = ':';
    put_digits(buf + 14, t.second_of_day / 60 % 60, 2);
    buf[16] = ':';
    put_digits(buf + 17, t.second_of_day % 60, 2);
    std::size_t n = 19;
    if (fraction_digits > 0) {
        if (fraction_digits > 9) fraction_digits = 9;
        buf[n++] = '.';
        std::uint64_t frac = instant.nanoseconds;
        for (int i = fraction_digits; i < 9; ++i)
            frac /= 10;
        put_digits(buf + n, frac, fraction_digits);
        n += static_cast<std::size_t>(fraction_digits);
    }
    buf[n++] = 'Z';
    return std::string(buf, n);
}

Instant now_instant() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t frac = ns % 1'000'000'000;
    if (frac < 0) {
        frac += 1'000'000'000;
        secs -= 1;
    }
    return Instant{secs, static_cast<std::uint32_t>(frac)};
}

std::string now_timestamp_text() {
    return format_rfc3339(now_instant(), 3);
}

std::optional<Instant> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    std::int64_t year, month, day, hour, minute, second;
    if (!read_digits(text, pos, 4, year) || !read_char(text, pos, '-') ||
        !read_digits(text, pos, 2, month) || !read_char(text, pos, '-') ||
        !read_digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) {
        return std::nullopt;
    }
    ++pos;
    if (!read_digits(text, pos, 2, hour) || !read_char(text, pos, ':') ||
        !read_digits(text, pos, 2, minute) || !read_char(text, pos, ':') ||
        !read_digits(text, pos, 2, second)) {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, static_cast<unsigned>(month)) || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    std::uint32_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (digits < 9) {
                nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0) return std::nullopt;
        for (int i = digits; i < 9; ++i)
            nanos *= 10;
    }
    std::int64_t offset = 0;
    if (pos >= text.size()) return std::nullopt;
    if (text[pos] == 'Z' || text[pos] == 'z') {
        ++pos;
    } else if (text[pos] == '+' || text[pos] == '-') {
        const bool negative = text[pos] == '-';
        ++pos;
        std::int64_t oh, om;
        if (!read_digits(text, pos, 2, oh) || !read_char(text, pos, ':') ||
            !read_digits(text, pos, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offset = (oh * 3600 + om * 60) * (negative ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    const std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t secs = days * 86'400 + hour * 3600 + minute * 60 + second - offset;
    return Instant{secs, nanos};
}

std::optional<std::uint64_t> timestamp_span_ms(std::string_view start,
                                               std::optional<std::string_view> end) {
    const auto from = parse_rfc3339(start);
    if (!from) return std::nullopt;
    std::optional<Instant> to;
    if (end) to = parse_rfc3339(*end);
    if (!to) to = now_instant();
    const __int128 ns = static_cast<__int128>(to->seconds - from->seconds) * 1'000'000'000 +
                        (static_cast<__int128>(to->nanoseconds) - from->nanoseconds);
    const __int128 ms = ns / 1'000'000;
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

// ---- text conditions --------------------------------------------------------

bool is_unicode_whitespace(char32_t c) {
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
        while (k > begin && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80 && end - k < 4) {
            --k;
        }
        const utf8::Decoded d = utf8::decode(text, k);
        if (k + d.length != end || !is_unicode_whitespace(d.code_point)) break;
        end = k;
    }
    return text.substr(begin, end - begin);
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains_bytes(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace korvane
