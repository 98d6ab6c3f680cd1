/*
 * Checks how a dialog kind becomes the request and suggested file name of a file dialog, along
 * with the helpers that turn titles into file stems, source paths into starting folders, and
 * export kinds into dialog kinds and back. The tests share no state, and most walk a table of
 * inputs and expected results. A description is read in two ways: its request carries filter,
 * title and folder, while its mode holds a Save with a file name when the dialog is for saving.
 */
#include "app/core/file_dialog_kinds.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Ext = std::vector<std::string>;

struct KindCase {
    FileDialogKind kind;
    bool save;
    std::string title;
    std::string label;
    Ext extensions;         // as the dialog receives them: sorted
    std::string file_name;  // for "USB Live Capture"; empty for the open kinds
};

TEST(FileDialogKinds, TheTenKinds) {
    using K = FileDialogKind;
    // The order of the rows is part of the test: row i is compared with entry i of
    // file_dialog_kinds(), so a new kind needs its row at the same position.
    const KindCase cases[] = {
        {K::OpenCapture,
         false,
         "Open USB Capture",
         "USB Captures",
         {"cap", "kvane", "pcap", "pcapng"},
         ""},
        {K::OpenReference,
         false,
         "Open Reference Capture to Compare",
         "USB Captures",
         {"cap", "kvane", "pcap", "pcapng"},
         ""},
        {K::SaveSession,
         true,
         "Save Korvane Session",
         "Korvane Session",
         {"kvane"},
         "USB-Live-Capture.kvane"},
        {K::ExportPcapng,
         true,
         "Export Wireshark PCAPNG Capture",
         "PCAPNG Capture",
         {"pcapng"},
         "USB-Live-Capture.pcapng"},
        {K::ExportCsv,
         true,
         "Export Transaction CSV",
         "CSV Spreadsheet",
         {"csv"},
         "USB-Live-Capture.csv"},
        {K::ExportJson, true, "Export JSON Report", "JSON", {"json"}, "USB-Live-Capture.json"},
        {K::ExportText, true, "Export Plain-Text Report", "Text", {"txt"}, "USB-Live-Capture.txt"},
        {K::ExportHtml,
         true,
         "Export HTML Lab Report",
         "HTML Report",
         {"html"},
         "USB-Live-Capture.html"},
        {K::ExportPdf,
         true,
         "Export PDF Lab Report",
         "PDF Document",
         {"pdf"},
         "USB-Live-Capture.pdf"},
        {K::ExportMarkdown,
         true,
         "Export Capture Summary (Markdown)",
         "Markdown",
         {"md"},
         "USB-Live-Capture-summary.md"},
    };
    // An ASSERT rather than an EXPECT, because the loop indexes file_dialog_kinds() by the table's
    // size and would run past the end of a shorter list.
    ASSERT_EQ(file_dialog_kinds().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const KindCase& c = cases[i];
        EXPECT_EQ(file_dialog_kinds()[i].kind, c.kind);
        const FileDialogSpec spec = describe_file_dialog(c.kind, std::nullopt, "USB Live Capture");
        SCOPED_TRACE(c.title);
        EXPECT_EQ(spec.is_save(), c.save);
        // Compares the whole request at once, so a second filter or a folder that was not passed
        // in would fail too.
        EXPECT_EQ(spec.request(),
                  (FileDialogRequest{{FileFilter{c.label, c.extensions}}, c.title, std::nullopt}));
        // get_if gives null when the mode holds no Save, so the empty file_name of the open rows
        // is not compared with anything.
        if (const auto* save = std::get_if<FileDialogSpec::Save>(&spec.mode)) {
            EXPECT_EQ(save->file_name, c.file_name);
        }
    }
}

TEST(FileDialogKinds, DescribeTakesTheFolderAndTheTitlesStem) {
    // The outer spaces are trimmed, while the colon and the space after it each become a dash,
    // hence the double dash in "Bus-3--keyboard".
    const auto spec = describe_file_dialog(FileDialogKind::ExportCsv, fs::path("/data/caps"),
                                           "  Bus 3: keyboard  ");
    EXPECT_EQ(spec.request().directory, fs::path("/data/caps"));
    EXPECT_EQ(std::get<FileDialogSpec::Save>(spec.mode).file_name, "Bus-3--keyboard.csv");
    // An empty path, unlike a missing one, is a value; it must still come out as no folder at all.
    EXPECT_EQ(
        describe_file_dialog(FileDialogKind::OpenCapture, fs::path(), "x").request().directory,
        std::nullopt);
}

TEST(FileDialogKinds, ExportKindsAndDialogKindsCorrespond) {
    using E = ExportKind;
    using K = FileDialogKind;
    const std::pair<E, K> pairs[] = {
        {E::SessionFile, K::SaveSession}, {E::Pcapng, K::ExportPcapng},
        {E::Csv, K::ExportCsv},           {E::Html, K::ExportHtml},
        {E::Pdf, K::ExportPdf},           {E::Json, K::ExportJson},
        {E::PlainText, K::ExportText},    {E::Markdown, K::ExportMarkdown},
    };
    for (const auto& [export_kind, dialog_kind] : pairs) {
        EXPECT_EQ(file_dialog_kind_for_export(export_kind), dialog_kind);
        // The session file maps one way only: it leads to SaveSession, but SaveSession leads back
        // to no export kind, as the loop below checks.
        if (export_kind != E::SessionFile) {
            EXPECT_EQ(export_kind_for_dialog(dialog_kind), export_kind);
        }
    }
    for (K kind : {K::OpenCapture, K::OpenReference, K::SaveSession}) {
        EXPECT_EQ(export_kind_for_dialog(kind), std::nullopt);
    }
    // Only the three low bits of an export byte count.
    EXPECT_EQ(file_dialog_kind_for_export(static_cast<E>(9)), K::ExportPcapng);
    // 255 keeps 7 of its low bits and lands on Markdown, just as 9 (binary 1001) keeps 1 and lands
    // on PCAPNG above.
    EXPECT_EQ(file_dialog_kind_for_export(static_cast<E>(255)), K::ExportMarkdown);
}

TEST(FileDialogKinds, FileStemsFromTitles) {
    struct Case {
        std::string title;
        std::string stem;
    };
    // Replaced characters are not merged: the space and the # in "Capture #2" give two dashes, and
    // an em dash between two spaces gives three, one per character and not per byte. Dashes at
    // either end are then dropped, so "(Lab)" becomes "Lab", and a title with nothing left falls
    // back to "korvane-capture". Letters and numbers of any script shown here, and the underscore,
    // pass through unchanged.
    const Case cases[] = {
        {"  My Capture #2  ", "My-Capture--2"},
        {"\xC3\x84\xC3\x96_Test", "\xC3\x84\xC3\x96_Test"},  // ÄÖ_Test
        {"", "korvane-capture"},
        {" \t\u3000 ", "korvane-capture"},
        {"----", "korvane-capture"},
        {"!!!", "korvane-capture"},
        {"-Lab-", "Lab"},
        {"(Lab)", "Lab"},
        {"USB Live Capture", "USB-Live-Capture"},
        {"STM32H7 \xE2\x80\x94 Reference Capture", "STM32H7---Reference-Capture"},  // em dash
        {"\xE4\xB8\xAD\xE6\x96\x87 \xE6\x8D\x95\xE8\x8E\xB7",
         "\xE4\xB8\xAD\xE6\x96\x87-\xE6\x8D\x95\xE8\x8E\xB7"},
        {"a/b\\c.d", "a-b-c-d"},     // no folder separators survive
        {"ok\xFF\xFEok", "ok--ok"},  // broken bytes become dashes
        {"\xD9\xA3\xE2\x85\xA7\xC2\xBD",
         "\xD9\xA3\xE2\x85\xA7\xC2\xBD"},  // numbers of other scripts
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_stem_from_title(c.title), c.stem) << c.title;
}

TEST(FileDialogKinds, StartingFolderIsTheSourcePathsParent) {
    struct Case {
        std::optional<fs::path> source;
        std::optional<fs::path> folder;
    };
    // A root is its own parent in std::filesystem, so "/" as the source needs separate treatment
    // to give no folder, whereas "/" as the parent of a file is a valid answer. A bare name has an
    // empty parent, which also counts as none.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {fs::path("capture.kvane"), std::nullopt},  // a bare name
        {fs::path("/"), std::nullopt},              // a root
        {fs::path("/capture.pcap"), fs::path("/")},
        {fs::path("/data/caps/run.kvane"), fs::path("/data/caps")},
        {fs::path("caps/run.pcap"), fs::path("caps")},
    };
    for (const Case& c : cases) {
        // The "(none)" is only for the failure message, where a missing source has no path to
        // print.
        EXPECT_EQ(dialog_starting_folder(c.source), c.folder) << c.source.value_or("(none)");
    }
}

}  // namespace
}  // namespace korvane
