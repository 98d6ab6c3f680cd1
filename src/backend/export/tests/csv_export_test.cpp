#include <gtest/gtest.h>

#include "export/export.hpp"
#include "fixtures.hpp"

namespace korvane {
namespace {

using exports_test::empty_session;
using exports_test::transaction;

constexpr std::string_view kHeader =
    "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex\n";

// RFC 4180 records: fields split at commas outside quotes, "" inside quotes is
// one quote, records end at a line feed outside quotes.
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        auto& field = records.back().back();
        if (quoted) {
            if (c != '"') {
                field.push_back(c);
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\n') {
            records.emplace_back(1);
        } else {
            field.push_back(c);
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote";
    EXPECT_EQ(records.back(), std::vector<std::string>(1)) << "no final line feed";
    records.pop_back();
    return records;
}

TEST(CsvExport, HeaderAndOneLinePerTransaction) {
    CaptureSession session = empty_session();
    EXPECT_EQ(build_csv_export(session), kHeader);

    session.transactions = {
        transaction(1, 0.0, "0x00 IN", "SETUP", 18, 250, 0, "GET_DESCRIPTOR \"Device\""),
        transaction(2, 1500.25, "0x02 OUT", "BULK", 0, std::nullopt, std::nullopt, ""),
        transaction(3, 12.0006, "0x81 IN", "HID", 200, 8, -32, "report"),
    };
    session.payloads["packet-1"] = {0x12, 0x01, 0x00, 0x02};
    session.payloads["packet-3"] = Bytes(200, 0xAB);
    std::string first_128_bytes;
    for (int i = 0; i < 128; ++i)
        first_128_bytes += "ab";
    EXPECT_EQ(build_csv_export(session),
              std::string(kHeader) +
                  "1,0.000,0x00 IN,SETUP,18,250,0,\"GET_DESCRIPTOR \"\"Device\"\"\",12010002\n"
                  "2,1500.250,0x02 OUT,BULK,0,,,\"\",\n"
                  "3,12.001,0x81 IN,HID,200,8,-32,\"report\"," +
                  first_128_bytes + "\n");
}

TEST(CsvExport, HostileTextsKeepTheColumnsAndRunNoFormula) {
    CaptureSession session = empty_session();
    session.transactions = {
        transaction(1, 1.0, "0x81 IN,evil", "=HYPERLINK(\"http://x\")", 4, 1, 0,
                    "=cmd|' /C calc'!A0"),
        transaction(2, 2.0, "@SUM(A1:A9)", "+1", 4, 1, 0, "-2+3\r\nnext \"line\""),
        transaction(3, 3.0, "line\nbreak", "\"quoted\"", 4, std::nullopt, -71, "a,b,c"),
    };
    const auto records = parse_csv(build_csv_export(session));
    ASSERT_EQ(records.size(), 4u);
    for (const auto& record : records)
        EXPECT_EQ(record.size(), 9u);
    EXPECT_EQ(records[1][2], "0x81 IN,evil");
    EXPECT_EQ(records[1][3], "'=HYPERLINK(\"http://x\")");
    EXPECT_EQ(records[1][7], "'=cmd|' /C calc'!A0");
    EXPECT_EQ(records[2][2], "'@SUM(A1:A9)");
    EXPECT_EQ(records[2][3], "'+1");
    EXPECT_EQ(records[2][7], "'-2+3\r\nnext \"line\"");
    EXPECT_EQ(records[3][2], "line\nbreak");
    EXPECT_EQ(records[3][3], "\"quoted\"");
    // Numbers the export formats itself are left alone: a negative status stays
    // a number.
    EXPECT_EQ(records[3][6], "-71");
    EXPECT_EQ(records[3][7], "a,b,c");
}

// The payload column is the first non-empty payload among the primary, submit
// and complete packet ids, as transaction_payload finds it, for lines of many
// chunks (the lookups of a chunk are made before its lines are written).
TEST(CsvExport, PayloadColumnIsTheTransactionsPayload) {
    struct Case {
        const char* primary;
        std::optional<std::string> submit, complete;
    };
    // Stored: "a" {01}, "b" {02 03}, "e" present but empty.
    const Case cases[] = {
        {"a", std::nullopt, std::nullopt},  // the primary
        {"x", "b", std::nullopt},           // primary missing: the submission's
        {"e", std::nullopt, "a"},           // primary empty: the completion's
        {"e", "e", "b"},                    // submit is the primary again
        {"x", "b", "b"},                    // submit and complete one packet
        {"x", "e", "x"},                    // nothing qualifies
        {"b", "a", "a"},                    // the primary wins over the others
        {"x", std::nullopt, std::nullopt},  // no payload at all
    };
    CaptureSession session = empty_session();
    session.payloads["a"] = {0x01};
    session.payloads["b"] = {0x02, 0x03};
    session.payloads["e"] = {};
    std::string expected(kHeader);
    for (std::uint64_t i = 0; i < 1000; ++i) {
        const Case& c = cases[i % std::size(cases)];
        UsbTransaction t = transaction(i + 1, 0.0, "0x81 IN", "HID", 1, std::nullopt, 0, "s");
        t.primary_packet_id = c.primary;
        t.submit_packet_id = c.submit;
        t.complete_packet_id = c.complete;
        expected += std::to_string(i + 1) + ",0.000,0x81 IN,HID,1,,0,\"s\",";
        for (const std::uint8_t b : transaction_payload(t, session.payloads)) {
            static constexpr char kDigits[] = "0123456789abcdef";
            expected += kDigits[b >> 4];
            expected += kDigits[b & 0x0F];
        }
        expected += '\n';
        session.transactions.push_back(std::move(t));
    }
    EXPECT_EQ(build_csv_export(session), expected);
}

}  // namespace
}  // namespace korvane
