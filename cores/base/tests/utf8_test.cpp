#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace korvane {
namespace {

using utf8::BrokenRun;

struct DecodeCase {
    std::string_view text;
    char32_t code_point;
    int length;          // with the maximal subpart rule
    int whole_sequence;  // length with the whole-sequence rule
};

TEST(Utf8, DecodesOneCodePointAndMeasuresBrokenRuns) {
    constexpr char32_t kBad = utf8::kReplacement;
    const DecodeCase cases[] = {
        {"A", U'A', 1, 1},
        {std::string_view("\0", 1), 0, 1, 1},
        {"\xC3\xA9", 0xE9, 2, 2},
        {"\xE2\x82\xAC", 0x20AC, 3, 3},
        {"\xEF\xBF\xBD", 0xFFFD, 3, 3},  // U+FFFD itself is valid
        {"\xF0\x9F\x98\x80", 0x1F600, 4, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 4},
        {"\x80", kBad, 1, 1},              // a lone continuation byte
        {"\xC0\xAF", kBad, 1, 1},          // C0 and C1 never lead
        {"\xF5\x80\x80\x80", kBad, 1, 1},  // nor F5..FF
        {"\xE2\x82", kBad, 2, 2},          // cut short by the end
        {"\xE2\x82\x41", kBad, 2, 2},      // cut short by a non-continuation
        {"\xF0\x9F\x98\x41", kBad, 3, 3},
        {"\xE0\x80\x80", kBad, 1, 3},      // overlong
        {"\xED\xA0\x80", kBad, 1, 3},      // a surrogate
        {"\xF0\x8F\xBF\xBF", kBad, 1, 4},  // overlong
        {"\xF4\x90\x80\x80", kBad, 1, 4},  // above U+10FFFF
        {"\xF4\x90\x41", kBad, 1, 2},
    };
    for (const DecodeCase& c : cases) {
        const utf8::Decoded d = utf8::decode(c.text, 0);
        EXPECT_EQ(d.code_point, c.code_point) << c.text;
        EXPECT_EQ(d.length, c.length) << c.text;
        EXPECT_EQ(d.valid, c.text == "\xEF\xBF\xBD" || c.code_point != kBad) << c.text;
        const utf8::Decoded w = utf8::decode(c.text, 0, BrokenRun::WholeSequence);
        EXPECT_EQ(w.code_point, c.code_point) << c.text;
        EXPECT_EQ(w.length, c.whole_sequence) << c.text;
        EXPECT_EQ(w.valid, d.valid) << c.text;
    }
    // Decoding starts at the position and stops at the end of the view.
    EXPECT_EQ(utf8::decode("ab\xC3\xA9", 2).code_point, 0xE9u);
    EXPECT_EQ(utf8::decode(std::string_view("\xC3\xA9", 1), 0).length, 1);
}

TEST(Utf8, AppendsTheShortestForm) {
    std::string out;
    for (const char32_t cp : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x10FFFFu})
        utf8::append(out, cp);
    EXPECT_EQ(out, "A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    EXPECT_TRUE(utf8::is_valid(out));
}

TEST(Utf8, MakesBytesValidOneReplacementPerMaximalSubpart) {
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
        {"a\xFF\x62", "a\xEF\xBF\xBD\x62"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE2\x82\x41\xE2", "\xEF\xBF\xBD\x41\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Past and inside runs of eight ASCII bytes.
        {"12345678\xE2\x82\xAC"
         "12345678",
         "12345678\xE2\x82\xAC"
         "12345678"},
        {"sixteen ascii by\xFFtes", "sixteen ascii by\xEF\xBF\xBDtes"},
        {"1234567\xC3", "1234567\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::make_valid(c.in), c.out) << c.in;
        EXPECT_EQ(utf8::is_valid(c.in), c.in == c.out) << c.in;
    }
}

// Text mixing ASCII with two-, three- and four-byte characters, and broken runs: every cut
// falls between whole characters ("a·b" keeps its "·" whole).
TEST(Utf8, CutsOnlyBetweenWholeCharacters) {
    struct Case {
        std::string_view text;
        std::vector<std::size_t> cuts;
    };
    const Case cases[] = {
        {"", {0}},
        {"abc", {0, 1, 2, 3}},
        {"a\xC2\xB7"
         "b",
         {0, 1, 3, 4}},  // a·b
        {"\xC3\xA4"
         "x\xE2\x82\xAC"
         "y",
         {0, 2, 3, 6, 7}},  // äx€y
        {"\xE6\xB1\x89"
         "a\xF0\x9F\x98\x80"
         "b",
         {0, 3, 4, 8, 9}},                        // 汉a😀b
        {"\xF0\x9F\x98\x80\xC2\xB7", {0, 4, 6}},  // 😀·
        {"a\x80"
         "b",
         {0, 1, 2, 3}},  // a lone continuation byte
        {"\xE2\x82"
         "a",
         {0, 2, 3}},  // a sequence cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8::boundaries(c.text), c.cuts) << c.text;
}

TEST(Utf8, APrefixWithinABudgetEndsOnACharacter) {
    struct Case {
        std::string_view text;
        std::size_t max_bytes;
        std::string_view prefix;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 9, "abc"},
        {"a\xC2\xB7"
         "b",
         2, "a"},  // not "a\xC2"
        {"a\xC2\xB7"
         "b",
         3, "a\xC2\xB7"},
        {"ab\xE2\x82\xAC", 4, "ab"},  // ab€
        {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
        {"x\xF0\x9F\x98\x80y", 4, "x"},  // x😀y
        {"x\xF0\x9F\x98\x80y", 5, "x\xF0\x9F\x98\x80"},
        {"\xE6\xB1\x89\xE5\xAD\x97", 0, ""},  // 汉字
        {"korvane-worker-thread", 15, "korvane-worker-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8::prefix_within(c.text, c.max_bytes), c.prefix)
            << c.text << " within " << c.max_bytes;
}

}  // namespace
}  // namespace korvane
