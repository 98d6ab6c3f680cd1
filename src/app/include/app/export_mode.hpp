// The headless conversion (`korvane export --format KIND INPUT OUTPUT`): a
// capture or a session file opened as the window opens it and written as the
// window's export of that kind writes it, without a display.
//
// Invariants: (1) the output is written through the window's export and save
// code, so it appears whole or not at all, and a failure leaves an existing
// output as it was; (2) the input is never written, only replaced
// whole by a rewrite into its own kind of file; (3) progress goes to the
// given stream only, one line per step; (4) a warning goes to the warning
// stream whether or not it is a terminal. Main thread only.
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
// kvane)", "Could not open capture: {}", "Export failed: {}". An output that is
// empty, names a folder, is a FIFO, a device or a socket, is read-only, or is the
// input itself (same device and inode, through any link or path) is refused
// before anything is read or written, unless it is the same kind of file (a
// session file, a pcapng) rewritten whole from an input that was read whole.
// `progress`, when given, receives a line as each step starts and when the
// output is written; `warnings`, when given, "Warning: {}" for a capture cut
// short (the export goes on and succeeds).
Status<std::string> run_export_file(const ExportFile& mode, std::FILE* progress,
                                    std::FILE* warnings = nullptr);

}  // namespace korvane
