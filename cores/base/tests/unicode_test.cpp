#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#if defined(KORVANE_HAVE_ICU)
#include <unicode/uchar.h>
#endif

namespace korvane {
namespace {

TEST(Unicode, ClassesLettersAndDigitsOfEveryScript) {
    const char32_t alphanumeric[] = {
        U'0',
        U'9',
        U'A',
        U'z',
        0xC4 /* Ä */,
        0xD6 /* Ö */,
        0x3B1 /* α */,
        0x416 /* Ж */,
        0x4E2D /* 中 */,
        0x663 /* Arabic-Indic three */,
        0x2167 /* Ⅷ, Nl */,
        0xBD /* ½, No */,
        0x345 /* combining ypogegrammeni: Other_Alphabetic */,
        0x1D7CE /* math bold zero */,
        0x2F800 /* CJK compatibility ideograph, last plane with letters */};
    for (char32_t c : alphanumeric)
        EXPECT_TRUE(unicode::is_alphanumeric(c)) << std::hex << static_cast<std::uint32_t>(c);
    const char32_t other[] = {U'_',
                              U'-',
                              U'#',
                              U' ',
                              U'!',
                              U'(',
                              0x301 /* combining acute */,
                              0x1F600 /* emoji */,
                              0xFFFD,
                              0x3000,
                              0x10FFFF,
                              0x110000};
    for (char32_t c : other)
        EXPECT_FALSE(unicode::is_alphanumeric(c)) << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Unicode, TrimsWhiteSpaceOfEveryKindAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\n\r\v\f", ""},
        {"  My Capture #2  ", "My Capture #2"},
        {"\u00A0\u3000wide\u2003\u205F", "wide"},  // no-break, ideographic, em and math spaces
        {"\u0085a b\u2028", "a b"},
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not white space
        {"a\xFF ", "a\xFF"},                                   // broken bytes stay
        {" \xE2\x80", "\xE2\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Unicode, LowerCasesEveryScriptOneCodePointForOne) {
    struct Case {
        std::string text;
        std::string lower;
    };
    const Case cases[] = {
        {"USB Hub 2.0", "usb hub 2.0"},
        {"ÄPFEL ß", "äpfel ß"},    // ß has no one-to-one lower case
        {"ΣΟΦΙΑ", "σοφια"},        // no final sigma: one code point at a time
        {"ЖУРНАЛ", "журнал"},      // Cyrillic
        {"İstanbul", "istanbul"},  // the dotted capital I: the simple mapping
        {"ＡＢ", "ａｂ"},          // fullwidth letters
        {"𐐀", "𐐨"},                // Deseret, beyond the basic plane
        {"ĀāĂ", "āāă"},            // alternating pairs
        {"中文", "中文"},          // no case
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},  // broken bytes become U+FFFD
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::lower_case(c.text), c.lower) << c.text;
}

#if defined(KORVANE_HAVE_ICU)
// The committed lower-case table against the ICU of this machine.
TEST(Unicode, LowerCaseAgreesWithIcu) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        ASSERT_EQ(static_cast<UChar32>(unicode::to_lower(static_cast<char32_t>(c))), u_tolower(c))
            << std::hex << static_cast<std::uint32_t>(c);
    }
}

// The committed table against the ICU of this machine, code point by code point.
TEST(Unicode, TablesAgreeWithIcu) {
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        const auto type = u_charType(c);
        const bool alphanumeric = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                                  type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER ||
                                  type == U_OTHER_NUMBER;
        ASSERT_EQ(unicode::is_alphanumeric(static_cast<char32_t>(c)), alphanumeric)
            << std::hex << static_cast<std::uint32_t>(c);
        ASSERT_EQ(unicode::is_white_space(static_cast<char32_t>(c)),
                  static_cast<bool>(u_isUWhiteSpace(c)))
            << std::hex << static_cast<std::uint32_t>(c);
    }
}
#endif

}  // namespace
}  // namespace korvane
