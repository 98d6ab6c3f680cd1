/*
 * Converts between moments in time and RFC 3339 text. An Instant is whole seconds since 1970 in
 * UTC plus nanoseconds counted forward from there. Formatting splits the seconds into a day number
 * and a second of the day, and a pair of inverse functions turns day numbers into dates and back.
 * Parsing checks the fields, joins them and takes off the zone offset; spans are built on that
 * parser.
 */
#include "usb/time_text.hpp"

#include <chrono>

namespace korvane {
namespace {

// Fills from the right and pads with zeros: 7 at width 2 gives "07". Digits beyond `width` are
// dropped from the left.
void put_digits(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Reads exactly `width` decimal digits at text[pos].
bool read_digits(std::string_view text, std::size_t& pos, int width, std::int64_t& value) {
    // `pos` moves only on success, past all the digits at once; `value` may hold a partial number
    // after a failure.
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

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year. January and
    // February belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first: year -1 falls in era -1
    // with yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Gives the days before each month counted from March: April is month 1 and yields 155 / 5 =
    // 31. For 2000-03-01 the day of the era is 0, and 5 * 146097 - 719468 = 11017.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365, so the last day of a leap year is not pushed
    // into the next one. The final day of an era, 146096, gives 145999 / 365 = 399.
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
    // Keeps the second of the day positive before 1970: -1 becomes day -1 and second 86399.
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
        // Extra digits are cut off, not rounded, so the text is never later than the instant:
        // 999999999 ns with three digits gives 999.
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
    // The month is checked before days_in_month uses it as an index. Second 60 is accepted as a
    // leap second and becomes the first second of the next minute.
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
            // Digits after the ninth are read but ignored. Shorter fractions are scaled up below:
            // ".5" becomes 500000000 ns.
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
    // The offset is subtracted to reach UTC: 12:00:00+02:00 is 10:00:00Z.
    const std::int64_t secs = days * 86'400 + hour * 3600 + minute * 60 + second - offset;
    return Instant{secs, nanos};
}

std::optional<std::uint64_t> timestamp_span_ms(std::string_view start,
                                               std::optional<std::string_view> end) {
    const auto from = parse_rfc3339(start);
    if (!from) return std::nullopt;
    // A missing end and one that cannot be parsed are treated alike: the span runs to the current
    // time.
    std::optional<Instant> to;
    if (end) to = parse_rfc3339(*end);
    if (!to) to = now_instant();
    // The difference of the nanoseconds may be negative: from 10.9 s to 12.1 s it is 2000 ms - 800
    // ms = 1200 ms. The 128-bit type keeps the product from overflowing.
    const __int128 ns = static_cast<__int128>(to->seconds - from->seconds) * 1'000'000'000 +
                        (static_cast<__int128>(to->nanoseconds) - from->nanoseconds);
    const __int128 ms = ns / 1'000'000;
    if (ms < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ms);
}

}  // namespace korvane
