// Record-time arithmetic: RFC 3339 texts read and written, the current time, and
// proleptic Gregorian dates of second counts.
//
// Invariants: (1) nothing here keeps state or fails: malformed input gives a
// defined result value. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// An instant read from an RFC 3339 text.
struct Instant {
    std::int64_t seconds = 0;       // since 1970-01-01T00:00:00Z
    std::uint32_t nanoseconds = 0;  // 0..999,999,999
    friend auto operator<=>(const Instant&, const Instant&) = default;
};

// RFC 3339 date and time with offset ("T"/"Z" in either case, optional
// fraction, a blank accepted in place of "T").
std::optional<Instant> parse_rfc3339(std::string_view text);
// Milliseconds from start to end (the current time when end is absent or
// unreadable); absent when start is unreadable or the span is negative.
std::optional<std::uint64_t> timestamp_span_ms(std::string_view start,
                                               std::optional<std::string_view> end);
// The current UTC time with three fraction digits: 2024-05-01T12:34:56.789Z.
std::string now_timestamp_text();
// RFC 3339 UTC text with the given number of fraction digits (0..9).
std::string format_rfc3339(Instant instant, int fraction_digits);
Instant now_instant();

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day);
// The date and the second of that day of a count of seconds since
// 1970-01-01T00:00:00Z (negative counts lie before it).
struct CivilTime {
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    std::uint32_t second_of_day = 0;  // 0..86,399
};
CivilTime civil_from_seconds(std::int64_t seconds);

}  // namespace korvane
