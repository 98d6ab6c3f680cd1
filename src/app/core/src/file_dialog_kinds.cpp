/*
 * Describes the file dialogs of the app from one constant table and builds the request for a
 * dialog from it. describe_file_dialog takes the row of the kind, sets title, folder and filter,
 * and for a save adds a file name made from the session title. A second table ties export kinds to
 * dialog kinds in both directions. Both tables are read by enum value, so their order must follow
 * the enums.
 */
#include "app/core/file_dialog_kinds.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace korvane {
namespace {

constexpr std::string_view kCaptureExtensions[] = {"kvane", "pcapng", "pcap", "cap"};
constexpr std::string_view kKvane[] = {"kvane"};
constexpr std::string_view kPcapng[] = {"pcapng"};
constexpr std::string_view kCsv[] = {"csv"};
constexpr std::string_view kJson[] = {"json"};
constexpr std::string_view kTxt[] = {"txt"};
constexpr std::string_view kHtml[] = {"html"};
constexpr std::string_view kPdf[] = {"pdf"};
constexpr std::string_view kMd[] = {"md"};

using K = FileDialogKind;

// The row index is the numeric value of the kind, so a moved row would give a dialog the title and
// filter of another kind. Save rows need "{}" in their file name template; open rows leave it
// empty because it is not read for them.
constexpr std::array<FileDialogKindRow, 10> kKinds = {{
    {K::OpenCapture, false, "Open USB Capture", "USB Captures", kCaptureExtensions, "",
     "valid capture extensions"},
    {K::OpenReference, false, "Open Reference Capture to Compare", "USB Captures",
     kCaptureExtensions, "", "valid baseline extensions"},
    {K::SaveSession, true, "Save Korvane Session", "Korvane Session", kKvane, "{}.kvane",
     "valid kvane extension"},
    {K::ExportPcapng, true, "Export Wireshark PCAPNG Capture", "PCAPNG Capture", kPcapng,
     "{}.pcapng", "valid pcapng extension"},
    {K::ExportCsv, true, "Export Transaction CSV", "CSV Spreadsheet", kCsv, "{}.csv",
     "valid csv extension"},
    {K::ExportJson, true, "Export JSON Report", "JSON", kJson, "{}.json", "valid json extension"},
    {K::ExportText, true, "Export Plain-Text Report", "Text", kTxt, "{}.txt",
     "valid txt extension"},
    {K::ExportHtml, true, "Export HTML Lab Report", "HTML Report", kHtml, "{}.html",
     "valid html extension"},
    {K::ExportPdf, true, "Export PDF Lab Report", "PDF Document", kPdf, "{}.pdf",
     "valid pdf extension"},
    {K::ExportMarkdown, true, "Export Capture Summary (Markdown)", "Markdown", kMd, "{}-summary.md",
     "valid md extension"},
}};

// By ExportKind value: session file, pcapng, CSV, HTML, PDF, JSON, text, Markdown.
constexpr std::array<FileDialogKind, 8> kKindOfExport = {
    K::SaveSession, K::ExportPcapng, K::ExportCsv,  K::ExportHtml,
    K::ExportPdf,   K::ExportJson,   K::ExportText, K::ExportMarkdown,
};

// The filter's label and extensions come from the constant table, so a refusal is an error in the
// program and ends it. The "%.*s" form is needed because a string_view need not end in a null.
[[noreturn]] void broken_filter(std::string_view check_message, const FileFilterError& error) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(check_message.size()), check_message.data(),
                 debug_text(error).c_str());
    std::abort();
}

}  // namespace

std::span<const FileDialogKindRow> file_dialog_kinds() {
    return kKinds;
}

const FileDialogKindRow& file_dialog_kind_row(FileDialogKind kind) {
    // at() throws std::out_of_range for a value past the last row.
    return kKinds.at(static_cast<std::size_t>(kind));
}

FileDialogKind file_dialog_kind_for_export(ExportKind kind) {
    // The mask keeps the index inside the eight entries: a value of 9 would read entry 1.
    return kKindOfExport[static_cast<std::uint8_t>(kind) & 7];
}

std::optional<ExportKind> export_kind_for_dialog(FileDialogKind kind) {
    // Starts at 1 because entry 0 is the session save, which is not treated as an export here; it
    // and the open kinds give none.
    for (std::size_t i = 1; i < kKindOfExport.size(); ++i) {
        if (kKindOfExport[i] == kind) return static_cast<ExportKind>(i);
    }
    return std::nullopt;
}

// Each character other than a letter, digit or underscore becomes one dash, and runs are not
// merged: "My Lab: run #2" gives "My-Lab--run--2".
std::string file_stem_from_title(std::string_view title) {
    const std::string_view trimmed = unicode::trim_white_space(title);
    std::string stem;
    stem.reserve(trimmed.size());
    for (std::size_t pos = 0; pos < trimmed.size();) {
        const utf8::Decoded d = utf8::decode(trimmed, pos);
        if (d.valid && (d.code_point == U'_' || unicode::is_alphanumeric(d.code_point))) {
            stem.append(trimmed.substr(pos, d.length));
        } else {
            stem.push_back('-');
        }
        pos += d.length;
    }
    // Dashes at both ends are cut, so "(test)" becomes "-test-" and then "test". A title that
    // leaves nothing but dashes gets the fixed name.
    const std::size_t first = stem.find_first_not_of('-');
    if (first == std::string::npos) return "korvane-capture";
    return stem.substr(first, stem.find_last_not_of('-') + 1 - first);
}

FileDialogSpec describe_file_dialog(FileDialogKind kind,
                                    const std::optional<std::filesystem::path>& folder,
                                    std::string_view session_title) {
    const FileDialogKindRow& row = file_dialog_kind_row(kind);
    const std::string stem = file_stem_from_title(session_title);
    FileDialogRequest request = with_title({}, row.title);
    if (folder) request = with_directory(std::move(request), *folder);
    auto filtered = with_filter(std::move(request), row.filter_label, row.extensions);
    if (!filtered) broken_filter(row.check_message, filtered.error());
    if (!row.save) return {FileDialogSpec::Open{std::move(filtered).value()}};
    std::string file_name(row.file_name_template);
    // The two characters of "{}" give way to the stem: "lab" in "{}-summary.md" gives
    // "lab-summary.md".
    file_name.replace(file_name.find("{}"), 2, stem);
    return {FileDialogSpec::Save{std::move(filtered).value(), std::move(file_name)}};
}

std::optional<std::filesystem::path> dialog_starting_folder(
    const std::optional<std::filesystem::path>& source_path) {
    if (!source_path || !source_path->has_relative_path()) return std::nullopt;
    std::filesystem::path parent = source_path->parent_path();
    // A bare file name such as "a.pcap" has no parent, so no folder is suggested.
    if (parent.empty()) return std::nullopt;
    return parent;
}

}  // namespace korvane
