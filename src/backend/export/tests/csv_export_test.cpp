/*
 * Builds capture sessions in memory, exports them with build_csv_export and checks the result,
 * either as exact text or as fields read back by a small CSV parser. Sessions are filled with
 * ready transactions, or with raw rows that pair_rows must turn into transactions before the
 * export is made. The header is record 0 of the parsed result, so transaction i is found at record
 * i + 1. Fields are looked up by column position, which ties the checks to the column order in the
 * header.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <vector>

#include "export/export.hpp"
#include "fixtures.hpp"

namespace korvane {
namespace {

using exports_test::add_row;
using exports_test::add_transactions;
using exports_test::empty_session;
using exports_test::pair_rows;
using exports_test::TransactionFields;

// Nine columns, indexed from 0 by the tests below: 1 is rel_ms, 2 endpoint, 3 class, 6 status, 7
// summary and 8 payload_hex. Moving a column means changing those indexes too.
constexpr std::string_view kHeader =
    "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex\n";

// RFC 4180 records: fields split at commas outside quotes, "" inside quotes is
// one quote, records end at a line feed outside quotes.
std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    // Starts with one record holding one empty field, so records.back().back() exists from the
    // first character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Taken anew for each character, because adding a field or record below can move the
        // strings and leave an older reference dangling.
        auto& field = records.back().back();
        if (quoted) {
            if (c != '"') {
                field.push_back(c);
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                // Steps over the second quote of the pair, which would otherwise be read as the
                // closing one: "a""b" in quotes gives a"b.
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\n') {
            // The new record already has its one empty field, so "a,b\n" leaves {a, b} followed by
            // a record with a single empty field.
            records.emplace_back(1);
        } else {
            // A carriage return outside quotes lands here as field content, so a CRLF line end
            // would show up in the last column.
            field.push_back(c);
        }
    }
    EXPECT_FALSE(quoted) << "unterminated quote";
    // Text that ends in a line feed leaves exactly one blank record behind, which is checked here
    // and then dropped so that callers count only real lines.
    EXPECT_EQ(records.back(), std::vector<std::string>(1)) << "no final line feed";
    records.pop_back();
    return records;
}

TEST(CsvExport, HeaderAndOneLinePerTransaction) {
    CaptureSession session = empty_session();
    EXPECT_EQ(build_csv_export(session), kHeader);

    // The second entry sets no length, duration or status: its line shows length 0 but leaves
    // latency and status blank. The third is earlier in time than the second yet stays third,
    // since lines follow the order of the transactions, not their times.
    const TransactionFields transactions[] = {
        {.rel_ms = 0.0,
         .endpoint = 0x00,
         .badge = "CTRL",
         .actual_length = 18,
         .duration_us = 250,
         .status = 0,
         .summary = "GET_DESCRIPTOR \"Device\"",
         .payload = {0x12, 0x01, 0x00, 0x02}},
        {.rel_ms = 1500.25,
         .endpoint = 0x02,
         .direction = TransferDirection::Out,
         .badge = "BULK",
         .summary = ""},
        // A payload longer than the column: its first 128 bytes.
        {.rel_ms = 12.001,
         .actual_length = 200,
         .duration_us = 8,
         .status = -32,
         .summary = "report",
         .payload = Bytes(200, 0xAB)},
    };
    add_transactions(session, transactions);
    // 128 bytes make 256 hex digits; the length column still says 200, the transaction's own
    // length.
    std::string first_128_bytes;
    for (int i = 0; i < 128; ++i)
        first_128_bytes += "ab";
    // The summary is quoted even when empty, while the plain endpoint and class fields are written
    // bare.
    EXPECT_EQ(build_csv_export(session),
              std::string(kHeader) +
                  "1,0.000,0x00 IN,CTRL,18,250,0,\"GET_DESCRIPTOR \"\"Device\"\"\",12010002\n"
                  "2,1500.250,0x02 OUT,BULK,0,,,\"\",\n"
                  "3,12.001,0x81 IN,HID,200,8,-32,\"report\"," +
                  first_128_bytes + "\n");
}

// The badge is one of eleven fixed words; the endpoint label (a label as read)
// and the summary carry the capture's texts.
TEST(CsvExport, HostileTextsKeepTheColumnsAndRunNoFormula) {
    CaptureSession session = empty_session();
    const TransactionFields transactions[] = {
        {.rel_ms = 0.0,
         .endpoint_label = "0x81 IN,evil",
         .actual_length = 4,
         .duration_us = 1,
         .status = 0,
         .summary = "=cmd|' /C calc'!A0"},
        {.rel_ms = 2.0,
         .endpoint_label = "@SUM(A1:A9)",
         .badge = "VEND",
         .actual_length = 4,
         .duration_us = 1,
         .status = 0,
         .summary = "-2+3\r\nnext \"line\""},
        {.rel_ms = 3.0,
         .endpoint_label = "line\nbreak",
         .actual_length = 4,
         .status = -71,
         .summary = "a,b,c"},
        {.rel_ms = 4.0, .endpoint_label = "+\"quoted\"", .summary = "+1"},
        // Longer than the room a line is formatted in.
        {.rel_ms = 5.0, .endpoint_label = std::string(700, ','), .summary = std::string(900, '"')},
    };
    add_transactions(session, transactions);
    const auto records = parse_csv(build_csv_export(session));
    // Stops the test on a mismatch, since the lines below index into the records. Five
    // transactions and the header make six; a line feed left unquoted in a label or summary would
    // add more.
    ASSERT_EQ(records.size(), 6u);
    for (const auto& record : records)
        EXPECT_EQ(record.size(), 9u);
    EXPECT_EQ(records[1][2], "0x81 IN,evil");
    EXPECT_EQ(records[1][3], "HID");
    // A text beginning with =, @, - or + comes back with an apostrophe in front, which keeps a
    // spreadsheet from evaluating it; the rest of the text is unchanged.
    EXPECT_EQ(records[1][7], "'=cmd|' /C calc'!A0");
    EXPECT_EQ(records[2][2], "'@SUM(A1:A9)");
    EXPECT_EQ(records[2][3], "VEND");
    EXPECT_EQ(records[2][7], "'-2+3\r\nnext \"line\"");
    EXPECT_EQ(records[3][2], "line\nbreak");
    // Numbers the export formats itself are left alone: a negative status stays
    // a number.
    EXPECT_EQ(records[3][6], "-71");
    EXPECT_EQ(records[3][7], "a,b,c");
    EXPECT_EQ(records[4][2], "'+\"quoted\"");
    EXPECT_EQ(records[4][7], "'+1");
    EXPECT_EQ(records[5][2], std::string(700, ','));
    // Each quote is doubled in the file, so these 900 take 1800 characters there before the parser
    // halves them again.
    EXPECT_EQ(records[5][7], std::string(900, '"'));
}

// rel_ms with three decimals, as std::to_chars writes the transaction's value in
// fixed notation: whole microseconds, times decades apart, and the half
// milliseconds by position of a row whose time does not parse.
TEST(CsvExport, RelativeTimesAreWrittenWithThreeDecimals) {
    CaptureSession session = empty_session();
    std::vector<TransactionFields> transactions;
    for (const double ms : {0.0, 0.001, 0.5, 12.345, 999.999, 1000.0, 86'400'000.001,
                            999'999'999'999.999, 1'795'860'900'036.25, 31'000'000'000'000.007})
        transactions.push_back({.rel_ms = ms, .summary = "s"});
    add_transactions(session, transactions);
    add_row(session, {.id = "packet-late", .timestamp = "not a time", .urb_id = "abc"});
    pair_rows(session);
    const auto records = parse_csv(build_csv_export(session));
    ASSERT_EQ(records.size(), session.transactions.size() + 1);
    for (std::size_t i = 0; i < session.transactions.size(); ++i) {
        // Room for any finite double: at most 309 digits before the point, plus a sign, the point
        // and three decimals.
        char expected[400];
        // Read from the transaction rather than from the list above, so the loop checks how a time
        // is formatted, not how it was derived.
        const double ms = session.transaction(i).rel_ms();
        const auto end =
            std::to_chars(expected, expected + sizeof expected, ms, std::chars_format::fixed, 3);
        EXPECT_EQ(records[i + 1][1], std::string(expected, end.ptr)) << ms;
    }
    // Ten listed times come first, so this row has index 10, and 10 times 0.5 ms is 5.000.
    EXPECT_EQ(records.back()[1], "5.000");  // the eleventh transaction, by position
}

// The payload column is the first non-empty payload of the transaction's
// primary, submission and completion rows, for lines of many transactions.
TEST(CsvExport, PayloadColumnIsTheTransactionsPayload) {
    struct Case {
        const char* name;
        Bytes first;                     // the payload of the row that made it
        bool first_is_completion;        // a completion alone
        // No value means no second row is added; an empty Bytes adds a completion that carries no
        // payload.
        std::optional<Bytes> completed;  // the completion paired with it
        // Given to completion rows only; submissions are added without a status.
        std::int32_t status;
        const char* hex;
    };
    // With status 0 the submission's bytes win over the completion's, so 01 and 0203 give "01".
    // With -32 the completion's win and give "0203", unless they are empty.
    const Case cases[] = {
        {"the submission's", {0x01}, false, std::nullopt, 0, "01"},
        {"an empty submission: the completion's", {}, false, Bytes{0x02, 0x03}, 0, "0203"},
        {"both: the submission's", {0x01}, false, Bytes{0x02, 0x03}, 0, "01"},
        {"an error: the completion's", {0x01}, false, Bytes{0x02, 0x03}, -32, "0203"},
        {"an error without bytes: the submission's", {0x01}, false, Bytes{}, -32, "01"},
        {"none in either", {}, false, Bytes{}, 0, ""},
        {"a completion alone", {0x04}, true, std::nullopt, -71, "04"},
        {"a completion alone without bytes", {}, true, std::nullopt, -71, ""},
    };
    CaptureSession session = empty_session();
    const auto add = [&](std::uint64_t urb, bool completion, std::int32_t status,
                         const Bytes& payload) {
        // The row count so far serves as the id, which keeps ids distinct across both rows of a
        // pair.
        add_row(session, {.id = "packet-" + std::to_string(session.transfers.size()),
                          .urb_id = urb_id_text(urb),
                          .event_type = completion ? "callback" : "submission",
                          .direction = TransferDirection::In,
                          .endpoint = 0x81,
                          .status = completion ? std::optional<std::int32_t>(status) : std::nullopt,
                          .payload = payload,
                          .actual_length = 1});
    };
    constexpr std::size_t kTransactions = 1000;
    for (std::uint64_t i = 0; i < kTransactions; ++i) {
        const Case& c = cases[i % std::size(cases)];
        // Each transaction has its own URB id, shared only by its submission and completion, so
        // rows of neighbouring cases cannot pair with each other.
        add(0x100 + i, c.first_is_completion, c.status, c.first);
        if (c.completed) add(0x100 + i, true, c.status, *c.completed);
    }
    pair_rows(session);
    // Five of the eight cases add a second row, so 125 rounds make 1625 rows that must pair down
    // to 1000 transactions; otherwise the line numbers below would not match their cases.
    ASSERT_EQ(session.transactions.size(), kTransactions);
    const auto records = parse_csv(build_csv_export(session));
    ASSERT_EQ(records.size(), kTransactions + 1);
    for (std::size_t i = 0; i < kTransactions; ++i) {
        const Case& c = cases[i % std::size(cases)];
        EXPECT_EQ(records[i + 1][8], c.hex) << c.name << ", line " << i + 1;
    }
}

}  // namespace
}  // namespace korvane
