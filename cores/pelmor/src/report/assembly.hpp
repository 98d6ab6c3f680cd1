// PDF document assembly: the font objects of every report font and the page
// tree, resources, content streams, catalog and document information.
//
// Invariants: (1) objects are numbered in creation order: page tree root 1, six
// per font (Latin before CJK), shared resources, content stream and page per
// page, catalog, document information; (2) every page uses the one resources
// object. Runs on the rendering thread; keeps no state between calls.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "base/result.hpp"
#include "pelmor/report.hpp"
#include "report/fonts.hpp"
#include "report/pdf.hpp"
#include "report/renderer.hpp"

namespace pelmor {

struct DocumentInfo {
    std::optional<std::string> title, author, subject, creator, producer, creation_date,
        modification_date;
};

std::set<char32_t> collect_report_characters(const Report& report);

// Adds the six objects of every font and returns the font resource dictionary.
pdf::Dict add_report_font_objects(const ReportFonts& fonts, pdf::Document& document);
// The CMap texts of one font (code to CID, code to Unicode).
std::string encoding_cmap_text(const ReportFont& font);
std::string to_unicode_cmap_text(const ReportFont& font);

korvane::Result<pdf::Document, ReportError> build_report_document(ReportRenderer renderer);
korvane::Status<ReportError> write_document_info(pdf::Document& document, const DocumentInfo& info);

}  // namespace pelmor
