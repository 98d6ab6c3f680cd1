// CSV export: one line per paired transaction. Texts that come from the capture
// (endpoint label, class badge, summary) are quoted as RFC 4180 asks when they
// hold a comma, quote or line break (the summary always), and a text cell that
// a spreadsheet would run as a formula gets a leading "'".
#include <algorithm>
#include <array>
#include <span>

#include "base/huge_pages.hpp"
#include "export/export.hpp"
#include "export_pieces.hpp"
#include "payload_lookup.hpp"
#include "report_text.hpp"

namespace korvane {
namespace {

constexpr std::string_view kHeader =
    "seq,rel_ms,endpoint,class,length,latency_us,status,summary,payload_hex\n";
constexpr std::size_t kPayloadHexBytes = 128;

bool starts_formula(std::string_view text) {
    if (text.empty()) return false;
    const char c = text.front();
    return c == '=' || c == '+' || c == '-' || c == '@';
}

// One text cell; `always_quote` for the summary.
void append_text_cell(std::string& out, std::string_view text, bool always_quote) {
    const bool quote = always_quote || text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quote) out.push_back('"');
    if (starts_formula(text)) out.push_back('\'');
    // Each double quote doubled: the text up to and including it, then one more.
    for (auto quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
        out.append(text.substr(0, quote + 1));
        out.push_back('"');
        text.remove_prefix(quote + 1);
    }
    out.append(text);
    if (quote) out.push_back('"');
}

void append_payload_hex(std::string& out, std::span<const std::uint8_t> payload) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[2 * kPayloadHexBytes];
    char* at = buf;
    for (const std::uint8_t b : payload.first(std::min(payload.size(), kPayloadHexBytes))) {
        *at++ = kDigits[b >> 4];
        *at++ = kDigits[b & 0x0F];
    }
    out.append(buf, at);
}

// The payloads of transactions[first, first + n), n at most
// payload_lookup::kBatch, as transaction_payload finds them. The primary ids,
// which hold the payload when there is one, are looked up together.
void lookup_payloads(const CaptureSession& session, std::size_t first, std::size_t n,
                     std::span<const std::uint8_t>* out) {
    std::array<const std::string*, payload_lookup::kBatch> ids;
    for (std::size_t k = 0; k < n; ++k)
        ids[k] = &session.transactions[first + k].primary_packet_id;
    payload_lookup::lookup(session.payloads, ids.data(), n, out);
    for (std::size_t k = 0; k < n; ++k)
        out[k] = transaction_payload_after_primary(session.transactions[first + k],
                                                   session.payloads, out[k]);
}

// The lines of transactions [first, last) appended to `out`.
void append_lines(std::string& out, const CaptureSession& session, std::size_t first,
                  std::size_t last) {
    constexpr std::size_t kChunkLines = payload_lookup::kBatch;
    std::array<std::span<const std::uint8_t>, kChunkLines> payloads;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t k = (i - first) % kChunkLines;
        if (k == 0) lookup_payloads(session, i, std::min(kChunkLines, last - i), payloads.data());
        const UsbTransaction& t = session.transactions[i];
        report_text::append_u64(out, t.seq);
        out.push_back(',');
        report_text::append_fixed(out, t.rel_ms, 3);
        out.push_back(',');
        append_text_cell(out, t.endpoint_label, false);
        out.push_back(',');
        append_text_cell(out, t.badge, false);
        out.push_back(',');
        report_text::append_u64(out, t.actual_length);
        out.push_back(',');
        if (t.duration_us) report_text::append_u64(out, *t.duration_us);
        out.push_back(',');
        if (t.status) report_text::append_i64(out, *t.status);
        out.push_back(',');
        append_text_cell(out, t.summary, true);
        out.push_back(',');
        append_payload_hex(out, payloads[k]);
        out.push_back('\n');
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
