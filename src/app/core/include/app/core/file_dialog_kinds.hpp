// The window's ten file dialogs (open, reference, save, seven exports) as a
// closed set of kinds, each with its title, its one filter and, for the
// writing kinds, a file name suggested from the session's title.
//
// Invariants: (1) the table has one row per kind, in value order; (2) every
// filter of the table passes new_file_filter (a failure stops the program with
// the row's check message); (3) kinds 2 to 9 and ExportKind 0 to 7 correspond
// one to one. Pure; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "export/export_kind.hpp"
#include "platform/dialog/file_dialog.hpp"

namespace korvane {

enum class FileDialogKind : std::uint8_t {
    OpenCapture = 0,
    OpenReference = 1,
    SaveSession = 2,
    ExportPcapng = 3,
    ExportCsv = 4,
    ExportJson = 5,
    ExportText = 6,
    ExportHtml = 7,
    ExportPdf = 8,
    ExportMarkdown = 9,
};

struct FileDialogKindRow {
    FileDialogKind kind;
    bool save;  // the dialog's mode: Save, else Open
    std::string_view title;
    std::string_view filter_label;
    std::span<const std::string_view> extensions;  // as the table gives them
    std::string_view file_name_template;           // "{}" is the stem; empty for the open kinds
    std::string_view check_message;
};

// The ten rows, in value order.
std::span<const FileDialogKindRow> file_dialog_kinds();
const FileDialogKindRow& file_dialog_kind_row(FileDialogKind kind);

// The dialog an export opens (the session file opens the save dialog). Only
// the three low bits of the kind are read.
FileDialogKind file_dialog_kind_for_export(ExportKind kind);
// The export a chosen path of kinds 3 to 9 goes to; none for the other kinds.
std::optional<ExportKind> export_kind_for_dialog(FileDialogKind kind);

// Trimmed of Unicode white space; letters and digits of any script and "_"
// kept, every other character "-"; "-" trimmed from both ends; empty gives
// "korvane-capture".
std::string file_stem_from_title(std::string_view title);

// The kind's title, folder (none or empty: none), filter and, for the writing
// kinds, the suggested file name.
FileDialogSpec describe_file_dialog(FileDialogKind kind,
                                    const std::optional<std::filesystem::path>& folder,
                                    std::string_view session_title);

// The folder a dialog starts in: the parent of the session's source path; none
// without a source path, for a bare file name and for a root.
std::optional<std::filesystem::path> dialog_starting_folder(
    const std::optional<std::filesystem::path>& source_path);

}  // namespace korvane
