/*
 * Pins the exact text that the JSON writer and its number and string formatters produce. The
 * number and escape tests run tables through free functions, and a random test feeds the text back
 * through Reader. The layout tests replay one sequence of begin, key, value and end calls on
 * different writers, so compact and indented output, or whole and spilled output, can be compared
 * with each other as well as with a literal.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

#include "base/utf8.hpp"
#include "json/json.hpp"
#include "json/testing.hpp"

namespace korvane::json {
namespace {

struct F64Case {
    double value;
    const char* text;
};

// Decimal exponents -5 to 15 give plain notation and anything outside gives exponent form, so 1e15
// is written out while 1e16 becomes 1e+16. Plain whole numbers carry ".0", exponent form does not
// need it, and a positive exponent keeps its plus sign. NaN and the infinities have no JSON number
// and become null.
TEST(JsonNumbers, F64NotationTable) {
    const F64Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {3.0, "3.0"},
        {6144.0, "6144.0"},
        {0.75, "0.75"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.00001, "0.00001"},  // exponent -5: still plain
        {0.000012, "0.000012"},
        {1e-6, "1e-6"},  // exponent -6: exponent notation
        {1.25e-6, "1.25e-6"},
        {1e15, "1000000000000000.0"},
        {1.5e15, "1500000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {1.2345e16, "1.2345e+16"},
        {1.5e300, "1.5e+300"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {-DBL_MAX, "-1.7976931348623157e+308"},
        {DBL_MIN, "2.2250738585072014e-308"},
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_json_f64(c.value), c.text) << c.text;
}

struct F32Case {
    float value;
    const char* text;
};

// The plain range differs from the 64-bit one: it runs from exponent -6 to 12, so 1.5e12f is plain
// and 1.5e13f is not. Digits must be chosen at float width, because 0.9f widened to double would
// print as 0.8999999761581421.
TEST(JsonNumbers, F32NotationTable) {
    const F32Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.75f, "0.75"},
        {0.9f, "0.9"},  // not widened to 64-bit digits
        {0.1f, "0.1"},
        {0.000001f, "0.000001"},  // exponent -6: still plain
        {1.5e-7f, "1.5e-7"},
        {1e12f, "1000000000000.0"},
        {1.5e12f, "1500000000000.0"},
        {1.5e13f, "1.5e+13"},
        {FLT_MAX, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {std::nanf(""), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_json_f32(c.value), c.text) << c.text;
}

// Whatever the value, the text reads back to the same bits at the float's width.
TEST(JsonNumbers, ShortestDigitsReadBackExactly) {
    // The fixed seed makes a failing value come back on the next run. Raw random bits, unlike a
    // uniform range of values, reach all magnitudes, including subnormals.
    std::mt19937_64 random(20240501);
    for (int i = 0; i < 200000; ++i) {
        const double d = std::bit_cast<double>(random());
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        // Non-finite patterns are skipped because they are written as null, which cannot give the
        // bits back.
        if (std::isfinite(d)) {
            const std::string text = format_json_f64(d);
            Reader reader(text);
            double back = 0;
            ASSERT_TRUE(reader.read_f64(back)) << text;
            // Bits are compared instead of values because -0.0 == 0.0 holds, so a lost sign would
            // pass unnoticed.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << text;
        }
        if (std::isfinite(f)) {
            const std::string text = format_json_f32(f);
            // The float text is read at float width, since its digits single out the value only
            // among floats: "0.9" read as a double is a different number from 0.9f.
            Reader reader(text);
            float back = 0;
            ASSERT_TRUE(reader.read_f32(back)) << text;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << text;
        }
    }
}

TEST(JsonWriter, Integers) {
    Writer w;
    w.begin_array();
    w.u64(0);
    w.u64(129);
    w.u64(UINT64_MAX);
    w.i64(-32);
    w.i64(INT32_MIN);
    // An empty optional writes null and still takes its place between commas, while an optional
    // holding 0 writes 0: presence decides, not the value.
    w.u64(std::optional<std::uint16_t>{});
    w.u64(std::optional<std::uint16_t>{0});
    w.i64(std::optional<std::int32_t>{-1});
    w.end_array();
    EXPECT_EQ(w.text(), "[0,129,18446744073709551615,-32,-2147483648,null,0,-1]");
}

// Both members are string views so that a case can hold a NUL byte, where a C string would end.
struct EscapeCase {
    std::string_view text;
    std::string_view json;
};

TEST(JsonWriter, StringEscapes) {
    using namespace std::string_view_literals;
    const EscapeCase cases[] = {
        {"plain", R"("plain")"},
        {"a\tb\"c\xC3\xA9", R"("a\tb\"cé")"},
        {"\x1B", R"("\u001b")"},
        {"\x1F\x01", R"("\u001f\u0001")"},
        {"\b\f\n\r", R"("\b\f\n\r")"},
        {"back\\slash/solidus\x7F", "\"back\\\\slash/solidus\x7F\""},
        {"\0"sv, R"("\u0000")"},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\"\xE4\xB8\xAD\xF0\x9F\x98\x80\""},
        // Not UTF-8: each maximal broken piece becomes one U+FFFD.
        {"a\xC3", "\"a\xEF\xBF\xBD\""},
        {"\xFF"
         "b",
         "\"\xEF\xBF\xBD"
         "b\""},
        {"\xF0\x9F\x98"
         "!",
         "\"\xEF\xBF\xBD!\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.json);
        EXPECT_TRUE(utf8::is_valid(out));
    }
    // Checks the validator itself, since the loop relies on it: it must refuse the surrogate
    // U+D800 and accept U+10FFFF, the highest code point.
    EXPECT_FALSE(utf8::is_valid("\xED\xA0\x80"));
    EXPECT_TRUE(utf8::is_valid("\xF4\x8F\xBF\xBF"));
}

// The statistics of twelve bulk transfers, written with the writer's calls.
void write_sample(Writer& w, bool empty) {
    w.begin_object();
    w.key("totalPackets").u64(empty ? 0 : 12);
    w.key("totalBytes").u64(empty ? 0 : 768);
    w.key("errorCount").u64(0);
    w.key("throughputBps").f64(empty ? 0.0 : 6144.0);
    std::map<std::string, std::uint64_t> types;
    if (!empty) types["bulk"] = 12;
    w.key("transferTypes").count_map(types);
    w.key("topEndpoints").begin_array();
    // Without the endpoint object the array is opened and closed at once, which exercises the
    // empty form "[]" next to the empty map's "{}".
    if (!empty) {
        w.begin_object();
        w.key("endpoint").string("0x81 IN");
        w.key("packets").u64(12);
        w.key("bytes").u64(768);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

TEST(JsonWriter, CompactForm) {
    Writer w(Style::Compact);
    write_sample(w, true);
    EXPECT_EQ(w.text(), R"({"totalPackets":0,"totalBytes":0,"errorCount":0,"throughputBps":0.0,)"
                        R"("transferTypes":{},"topEndpoints":[]})");
}

TEST(JsonWriter, IndentedForm) {
    Writer w(Style::Indented);
    write_sample(w, false);
    // The raw literal holds the line breaks and blanks being tested, two per level, so reindenting
    // it changes the expected text.
    EXPECT_EQ(w.text(), R"({
  "totalPackets": 12,
  "totalBytes": 768,
  "errorCount": 0,
  "throughputBps": 6144.0,
  "transferTypes": {
    "bulk": 12
  },
  "topEndpoints": [
    {
      "endpoint": "0x81 IN",
      "packets": 12,
      "bytes": 768
    }
  ]
})");
    // The same writer is used again: reset must drop the old text and nesting but keep the
    // indented style.
    w.reset();
    write_sample(w, true);
    EXPECT_EQ(w.text(), R"({
  "totalPackets": 0,
  "totalBytes": 0,
  "errorCount": 0,
  "throughputBps": 0.0,
  "transferTypes": {},
  "topEndpoints": []
})");
}

// Removing the blanks and line breaks outside strings of the indented text
// gives the compact text.
TEST(JsonWriter, IndentedDiffersOnlyInWhitespace) {
    // The first string contains a colon, blanks, a comma, quotes and a line feed, so squeezing
    // that ignored string boundaries would damage it.
    auto write = [](Writer& w) {
        w.begin_object();
        w.key("a b").string("x: y, \"z\"\n");
        w.key("list").begin_array();
        w.begin_array();
        w.end_array();
        w.begin_object();
        w.key("k").null();
        w.end_object();
        w.boolean(true);
        w.f32(0.9f);
        w.end_array();
        // The map is given as b, B, a and must come out as B, a, b, which is byte order (0x42,
        // 0x61, 0x62).
        w.key("map").text_map({{"b", "2"}, {"B", "1"}, {"a", ""}});
        w.end_object();
    };
    Writer compact(Style::Compact), indented(Style::Indented);
    write(compact);
    write(indented);
    EXPECT_EQ(testing::squeeze_json(indented.text()), compact.text());
    // The literal is needed as well, because two layouts could agree on the same wrong text.
    EXPECT_EQ(compact.text(), R"({"a b":"x: y, \"z\"\n","list":[[],{"k":null},true,0.9],)"
                              R"("map":{"B":"1","a":"","b":"2"}})");
}

// A document written as the value of a member one level down: its brace
// follows the key, its members are four blanks deep and it closes at two.
TEST(JsonWriter, IndentedStartsAtTheWritersDepth) {
    Writer w(Style::Indented);
    w.begin_object();
    w.key("sessionId").string("s");
    w.key("view").begin_object();
    w.key("devices").begin_array();
    w.end_array();
    w.key("state").begin_object();
    w.key("status").string("idle");
    w.end_object();
    w.end_object();
    w.end_object();
    EXPECT_EQ(w.text(), R"({
  "sessionId": "s",
  "view": {
    "devices": [],
    "state": {
      "status": "idle"
    }
  }
})");

    // A start depth of 1 puts members at 2 * (1 + 1) = 4 blanks and the closing brace at 2 * 1 =
    // 2, matching how "state" sits inside "view" one level further down.
    Writer nested(Style::Indented, 1);
    nested.begin_object();
    nested.key("a").u64(1);
    nested.end_object();
    EXPECT_EQ(nested.text(), "{\n    \"a\": 1\n  }");
}

TEST(JsonWriter, TopLevelScalarsAndEnumerations) {
    enum class Dir : std::uint8_t { In, Out, Unknown };
    // Names are looked up by enumerator value, Dir::Out being 1 and giving "out", so the two lists
    // must keep the same order.
    static constexpr std::string_view kNames[] = {"in", "out", "unknown"};
    Writer w(Style::Indented);
    w.begin_array();
    w.enumeration(Dir::Out, kNames);
    w.enumeration(std::optional<Dir>{}, kNames);
    w.string(std::optional<std::string>{"t"});
    w.f64(std::nan(""));
    w.end_array();
    EXPECT_EQ(w.text(), "[\n  \"out\",\n  null,\n  \"t\",\n  null\n]");

    Writer scalar;
    scalar.f32(3.0f);
    EXPECT_EQ(scalar.text(), "3.0");
}

}  // namespace
}  // namespace korvane::json

namespace korvane::json {
namespace {

// A text given away in pieces is the whole text, in either layout and at any
// threshold; each piece ends at the end of a string or a container.
TEST(JsonWriter, SpilledPiecesMakeTheWholeText) {
    const auto write = [](Writer& w) {
        w.begin_object();
        w.key("a").string("one \"two\"\n");
        w.key("list").begin_array();
        for (int i = 0; i < 50; ++i) {
            w.begin_object();
            w.key("n").u64(static_cast<std::uint64_t>(i));
            w.key("x").f64(i / 3.0);
            w.key("e").begin_array();
            w.end_array();
            w.end_object();
        }
        w.end_array();
        w.key("t").string(std::string(300, 'z'));
        w.end_object();
    };
    for (const Style style : {Style::Compact, Style::Indented}) {
        Writer whole(style, 1);
        write(whole);
        for (const std::size_t threshold : {std::size_t{1}, std::size_t{37}, std::size_t{4096}}) {
            SCOPED_TRACE(threshold);
            // Uses the same style and start depth as the reference writer, and the sink is
            // installed before the first write so that it sees the text from its start.
            Writer pieces(style, 1);
            std::string joined;
            std::size_t count = 0;
            pieces.spill_into(threshold, [&](std::string_view piece) {
                EXPECT_FALSE(piece.empty());
                EXPECT_TRUE(piece.back() == '"' || piece.back() == '}' || piece.back() == ']');
                joined.append(piece);
                ++count;
            });
            write(pieces);
            // What stays buffered is bounded by the threshold, or by 400 characters for the small
            // thresholds.
            EXPECT_LT(pieces.text().size(), std::max<std::size_t>(threshold, 400));
            // Hands over the tail still in the buffer; without it the joined text would stop short
            // of the whole.
            pieces.spill_rest();
            EXPECT_TRUE(pieces.text().empty());
            EXPECT_EQ(joined, whole.text());
            // The small thresholds must give at least two pieces, otherwise nothing was really
            // split.
            EXPECT_GT(count, threshold < 4096 ? 1u : 0u);
        }
    }
}

}  // namespace
}  // namespace korvane::json
