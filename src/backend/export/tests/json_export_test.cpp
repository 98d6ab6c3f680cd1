/*
 * Checks the JSON export at two levels: as raw text, for layout and key order, and through
 * json::Reader, for the values read back. Sessions are built with the fixtures, exported with
 * build_json_export and compared with expectations derived from the same rows. The text checks
 * depend on the export's exact indentation, so a change of layout breaks them even when the JSON
 * stays valid.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"
#include "json/json.hpp"

namespace korvane {
namespace {

using exports_test::empty_session;

// The title holds quotes so that the prefix check also covers escaping.
TEST(JsonExport, EmptySessionHasTheSixEntriesAndNoFinalLineFeed) {
    const std::string text = build_json_export(empty_session("s-1", "Title \"quoted\""));
    EXPECT_TRUE(
        text.starts_with("{\n  \"sessionId\": \"s-1\",\n  \"title\": \"Title "
                         "\\\"quoted\\\"\",\n  \"view\": {\n    \"sessionId\": \"s-1\",\n"))
        << text.substr(0, 200);
    EXPECT_TRUE(
        text.ends_with("\n  },\n  \"transactions\": [],\n  \"packetCount\": 0,\n"
                       "  \"payloadsHex\": {}\n}"))
        << text.substr(text.size() - 200);
}

// The payloadsHex keys of a JSON export, in the order written.
std::vector<std::string> payload_keys(std::string_view text) {
    // Scans the text because a parsed std::map would sort the keys and hide both their written
    // order and duplicates. It relies on payloadsHex being the last entry, with each key on its
    // own line indented by four spaces.
    std::vector<std::string> keys;
    const std::string_view hex = text.substr(text.find("\"payloadsHex\""));
    for (auto at = hex.find("\n    \""); at != std::string_view::npos;
         at = hex.find("\n    \"", at + 1)) {
        // Skips the six characters matched: the line feed, four spaces and the opening quote. The
        // key then runs to the next quote, so ids with escaped quotes would be cut short.
        const std::size_t start = at + 6;
        keys.emplace_back(hex.substr(start, hex.find('"', start) - start));
    }
    return keys;
}

TEST(JsonExport, ReadsBackWithEveryPayloadInByteOrder) {
    // A lab session's rows, and more: "packet-90000" twice (the first row's bytes
    // are written); ids of other forms, "packet-09" and "b", which holds payload
    // bytes, none.
    CaptureSession session = build_lab_session(LabCapture::Stm32EnumStall);
    const std::size_t lab_rows = session.transfers.size();
    std::vector<std::string> expected_keys;
    for (std::size_t i = 0; i < lab_rows; ++i) {
        if (session.transfers.has_payload(i)) expected_keys.push_back(session.transfers.id(i));
    }
    exports_test::add_row(session, {.id = "packet-90000", .payload = {0xDE, 0xAD}});
    exports_test::add_row(session, {.id = "packet-100000", .payload = Bytes(300, 0x01)});
    exports_test::add_row(session, {.id = "packet-90000", .payload = {0xBE, 0xEF}});
    exports_test::add_row(session, {.id = "packet-09", .payload = {0x09}});
    exports_test::add_row(session, {.id = "packet-110000"});  // no payload
    UsbTransfer b = session.transfers.transfer(0);
    b.id = "b";
    // The flag says a payload is held although it has no bytes, so "b" is expected with an empty
    // string, whereas "packet-110000" has no entry.
    session.transfers.push_back(b, {}, true);
    for (const char* id : {"packet-90000", "packet-100000", "packet-09", "b"})
        expected_keys.emplace_back(id);
    // Byte order puts "b" before the packet ids, and "packet-09" before "packet-100000" before
    // "packet-90000", whatever their numeric values.
    std::sort(expected_keys.begin(), expected_keys.end());
    exports_test::pair_rows(session);
    const std::string text = build_json_export(session);

    json::Reader reader(text);
    std::vector<std::string> keys;
    std::uint64_t packet_count = 0;
    std::map<std::string, std::string> payloads;
    std::string_view transactions;
    // Each branch consumes the value of its key. The key is copied into keys, not moved, because
    // the comparisons after it still need it.
    ASSERT_TRUE(reader.read_map([&](std::string&& key) {
        keys.push_back(key);
        if (key == "packetCount") return reader.read_u64(packet_count);
        if (key == "payloadsHex") return reader.read_text_map(payloads);
        // Keeps the raw text of the array so that its objects can be counted below.
        if (key == "transactions") return reader.skip_value(&transactions);
        return reader.skip_value();
    })) << json::format_json_error(reader.error());
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "title", "view", "transactions",
                                              "packetCount", "payloadsHex"}));
    EXPECT_EQ(packet_count, session.transfers.size());
    EXPECT_EQ(payload_keys(text), expected_keys);
    EXPECT_EQ(payloads.size(), expected_keys.size());
    EXPECT_EQ(payloads["packet-90000"], "de ad");
    // Each of the 300 bytes takes two digits and a separator, except that the last has no
    // separator: 899 characters.
    EXPECT_EQ(payloads["packet-100000"].size(), 300u * 3 - 1);  // whole, never cut
    EXPECT_EQ(payloads["packet-09"], "09");
    EXPECT_EQ(payloads["b"], "");
    EXPECT_FALSE(payloads.contains("packet-110000"));
    // One object per transaction, in session order.
    std::size_t objects = 0;
    // Exactly four spaces before the brace match only the array's own elements; objects nested
    // deeper are indented further.
    for (auto at = transactions.find("\n    {"); at != std::string_view::npos;
         at = transactions.find("\n    {", at + 1))
        ++objects;
    EXPECT_EQ(objects, session.transactions.size());
}

// Ids all of the "packet-{n}" form sort as their texts do: a shorter number
// that starts a longer one first, the largest number last of its digits.
TEST(JsonExport, NumberedIdsSortAsTheirTexts) {
    // The numbers mix lengths and shared prefixes: 1, 10, 100, 1000000000, 101, 11 is the expected
    // order for some of them. 429496729 is 4294967295 without its last digit, so it must come
    // directly before that largest 32-bit value.
    CaptureSession session = empty_session();
    std::vector<std::string> expected;
    for (const std::uint32_t n : {0u, 1u, 10u, 100u, 2u, 19u, 4294967295u, 429496729u, 99u, 9u,
                                  1000000000u, 11u, 101u, 20u}) {
        const std::string id = "packet-" + std::to_string(n);
        // The payload is the low byte of the number, so "packet-19" holds 0x13.
        exports_test::add_row(session, {.id = id, .payload = {static_cast<std::uint8_t>(n)}});
        expected.push_back(id);
    }
    exports_test::add_row(session, {.id = "packet-19", .payload = {0xFF}});  // the first wins
    exports_test::add_row(session, {.id = "packet-3"});                      // no payload
    std::sort(expected.begin(), expected.end());
    const std::string text = build_json_export(session);
    EXPECT_EQ(payload_keys(text), expected);
    // 13 is 19 in hex; finding "ff" here would mean the later duplicate had replaced the first
    // row's bytes.
    EXPECT_NE(text.find("\"packet-19\": \"13\""), std::string::npos);
}

}  // namespace
}  // namespace korvane
