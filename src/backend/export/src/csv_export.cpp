// CSV export: one line per paired transaction. Texts that come from the capture
// (endpoint label, summary) are quoted as RFC 4180 asks when they hold a comma,
// quote or line break (the summary always), and a text cell that a spreadsheet
// would run as a formula gets a leading "'".
//
// A line is formatted from the transaction's rows into room on the stack (a
// scratch text only for a line longer than that room) and appended whole: no
// heap text per line; the payload is the rows' own bytes.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

#include "base/huge_pages.hpp"
#include "export/export.hpp"
#include "export_pieces.hpp"
#include "report_text.hpp"

namespace korvane {
namespace {

constexpr std::string_view kHeader =
    "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex\n";
constexpr std::size_t kPayloadHexBytes = 128;

// Room for the numbers of a line, its commas and its line feed.
constexpr std::size_t kNumbersRoom = 128;
// Room on the stack for a whole line; longer ones go through a scratch text.
constexpr std::size_t kLineRoom = 1024;

bool starts_formula(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// The most a text cell of `text` takes.
std::size_t cell_room(std::string_view text) {
    return 2 * text.size() + 3;
}

char* put_text(char* at, std::string_view text) {
    if (text.empty()) return at;  // an empty view may hold no pointer
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* put_u64(char* at, std::uint64_t value) {
    return std::to_chars(at, at + 20, value).ptr;
}

// Whether a text holds a comma, quote or line break (one pass: a search for a
// set of characters runs a search of the set per character).
bool needs_quotes(std::string_view text) {
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

// One text cell; `always_quote` for the summary.
char* put_text_cell(char* at, std::string_view text, bool always_quote) {
    const bool quote = always_quote || needs_quotes(text);
    if (quote) *at++ = '"';
    if (starts_formula(text)) *at++ = '\'';
    // Each double quote doubled: the text up to and including it, then one more.
    for (auto q = text.find('"'); q != std::string_view::npos; q = text.find('"')) {
        at = put_text(at, text.substr(0, q + 1));
        *at++ = '"';
        text.remove_prefix(q + 1);
    }
    at = put_text(at, text);
    if (quote) *at++ = '"';
    return at;
}

// `ms` with exactly three decimals, as std::to_chars writes it in fixed
// notation, into `room`; the text's length. A time in whole microseconds (what
// rel_ms gives) is written from its integer digits.
std::size_t format_millis(double ms, char (&room)[400]) {
    // Below 1e12 the double nearest n / 1000 is within 1e-4 of it, so rounded to
    // three decimals it is n / 1000 exactly.
    if (ms >= 0 && ms < 1e12) {
        const auto micros = static_cast<std::uint64_t>(std::llround(ms * 1000.0));
        if (static_cast<double>(micros) / 1000.0 == ms) {
            char* at = put_u64(room, micros / 1000);
            const auto fraction = static_cast<unsigned>(micros % 1000);
            *at++ = '.';
            *at++ = static_cast<char>('0' + fraction / 100);
            *at++ = static_cast<char>('0' + fraction / 10 % 10);
            *at++ = static_cast<char>('0' + fraction % 10);
            return static_cast<std::size_t>(at - room);
        }
    }
    const auto result = std::to_chars(room, room + sizeof room, ms, std::chars_format::fixed, 3);
    return static_cast<std::size_t>(result.ptr - room);
}

// The line of transaction `t` at `at`, which has room for it (append_lines
// bounds it).
char* put_line(char* at, const TransactionView& t, std::string_view rel_ms, std::string_view label,
               std::span<const std::uint8_t> payload) {
    at = put_u64(at, t.seq());
    *at++ = ',';
    at = put_text(at, rel_ms);
    *at++ = ',';
    at = put_text_cell(at, label, false);
    *at++ = ',';
    at = put_text_cell(at, t.badge(), false);
    *at++ = ',';
    at = put_u64(at, t.actual_length());
    *at++ = ',';
    if (const auto duration = t.duration_us()) at = put_u64(at, *duration);
    *at++ = ',';
    if (const auto status = t.status()) at = std::to_chars(at, at + 11, *status).ptr;
    *at++ = ',';
    at = put_text_cell(at, t.summary(), true);
    *at++ = ',';
    at = report_text::put_hex(at, payload.first(std::min(payload.size(), kPayloadHexBytes)));
    *at++ = '\n';
    return at;
}

// The lines of transactions [first, last) appended to `out`.
void append_lines(std::string& out, const CaptureSession& session, std::size_t first,
                  std::size_t last) {
    const TransactionViews views = session.transaction_views();
    const TransferTable& rows = session.transfers;
    char line[kLineRoom];
    std::string long_line;  // room for a line longer than `line`
    char rel_ms[400];
    report_text::LabelRoom label_room;
    for (std::size_t i = first; i < last; ++i) {
        const TransactionView t = views[i];
        const std::string_view rel{rel_ms, format_millis(t.rel_ms(), rel_ms)};
        const std::string_view label =
            report_text::endpoint_label(rows, t.record().first_row, label_room);
        const std::size_t bound = kNumbersRoom + rel.size() + cell_room(label) +
                                  cell_room(t.badge()) + cell_room(t.summary()) +
                                  2 * kPayloadHexBytes;
        char* room = line;
        if (bound > kLineRoom) {
            long_line.resize(bound);
            room = long_line.data();
        }
        char* end = put_line(room, t, rel, label, t.payload());
        out.append(room, static_cast<std::size_t>(end - room));
    }
}

}  // namespace

std::string build_csv_export(const CaptureSession& session) {
    std::string out(kHeader);
    out.reserve(kHeader.size() + session.transactions.size() * 96);
    advise_huge_pages(out.data(), out.capacity());
    append_lines(out, session, 0, session.transactions.size());
    return out;
}

bool write_csv_export(const CaptureSession& session, const ExportSink& sink, WorkMonitor* monitor) {
    // Blocks of 2,048 lines: under a quarter of a mebibyte of text.
    constexpr std::size_t kBlockLines = 2048;
    return export_pieces::write_in_pieces<std::string>(
        session.transactions.size(), kBlockLines, std::size_t{1} << 18,
        [](std::string& out) { out.append(kHeader); },
        [&](std::size_t first, std::size_t last, std::string& out) {
            append_lines(out, session, first, last);
        },
        sink, monitor);
}

}  // namespace korvane
