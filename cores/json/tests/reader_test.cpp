/*
 * Checks the JSON reader by its exact error texts and by the values it produces. Small wrappers
 * around outcome turn a read into "ok" or a formatted error, and tables of cases pair such a
 * wrapper with an input and the expected text, so that wording, line and column are all pinned.
 * Later tests cover the nesting limit, the skipping of unknown keys, and decoded records, numbers,
 * strings and maps. The records and their read functions come from the samples namespace, and some
 * tests write a value out and read it back to compare the two.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "json/json.hpp"
#include "json/testing.hpp"
#include "sample_records.hpp"

namespace korvane::json {
namespace {

using namespace samples;

// The display text of the error a reader stops with, or "ok".
template <typename T, typename F>
std::string outcome(std::string_view text, F read) {
    // T is only the type the read function fills. The value is dropped here, so callers of this
    // helper learn whether and where reading stopped, and tests that need the value call
    // read_document themselves.
    auto result = read_document<T>(text, read);
    return result.ok() ? "ok" : format_json_error(result.error());
}

// The wrappers from here to dir_value share one plain signature, because a Case holds a function
// pointer. A lambda with captures or the outcome template itself could not be stored there.
std::string sample(std::string_view text) {
    return outcome<Sample>(text, read_sample);
}
std::string setup(std::string_view text) {
    return outcome<SetupPacket>(text, read_setup);
}
std::string finding(std::string_view text) {
    return outcome<Finding>(text, read_finding);
}
std::string node(std::string_view text) {
    return outcome<Node>(text, read_node);
}
std::string text_value(std::string_view text) {
    return outcome<std::string>(text, [](Reader& r, std::string& v) { return r.read_string(v); });
}
std::string f64_value(std::string_view text) {
    return outcome<double>(text, [](Reader& r, double& v) { return r.read_f64(v); });
}
std::string u8_list(std::string_view text) {
    // The list callback runs once per element and has to consume exactly one value. The slot is
    // appended before the number is read, so a failed element leaves a zero behind in the vector,
    // which does not matter here since outcome drops it.
    return outcome<std::vector<std::uint8_t>>(text, [](Reader& r, std::vector<std::uint8_t>& v) {
        return r.read_list([&] { return r.read_u8(v.emplace_back()); });
    });
}
std::string dir_value(std::string_view text) {
    return outcome<Dir>(text, [](Reader& r, Dir& v) { return r.read_enum(kDirNames, v); });
}

// The views own nothing, so a row must be built from text that outlives the loop, as string
// literals do. A literal converts up to its first NUL byte, so a row cannot hold a raw NUL this
// way; the rows spell it as an escape instead.
struct Case {
    std::string (*read)(std::string_view);
    std::string_view text;
    std::string_view error;
};

// Covers text that is not well-formed JSON, along with input left over after a complete value.
// Running out of input has its own messages, which name what was being parsed: a value, a string,
// a list or an object.
TEST(JsonReaderErrors, SyntaxTable) {
    using namespace std::string_view_literals;
    const Case cases[] = {
        {sample, "", "EOF while parsing a value at line 1 column 0"},
        {sample, "  \n ", "EOF while parsing a value at line 2 column 1"},
        {sample, "{", "EOF while parsing an object at line 1 column 1"},
        {u8_list, "[1", "EOF while parsing a list at line 1 column 2"},
        {sample, R"({"id":"ab)", "EOF while parsing a string at line 1 column 9"},
        {sample, R"({"id" 1})", "expected `:` at line 1 column 7"},
        {u8_list, "[1 2]", "expected `,` or `]` at line 1 column 4"},
        {sample, R"({"id":"a" "b"})", "expected `,` or `}` at line 1 column 11"},
        {sample, R"({"id":nul})", "expected ident at line 1 column 10"},
        {sample, R"({"id":nul)", "EOF while parsing a value at line 1 column 9"},
        {sample, R"({"id":@})", "expected value at line 1 column 7"},
        {text_value, R"("\q")", "invalid escape at line 1 column 3"},
        {text_value, R"("\u12G4")", "invalid escape at line 1 column 7"},
        {text_value, R"("\u12)", "EOF while parsing a string at line 1 column 5"},
        {u8_list, "[01]", "invalid number at line 1 column 3"},
        {f64_value, "-", "EOF while parsing a value at line 1 column 1"},
        {f64_value, "-x", "invalid number at line 1 column 2"},
        {f64_value, "1.", "EOF while parsing a value at line 1 column 2"},
        {f64_value, "1.e5", "invalid number at line 1 column 3"},
        {f64_value, "1e", "EOF while parsing a value at line 1 column 2"},
        {f64_value, "1e+x", "invalid number at line 1 column 4"},
        {f64_value, "1e400", "number out of range at line 1 column 5"},
        {f64_value, "-1e400", "number out of range at line 1 column 6"},
        {f64_value, "1e-400", "ok"},
        {text_value, R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {text_value, R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
        {text_value, R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
        {text_value, R"("\uD800\u0041")",
         "lone leading surrogate in hex escape at line 1 column 13"},
        {text_value, "\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {text_value, "\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
        {text_value, "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
        {sample, "{1:2}", "key must be a string at line 1 column 2"},
        {u8_list, "[1,]", "trailing comma at line 1 column 4"},
        {sample, R"({"id":"a",})", "trailing comma at line 1 column 11"},
        {u8_list, "[] x", "trailing characters at line 1 column 4"},
        {setup, "[1,2,3,4,5,6]", "trailing characters at line 1 column 12"},
        {setup, "[1,2,3,4,5,]", "trailing comma at line 1 column 12"},
        {setup, "[1,2,3,4,5", "EOF while parsing a list at line 1 column 10"},
        {setup, R"({"bmRequestType":1)", "EOF while parsing an object at line 1 column 18"},
        {setup, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {setup, "{\n  \"bmRequestType\": 1,\n  \"bRequest\": x\n}",
         "expected value at line 3 column 15"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the streamed input tells which row
    // failed, since the rows share one source line.
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

// Covers JSON whose content does not fit the target type. Records report the first unmet field in
// table order, not in text order, and a range error quotes the number as read while a type error
// also names the kind of value found.
TEST(JsonReaderErrors, DataTable) {
    // A wrong scalar is reported at its last character: the 300 in `{"bmRequestType":300}` fills
    // columns 18 to 20, so the error says 20. A wrong list or map is reported before its bracket
    // is consumed, at column 17. An invalid length is the index of the first element that may not
    // be missing: `["a","paired"]` gives 4, because elements 2 and 3 of that record have defaults
    // and the title at index 4 has none.
    const Case cases[] = {
        {setup, "{}", "missing field `bmRequestType` at line 1 column 2"},
        {setup, R"({"bRequest":1,"wValue":2,"wIndex":3,"wLength":4})",
         "missing field `bmRequestType` at line 1 column 48"},
        {setup, R"({"bmRequestType":1,"bRequest":2,"wValue":3,"wIndex":4})",
         "missing field `wLength` at line 1 column 54"},
        {setup, "[]",
         "invalid length 0, expected struct UsbSetupPacket with 5 elements at line 1 column 2"},
        {setup, "[1, 2, 3 ]",
         "invalid length 3, expected struct UsbSetupPacket with 5 elements at line 1 column 10"},
        {setup, R"("x")",
         R"(invalid type: string "x", expected struct UsbSetupPacket at line 1 column 3)"},
        {setup, "null", "invalid type: null, expected struct UsbSetupPacket at line 1 column 4"},
        {setup, "12",
         "invalid type: integer `12`, expected struct UsbSetupPacket at line 1 column 2"},
        {setup, R"({"bmRequestType":300})",
         "invalid value: integer `300`, expected u8 at line 1 column 20"},
        {setup, R"({"bmRequestType":-1})",
         "invalid value: integer `-1`, expected u8 at line 1 column 19"},
        {setup, R"({"bmRequestType":5.0})",
         "invalid type: floating point `5.0`, expected u8 at line 1 column 20"},
        {setup, R"({"bmRequestType":1e3})",
         "invalid type: floating point `1000.0`, expected u8 at line 1 column 20"},
        {setup, R"({"bmRequestType":"5"})",
         R"(invalid type: string "5", expected u8 at line 1 column 20)"},
        {setup, R"({"bmRequestType":"a\"b\n"})",
         R"(invalid type: string "a\"b\n", expected u8 at line 1 column 25)"},
        {setup, R"({"bmRequestType":"\u0000\u0001"})",
         R"(invalid type: string "\0\u{1}", expected u8 at line 1 column 31)"},
        {setup, R"({"bmRequestType":true})",
         "invalid type: boolean `true`, expected u8 at line 1 column 21"},
        {setup, R"({"bmRequestType":[1]})",
         "invalid type: sequence, expected u8 at line 1 column 17"},
        {setup, R"({"bmRequestType":{}})", "invalid type: map, expected u8 at line 1 column 17"},
        {setup, R"({"wValue":65536})",
         "invalid value: integer `65536`, expected u16 at line 1 column 15"},
        {setup, R"({"bmRequestType":1,"bmRequestType":2})",
         "duplicate field `bmRequestType` at line 1 column 34"},
        {setup, R"({"bmRequestType":1,"bmRequestType" :2})",
         "duplicate field `bmRequestType` at line 1 column 35"},
        {sample, R"({"setup":null,"setup":{}})", "duplicate field `setup` at line 1 column 21"},
        {sample, R"({"direction":"IN"})",
         "unknown variant `IN`, expected one of `in`, `out`, `unknown` at line 1 column 17"},
        {sample, R"({"direction":null})", "expected value at line 1 column 14"},
        {sample, R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {sample, R"({"status":3221225476})",
         "invalid value: integer `3221225476`, expected i32 at line 1 column 20"},
        {sample, R"({"status":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32 at line 1 column 21"},
        {sample, R"({"length":-1})",
         "invalid value: integer `-1`, expected usize at line 1 column 12"},
        {sample, R"({"length":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e+19`, expected usize at line 1 column "
         "30"},
        {sample, R"({"length":-0})",
         "invalid type: floating point `-0.0`, expected usize at line 1 column 12"},
        {sample, R"({"bus":true})",
         "invalid type: boolean `true`, expected u16 at line 1 column 11"},
        {sample, R"({"bus":nulx})", "expected ident at line 1 column 11"},
        {sample, R"({"bus":nul)", "EOF while parsing a value at line 1 column 10"},
        {sample, R"({"setup":{"bmRequestType":1}})",
         "missing field `bRequest` at line 1 column 28"},
        {finding, R"({"id":"a","mode":"raw"})",
         "unknown variant `raw`, expected `paired` or `raw-urbs` at line 1 column 22"},
        {finding, R"(["a","paired"])",
         "invalid length 4, expected struct Diagnostic with 6 elements at line 1 column 14"},
        {finding, R"(["a"])",
         "invalid length 1, expected struct Diagnostic with 6 elements at line 1 column 5"},
        {finding, R"({"confidence":"x"})",
         R"(invalid type: string "x", expected f32 at line 1 column 17)"},
        {finding, R"({"related":null})",
         "invalid type: null, expected a sequence at line 1 column 15"},
        {finding, R"({"related":[{"kind":"packet"}]})", "missing field `id` at line 1 column 29"},
        {finding, R"({"related":[["packet"]]})",
         "invalid length 1, expected struct EvidenceRef with 2 elements at line 1 column 22"},
        {node, R"({"fields":null})", "invalid type: null, expected a map at line 1 column 14"},
        {node, R"({"fields":{"a":2}})",
         "invalid type: integer `2`, expected a string at line 1 column 16"},
        {node, R"({"ID":"x","fields":{},"children":[]})", "missing field `id` at line 1 column 36"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

// An enumeration value is either a string or an object with a single key whose value is null.
TEST(JsonReaderErrors, EnumerationShapes) {
    // The name is checked as soon as the key is read, so `{"Out":null}` fails at column 6, before
    // the null. A second key is refused even if it is a valid name, and a bare null, number or
    // list is a syntax error, not a type error.
    const Case cases[] = {
        {dir_value, R"("out")", "ok"},
        {dir_value, " { \"unknown\" :\n\tnull } ", "ok"},
        {dir_value, R"("Out")",
         "unknown variant `Out`, expected one of `in`, `out`, `unknown` at line 1 column 5"},
        {dir_value, R"({"Out":null})",
         "unknown variant `Out`, expected one of `in`, `out`, `unknown` at line 1 column 6"},
        {dir_value, R"({"in":1})", "invalid type: integer `1`, expected unit at line 1 column 7"},
        {dir_value, R"({"in":"x"})",
         R"(invalid type: string "x", expected unit at line 1 column 9)"},
        {dir_value, R"({"in":nul})", "expected ident at line 1 column 10"},
        {dir_value, R"({"in":null,"out":null})", "expected value at line 1 column 10"},
        {dir_value, R"({"in" null})", "expected `:` at line 1 column 7"},
        {dir_value, R"({"in":null)", "EOF while parsing an object at line 1 column 10"},
        {dir_value, R"({"in":)", "EOF while parsing a value at line 1 column 6"},
        {dir_value, "{}", "expected value at line 1 column 2"},
        {dir_value, "{", "EOF while parsing an object at line 1 column 1"},
        {dir_value, "{1:null}", "key must be a string at line 1 column 2"},
        {dir_value, "null", "expected value at line 1 column 1"},
        {dir_value, "2", "expected value at line 1 column 1"},
        {dir_value, "[\"in\"]", "expected value at line 1 column 1"},
        {dir_value, "", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

// Gives levels opening brackets followed by as many closing ones, so column k of the text is also
// the bracket that opens level k.
std::string nested_lists(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

std::string read_list_tree(const std::string& text) {
    // Reads lists of lists: an element is a list whenever the text says so.
    struct Walk {
        // Walk passes itself to read_list as the element callback, so each nested bracket adds one
        // call. The recursion ends at an empty list, or when the reader refuses to go deeper.
        Reader& r;
        bool operator()() const { return r.read_list(*this); }
    };
    // The int is a placeholder, as read_document needs a result type to fill and only the outcome
    // of the read is of interest.
    return outcome<int>(text, [](Reader& r, int&) { return r.read_list(Walk{r}); });
}

// 127 nested levels read, and the bracket that would open the 128th is refused at its own column.
TEST(JsonReaderNesting, BudgetOf128Levels) {
    EXPECT_EQ(read_list_tree(nested_lists(127)), "ok");
    EXPECT_EQ(read_list_tree(nested_lists(128)), "recursion limit exceeded at line 1 column 128");

    // The object shape of an enumeration takes a level too.
    auto enum_in_lists = [](int lists) {
        // With 126 lists the object is level 127 and reads. With 127 lists the brace is the 128th
        // character and the 128th level, so the error points at it.
        std::string text = std::string(lists, '[') + R"({"in":null})" + std::string(lists, ']');
        struct Walk {
            Reader& r;
            int left;
            bool operator()() const {
                // The counter decides when to switch from lists to the enumeration, because this
                // callback cannot see which kind of value comes next.
                if (left == 0) {
                    Dir d{};
                    return r.read_enum(kDirNames, d);
                }
                return r.read_list(Walk{r, left - 1});
            }
        };
        return outcome<int>(text, [lists](Reader& r, int&) {
            // This call reads the outermost list itself, so Walk starts one lower. For two lists,
            // Walk begins with left at 1, reads the inner list, and reaches 0 at the enumeration.
            return r.read_list(Walk{r, lists - 1});
        });
    };
    EXPECT_EQ(enum_in_lists(126), "ok");
    EXPECT_EQ(enum_in_lists(127), "recursion limit exceeded at line 1 column 128");
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// A descriptor-like tree: 63 levels of nodes read, a 64th does not.
TEST(JsonReaderNesting, NodeTreeDepth) {
    // Builds a chain, not a bushy tree: the root counts as level 1 and the loop adds one child per
    // further level. Following a pointer to the newest child works because each children vector
    // gets a single push, so no later push moves a node that is already linked.
    auto tree = [](int levels) {
        Node root{"n1", {{"k", "v"}}, {}};
        Node* at = &root;
        for (int i = 2; i <= levels; ++i) {
            at->children.push_back(Node{"n" + std::to_string(i), {{"k", "v"}}, {}});
            at = &at->children.back();
        }
        return testing::json_text(write_node, root);
    };
    // A node costs two levels, its object and the children list around the next node. The 63rd
    // object is therefore level 125 and what it opens is level 126, while the 64th object is level
    // 127 and the next thing opened inside it would be the 128th.
    const std::string ok = tree(63);
    auto read = read_document<Node>(ok, read_node);
    // ASSERT ends the test here on failure, so value() below is not reached without a value.
    ASSERT_TRUE(read.ok()) << format_json_error(read.error());
    EXPECT_EQ(testing::json_text(write_node, read.value()), ok);
    // Only the message is compared, its 24 characters, since the position depends on how the
    // writer lays out the text.
    EXPECT_EQ(node(tree(64)).substr(0, 24), "recursion limit exceeded");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Skipped values cost nothing of the budget and are scanned without recursion,
// but must still be well-formed.
TEST(JsonReaderSkipping, UnknownKeysAreSkippedWhateverTheirValue) {
    // 200 levels are more than the reader allows for values it reads, so the "ok" below shows that
    // a skipped value is not counted against that limit.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // The key x appears twice and is accepted, since the duplicate check concerns the fields of
    // the table and not unknown keys. BRequest differs from bRequest in case alone, so it is
    // skipped as well and its boolean never meets the u8 check.
    EXPECT_EQ(setup(R"({"comment":)" + deep +
                    R"(,"bmRequestType":1,"x":{"a":[1,{"b":null}],"c":-1.5e3},"bRequest":2,)"
                    R"("wValue":3,"x":"again","wIndex":4,"wLength":5,"BRequest":true})"),
              "ok");

    // Skipping has its own wording for a trailing comma: `[1,]` gives "expected value" here, and
    // an object ending in a comma gives "key must be a string", whereas a value that is read
    // reports "trailing comma" for both.
    const Case cases[] = {
        {setup, R"({"x":[1,]})", "expected value at line 1 column 9"},
        {setup, R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
        {setup, R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
        {setup, R"({"x":{1:2}})", "key must be a string at line 1 column 7"},
        {setup, R"({"x":{"a":1,}})", "key must be a string at line 1 column 13"},
        {setup, R"({"x":01})", "invalid number at line 1 column 7"},
        {setup, R"({"x":-})", "invalid number at line 1 column 7"},
        {setup, R"({"x":"\q"})", "invalid escape at line 1 column 8"},
        {setup, R"({"x":tru})", "expected ident at line 1 column 9"},
        {setup, R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
        {setup, R"({"x":{"a":1)", "EOF while parsing an object at line 1 column 11"},
        {setup, R"({"x":})", "expected value at line 1 column 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

TEST(JsonReaderSkipping, HostileTenMegabyteNesting) {
    // Large enough that one call per level would exhaust an ordinary call stack, so these inputs
    // end in a normal error only if skipping keeps its nesting state elsewhere.
    const std::size_t n = 10'000'000;
    std::string open = R"({"x":)" + std::string(n, '[');
    EXPECT_EQ(setup(open).substr(0, 24), "EOF while parsing a list");

    // The skip succeeds here, and the outer object then closes without any of its fields. The text
    // is a single line, so the column of that last brace equals the size of the text.
    std::string balanced = R"({"x":)" + std::string(n / 2, '[') + std::string(n / 2, ']') + "}";
    EXPECT_EQ(setup(balanced),
              "missing field `bmRequestType` at line 1 column " + std::to_string(balanced.size()));

    // The text ends right after a colon, so the reader is waiting for a value and not for the rest
    // of an object.
    std::string objects = R"({"x":)";
    for (std::size_t i = 0; i < n / 6; ++i)
        objects += R"({"a":)";
    EXPECT_EQ(setup(objects).substr(0, 25), "EOF while parsing a value");

    // Read values stop at the budget, however deep the text goes.
    std::string children;
    // Every repeat opens an object and a list, so the limit is met at the list of the 64th repeat,
    // long before the end of the text.
    for (std::size_t i = 0; i < n / 14; ++i)
        children += R"({"children":[)";
    EXPECT_EQ(node(children).substr(0, 24), "recursion limit exceeded");
    EXPECT_EQ(read_list_tree(std::string(n, '[')).substr(0, 24), "recursion limit exceeded");
}

// Uses a Reader directly, without read_document. The span covers the value alone: blanks around it
// are left out, while the quotes of a string and the case of a key stay as written.
TEST(JsonReaderSkipping, SkipValueHandsBackItsText) {
    Reader r(R"( [ {"Name":"a"} , 5 ,"s"] )");
    std::vector<std::string> parts;
    ASSERT_TRUE(r.read_list([&] {
        std::string_view span;
        // Returning false hands the failure up through read_list, which is how the callbacks in
        // these tests stop a read.
        if (!r.skip_value(&span)) return false;
        parts.emplace_back(span);
        return true;
    }));
    // Nothing calls finish on behalf of a bare Reader, so the test does. The blank after the
    // closing bracket is allowed.
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(parts, (std::vector<std::string>{R"({"Name":"a"})", "5", R"("s")"}));
}

// ---- values that read ---------------------------------------------------------

TEST(JsonReaderValues, RecordFormsAndOptionalValues) {
    // One expected record serves both forms below. The length is the largest 64-bit value, which a
    // detour through double would round.
    Sample expected;
    expected.id = "packet-1";
    expected.direction = Dir::In;
    expected.endpoint = 129;
    expected.length = UINT64_MAX;
    expected.setup = SetupPacket{128, 6, 256, 0, 18};

    // The keys come in a different order than the table, direction uses the object form, and a
    // line break stands before the last null. bus and status are null while dataRef and filter are
    // absent, and both ways leave the optional empty.
    auto keyed = read_document<Sample>(
        R"({"length":18446744073709551615,"setup":{"wLength":18,"wValue":256,"wIndex":0,)"
        R"("bRequest":6,"bmRequestType":128},"endpoint":129,"direction":{"in":null},)"
        R"("id":"packet-1","bus":null,"status": 	
 null})",
        read_sample);
    ASSERT_TRUE(keyed.ok()) << format_json_error(keyed.error());
    EXPECT_EQ(keyed.value(), expected);

    // Elements follow the order of the field table, so an empty optional needs a null to hold its
    // place.
    auto positional = read_document<Sample>(
        R"(["packet-1",null,"in",129,null,18446744073709551615,[128,6,256,0,18],null,null])",
        read_sample);
    ASSERT_TRUE(positional.ok()) << format_json_error(positional.error());
    EXPECT_EQ(positional.value(), expected);

    // Optional fields must be present in the positional form.
    EXPECT_EQ(sample(R"(["packet-1",null,"in",129,null,1,null,null])"),
              "invalid length 8, expected struct Sample with 9 elements at line 1 column 43");

    // Fills the optionals with values easily mistaken for absence: bus is 0, not empty, and filter
    // holds the Unknown enumerator, not nothing.
    Sample full = expected;
    full.bus = 0;
    full.status = -1073741820;
    full.data_ref = "payload-1";
    full.filter = Dir::Unknown;
    testing::expect_json_round_trip(full, write_sample, [](std::string_view text) {
        return read_document<Sample>(text, read_sample);
    });
}

TEST(JsonReaderValues, DefaultsAndNullFloats) {
    // ruleId and confidence are left out, so the members keep what their initializers gave them.
    auto keyed = read_document<Finding>(
        R"({"id":"diag-1","mode":"raw-urbs","title":"t","related":[]})", read_finding);
    ASSERT_TRUE(keyed.ok());
    EXPECT_EQ(keyed->rule_id, "");
    EXPECT_EQ(keyed->confidence, 0.75f);
    EXPECT_EQ(keyed->mode, Mode::RawUrbs);

    // null, which the writer makes of NaN, reads as the default.
    auto null_confidence = read_document<Finding>(
        R"(["d","paired","r",null,"t",[["packet","packet-1"],{"id":"p2","kind":"k"}]])",
        read_finding);
    ASSERT_TRUE(null_confidence.ok()) << format_json_error(null_confidence.error());
    EXPECT_EQ(null_confidence->confidence, 0.75f);
    // The first reference is written as a list and the second as an object with id before kind,
    // and both land in the right members.
    EXPECT_EQ(null_confidence->related, (std::vector<Ref>{{"packet", "packet-1"}, {"k", "p2"}}));

    auto integer_confidence =
        read_document<Finding>(R"(["d","paired","r",1,"t",[]])", read_finding);
    ASSERT_TRUE(integer_confidence.ok());
    EXPECT_EQ(integer_confidence->confidence, 1.0f);

    // The caller supplies the fallback for null, here 0.0. Plain read_f64 has none and refuses
    // null, as the last line of this test shows.
    auto throughput = read_document<double>(
        "null", [](Reader& r, double& v) { return r.read_f64_or_null(v, 0.0); });
    ASSERT_TRUE(throughput.ok());
    EXPECT_EQ(throughput.value(), 0.0);
    EXPECT_EQ(f64_value("null"), "invalid type: null, expected f64 at line 1 column 4");
}

TEST(JsonReaderValues, NumbersConvertToTheNearestValue) {
    // A failed read becomes NaN, which compares unequal to every number, so the EXPECT_EQ lines
    // fail instead of passing by accident.
    auto f64 = [](std::string_view text) {
        auto r = read_document<double>(text, [](Reader& r, double& v) { return r.read_f64(v); });
        return r.ok() ? r.value() : std::nan("");
    };
    EXPECT_EQ(f64("1200"), 1200.0);
    EXPECT_EQ(f64("-5"), -5.0);
    EXPECT_EQ(f64("0.1"), 0.1);
    EXPECT_EQ(f64("2.2250738585072011e-308"), 2.2250738585072011e-308);
    // Thirty digits do not fit a 64-bit integer, so the value has to come out as the nearest
    // double.
    EXPECT_EQ(f64("123456789012345678901234567890"), 1.2345678901234568e29);
    EXPECT_EQ(f64("1E2"), 100.0);
    // The value underflows to zero but keeps its sign. A comparison with 0.0 would not notice a
    // lost sign, hence signbit.
    EXPECT_TRUE(std::signbit(f64("-1e-400")));
    EXPECT_EQ(f64("4.9e-324"), 5e-324);

    auto f32 = [](std::string_view text) {
        auto r = read_document<float>(text, [](Reader& r, float& v) { return r.read_f32(v); });
        return r.ok() ? r.value() : std::nanf("");
    };
    EXPECT_EQ(f32("0.9"), 0.9f);
    // 16777217 is 2^24 + 1, which a float cannot hold. It lies midway between 16777216 and
    // 16777218, and the tie goes to the even significand.
    EXPECT_EQ(f32("16777217"), 16777216.0f);

    auto i32 = read_document<std::int32_t>(
        "-2147483648", [](Reader& r, std::int32_t& v) { return r.read_i32(v); });
    ASSERT_TRUE(i32.ok());
    EXPECT_EQ(i32.value(), INT32_MIN);
}

TEST(JsonReaderValues, StringsDecodeEscapes) {
    auto text = [](std::string_view json) {
        auto r = read_document<std::string>(
            json, [](Reader& r, std::string& v) { return r.read_string(v); });
        // The error text stands in for the value, so a mismatch prints why the read failed.
        return r.ok() ? r.value() : "error: " + format_json_error(r.error());
    };
    EXPECT_EQ(text(R"("a\"\\\/\b\f\n\r\t")"), "a\"\\/\b\f\n\r\t");
    // The length 7 is given because the string begins with a NUL byte, and a conversion from a
    // bare literal would be empty.
    EXPECT_EQ(text(R"("\u0000\u001b\u00e9\u4e2d")"), std::string("\0\x1B\xC3\xA9\xE4\xB8\xAD", 7));
    // A surrogate pair joins into one code point: 0x10000 + (0xD83D - 0xD800) * 0x400 + (0xDE00 -
    // 0xDC00) = 0x1F600, four bytes in UTF-8. Hex digits count in either case.
    EXPECT_EQ(text(R"("\ud83d\ude00 \uD83D\uDE00")"), "\xF0\x9F\x98\x80 \xF0\x9F\x98\x80");
    EXPECT_EQ(text("\"\xC3\xA9 \xF0\x9F\x98\x80\""), "\xC3\xA9 \xF0\x9F\x98\x80");

    // Every control character and a mixed text survive writing and reading.
    std::string all;
    for (int c = 0; c < 0x80; ++c)
        all.push_back(static_cast<char>(c));
    // Adds one character each of two, three and four bytes to the ASCII range above.
    all += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    std::string json;
    append_json_string(json, all);
    EXPECT_EQ(text(json), all);
}

TEST(JsonReaderValues, MapsKeepByteOrderAndTheLastValue) {
    // Unlike a repeated record field, which is an error, a repeated map key replaces the earlier
    // value, so bcdUSB ends as "2.00". The second child uses the list form inside a list whose
    // first child is keyed.
    auto read = read_document<Node>(
        R"({"id":"desc-1","fields":{"b":"2","bcdUSB":"1","B":"x","bcdUSB":"2.00","":"e"},)"
        R"("children":[{"id":"desc-2","fields":{},"children":[]},["desc-3",{},[]]]})",
        read_node);
    ASSERT_TRUE(read.ok()) << format_json_error(read.error());
    std::vector<std::string> keys;
    for (const auto& [k, v] : read->fields)
        keys.push_back(k);
    // std::map compares keys by byte, so "B" (0x42) comes before "b" (0x62), and the empty key
    // comes first.
    EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "b", "bcdUSB"}));
    EXPECT_EQ(read->fields.at("bcdUSB"), "2.00");
    ASSERT_EQ(read->children.size(), 2u);
    EXPECT_EQ(read->children[1].id, "desc-3");

    auto counts = read_document<std::map<std::string, std::uint64_t>>(
        R"({"interrupt":1,"bulk":2,"control":3,"bulk":4})",
        [](Reader& r, std::map<std::string, std::uint64_t>& m) { return r.read_count_map(m); });
    ASSERT_TRUE(counts.ok());
    EXPECT_EQ(counts.value(), (std::map<std::string, std::uint64_t>{
                                  {"bulk", 4}, {"control", 3}, {"interrupt", 1}}));
}

TEST(JsonReaderValues, KeyTableMatching) {
    EXPECT_EQ(match_key(kSampleTable, "dataRef"), 7u);
    EXPECT_EQ(match_key(kSampleTable, "dataRef", 7), 7u);
    // The third argument does not restrict the search: starting from 5 still finds the key at
    // index 0.
    EXPECT_EQ(match_key(kSampleTable, "id", 5), 0u);
    EXPECT_EQ(match_key(kSampleTable, "DataRef"), kIgnoredKey);
    EXPECT_EQ(match_key(kSampleTable, ""), kIgnoredKey);
}

}  // namespace
}  // namespace korvane::json
