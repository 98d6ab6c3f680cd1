#include <gtest/gtest.h>

#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"
#include "json/json.hpp"

namespace korvane {
namespace {

using exports_test::empty_session;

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

TEST(JsonExport, ReadsBackWithEveryPayloadInByteOrder) {
    CaptureSession session = build_lab_session(LabCapture::Stm32EnumStall);
    session.payloads = {{"packet-9", {0xDE, 0xAD}}, {"packet-10", Bytes(300, 0x01)}, {"b", {}}};
    const std::string text = build_json_export(session);

    json::Reader reader(text);
    std::vector<std::string> keys;
    std::uint64_t packet_count = 0;
    std::map<std::string, std::string> payloads;
    std::string_view transactions;
    ASSERT_TRUE(reader.read_map([&](std::string&& key) {
        keys.push_back(key);
        if (key == "packetCount") return reader.read_u64(packet_count);
        if (key == "payloadsHex") return reader.read_text_map(payloads);
        if (key == "transactions") return reader.skip_value(&transactions);
        return reader.skip_value();
    })) << json::format_json_error(reader.error());
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(keys, (std::vector<std::string>{"sessionId", "title", "view", "transactions",
                                              "packetCount", "payloadsHex"}));
    EXPECT_EQ(packet_count, session.transfers.size());
    ASSERT_EQ(payloads.size(), 3u);
    EXPECT_EQ(payloads["packet-9"], "de ad");
    EXPECT_EQ(payloads["packet-10"].size(), 300u * 3 - 1);  // whole, never cut
    EXPECT_EQ(payloads["b"], "");
    const std::string_view hex = std::string_view(text).substr(text.find("\"payloadsHex\""));
    EXPECT_LT(hex.find("\"b\": \"\""), hex.find("\"packet-10\""));
    EXPECT_LT(hex.find("\"packet-10\""), hex.find("\"packet-9\""));
    // One object per transaction, in session order.
    std::size_t objects = 0;
    for (auto at = transactions.find("\n    {"); at != std::string_view::npos;
         at = transactions.find("\n    {", at + 1))
        ++objects;
    EXPECT_EQ(objects, session.transactions.size());
}

}  // namespace
}  // namespace korvane
