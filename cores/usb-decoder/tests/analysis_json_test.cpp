/*
 * Pins down the JSON form of the analysis records: diagnostics, timeline events, statistics,
 * packet filters and capture triggers. Values are first written and read back, then compared with
 * exact texts, and finally malformed or partial input is checked against exact error messages. The
 * readers accept a record either as an object or as an array of its fields in order, and the
 * records differ in which fields may be left out. Field order, default values and message wording
 * are therefore all part of what these tests hold fixed.
 */
#include "usb/analysis_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/testing.hpp"

namespace korvane {
namespace {

using testing::expect_json_round_trip;
using testing::json_message;
using testing::json_text;

// Binds the trigger reader to a whole document, giving it the same text-to-result shape as the
// other readers, so the shared helpers can take it too.
Result<CaptureTrigger, json::JsonError> read_trigger_text(std::string_view text) {
    return json::read_document<CaptureTrigger>(text, read_capture_trigger_json);
}

// Holds two-, three- and four-byte UTF-8 sequences, then characters that JSON strings must escape:
// quotes, a tab, a backslash and a control character.
const std::string kUnicode = "\xC3\xA9t\xE2\x82\xAC \xF0\x9F\x94\x8C \"q\"\t\\ \x1B";

// ---- round trips ----------------------------------------------------------------

TEST(AnalysisJson, RecordsReadBackInBothLayouts) {
    Diagnostic full = new_generic_diagnostic(Severity::Error, kUnicode, "evidence", "", "act",
                                             {{"packet", "packet-1"}, {"", kUnicode}});
    full.id = "diag-1";
    full.confidence = 0.9f;
    Diagnostic tiny;
    // The smallest positive float and the most negative finite one test the number text at its
    // extremes. They also show that confidence is not confined to 0 through 1 on either side.
    tiny.confidence = std::numeric_limits<float>::denorm_min();
    Diagnostic huge;
    huge.confidence = -std::numeric_limits<float>::max();
    for (const Diagnostic& d : {Diagnostic{}, full, tiny, huge})
        expect_json_round_trip(d, write_diagnostic_json, read_diagnostic_json);

    TimelineEvent event;
    event.id = "tl-1";
    event.timestamp = "2024-05-01T12:00:00.000001Z";
    event.severity = Severity::Warning;
    event.label = kUnicode;
    // An empty string is a value of its own here and must not come back as the absent details of
    // the default event.
    event.details = "";
    event.related = {{"packet", "packet-9"}};
    for (const TimelineEvent& e : {TimelineEvent{}, event})
        expect_json_round_trip(e, write_timeline_event_json, read_timeline_event_json);

    TransferStatistics stats;
    // This value is beyond the integers a double holds exactly, so a path through floating point
    // would turn it into 2^64 and lose it.
    stats.total_packets = UINT64_MAX;
    stats.total_bytes = 1;
    stats.error_count = 0;
    stats.throughput_bps = 1.7976931348623157e308;
    stats.transfer_types = {{"bulk", UINT64_MAX}, {"Control", 0}, {kUnicode, 3}};
    stats.top_endpoints = {{"0x81 IN", 12, 768}, {"", UINT64_MAX, 0}};
    TransferStatistics small;
    // The smallest positive double, the counterpart of the largest finite one used above.
    small.throughput_bps = 5e-324;
    for (const TransferStatistics& s : {TransferStatistics{}, stats, small})
        expect_json_round_trip(s, write_statistics_json, read_statistics_json);

    // Unknown is a set value for direction and type, distinct from a condition that is absent,
    // just as the empty last text is distinct from null.
    PacketFilter filter{"linux:1:5",           "0x81 IN", TransferDirection::Unknown,
                        TransferType::Unknown, kUnicode,  ""};
    for (const PacketFilter& f : {PacketFilter{}, filter})
        expect_json_round_trip(f, write_packet_filter_json, read_packet_filter_json);

    CaptureTrigger trigger{
        true,    "129",     TransferDirection::In, TransferType::Isochronous, true, kUnicode,
        "de ad", UINT64_MAX};
    for (const CaptureTrigger& t : {CaptureTrigger{}, trigger})
        expect_json_round_trip(t, write_capture_trigger_json, read_trigger_text);
}

// ---- exact texts ------------------------------------------------------------------

TEST(AnalysisJson, StatisticsTexts) {
    // The rate keeps its fraction as 0.0 although it is a whole number, while the counters are
    // written as plain integers.
    EXPECT_EQ(json_text(write_statistics_json, TransferStatistics{}),
              R"({"totalPackets":0,"totalBytes":0,"errorCount":0,"throughputBps":0.0,)"
              R"("transferTypes":{},"topEndpoints":[]})");
    // Empty maps and arrays stay on one line even in the indented layout; the filled ones further
    // down are broken over several lines.
    EXPECT_EQ(json_text(write_statistics_json, TransferStatistics{}, json::Style::Indented),
              R"({
  "totalPackets": 0,
  "totalBytes": 0,
  "errorCount": 0,
  "throughputBps": 0.0,
  "transferTypes": {},
  "topEndpoints": []
})");

    TransferStatistics twelve;
    twelve.total_packets = 12;
    twelve.total_bytes = 768;
    twelve.throughput_bps = 6144.0;
    twelve.transfer_types = {{"bulk", 12}};
    twelve.top_endpoints = {{"0x81 IN", 12, 768}};
    EXPECT_EQ(json_text(write_statistics_json, twelve, json::Style::Indented), R"({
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
}

TEST(AnalysisJson, DiagnosticFilterAndTriggerTexts) {
    Diagnostic d;
    d.id = "diag-1";
    d.severity = Severity::Error;
    d.rule_id = std::string(kRuleFailedCompletion);
    // This is a real tab. The expected text is a raw string, so its \t is the two characters of
    // the JSON escape.
    d.title = "a\tb";
    d.related = {{"packet", "packet-2"}};
    EXPECT_EQ(json_text(write_diagnostic_json, d),
              R"({"id":"diag-1","severity":"error","ruleId":"usb.transfer.failed-completion",)"
              R"("confidence":0.75,"title":"a\tb","evidence":"","possibleCause":"",)"
              R"("suggestedAction":"","related":[{"kind":"packet","id":"packet-2"}]})");

    // Absent details are written as null rather than left out, so the key is there in every
    // written event.
    TimelineEvent e;
    e.id = "tl-1";
    EXPECT_EQ(json_text(write_timeline_event_json, e),
              R"({"id":"tl-1","timestamp":"","severity":"info","label":"","details":null,)"
              R"("related":[]})");

    EXPECT_EQ(json_text(write_packet_filter_json, PacketFilter{}),
              R"({"deviceKey":null,"endpoint":null,"direction":null,"transferType":null,)"
              R"("text":null,"hex":null})");
    PacketFilter f;
    f.direction = TransferDirection::Out;
    f.transfer_type = TransferType::Interrupt;
    // Only the changed part is searched for; the default filter above already fixes the complete
    // key order.
    EXPECT_NE(json_text(write_packet_filter_json, f)
                  .find(R"("direction":"out","transferType":"interrupt",)"),
              std::string::npos);

    EXPECT_EQ(json_text(write_capture_trigger_json, CaptureTrigger{}),
              R"({"enabled":false,"endpoint":null,"direction":null,"transferType":null,)"
              R"("statusError":false,"text":null,"hex":null,"packetLimit":null})");
}

// A float the writer cannot spell is null; null reads back as the default.
TEST(AnalysisJson, NonFiniteFloatsWriteNullAndReadAsDefaults) {
    // Each case gives the value set, the text expected in the JSON and the value expected after
    // reading, which differ only where null replaces a non-finite number.
    struct Case {
        float confidence;
        std::string_view written;
        float read;
    };
    // Floats are written with the digits a float needs: 0.9f gives "0.9", although widened to
    // double it would be about 0.89999998.
    const Case cases[] = {
        {std::nanf(""), "null", 0.75f},
        {std::numeric_limits<float>::infinity(), "null", 0.75f},
        {0.75f, "0.75", 0.75f},
        {0.9f, "0.9", 0.9f},
        {1.0f, "1.0", 1.0f},
        {1.5e-7f, "1.5e-7", 1.5e-7f},
    };
    for (const Case& c : cases) {
        Diagnostic d;
        d.confidence = c.confidence;
        const std::string text = json_text(write_diagnostic_json, d);
        // The comma closes the number, so that "0.9" cannot be found inside a longer value such as
        // 0.95.
        EXPECT_NE(text.find("\"confidence\":" + std::string(c.written) + ","), std::string::npos)
            << text;
        auto back = read_diagnostic_json(text);
        ASSERT_TRUE(back.ok()) << json::format_json_error(back.error());
        EXPECT_EQ(back->confidence, c.read);
    }

    // The rate follows the same rule with its own default, so null comes back as 0.0 here and not
    // as 0.75.
    for (double rate : {std::nan(""), -std::numeric_limits<double>::infinity()}) {
        TransferStatistics s;
        s.throughput_bps = rate;
        const std::string text = json_text(write_statistics_json, s);
        EXPECT_NE(text.find(R"("throughputBps":null,)"), std::string::npos) << text;
        auto back = read_statistics_json(text);
        ASSERT_TRUE(back.ok()) << json::format_json_error(back.error());
        EXPECT_EQ(back->throughput_bps, 0.0);
    }
}

// ---- reading rules ------------------------------------------------------------------

TEST(AnalysisJson, DiagnosticReading) {
    // The head leaves out related, ruleId and confidence, and the body adds only related. That
    // separates the two fields that have defaults from related, whose absence is an error even
    // though an empty list is fine.
    const std::string head =
        R"("id":"d","severity":"warning","title":"t","evidence":"e","possibleCause":"c",)"
        R"("suggestedAction":"a")";
    const std::string body = head + R"(,"related":[])";
    auto defaults = read_diagnostic_json("{" + body + "}");
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults->rule_id, "");
    EXPECT_EQ(defaults->confidence, 0.75f);
    EXPECT_TRUE(defaults->related.empty());

    // A whole number is accepted where a float is expected.
    auto whole = read_diagnostic_json("{" + body + R"(,"confidence":1})");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->confidence, 1.0f);

    // Array and object forms can be mixed at each level. An array reference is kind then id, while
    // the object form names its keys and may give them in either order.
    auto keyed_related = read_diagnostic_json(
        R"(["d","info","r",0.5,"t","e","c","a",[["packet","packet-1"],{"id":"x","kind":"k"}]])");
    ASSERT_TRUE(keyed_related.ok()) << json::format_json_error(keyed_related.error());
    EXPECT_EQ(keyed_related->related,
              (std::vector<EvidenceRef>{{"packet", "packet-1"}, {"k", "x"}}));

    struct Case {
        std::string text;
        std::string_view message;
    };
    // The length in these messages is the index of the first required element that is missing, not
    // always the number given. With two or three elements, ruleId and confidence fall back to
    // their defaults at indexes 2 and 3, so reading stops at the title, index 4. With one element
    // it already stops at severity, index 1. Null is no substitute for a default either: a null
    // ruleId is a type error.
    const Case cases[] = {
        {"{" + body + R"(,"confidence":"high"})", R"(invalid type: string "high", expected f32)"},
        {"{" + body + R"(,"ruleId":null})", "invalid type: null, expected a string"},
        {R"(["d","info"])", "invalid length 4, expected struct Diagnostic with 9 elements"},
        {R"(["d","info","r"])", "invalid length 4, expected struct Diagnostic with 9 elements"},
        {R"(["d"])", "invalid length 1, expected struct Diagnostic with 9 elements"},
        {R"(["d","info","r",1,"t","e","c"])",
         "invalid length 7, expected struct Diagnostic with 9 elements"},
        {"{" + head + "}", "missing field `related`"},
        {R"({"severity":"info","id":"d","id":"e"})", "duplicate field `id`"},
        {R"({"severity":null})", "expected value"},
        {"{" + head + R"(,"related":[{"kind":"packet"}]})", "missing field `id`"},
        {"{" + head + R"(,"related":[[]]})",
         "invalid length 0, expected struct EvidenceRef with 2 elements"},
        {"{" + head + R"(,"related":[null]})", "invalid type: null, expected struct EvidenceRef"},
        {R"(7)", "invalid type: integer `7`, expected struct Diagnostic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_message(read_diagnostic_json(c.text)), c.message) << c.text;
}

TEST(AnalysisJson, TimelineReading) {
    // Missing details and null details read the same in an object. The array form must spell out
    // the null, and there the severity is written as an object with the variant name as key and
    // null as value.
    for (const char* text : {R"({"id":"a","timestamp":"t","severity":"error","label":"l",)"
                             R"("related":[]})",
                             R"({"id":"a","timestamp":"t","severity":"error","label":"l",)"
                             R"("details":null,"related":[]})",
                             R"(["a","t",{"error":null},"l",null,[]])"}) {
        auto read = read_timeline_event_json(text);
        ASSERT_TRUE(read.ok()) << json::format_json_error(read.error());
        EXPECT_FALSE(read->details.has_value());
        EXPECT_EQ(read->severity, Severity::Error);
    }
    // Unlike the defaults in a diagnostic array, a missing details element is an error here, so
    // four elements fail at index 4 and five at index 5.
    EXPECT_EQ(json_message(read_timeline_event_json(R"(["a","t","info","l"])")),
              "invalid length 4, expected struct TimelineEvent with 6 elements");
    EXPECT_EQ(json_message(read_timeline_event_json(R"(["a","t","info","l","d"])")),
              "invalid length 5, expected struct TimelineEvent with 6 elements");
    // Variant names are matched by exact case.
    EXPECT_EQ(json_message(read_timeline_event_json(R"({"severity":"Warning"})")),
              "unknown variant `Warning`, expected one of `info`, `warning`, `error`");
    EXPECT_EQ(json_message(read_timeline_event_json(R"({"details":5})")),
              "invalid type: integer `5`, expected a string");
}

TEST(AnalysisJson, StatisticsReading) {
    // The type "bulk" appears twice and the last count, 7, wins. Repeating a key is allowed in
    // this map, whereas repeating a field of a record is an error.
    auto read = read_statistics_json(
        R"({"totalPackets":3,"totalBytes":0,"errorCount":1,"throughputBps":1200,)"
        R"("transferTypes":{"interrupt":1,"bulk":1,"control":1,"bulk":7},)"
        R"("topEndpoints":[["0x81 IN",2,64],{"bytes":0,"packets":1,"endpoint":"0x00 OUT"}]})");
    ASSERT_TRUE(read.ok()) << json::format_json_error(read.error());
    EXPECT_EQ(read->throughput_bps, 1200.0);
    std::vector<std::pair<std::string, std::uint64_t>> types(read->transfer_types.begin(),
                                                             read->transfer_types.end());
    // The types come back sorted by name, not in input order; the endpoints below keep the order
    // of the text.
    EXPECT_EQ(types, (std::vector<std::pair<std::string, std::uint64_t>>{
                         {"bulk", 7}, {"control", 1}, {"interrupt", 1}}));
    EXPECT_EQ(read->top_endpoints,
              (std::vector<EndpointStat>{{"0x81 IN", 2, 64}, {"0x00 OUT", 1, 0}}));

    const std::string head = R"({"totalPackets":0,"totalBytes":0,"errorCount":0,)";
    struct Case {
        std::string text;
        std::string_view error;
    };
    // These messages include the position, which points at the last character of the offending
    // value: in the first case 1.0 fills columns 17 to 19. A missing field is reported at the
    // brace that closes its object, so a missing bytes points at the inner object and a missing
    // topEndpoints at the outer one. Integers are strict: 1.0 is refused for a counter, although
    // 1200 was accepted for the rate.
    const Case cases[] = {
        {R"({"totalPackets":1.0})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 19"},
        {R"({"totalPackets":"3"})",
         R"(invalid type: string "3", expected u64 at line 1 column 19)"},
        {R"({"errorCount":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
        {head + R"("throughputBps":true})",
         "invalid type: boolean `true`, expected f64 at line 1 column 68"},
        {head + R"("throughputBps":0,"transferTypes":{"bulk":"1"}})",
         R"(invalid type: string "1", expected u64 at line 1 column 93)"},
        {head + R"("throughputBps":0,"transferTypes":null})",
         "invalid type: null, expected a map at line 1 column 86"},
        {head + R"("throughputBps":0,"transferTypes":{},"topEndpoints":[{"endpoint":"e",)"
                R"("packets":1}]})",
         "missing field `bytes` at line 1 column 129"},
        {head + R"("throughputBps":0,"transferTypes":{}})",
         "missing field `topEndpoints` at line 1 column 85"},
    };
    for (const Case& c : cases) {
        auto bad = read_statistics_json(c.text);
        ASSERT_FALSE(bad.ok()) << c.text;
        EXPECT_EQ(json::format_json_error(bad.error()), c.error) << c.text;
    }
}

TEST(AnalysisJson, FilterAndTriggerReading) {
    // Every filter field may be missing from an object, but the array form has no such leniency
    // and fails at index 0.
    auto empty = read_packet_filter_json("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), PacketFilter{});
    EXPECT_EQ(json_message(read_packet_filter_json("[]")),
              "invalid length 0, expected struct PacketFilter with 6 elements");
    // The word "unknown" is an ordinary variant that sets the field; it does not clear it.
    auto unknown = read_packet_filter_json(R"({"transferType":"unknown","direction":"unknown"})");
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(unknown->transfer_type, TransferType::Unknown);
    EXPECT_EQ(unknown->direction, TransferDirection::Unknown);
    auto spaced = read_packet_filter_json(R"({"text":"  Bulk  ","hex":""})");
    ASSERT_TRUE(spaced.ok());
    EXPECT_EQ(spaced->text, "  Bulk  ");  // texts stay as stored
    EXPECT_EQ(spaced->hex, "");
    EXPECT_EQ(json_message(read_packet_filter_json(R"({"deviceKey":1})")),
              "invalid type: integer `1`, expected a string");

    // The trigger reader takes an empty array as well, unlike the filter reader, because its
    // elements all have defaults.
    for (const char* text : {"{}", "[]", R"({"enabled":false,"direction":null})"}) {
        auto read = read_trigger_text(text);
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(read.value(), CaptureTrigger{});
    }
    // Three of the eight elements are enough; those after direction keep their defaults.
    auto partial = read_trigger_text(R"([true,"0x81",{"in":null}])");
    ASSERT_TRUE(partial.ok());
    EXPECT_TRUE(partial->enabled);
    EXPECT_EQ(partial->direction, TransferDirection::In);
    EXPECT_FALSE(partial->packet_limit.has_value());

    struct Case {
        std::string_view text;
        std::string_view message;
    };
    // A ninth element and a comma after the eighth fail with different messages. Null is fine for
    // the optional conditions but not for the boolean fields, which must be true or false or be
    // left out.
    const Case cases[] = {
        {R"([false,null,null,null,false,null,null,null,1])", "trailing characters"},
        {R"([false,null,null,null,false,null,null,null,])", "trailing comma"},
        {R"({"direction":"IN"})", "unknown variant `IN`, expected one of `in`, `out`, `unknown`"},
        {R"({"packetLimit":10.0})", "invalid type: floating point `10.0`, expected u64"},
        {R"({"enabled":null})", "invalid type: null, expected a boolean"},
        {R"({"statusError":true,"statusError":false})", "duplicate field `statusError`"},
        {R"("on")", R"(invalid type: string "on", expected struct CaptureTrigger)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_message(read_trigger_text(c.text)), c.message) << c.text;
}

// A matcher returns the zero-based position of the field in its record, the same order the array
// form uses: id, severity and ruleId come before confidence, hence 3. Inserting or moving a field
// changes these numbers. Keys are compared by exact case, and an unrecognized one, including the
// empty key, gives the ignored marker instead of an index.
TEST(AnalysisJson, KeyMatchers) {
    EXPECT_EQ(match_diagnostic_key("confidence"), 3u);
    EXPECT_EQ(match_diagnostic_key("Confidence"), json::kIgnoredKey);
    EXPECT_EQ(match_trigger_key("packetLimit"), 7u);
    EXPECT_EQ(match_trigger_key(""), json::kIgnoredKey);
}

}  // namespace
}  // namespace korvane
