/*
 * Checks the text helpers of the decoder: hex and ASCII rendering, hex input parsing, display
 * words, RFC 3339 time arithmetic and whitespace or case handling. The tests are independent and
 * share no state; the larger ones walk a table of inputs and print the failing input. Much of the
 * weight lies on the border between accepted and rejected text, and on telling empty input from
 * invalid input.
 */
#include "usb/helpers.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using B = std::vector<std::uint8_t>;

TEST(HexPreview, PairsAndAscii) {
    EXPECT_EQ(format_hex_bytes({}), "");
    const B two{0x0A, 0xFF};
    EXPECT_EQ(format_hex_bytes(two), "0a ff");
    // 0x7E is the last printable ASCII code, so it stays as a tilde, while 0x00, 0x7F and the
    // non-ASCII 0xC3 become dots.
    const B ascii{0x41, 0x00, 0x7E, 0x7F, 0xC3};
    EXPECT_EQ(format_ascii_bytes(ascii), "A.~..");
}

TEST(HexDump, SixteenBytesALine) {
    B bytes;
    // Seventeen bytes, one more than a line holds, force a second line with a single byte.
    for (int i = 0; i <= 0x10; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
    const std::string dump = format_hex_dump(bytes);
    const auto nl = dump.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string first = dump.substr(0, nl);
    const std::string second = dump.substr(nl + 1);
    EXPECT_EQ(first.substr(0, 18), "00000000  00 01 02");
    // The tail is a two-blank gap and sixteen dots, since 0x00 to 0x0F are unprintable.
    EXPECT_EQ(first.substr(first.size() - 18), "  ................");
    // A full hex column is 16 * 3 - 1 = 47 characters wide. One pair uses 2, so 45 blanks of
    // padding and the two-blank gap give 47, which keeps the ASCII column aligned.
    EXPECT_EQ(second, "00000010  10" + std::string(47, ' ') + ".");
    // Exactly one full line has no newline, so line breaks separate lines and do not end them.
    EXPECT_EQ(format_hex_dump(B(16, 0x41)).find('\n'), std::string::npos);
    EXPECT_EQ(format_hex_dump({}), "");
}

// Separators alone count as Empty, but one bad token makes the whole input Invalid, as in "12 zz".
// Each token may carry one 0x prefix and needs an even number of digits, so "123" and "0x0x12"
// fail.
TEST(ParseHexBytes, Table) {
    const HexPattern empty{HexPattern::Empty{}};
    const HexPattern invalid{HexPattern::Invalid{}};
    auto bytes = [](B b) { return HexPattern{HexPattern::Bytes{std::move(b)}}; };
    struct Case {
        const char* text;
        HexPattern expected;
    } cases[] = {
        {"", empty},
        {" , - : ", empty},
        {"\xC2\xA0\xE3\x80\x80", empty},  // U+00A0, U+3000
        {"0x12", bytes({0x12})},
        {"12 34", bytes({0x12, 0x34})},
        {"12:34", bytes({0x12, 0x34})},
        {"12-34", bytes({0x12, 0x34})},
        {"12,34", bytes({0x12, 0x34})},
        {"1234", bytes({0x12, 0x34})},
        {"12\xE2\x80\x8A"
         "34",
         bytes({0x12, 0x34})},  // U+200A separates
        {"0X1a2B", bytes({0x1A, 0x2B})},
        {"0x12 0xab", bytes({0x12, 0xAB})},
        {"123", invalid},
        {"0x", invalid},
        {"0x1", invalid},
        {"x12", invalid},
        {"zz", invalid},
        {"12 zz", invalid},
        {"12;34", invalid},
        {"12_34", invalid},
        {"0x0x12", invalid},
        {"\xC3\xA9\xC3\xA9", invalid},  // non-ASCII letters of even byte length
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_hex_bytes(c.text), c.expected) << "input: " << c.text;
    }
}

// One leading plus and extra leading zeros are accepted, and the value decides the range: "0000ff"
// is 255 and fits, "100" is 256 and does not. Blanks are not trimmed.
TEST(ParseHexByte, Table) {
    struct Case {
        const char* text;
        std::optional<std::uint8_t> expected;
    } cases[] = {
        {"00", 0x00},         {"ff", 0xFF},         {"FF", 0xFF},          {"+1a", 0x1A},
        {"0000ff", 0xFF},     {"7", 0x07},          {"", std::nullopt},    {"+", std::nullopt},
        {"-", std::nullopt},  {"-1", std::nullopt}, {"100", std::nullopt}, {"++1", std::nullopt},
        {"g0", std::nullopt}, {" 1", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_hex_byte(c.text), c.expected) << c.text;
}

TEST(DisplayWords, TitleCase) {
    EXPECT_EQ(transfer_type_title(TransferType::Isochronous), "Isochronous");
    EXPECT_EQ(transfer_type_title(TransferType::Unknown), "Unknown");
    EXPECT_EQ(direction_title(TransferDirection::In), "In");
    EXPECT_EQ(direction_title(TransferDirection::Unknown), "Unknown");
}

TEST(TimestampSpan, Table) {
    const char* a = "2024-01-01T00:00:00.000000Z";
    const char* b = "2024-01-01T00:00:01.500000Z";
    EXPECT_EQ(timestamp_span_ms(a, std::string_view(b)), 1500u);
    EXPECT_EQ(timestamp_span_ms(b, std::string_view(a)), std::nullopt);
    EXPECT_EQ(timestamp_span_ms(a, std::string_view(a)), 0u);
    // The end lies 0.4 ms before the start, which still gives 0, whereas the full 1.5 s backwards
    // above gives no value.
    EXPECT_EQ(timestamp_span_ms("2024-01-01T00:00:00.000400Z",
                                std::string_view("2024-01-01T00:00:00.000000Z")),
              0u);
    EXPECT_EQ(timestamp_span_ms("yesterday", std::string_view(a)), std::nullopt);
    // Lower-case separators, a blank for "T" and numeric offsets are RFC 3339 too.
    EXPECT_EQ(
        timestamp_span_ms("2024-01-01t00:00:00z", std::string_view("2024-01-01 01:00:00+01:00")),
        0u);
    // An offset of -00:01 puts the end at 00:01:00 UTC, 60 seconds after the start.
    EXPECT_EQ(
        timestamp_span_ms("2024-01-01T00:00:00Z", std::string_view("2024-01-01T00:00:00-00:01")),
        60'000u);
    // An unreadable end measures up to now.
    const auto to_now = timestamp_span_ms("2020-01-01T00:00:00Z", std::string_view("later"));
    ASSERT_TRUE(to_now.has_value());
    // The bound is 150 million seconds, about 4.75 years after the start of 2020, so the host
    // clock must be set later than that.
    EXPECT_GT(*to_now, 150'000'000'000u);
}

TEST(Rfc3339, RejectsBadDates) {
    // In order: a leap day in a common year, month 13, hour 24, no offset, a dot without digits, a
    // one-digit month and trailing text.
    for (const char* text : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
                             "2024-01-01T00:00:00", "2024-01-01T00:00:00.Z", "2024-1-01T00:00:00Z",
                             "2024-01-01T00:00:00Zjunk"}) {
        EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
    }
    EXPECT_TRUE(parse_rfc3339("2024-02-29T23:59:59.123456789Z").has_value());
}

TEST(NowTimestamp, ThreeFractionDigits) {
    const std::string now = now_timestamp_text();
    // 19 characters of date and time, a dot, three digits and Z make 24; the check also guards the
    // index 19 below.
    ASSERT_EQ(now.size(), 24u);
    EXPECT_EQ(now[19], '.');
    EXPECT_EQ(now.back(), 'Z');
    EXPECT_TRUE(parse_rfc3339(now).has_value());
}

TEST(TextConditions, TrimAndLowercase) {
    EXPECT_EQ(trim_unicode_whitespace("  \t abc \n"), "abc");
    // The literal is split because a hex escape takes in every hex digit that follows, and the "a"
    // would be read as part of it.
    EXPECT_EQ(trim_unicode_whitespace("\xE3\x80\x80"
                                      "a b\xC2\xA0"),
              "a b");
    EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0"), "");
    EXPECT_EQ(trim_unicode_whitespace("\xE9"), "\xE9");  // a stray byte is kept
    // Only ASCII letters change; the two bytes of the accented capital pass through.
    EXPECT_EQ(ascii_lowercase("AbC \xC3\x89"), "abc \xC3\x89");
    EXPECT_TRUE(contains_bytes("hello", ""));
    EXPECT_TRUE(contains_bytes("hello", "ell"));
    EXPECT_FALSE(contains_bytes("hello", "Ell"));
}

}  // namespace
}  // namespace korvane
