// pelmor: the PDF report builder.
//
// A Report is a title and an ordered list of blocks (headings, paragraphs,
// tables, key/value lists). render_report_pdf lays it out on A4 pages with the
// two carried fonts (Inter, Noto Sans CJK SC) embedded as subset composite fonts
// and returns the bytes of a PDF 1.5 file.
//
// Invariants: (1) every text stored in a Report has passed sanitize_report_text
// when it was added through the functions below; (2) heading levels are 1..6;
// (3) nothing here keeps state between calls: any thread may build and render
// reports, several at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace pelmor {

// ---- document ---------------------------------------------------------------

struct ReportBlock {
    struct Heading {
        std::string text;
        std::uint8_t level;  // 1..6, 1 is the largest
        friend bool operator==(const Heading&, const Heading&) = default;
    };
    struct Paragraph {
        std::string text;  // line feeds start new lines
        friend bool operator==(const Paragraph&, const Paragraph&) = default;
    };
    struct Table {
        std::vector<std::string> headers;
        std::vector<std::vector<std::string>> rows;  // rows may differ in length
        friend bool operator==(const Table&, const Table&) = default;
    };
    struct KeyValues {
        std::vector<std::pair<std::string, std::string>> pairs;  // (label, value)
        friend bool operator==(const KeyValues&, const KeyValues&) = default;
    };
    std::variant<Heading, Paragraph, Table, KeyValues> kind;
    friend bool operator==(const ReportBlock&, const ReportBlock&) = default;
};

struct Report {
    std::string title;
    std::vector<ReportBlock> blocks;  // reading order
    friend bool operator==(const Report&, const Report&) = default;
};

Report new_report(std::string_view title);
// Levels 0 and above 6 are clamped to 1 and 6.
void add_report_heading(Report& report, std::string_view text, std::uint8_t level);
void add_report_paragraph(Report& report, std::string_view text);
// An empty list is kept as an empty block, which draws nothing.
void add_report_key_values(Report& report,
                           const std::vector<std::pair<std::string, std::string>>& pairs);
// Rows are stored as given: neither padded nor cut to the header count.
void add_report_table(Report& report, const std::vector<std::string>& headers,
                      const std::vector<std::vector<std::string>>& rows);

// Tab and other control characters (below U+0020, U+007F..U+009F) become a space,
// carriage returns are dropped, line feeds kept. Malformed UTF-8 becomes U+FFFD.
std::string sanitize_report_text(std::string_view text);

// ---- errors -----------------------------------------------------------------

struct ReportError {
    struct Pdf {  // the PDF object writer failed
        std::string message;
        friend bool operator==(const Pdf&, const Pdf&) = default;
    };
    struct Io {  // serialising the document failed
        std::string message;
        friend bool operator==(const Io&, const Io&) = default;
    };
    struct MissingStructure {
        std::string what;  // "subset CFF program"
        friend bool operator==(const MissingStructure&, const MissingStructure&) = default;
    };
    struct Unsupported {
        std::string what;  // "invalid bundled report font", ...
        friend bool operator==(const Unsupported&, const Unsupported&) = default;
    };
    struct UncoveredCharacter {
        char32_t code_point = 0;  // the smallest character that no carried font draws
        friend bool operator==(const UncoveredCharacter&, const UncoveredCharacter&) = default;
    };
    std::variant<Pdf, Io, MissingStructure, Unsupported, UncoveredCharacter> kind;
    friend bool operator==(const ReportError&, const ReportError&) = default;
};

// "PDF backend error: {}", "I/O error: {}", "required PDF structure is missing: {}",
// "unsupported operation: {}" or "report font does not contain U+{}" (upper-case hex,
// at least four digits).
std::string format_report_error(const ReportError& error);

// ---- rendering --------------------------------------------------------------

// The bytes of the PDF file of `report`, or the error that stopped it (then no
// bytes at all). The report is consumed.
korvane::Result<std::vector<std::uint8_t>, ReportError> render_report_pdf(Report report);

}  // namespace pelmor
