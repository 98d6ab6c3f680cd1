/*
 * Checks the HTML and plain text reports built from the same session. small_session supplies two
 * transactions that are compared as a whole page and as whole lines, and other sessions cover the
 * row limits, markup and control characters in captured text, and values wider than their column.
 * lines_of cuts the text report into lines and also checks that it ends with a line feed. Tests
 * address these lines by number: 14 lines come before the first transaction, which is therefore
 * lines[14].
 */
#include <gtest/gtest.h>

#include "export/export.hpp"
#include "fixtures.hpp"

namespace korvane {
namespace {

using exports_test::add_transactions;
using exports_test::empty_session;
using exports_test::TransactionFields;

// An em dash in UTF-8: three bytes but one character, which matters for padding. It stands for a
// missing latency in the HTML table and for a missing status in the text table.
const std::string kReportDash = "\xE2\x80\x94";

// Moves on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". The pieces searched for here cannot overlap themselves, so the result is the
// plain number of occurrences.
std::size_t count(std::string_view text, std::string_view piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Cuts at each line feed and leaves it out of the line. start ends up just past the last one, so
// text that is properly ended leaves start at its size. An unfinished last line is reported but
// not returned, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', start)) {
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line has no line feed";
    return out;
}

// The title holds angle brackets, an ampersand and double quotes, which HTML has to escape and the
// text report prints as they are. The statistics are set by hand, so the packet count of 7 is
// unrelated to the two transactions.
CaptureSession small_session() {
    CaptureSession session = empty_session("s-42", "Lab <A&B> \"one\"");
    session.document.state.status = CaptureStatus::Finished;
    session.document.statistics.total_packets = 7;
    session.document.statistics.total_bytes = 512;
    session.document.statistics.error_count = 1;
    // The first transaction is complete and has status 0. The second has no duration, which gives
    // a dash for latency, and a status of -32, which marks its row as an error. Its 1234.568 ms
    // rounds to 1234.57.
    const TransactionFields transactions[] = {
        {.endpoint = 0x00,
         .badge = "CTRL",
         .actual_length = 18,
         .duration_us = 125,
         .status = 0,
         .summary = "GET_DESCRIPTOR Device"},
        {.rel_ms = 1234.568, .actual_length = 64, .status = -32, .summary = "stall"},
    };
    add_transactions(session, transactions);
    return session;
}

// ---- HTML ---------------------------------------------------------------------

TEST(HtmlReport, WholePageOfASmallSession) {
    const std::string expected =
        "<!doctype html><meta charset=\"utf-8\"><title>Korvane USB Report " + kReportDash +
        " Lab &lt;A&amp;B&gt; &quot;one&quot;</title><style>"
        "body{font-family:system-ui,-apple-system,sans-serif;margin:28px;color:#111827;"
        "background:#f9fafb}h1{margin:0 0 8px}table{border-collapse:collapse;width:100%;"
        "background:#fff}th,td{border:1px solid #e5e7eb;padding:7px 10px;text-align:left;"
        "font-size:13px;font-variant-numeric:tabular-nums}th{background:#f3f4f6}.err "
        "td{background:#fef2f2;color:#991b1b}</style><main><h1>Korvane USB Protocol "
        "Report</h1><p><strong>Lab &lt;A&amp;B&gt; &quot;one&quot;</strong> \xC2\xB7 Session "
        "<code>s-42</code></p><p>Transactions: <strong>2</strong> \xC2\xB7 Packets: "
        "<strong>7</strong> \xC2\xB7 Bytes: <strong>512</strong> \xC2\xB7 Errors: "
        "<strong>1</strong></p><h2>Paired USB Transactions</h2><table><thead><tr><th>#</th>"
        "<th>+Time</th><th>Endpoint</th><th>Class</th><th>Len</th><th>Latency</th>"
        "<th>Status</th><th>Summary</th></tr></thead><tbody>"
        "<tr><td>#1</td><td>0.00 ms</td><td>0x00 IN</td><td>CTRL</td><td>18 B</td>"
        "<td>125 us</td><td>0</td><td>GET_DESCRIPTOR Device</td></tr>"
        "<tr class=\"err\"><td>#2</td><td>1234.57 ms</td><td>0x81 IN</td><td>HID</td>"
        "<td>64 B</td><td>" +
        kReportDash + "</td><td>-32</td><td>stall</td></tr></tbody></table></main>";
    EXPECT_EQ(build_html_report(small_session()), expected);

    // Without transactions the table keeps its heading and has an empty body.
    const std::string empty = build_html_report(empty_session());
    EXPECT_NE(empty.find("</tr></thead><tbody></tbody></table></main>"), std::string::npos);
    // The page is a single line with no line feed.
    EXPECT_EQ(empty.find('\n'), std::string::npos);
}

// The badge is one of eleven fixed words; the endpoint label (a label as read)
// and the summary carry the capture's texts.
TEST(HtmlReport, CaptureTextsShowAsTextNeverAsMarkup) {
    CaptureSession session = empty_session("<script>id</script>", "<script>alert(1)</script>");
    const TransactionFields transactions[] = {
        {.endpoint_label = "<img src=x onerror=alert(2)>",
         .actual_length = 1,
         .duration_us = 1,
         .status = 0,
         .summary = "Product \"<script>alert('usb')</script>\" & more"}};
    add_transactions(session, transactions);
    const std::string html = build_html_report(session);
    // The page has no script or img element of its own, as the whole page above shows, so a single
    // match could only come from the session's texts.
    EXPECT_EQ(count(html, "<script"), 0u);
    EXPECT_EQ(count(html, "<img"), 0u);
    // The title is written twice, in the title element and in the first paragraph, and both places
    // must escape it.
    EXPECT_EQ(count(html, "&lt;script&gt;alert(1)&lt;/script&gt;"), 2u);
    EXPECT_NE(html.find("<td>&lt;img src=x onerror=alert(2)&gt;</td><td>HID</td>"),
              std::string::npos);
    EXPECT_NE(html.find("Product &quot;&lt;script&gt;alert('usb')&lt;/script&gt;&quot; &amp; more"),
              std::string::npos);
    // An ampersand is escaped even where it already starts an entity, so the reader sees the text
    // exactly as captured.
    EXPECT_EQ(escape_html("&lt;"), "&amp;lt;");
}

// 2500 transactions exceed both limits, 1000 rows in HTML and 2000 in text, while the totals at
// the top still give the full number.
TEST(Reports, TableLimitsAndFullCounts) {
    CaptureSession session = empty_session();
    std::vector<TransactionFields> transactions;
    for (std::uint64_t seq = 1; seq <= 2500; ++seq) {
        transactions.push_back({.rel_ms = double(seq - 1),
                                .actual_length = 8,
                                .duration_us = 10,
                                .status = 0,
                                .summary = "row"});
    }
    add_transactions(session, transactions);
    const std::string html = build_html_report(session);
    // All rows have status 0 and so open with a plain tr. An error row carries a class and would
    // escape this count.
    EXPECT_EQ(count(html, "<tr><td>#"), 1000u);
    EXPECT_NE(html.find("<td>#1000</td>"), std::string::npos);
    EXPECT_EQ(html.find("<td>#1001</td>"), std::string::npos);
    EXPECT_NE(html.find("Transactions: <strong>2500</strong>"), std::string::npos);

    const auto lines = lines_of(build_text_report(session));
    // 14 leading lines plus the rows and nothing else: the cut at 2000 adds no line of its own.
    ASSERT_EQ(lines.size(), 14u + 2000u);
    EXPECT_EQ(lines[4], "Transactions: 2500");
    EXPECT_TRUE(lines.back().starts_with("2000 ")) << lines.back();
}

// ---- plain text -------------------------------------------------------------------

TEST(TextReport, LinesAndColumns) {
    CaptureSession session = small_session();
    // The top error is the first diagnostic of severity Error. The warning ahead of it is passed
    // over, and the second error is not shown.
    session.document.diagnostics = {
        new_generic_diagnostic(Severity::Warning, "only a warning", "", "", "", {}),
        new_generic_diagnostic(Severity::Error, "Bulk OUT stalled", "", "", "", {}),
        new_generic_diagnostic(Severity::Error, "second error", "", "", "", {}),
    };
    session.document.descriptors.resize(3);
    for (int i = 0; i < 5; ++i)
        session.document.decoded_events.push_back(DecodedEvent{});
    const auto lines = lines_of(build_text_report(session));
    const std::vector<std::string> expected = {
        "Korvane USB Lab Report",
        "Title: Lab <A&B> \"one\"",
        "Session: s-42",
        "Status: Finished",
        "Transactions: 2",
        "Packets: 7",
        "Bytes: 512",
        "Errors: 1",
        "Top error: Bulk OUT stalled",
        "Descriptors: 3",
        "Decoded events: 5",
        "",
        "#           +ms EP        Type     Len   Status  Summary",
        std::string(86, '-'),
        "1          0.00 0x00 IN   CTRL      18        0  GET_DESCRIPTOR Device",
        "2       1234.57 0x81 IN   HID       64      -32  stall",
    };
    EXPECT_EQ(lines, expected);

    // Leaves only the warning, so there is no top error to name. With the transactions cleared as
    // well, the rule under the column heads becomes the last line.
    session.document.diagnostics.erase(session.document.diagnostics.begin() + 1,
                                       session.document.diagnostics.end());
    session.transactions.clear();
    const auto warnings_only = lines_of(build_text_report(session));
    EXPECT_EQ(warnings_only[8], "Top error: none");
    EXPECT_EQ(warnings_only.back(), std::string(86, '-'));
}

// Seq numbers are positions (the report shows up to 2000) and badges are at
// most four letters: the wide values are times, labels and lengths.
TEST(TextReport, DashAndWideValuesCountCharacters) {
    // Column widths are 5, 9, 9, 5, 6 and 8 with a blank between them, and two blanks before the
    // summary. The second row exceeds three of them: its time has 10 characters for 9, its label
    // 13 for 9 and its length 7 for 6.
    CaptureSession session = empty_session();
    const TransactionFields transactions[] = {
        {.actual_length = 1, .duration_us = 1, .summary = "s"},
        {.rel_ms = 9876543.25,
         .endpoint_label = "0x81 IN extra",
         .badge = "VEND",
         .actual_length = 1234567,
         .duration_us = 1,
         .summary = "s"},
        {.rel_ms = 1.0,
         .endpoint_label = "\xE7\xAB\xAF\xE7\x82\xB9",
         .badge = "USB",
         .actual_length = 1,
         .duration_us = 1,
         .summary = "s"},
    };
    // No row sets a status, so each gets the dash after 7 blanks to fill 8 columns. Padding by
    // bytes would give only 5, as the dash takes three.
    add_transactions(session, transactions);
    const auto lines = lines_of(build_text_report(session));
    // Longer values are written whole and shift the rest of the line.
    EXPECT_EQ(lines[15], "2     9876543.25 0x81 IN extra VEND  1234567 " + std::string(7, ' ') +
                             kReportDash + "  s");
    // Two CJK characters pad to 9 with 7 blanks.
    EXPECT_EQ(lines[16], "3          1.00 \xE7\xAB\xAF\xE7\x82\xB9        USB   " +
                             std::string("     1 ") + std::string(7, ' ') + kReportDash + "  s");
}

// Captured text must not break the line layout or send control codes to a terminal, so such
// characters are written as visible escapes.
TEST(TextReport, ControlCharactersAreShownEscaped) {
    // The carriage return and line feed would otherwise start a line that looks like part of the
    // report. C2 9B is valid UTF-8 for the control character U+009B, so it is shown by code point.
    CaptureSession session =
        empty_session("id\r\nFake: line", "Title\twith\x1b[2J escape\x7f and \xC2\x9B csi");
    const TransactionFields transactions[] = {
        {.endpoint_label = "0x81\nIN",
         .actual_length = 1,
         .duration_us = 1,
         .status = 0,
         .summary = "line\nbreak and \xFF bad byte, kept \xE2\x9C\x93"}};
    add_transactions(session, transactions);
    const auto lines = lines_of(build_text_report(session));
    // 14 leading lines and one row: a line feed passed through from the id, label or summary would
    // raise the number.
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[1], "Title: Title\\twith\\x1b[2J escape\\x7f and \\u009b csi");
    EXPECT_EQ(lines[2], "Session: id\\r\\nFake: line");
    // Escaping comes before padding. The label grows to the 8 characters of 0x81\nIN and gets one
    // blank to reach 9, then the separating blank. The byte FF can never occur in UTF-8 and is
    // shown by value, while the valid check mark stays.
    EXPECT_EQ(lines[14],
              "1          0.00 0x81\\nIN  HID        1        0  line\\nbreak and "
              "\\xff bad byte, kept \xE2\x9C\x93");
    EXPECT_EQ(escape_report_text("plain \xE4\xB8\xAD text"), "plain \xE4\xB8\xAD text");
    // C0 AF is an overlong form and ED A0 80 encodes a surrogate. Neither is valid UTF-8, so each
    // byte is escaped by itself.
    EXPECT_EQ(escape_report_text("\xC0\xAF\xED\xA0\x80"), "\\xc0\\xaf\\xed\\xa0\\x80");
}

}  // namespace
}  // namespace korvane
