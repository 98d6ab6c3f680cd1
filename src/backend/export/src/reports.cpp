// HTML and plain-text reports: the session's title, id and counts, then the
// paired transactions as a styled table (first 1000) or fixed-width columns
// (first 2000). Neither carries a time stamp: a session always gives the same
// bytes. Capture texts are escaped as HTML entities in the one, with control
// characters written as escapes in the other.
#include <algorithm>

#include "base/utf8.hpp"
#include "export/export.hpp"
#include "report_text.hpp"

namespace korvane {
namespace {

// Caps the table rows only. The Transactions figure above the table is taken from the full
// session, so a capture of 1500 reports 1500 over 1000 rows.
constexpr std::size_t kHtmlRowLimit = 1000;
constexpr std::size_t kTextRowLimit = 2000;

// Inlined into the page so that the report needs no second file. The .err rule colours rows that
// format_html_transaction_row marks with class "err"; the two names must change together.
constexpr std::string_view kHtmlStyle =
    "body{font-family:system-ui,-apple-system,sans-serif;margin:28px;color:#111827;"
    "background:#f9fafb}h1{margin:0 0 8px}table{border-collapse:collapse;width:100%;"
    "background:#fff}th,td{border:1px solid #e5e7eb;padding:7px 10px;text-align:left;"
    "font-size:13px;font-variant-numeric:tabular-nums}th{background:#f3f4f6}.err "
    "td{background:#fef2f2;color:#991b1b}";
// Closes the <strong> that the text before it left open, so it may only follow a value in bold.
// The last figure has no dot after it and closes its own tag.
constexpr std::string_view kDotJoin = "</strong> \xC2\xB7 ";  // U+00B7 between blanks

// Works byte by byte, which suits UTF-8: the four special characters are ASCII and cannot occur
// inside a multi-byte sequence, so other characters pass through whole. The single quote is not
// replaced, so the result fits element text and double-quoted attribute values.
void append_escaped_html(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            // One pass over the input means an ampersand that was just written is not escaped
            // again: "a<b" becomes "a&lt;b", not "a&amp;lt;b".
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            default:
                out.push_back(c);
        }
    }
}

// ---- plain text -----------------------------------------------------------------

void append_hex_escape(std::string& out, std::string_view prefix, unsigned value, int digits) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out.append(prefix);
    // Takes the highest digit first and keeps leading zeros: with four digits the shifts are 12,
    // 8, 4 and 0, so 0x85 gives 0085. Bits above the requested digits are dropped.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(kDigits[(value >> shift) & 0x0F]);
}

// Keeps a capture text on one line of the report, as line breaks and other controls become visible
// escapes. The result is well-formed UTF-8 even for broken input, which character_count relies on
// when the cells are padded.
void append_escaped_text(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length, valid] = utf8::decode(text, i);
        if (!valid) {
            // Consumes a single byte, so the loop moves on and decoding restarts right behind it.
            // The bytes 0xFF 'A' give \xffA, and the A is not lost with the bad byte.
            append_hex_escape(out, "\\x", static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        // The three short escapes must be tested before the range below 0x20, which contains them;
        // otherwise a tab would come out as \x09.
        if (c == '\n') {
            out.append("\\n");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c < 0x20 || c == 0x7F) {
            append_hex_escape(out, "\\x", static_cast<unsigned>(c), 2);
        } else if (c >= 0x80 && c <= 0x9F) {
            append_hex_escape(out, "\\u", static_cast<unsigned>(c), 4);
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
}

// Characters (Unicode scalar values) of well-formed UTF-8.
std::size_t character_count(std::string_view text) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte letter such as C3
    // A9 counts once. This is a number of characters, not of screen columns.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

enum class Align : bool { Left, Right };

// The width is a minimum: append_table_line pads a shorter cell and leaves a longer one uncut.
struct Column {
    std::size_t width;
    Align align;
};
// The order is that of the cells built in build_text_report: number, time, endpoint, type, length,
// status. The widths add up to 42; with a blank after each cell and one more, the summary starts
// after 49 characters if no cell is too wide.
constexpr Column kColumns[] = {{5, Align::Left}, {9, Align::Right}, {9, Align::Left},
                               {5, Align::Left}, {6, Align::Right}, {8, Align::Right}};

// The six cells, each padded to its column and followed by one blank, then a
// second blank and the summary.
void append_table_line(std::string& out, const std::string (&cells)[6], std::string_view summary) {
    for (std::size_t k = 0; k < 6; ++k) {
        // Measured in characters because size() counts bytes and would give a cell with non-ASCII
        // text too little padding.
        const std::size_t count = character_count(cells[k]);
        // Compared before subtracting, as the difference of two unsigned sizes would wrap. A cell
        // of 12 characters in a column of 9 gets no padding and pushes the rest of its line to the
        // right by 3.
        const std::size_t pad = count < kColumns[k].width ? kColumns[k].width - count : 0;
        if (kColumns[k].align == Align::Right) out.append(pad, ' ');
        out.append(cells[k]);
        if (kColumns[k].align == Align::Left) out.append(pad, ' ');
        out.push_back(' ');
    }
    out.push_back(' ');
    out.append(summary);
    out.push_back('\n');
}

// Writes the value as it is. Callers pass captured text through escape_report_text first, or a
// line break in it would split the line.
void append_line(std::string& out, std::string_view label, std::string_view value) {
    out.append(label);
    out.append(value);
    out.push_back('\n');
}

void append_count_line(std::string& out, std::string_view label, std::uint64_t value) {
    out.append(label);
    report_text::append_u64(out, value);
    out.push_back('\n');
}

}  // namespace

// ---- HTML -------------------------------------------------------------------------

std::string escape_html(std::string_view text) {
    std::string out;
    // A lower bound: an input byte yields at least one output byte, so text without special
    // characters needs no second allocation.
    out.reserve(text.size());
    append_escaped_html(out, text);
    return out;
}

// Builds one row of eight cells, whose order must match the header cells written in
// build_html_report. Endpoint label, badge and summary are escaped here, so callers pass the raw
// view and insert the result unchanged.
std::string format_html_transaction_row(const TransactionView& t) {
    std::string out;
    out.append(t.is_error() ? "<tr class=\"err\"><td>#" : "<tr><td>#");
    report_text::append_u64(out, t.seq());
    out.append("</td><td>");
    report_text::append_fixed(out, t.rel_ms(), 2);
    out.append(" ms</td><td>");
    append_escaped_html(out, t.endpoint_label());
    out.append("</td><td>");
    append_escaped_html(out, t.badge());
    out.append("</td><td>");
    report_text::append_u64(out, t.actual_length());
    out.append(" B</td><td>");
    // A transaction without a duration shows a dash, which keeps it apart from a measured duration
    // of 0 us.
    if (const auto duration = t.duration_us()) {
        report_text::append_u64(out, *duration);
        out.append(" us");
    } else {
        out.append(report_text::kEmDash);
    }
    out.append("</td><td>");
    // Appended without escaping, so the text given back for a status must not hold HTML special
    // characters.
    out.append(report_text::status_or_dash(t.status()));
    out.append("</td><td>");
    append_escaped_html(out, t.summary());
    out.append("</td></tr>");
    return out;
}

std::string format_html_transaction_rows(TransactionViews transactions, std::size_t limit) {
    std::string out;
    // A limit above the number of transactions gives all rows, and a limit of 0 or an empty
    // session gives an empty string.
    const std::size_t shown = std::min(limit, transactions.size());
    for (std::size_t i = 0; i < shown; ++i)
        out.append(format_html_transaction_row(transactions[i]));
    return out;
}

std::string build_html_report(const CaptureSession& session) {
    const SessionDocument& doc = session.document;
    const TransferStatistics& stats = doc.statistics;
    std::string out;
    // An estimate to avoid repeated growth: 2048 bytes for the frame and 256 for a row, so 258048
    // bytes once the row limit is reached. Longer rows still fit, as the string grows on demand.
    out.reserve(2048 + 256 * std::min(kHtmlRowLimit, session.transactions.size()));
    // The charset comes before the title because the title already holds UTF-8 bytes, which a
    // browser could otherwise read in another encoding.
    out.append("<!doctype html><meta charset=\"utf-8\"><title>Korvane USB Report \xE2\x80\x94 ");
    append_escaped_html(out, session.title);
    out.append("</title><style>");
    out.append(kHtmlStyle);
    out.append("</style><main><h1>Korvane USB Protocol Report</h1><p><strong>");
    append_escaped_html(out, session.title);
    out.append(kDotJoin);
    out.append("Session <code>");
    append_escaped_html(out, doc.session_id);
    out.append("</code></p><p>Transactions: <strong>");
    report_text::append_u64(out, session.transactions.size());
    out.append(kDotJoin);
    out.append("Packets: <strong>");
    report_text::append_u64(out, stats.total_packets);
    out.append(kDotJoin);
    out.append("Bytes: <strong>");
    report_text::append_u64(out, stats.total_bytes);
    out.append(kDotJoin);
    out.append("Errors: <strong>");
    report_text::append_u64(out, stats.error_count);
    out.append(
        "</strong></p><h2>Paired USB Transactions</h2><table><thead><tr><th>#</th>"
        "<th>+Time</th><th>Endpoint</th><th>Class</th><th>Len</th><th>Latency</th>"
        "<th>Status</th><th>Summary</th></tr></thead><tbody>");
    // Inserted unescaped because the rows are finished markup; escaping them here would show the
    // tags as text.
    out.append(format_html_transaction_rows(session.transaction_views(), kHtmlRowLimit));
    out.append("</tbody></table></main>");
    return out;
}

// ---- plain text ----------------------------------------------------------------------

std::string escape_report_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped_text(out, text);
    return out;
}

std::string build_text_report(const CaptureSession& session) {
    const SessionDocument& doc = session.document;
    const TransferStatistics& stats = doc.statistics;
    // The first diagnostic of severity Error in document order. Warnings and notes ahead of it are
    // skipped, and end() means there is none.
    const auto top_error =
        std::find_if(doc.diagnostics.begin(), doc.diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::Error; });

    std::string out;
    out.reserve(1024 + 96 * std::min(kTextRowLimit, session.transactions.size()));
    out.append("Korvane USB Lab Report\n");
    append_line(out, "Title: ", escape_report_text(session.title));
    append_line(out, "Session: ", escape_report_text(doc.session_id));
    append_line(out, "Status: ", report_text::capture_phase_title(doc.state.status));
    append_count_line(out, "Transactions: ", session.transactions.size());
    append_count_line(out, "Packets: ", stats.total_packets);
    append_count_line(out, "Bytes: ", stats.total_bytes);
    append_count_line(out, "Errors: ", stats.error_count);
    // Both branches give a std::string, so the view that append_line receives refers to a
    // temporary that lives until the call is over.
    append_line(out, "Top error: ",
                top_error == doc.diagnostics.end() ? std::string("none")
                                                   : escape_report_text(top_error->title));
    append_count_line(out, "Descriptors: ", doc.descriptors.size());
    append_count_line(out, "Decoded events: ", doc.decoded_events.size());
    out.push_back('\n');
    // The headings go through the same padding as the rows, so a changed width in kColumns moves
    // both together.
    append_table_line(out, {"#", "+ms", "EP", "Type", "Len", "Status"}, "Summary");
    // The rule spans the 49 characters in front of the summary and 37 of the summary itself; a
    // longer summary runs past it.
    out.append(86, '-');
    out.push_back('\n');

    const TransactionViews views = session.transaction_views();
    const std::size_t shown = std::min(kTextRowLimit, views.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const TransactionView t = views[i];
        // Created anew for each row because the helpers append: cells kept from the row before
        // would still hold its text.
        std::string cells[6];
        report_text::append_u64(cells[0], t.seq());
        report_text::append_fixed(cells[1], t.rel_ms(), 2);
        // Escaped before the line is padded, so the characters of an escape count towards the
        // column width.
        append_escaped_text(cells[2], t.endpoint_label());
        append_escaped_text(cells[3], t.badge());
        report_text::append_u64(cells[4], t.actual_length());
        cells[5] = report_text::status_or_dash(t.status());
        append_table_line(out, cells, escape_report_text(t.summary()));
    }
    return out;
}

}  // namespace korvane
