/*
 * Checks that one compile-time list of fields drives the key table, the writer and the readers of
 * a record in agreement. Probe goes through its form to text and back, in keyed and positional
 * shape, and a table of bad inputs pins the exact error messages and columns. Reading shows a form
 * whose values come from functions and can only be written. Row compares the compact reader with
 * the general one: the compact reader may refuse valid JSON, but what it accepts must give the
 * same record.
 */
#include "json/fields.hpp"

#include <gtest/gtest.h>

#include "json/testing.hpp"

namespace korvane::json {
namespace {

// The fixed underlying type makes a cast such as static_cast<Color>(9) well defined, which the
// writer test uses for a value without a spelling.
enum class Color : std::uint8_t { Red, Green, Blue };
// The spellings stand in enumerator order, Red = 0 to Blue = 2; reordering either list alone would
// change the text written for a colour.
constexpr std::string_view kColors[] = {"red", "green", "blue"};

struct Inner {
    std::uint8_t a = 0;
    std::uint16_t b = 0;
    friend bool operator==(const Inner&, const Inner&) = default;
};

constexpr auto kInnerForm = form<Inner>("struct Inner", u8("a", &Inner::a), u16("b", &Inner::b));

// This pair serves the "twin" field, which is given a write and a read function, where "extra" is
// given the form itself. Both must produce the same text for the same Inner.
void write_inner(Writer& w, const Inner& inner) {
    write_form<kInnerForm>(w, inner);
}
bool read_inner(Reader& r, Inner& inner) {
    return read_form<kInnerForm>(r, inner);
}

// One field of every codec, required, optional and defaulted.
struct Probe {
    std::string name;
    std::optional<std::string> note;
    std::uint8_t small = 0;
    std::optional<std::uint16_t> port;
    // The initialiser is what a reader leaves when the key is absent, so it has to differ from
    // zero for the test to tell a kept default from a cleared value.
    std::uint32_t version = 1;
    std::uint64_t count = 0;
    std::uint64_t size = 0;
    std::optional<std::int32_t> status;
    float ratio = 0.75f;
    double rate = 0;
    bool flag = false;
    Color color = Color::Red;
    std::optional<Color> tint;
    // The default here is Red while the form names Green as its fallback, so a test can tell the
    // fallback spelling from the member's initial value.
    Color shade = Color::Red;
    Inner inner;
    std::optional<Inner> extra;
    std::optional<Inner> twin;
    std::vector<Inner> items;
    std::map<std::string, std::string> labels;
    std::map<std::string, std::uint64_t> counts;
    // The comparison covers each member, so a member added to Probe but not to kProbeForm makes
    // the round trip of a record with a non-default value there fail. The floats compare exactly.
    friend bool operator==(const Probe&, const Probe&) = default;
};

// The order here fixes the order of the written keys, the positions in the array shape and the
// indexes in the key table, so kFullText, kEmptyText and the expected table must change with it.
constexpr auto kProbeForm = form<Probe>(
    "struct Probe", text("name", &Probe::name), text("note", &Probe::note),
    u8("small", &Probe::small), u16("port", &Probe::port),
    u32("version", &Probe::version).defaulted(), u64("count", &Probe::count),
    usize("size", &Probe::size), i32("status", &Probe::status), f32("ratio", &Probe::ratio, 0.75f),
    f64("rate", &Probe::rate), boolean("flag", &Probe::flag),
    enumeration("color", &Probe::color, kColors), enumeration("tint", &Probe::tint, kColors),
    enumeration("shade", &Probe::shade, kColors, Color::Green),
    record("inner", &Probe::inner, kInnerForm), record("extra", &Probe::extra, kInnerForm),
    record("twin", &Probe::twin, write_inner, read_inner), list("items", &Probe::items, kInnerForm),
    text_map("labels", &Probe::labels), count_map("counts", &Probe::counts).defaulted());

constexpr RecordTable kProbeTable = kProbeForm.table();

void write_probe(Writer& w, const Probe& probe) {
    write_form<kProbeForm>(w, probe);
}

Result<Probe, JsonError> read_probe(std::string_view text) {
    return read_document<Probe>(text,
                                [](Reader& r, Probe& p) { return read_form<kProbeForm>(r, p); });
}

// Each member differs from its default, so a field that is dropped on the way shows up in the
// comparison. The values also reach limits: 255 for u8 and 18446744073709551615 for u64.
Probe full_probe() {
    Probe p;
    p.name = "probe \"1\"";
    p.note = "n";
    p.small = 255;
    p.port = 8080;
    p.version = 3;
    p.count = 18446744073709551615u;
    p.size = 12;
    p.status = -32;
    // 0.5 and 2.25 are exact in binary, so the expected text holds no rounding.
    p.ratio = 0.5f;
    p.rate = 2.25;
    p.flag = true;
    p.color = Color::Blue;
    p.tint = Color::Green;
    p.shade = Color::Blue;
    p.inner = {1, 2};
    p.extra = Inner{3, 4};
    p.twin = Inner{5, 6};
    p.items = {{7, 8}, {9, 10}};
    // Filled as b, a but expected as a, b in kFullText, because the map sorts its keys.
    p.labels = {{"b", "2"}, {"a", "1"}};
    p.counts = {{"bulk", 4}};
    return p;
}

constexpr std::string_view kFullText =
    R"({"name":"probe \"1\"","note":"n","small":255,"port":8080,"version":3,)"
    R"("count":18446744073709551615,"size":12,"status":-32,"ratio":0.5,"rate":2.25,)"
    R"("flag":true,"color":"blue","tint":"green","shade":"blue","inner":{"a":1,"b":2},)"
    R"("extra":{"a":3,"b":4},"twin":{"a":5,"b":6},"items":[{"a":7,"b":8},{"a":9,"b":10}],)"
    R"("labels":{"a":"1","b":"2"},"counts":{"bulk":4}})";

// An empty optional is written as null and an empty list or map as [] or {}; no key is left out,
// not even a defaulted one. The zero rate keeps its fraction as 0.0.
constexpr std::string_view kEmptyText =
    R"({"name":"","note":null,"small":0,"port":null,"version":1,"count":0,"size":0,)"
    R"("status":null,"ratio":0.75,"rate":0.0,"flag":false,"color":"red","tint":null,)"
    R"("shade":"red","inner":{"a":0,"b":0},"extra":null,"twin":null,"items":[],)"
    R"("labels":{},"counts":{}})";

// Presence follows from the member's type and the form: std::optional gives Optional, .defaulted()
// gives Defaulted, and the rest are Required. The fallbacks given to "ratio" and "shade" do not
// make those keys omissible.
TEST(JsonFields, TheKeyTableFollowsTheList) {
    struct Key {
        std::string_view key;
        Presence presence;
    };
    constexpr Key expected[] = {
        {"name", Presence::Required},     {"note", Presence::Optional},
        {"small", Presence::Required},    {"port", Presence::Optional},
        {"version", Presence::Defaulted}, {"count", Presence::Required},
        {"size", Presence::Required},     {"status", Presence::Optional},
        {"ratio", Presence::Required},    {"rate", Presence::Required},
        {"flag", Presence::Required},     {"color", Presence::Required},
        {"tint", Presence::Optional},     {"shade", Presence::Required},
        {"inner", Presence::Required},    {"extra", Presence::Optional},
        {"twin", Presence::Optional},     {"items", Presence::Required},
        {"labels", Presence::Required},   {"counts", Presence::Defaulted},
    };
    EXPECT_EQ(kProbeTable.name, "struct Probe");
    // This has to stop the test on a mismatch, because the loop below indexes both lists with the
    // same counter.
    ASSERT_EQ(kProbeTable.fields.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(kProbeTable.fields[i].key, expected[i].key) << i;
        EXPECT_EQ(kProbeTable.fields[i].presence, expected[i].presence) << expected[i].key;
        EXPECT_EQ(match_key(kProbeTable, expected[i].key), i);
    }
}

TEST(JsonFields, TheWriterWritesEveryKeyInOrder) {
    EXPECT_EQ(testing::json_text(write_probe, full_probe()), kFullText);
    EXPECT_EQ(testing::json_text(write_probe, Probe{}), kEmptyText);
    // Squeezing removes only blanks and line breaks outside strings, so this shows that the two
    // layouts differ in nothing else.
    EXPECT_EQ(testing::squeeze_json(testing::json_text(write_probe, full_probe(), Style::Indented)),
              kFullText);

    // A value past the spellings: the given spelling, or none given, the last.
    Probe odd;
    odd.shade = static_cast<Color>(9);
    const std::string text = testing::json_text(write_probe, odd);
    EXPECT_NE(text.find(R"("shade":"green")"), std::string::npos) << text;
}

TEST(JsonFields, KeyedAndPositionalTextsReadBack) {
    testing::expect_json_round_trip(full_probe(), write_probe, read_probe);
    testing::expect_json_round_trip(Probe{}, write_probe, read_probe);

    // The values in key order, without the defaulted last one.
    auto positional = read_probe(
        R"(["probe \"1\"","n",255,8080,3,18446744073709551615,12,-32,0.5,2.25,true,"blue",)"
        R"("green","blue",[1,2],{"a":3,"b":4},[5,6],[[7,8],{"b":10,"a":9}],{"b":"2","a":"1"}])");
    // The text mixes shapes on purpose: "inner" and "twin" come as arrays, "extra" as an object,
    // and "items" holds one of each. A nested record may take either shape whatever its parent
    // uses.
    ASSERT_TRUE(positional.ok()) << format_json_error(positional.error());
    Probe expected = full_probe();
    // The array holds 19 values for 20 fields, so "counts" keeps its empty default.
    expected.counts.clear();
    EXPECT_EQ(positional.value(), expected);

    // Keys in another order, unknown keys skipped, optional and defaulted keys
    // left out (none, and the record's default), null ratio as its default.
    auto sparse = read_probe(
        R"({"size":5,"Name":"x","name":"a","small":1,"count":2,"extra":{"a":1,"b":2},)"
        R"("ratio":null,"rate":1,"flag":false,"color":{"green":null},"shade":"red",)"
        R"("inner":{"b":2,"a":1,"c":[{}]},"items":[],"labels":{"k":"v","k":"w"},"z":null})");
    // "Name" counts as unknown because keys match by exact case. A colour may also come as an
    // object with one null member, and the integer 1 is accepted for the f64 "rate".
    ASSERT_TRUE(sparse.ok()) << format_json_error(sparse.error());
    Probe want;
    want.name = "a";
    want.small = 1;
    want.count = 2;
    want.size = 5;
    want.rate = 1.0;
    want.color = Color::Green;
    want.inner = {1, 2};
    want.extra = Inner{1, 2};
    // The text gives "k" twice, and the later value wins; inside a map a repeated key is not an
    // error, unlike a repeated field of a record.
    want.labels = {{"k", "w"}};
    EXPECT_EQ(sparse.value(), want);
    EXPECT_FALSE(sparse->note.has_value());
    EXPECT_EQ(sparse->version, 1u);
}

TEST(JsonFields, ReadingErrorsAreTheReaders) {
    // These are the required fields except "name", so a case can put the name before or after
    // them. The second case cuts the list before "labels", which makes that the only required
    // field missing.
    const std::string required =
        R"("small":1,"count":2,"size":3,"ratio":1,"rate":1,"flag":true,"color":"red",)"
        R"("shade":"red","inner":[1,2],"items":[],"labels":{})";
    struct Case {
        std::string text;
        std::string_view error;
    };
    // The columns show where reading stopped: a missing field is reported at the closing brace, a
    // duplicate at the end of the second key (column 18), and a wrong scalar at the end of its
    // value. Numbers sit just past the range, such as 256 for u8 and 2147483648 for i32.
    const Case cases[] = {
        {"{}", "missing field `name` at line 1 column 2"},
        {R"({"name":"a",)" + required.substr(0, required.find(R"(,"labels")")) + "}",
         "missing field `labels` at line 1 column 125"},
        {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"name":"a","small":256})",
         "invalid value: integer `256`, expected u8 at line 1 column 23"},
        {R"({"name":"a","port":-1})",
         "invalid value: integer `-1`, expected u16 at line 1 column 21"},
        {R"({"name":"a","version":1.5})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
        {R"({"name":"a","size":"3"})",
         R"(invalid type: string "3", expected usize at line 1 column 22)"},
        {R"({"name":"a","status":2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 31"},
        {R"({"name":"a","rate":null})", "invalid type: null, expected f64 at line 1 column 23"},
        {R"({"name":"a","color":"Red"})",
         "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 25"},
        {R"({"name":"a","inner":{"a":1}})", "missing field `b` at line 1 column 27"},
        {R"({"name":"a","twin":{"a":"x"}})",
         R"(invalid type: string "x", expected u8 at line 1 column 27)"},
        {R"({"name":"a","items":[{"a":1,"b":2},7]})",
         "invalid type: integer `7`, expected struct Inner at line 1 column 36"},
        {R"({"name":"a","counts":{"x":-1}})",
         "invalid value: integer `-1`, expected u64 at line 1 column 28"},
        // The array ends before "version", which has a default, and "count".
        {R"(["a",null,1,null])",
         "invalid length 5, expected struct Probe with 20 elements at line 1 column 17"},
        {R"(["a"])", "invalid length 1, expected struct Probe with 20 elements at line 1 column 5"},
        {"7", "invalid type: integer `7`, expected struct Probe at line 1 column 1"},
        {"{" + required + R"(,"name":"a"})", "ok"},
    };
    for (const Case& c : cases) {
        const auto read = read_probe(c.text);
        // In the array cases, four values reach "port", "version" falls back to its default and
        // "count" is missing at index 5, hence "invalid length 5". An Optional field cannot be
        // left out this way: ["a"] already fails at "note".
        EXPECT_EQ(read.ok() ? "ok" : format_json_error(read.error()), c.error) << c.text;
    }
}

// A view of a record that is written only: values from a member function, a
// lambda and a free function, next to a member.
class Reading {
  public:
    Reading(std::uint64_t raw, std::string unit) : raw_(raw), unit_(std::move(unit)) {}
    std::uint64_t raw() const { return raw_; }
    std::string_view unit() const { return unit_; }
    // The threshold lets the two readings in the test cover both outcomes: 12 gives channel 7 and
    // 0 gives none.
    std::optional<std::uint16_t> channel() const {
        return raw_ > 9 ? std::optional<std::uint16_t>(7) : std::nullopt;
    }
    std::uint64_t tag = 42;

  private:
    std::uint64_t raw_;
    std::string unit_;
};

// Returns an owned string, whereas unit() returns a view into the record, so the text codec is
// exercised with both kinds of result.
std::optional<std::string> label_of(const Reading& reading) {
    if (reading.raw() == 0) return std::nullopt;
    return std::to_string(reading.raw()) + std::string(reading.unit());
}

constexpr auto kReadingForm =
    form<Reading>("struct Reading", u64("raw", &Reading::raw), text("unit", &Reading::unit),
                  u16("channel", &Reading::channel),
                  f64("half", [](const Reading& r) { return static_cast<double>(r.raw()) / 2; }),
                  text("label", label_of), u64("tag", &Reading::tag));

// Asks whether the call compiles, without making it. For an unreadable form, read_form must be
// ruled out by its declaration; an error inside its body would break the build instead of yielding
// false.
template <const auto& kForm, typename T>
concept Readable = requires(Reader& r, T& value) {
    read_form<kForm>(r, value);
};

TEST(JsonFields, ValuesFromFunctionsOfTheRecord) {
    const auto text = [](const Reading& reading) {
        Writer w;
        write_form<kReadingForm>(w, reading);
        return std::move(w).take();
    };
    EXPECT_EQ(text(Reading(12, "ms")),
              R"({"raw":12,"unit":"ms","channel":7,"half":6.0,"label":"12ms","tag":42})");
    EXPECT_EQ(text(Reading(0, "")),
              R"({"raw":0,"unit":"","channel":null,"half":0.0,"label":null,"tag":42})");
    // Indexes 2 and 4 are "channel" and "label". Their presence comes from the optional return
    // type of a function, just as it comes from the type of a member.
    EXPECT_EQ(kReadingForm.table().fields[2].presence, Presence::Optional);
    EXPECT_EQ(kReadingForm.table().fields[4].presence, Presence::Optional);

    // Values computed by functions give a reader nothing to store into, so the form must not be
    // readable; the second assertion shows that the concept does not simply reject everything.
    static_assert(!Readable<kReadingForm, Reading>);
    static_assert(Readable<kProbeForm, Probe>);
}

// A form of texts, integers, enumerations and records: its compact text.
struct Row {
    std::string id;
    std::optional<std::string> ref;
    std::uint8_t endpoint = 0;
    std::optional<std::uint16_t> bus;
    std::uint64_t length = 0;
    std::optional<std::int32_t> status;
    Color color = Color::Red;
    std::optional<Inner> setup;
    friend bool operator==(const Row&, const Row&) = default;
};

constexpr auto kRowForm = form<Row>(
    "struct Row", text("id", &Row::id), text("ref", &Row::ref), u8("endpoint", &Row::endpoint),
    u16("bus", &Row::bus), usize("length", &Row::length), i32("status", &Row::status),
    enumeration("color", &Row::color, kColors), record("setup", &Row::setup, kInnerForm));

TEST(JsonFields, TheCompactReaderTakesOnlyTheWritersText) {
    Row row;
    row.id = "r-1";
    row.ref = "payload 1";
    row.endpoint = 129;
    row.bus = 3;
    // Nineteen nines are accepted by the compact reader, while the 20-digit maximum of u64 in the
    // cases below is refused although it is in range.
    row.length = 9999999999999999999u;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    row.status = -2147483647 - 1;
    row.color = Color::Blue;
    row.setup = Inner{128, 6};
    Writer w;
    write_form<kRowForm>(w, row);
    // Both texts are kept as separate strings because reset() clears the buffer before the second
    // record is written.
    const std::string written = w.text();
    EXPECT_EQ(written, R"({"id":"r-1","ref":"payload 1","endpoint":129,"bus":3,)"
                       R"("length":9999999999999999999,"status":-2147483648,"color":"blue",)"
                       R"("setup":{"a":128,"b":6}})");
    w.reset();
    write_form<kRowForm>(w, Row{});
    const std::string nulls = w.text();

    // Changes the first occurrence in a copy, so each case differs from the written text in one
    // place. If `from` is absent, the expectation reports it and replace() then throws
    // out_of_range.
    const auto edit = [&](std::string_view from, std::string_view to) {
        std::string out = written;
        const std::size_t at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return out.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        bool compact;
    };
    // Many refused texts are still valid JSON for the same record, such as reordered keys, an
    // escaped hyphen or "setup" as an array. False therefore means only that the text is not in
    // the compact form, not that it is wrong.
    const Case cases[] = {
        {written, true},
        {nulls, true},
        {edit(R"("status":-2147483648)", R"("status":0)"), true},
        {written + " ", false},
        {" " + written, false},
        {written.substr(0, written.size() - 1), false},
        {edit(R"("id":"r-1","ref":"payload 1")", R"("ref":"payload 1","id":"r-1")"), false},
        {edit(R"("bus":3,)", R"("bus":3,"x":1,)"), false},
        {edit(R"("bus":3)", R"("bus" :3)"), false},
        {edit("r-1", R"(r\u002d1)"), false},
        {edit("r-1", "r\xC3\xA9"), false},
        {edit(R"("endpoint":129)", R"("endpoint":256)"), false},
        {edit(R"("endpoint":129)", R"("endpoint":0129)"), false},
        {edit(R"("endpoint":129)", R"("endpoint":129.0)"), false},
        {edit(R"("endpoint":129)", R"("endpoint":1e2)"), false},
        {edit(R"("length":9999999999999999999)", R"("length":18446744073709551615)"), false},
        {edit(R"("status":-2147483648)", R"("status":-2147483649)"), false},
        {edit(R"("status":-2147483648)", R"("status":-0)"), false},
        {edit(R"("color":"blue")", R"("color":"BLUE")"), false},
        {edit(R"("color":"blue")", R"("color":{"blue":null})"), false},
        {edit(R"("setup":{"a":128,"b":6})", R"("setup":[128,6])"), false},
        {edit(R"("ref":"payload 1")", R"("ref":nul)"), false},
    };
    for (const Case& c : cases) {
        Row compact;
        EXPECT_EQ(read_compact<kRowForm>(c.text, compact), c.compact) << c.text;
        // After a refusal the contents of the record are not checked, so nothing here promises
        // that it is left unchanged.
        if (!c.compact) continue;
        auto general = read_document<Row>(
            c.text, [](Reader& r, Row& out) { return read_form<kRowForm>(r, out); });
        ASSERT_TRUE(general.ok()) << c.text;
        // An accepted text must also pass the general reader and give an equal record, which keeps
        // the two readers in step.
        EXPECT_EQ(compact, general.value()) << c.text;
    }
}

}  // namespace
}  // namespace korvane::json
