// The report document: adding blocks, sanitising texts, error messages.
#include <algorithm>
#include <cstdio>

#include "base/utf8.hpp"
#include "pelmor/report.hpp"
#include "report/utf8.hpp"

namespace pelmor {

// Line feeds are the only control characters kept. Carriage returns vanish, so CR LF becomes one
// line break; other controls, including tab, DEL and 0x80 to 0x9F, become a space each. "a", tab,
// "b", CR, LF gives "a b" and a line feed.
std::string sanitize_report_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    detail::for_each_code_point(text, [&](char32_t c) {
        if (c == U'\n') {
            out.push_back('\n');
        } else if (c == U'\r') {
            // dropped
        } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out.push_back(' ');
        } else {
            korvane::utf8::append(out, c);
        }
    });
    return out;
}

Report new_report(std::string_view title) {
    return Report{sanitize_report_text(title), {}};
}

void add_report_heading(Report& report, std::string_view text, std::uint8_t level) {
    // Levels outside 1 to 6 are pulled to the nearest end: 0 becomes 1 and 9 becomes 6. The
    // template argument is spelled out because the literals are int and deduction would fail.
    const auto clamped = std::clamp<std::uint8_t>(level, 1, 6);
    report.blocks.emplace_back().kind.emplace<ReportBlock::Heading>(
        ReportBlock::Heading{sanitize_report_text(text), clamped});
}

void add_report_paragraph(Report& report, std::string_view text) {
    report.blocks.emplace_back().kind.emplace<ReportBlock::Paragraph>(
        ReportBlock::Paragraph{sanitize_report_text(text)});
}

void add_report_key_values(Report& report,
                           const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Built apart and moved in at the end, so the report gains its block only once all texts are
    // converted. Pairs keep their order, and duplicate labels stay.
    ReportBlock::KeyValues block;
    block.pairs.reserve(pairs.size());
    for (const auto& [label, value] : pairs) {
        block.pairs.emplace_back(sanitize_report_text(label), sanitize_report_text(value));
    }
    report.blocks.emplace_back().kind.emplace<ReportBlock::KeyValues>(std::move(block));
}

void add_report_table(Report& report, const std::vector<std::string>& headers,
                      const std::vector<std::vector<std::string>>& rows) {
    ReportBlock::Table block;
    block.headers.reserve(headers.size());
    for (const auto& h : headers)
        block.headers.push_back(sanitize_report_text(h));
    block.rows.reserve(rows.size());
    // Each row keeps its own number of cells; nothing here pads or cuts it to the header count, so
    // code reading the block cannot assume they match.
    for (const auto& row : rows) {
        auto& out = block.rows.emplace_back();
        out.reserve(row.size());
        for (const auto& cell : row)
            out.push_back(sanitize_report_text(cell));
    }
    report.blocks.emplace_back().kind.emplace<ReportBlock::Table>(std::move(block));
}

std::string format_report_error(const ReportError& error) {
    // std::visit needs an overload for every alternative of `kind`; a new error kind without one
    // does not compile.
    struct Visitor {
        std::string operator()(const ReportError::Pdf& e) const {
            return "PDF backend error: " + e.message;
        }
        std::string operator()(const ReportError::Io& e) const { return "I/O error: " + e.message; }
        std::string operator()(const ReportError::MissingStructure& e) const {
            return "required PDF structure is missing: " + e.what;
        }
        std::string operator()(const ReportError::Unsupported& e) const {
            return "unsupported operation: " + e.what;
        }
        std::string operator()(const ReportError::UncoveredCharacter& e) const {
            char hex[16];
            // At least four hex digits, more when needed: 0x41 prints as U+0041 and 0x1F600 as
            // U+1F600. A 32-bit value has at most eight, so the buffer has room.
            std::snprintf(hex, sizeof hex, "%04X", unsigned(e.code_point));
            return std::string("report font does not contain U+") + hex;
        }
    };
    return std::visit(Visitor{}, error.kind);
}

}  // namespace pelmor
