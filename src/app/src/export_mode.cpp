// The headless conversion: the window's open, install and export steps in a row.
#include "app/export_mode.hpp"

#include <filesystem>
#include <utility>

#include "app/core/worker.hpp"
#include "base/terminal_text.hpp"
#include "domain/import.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "export/export.hpp"
#include "platform/path_text.hpp"
#include "platform/read_only_file.hpp"
#include "platform/staged_file.hpp"
#include "usb/helpers.hpp"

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

void write_line(std::FILE* stream, std::string line) {
    if (stream == nullptr) return;
    line.push_back('\n');
    line = terminal_safe(line);
    (void)std::fwrite(line.data(), 1, line.size(), stream);
    (void)std::fflush(stream);
}

// The file kind a capture or session file holds, by its first bytes: the
// export kind that rewrites it as the same kind of file, if there is one.
std::optional<ExportKind> kind_of_file(const std::string& path) {
    auto file = ReadOnlyFile::open(path_of_text(path));
    if (!file) return std::nullopt;
    unsigned char head[16] = {};
    const auto read = file->read(head);
    const std::size_t got = read ? *read : 0;
    if (got >= 16 && std::string_view(reinterpret_cast<const char*>(head), 16) ==
                         std::string_view("SQLite format 3\0", 16))
        return ExportKind::SessionFile;
    if (got >= 4 && head[0] == 0x0A && head[1] == 0x0D && head[2] == 0x0D && head[3] == 0x0A)
        return ExportKind::Pcapng;
    return std::nullopt;
}

// The output's own faults, found before the input is opened: nothing has been
// written when one of them ends the export.
std::optional<std::string> output_refusal(const ExportFile& mode, ExportKind kind,
                                          bool& same_file) {
    same_file = false;
    const std::string& out = mode.output;
    if (out.empty()) return std::string("the output path is empty");
    std::size_t name_at = out.size();
    while (name_at > 0 && !is_path_separator(out[name_at - 1]))
        --name_at;
    const std::string_view last = std::string_view(out).substr(name_at);
    if (last.empty() || last == "." || last == "..")
        return "the output path " + out + " names a folder, not a file";
    auto found = look_up_target(out, true);
    if (!found) {
        // The write says more.
        if (file_error_kind(found.error()) == FileErrorKind::NotADirectory) return std::nullopt;
        return "the output " + out + " cannot be looked at: " + file_error_text(found.error());
    }
    switch (found->kind) {
        case TargetLookup::Kind::Missing:
            return std::nullopt;  // the write says more
        case TargetLookup::Kind::Directory:
            return out + " is a folder, not a file";
        case TargetLookup::Kind::Other:
            return out + " is " + std::string(found->other_kind) + ", not a regular file";
        case TargetLookup::Kind::RegularFile:
            break;
    }
    if (found->read_only) return out + " is read-only";
    std::error_code ec;
    if (std::filesystem::equivalent(path_of_text(mode.input), path_of_text(out), ec) && !ec) {
        // Only a rewrite into the same kind of file, made whole before it
        // replaces the input, may take the input's place.
        if (kind_of_file(mode.input) != kind) {
            return "the output " + out + " is the input file itself; a " + mode.format +
                   " export would replace it";
        }
        same_file = true;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ExportKind> export_kind_for_format(std::string_view format) {
    for (const FormatName& f : kFormats) {
        if (f.word == format) return f.kind;
    }
    return std::nullopt;
}

Status<std::string> run_export_file(const ExportFile& mode, std::FILE* progress,
                                    std::FILE* warnings) {
    const auto kind = export_kind_for_format(mode.format);
    if (!kind) {
        return make_error("Unknown export format \"" + mode.format +
                          "\" (pcapng, csv, json, html, text, md, pdf or kvane)");
    }
    bool same_file = false;
    if (auto refused = output_refusal(mode, *kind, same_file))
        return make_error("Export failed: " + std::move(*refused));
    note(progress, "opening", mode.input);
    ImportNotes notes;
    auto opened = open_capture_file(path_of_text(mode.input), &notes);
    if (!opened)
        return make_error("Could not open capture: " + format_backend_error(opened.error()));
    CaptureSession session = std::move(opened).value();
    if (notes.cut_short_after) {
        // A rewrite in place would lose what lies past the cut.
        if (same_file) {
            return make_error("Export failed: the input " + mode.input +
                              " is cut short, and writing over it would lose its last part");
        }
        write_line(warnings, "Warning: " + capture_cut_short_text(*notes.cut_short_after));
    }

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
