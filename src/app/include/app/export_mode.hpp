// The headless conversion (`korvane export --format KIND INPUT OUTPUT`): a
// capture or a session file opened as the window opens it and written as the
// window's export of that kind writes it, without a display.
//
// Invariants: (1) the output is written through the window's export and save
// code, so it appears whole or not at all, and a failure leaves an existing
// output as it was; (2) the input is never written; (3) progress goes to the
// given stream only, one line per step. Main thread only.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "export/export_kind.hpp"

namespace korvane {

inline constexpr std::string_view kExportUsage =
    "Usage: korvane export --format pcapng|csv|json|html|text|md|pdf|kvane <input> <output>";

// The kind of a --format word: "pcapng", "csv", "json", "html", "text", "md",
// "pdf" or "kvane" (lower case, as written); none for any other word.
std::optional<ExportKind> export_kind_for_format(std::string_view format);

struct ExportFile {
    std::string format;  // the --format word as given
    std::string input;
    std::string output;
};

// Opens `input` by its route (a session file, a capture import, or the session
// then the import), and writes `output` of the format's kind; the Markdown kind
// is the summary that the window makes for the session it installs. Failures:
// "Unknown export format \"{}\" (pcapng, csv, json, html, text, md, pdf or
// kvane)", "Could not open capture: {}", "Export failed: {}". `progress`, when
// given, receives a line as each step starts and when the output is written.
Status<std::string> run_export_file(const ExportFile& mode, std::FILE* progress);

}  // namespace korvane
