// The headless conversion: the window's open, install and export steps in a row.
#include "app/export_mode.hpp"

#include <utility>

#include "app/core/worker.hpp"
#include "base/terminal_text.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"

namespace korvane {
namespace {

struct FormatName {
    std::string_view word;
    ExportKind kind;
};

constexpr FormatName kFormats[] = {
    {"pcapng", ExportKind::Pcapng},  {"csv", ExportKind::Csv},
    {"json", ExportKind::Json},      {"html", ExportKind::Html},
    {"text", ExportKind::PlainText}, {"md", ExportKind::Markdown},
    {"pdf", ExportKind::Pdf},        {"kvane", ExportKind::SessionFile},
};

void note(std::FILE* progress, std::string_view step, std::string_view path) {
    if (progress == nullptr) return;
    std::string line = "korvane: ";
    line.append(step).append(" ").append(path).append("\n");
    line = terminal_safe(line);
    (void)std::fwrite(line.data(), 1, line.size(), progress);
    (void)std::fflush(progress);
}

}  // namespace

std::optional<ExportKind> export_kind_for_format(std::string_view format) {
    for (const FormatName& f : kFormats) {
        if (f.word == format) return f.kind;
    }
    return std::nullopt;
}

Status<std::string> run_export_file(const ExportFile& mode, std::FILE* progress) {
    const auto kind = export_kind_for_format(mode.format);
    if (!kind) {
        return make_error("Unknown export format \"" + mode.format +
                          "\" (pcapng, csv, json, html, text, md, pdf or kvane)");
    }
    note(progress, "opening", mode.input);
    auto opened = open_capture_file(std::filesystem::path(mode.input));
    if (!opened)
        return make_error("Could not open capture: " + format_backend_error(opened.error()));
    CaptureSession session = std::move(opened).value();

    // The Markdown kind writes the summary of the installed session, as the
    // window does after opening it. Installing changes none of the parts that
    // the other kinds write (document, title, rows with their payloads,
    // transactions), so they are written from the opened session itself, which
    // is what the window's snapshot of the installed one holds.
    std::string markdown;
    if (*kind == ExportKind::Markdown) {
        note(progress, "summarising", mode.input);
        SessionWorkspace ws = new_live_workspace();
        install_session(ws, std::move(session), FileSource{mode.input, 0});
        markdown = std::move(ws.brief.markdown);
        session = CaptureSession();  // not {}: g++ 12 takes the aggregate's strings for unset
    }
    note(progress, "writing", mode.output);
    auto written = export_session(mode.output, *kind, session, markdown);
    if (!written) return make_error("Export failed: " + format_backend_error(written.error()));
    note(progress, "wrote", mode.output);
    return Unit{};
}

}  // namespace korvane
