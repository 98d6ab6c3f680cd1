// The headless export run as a user scripts it: the built program, a small
// generated capture, each format, and the ways it fails.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "domain/import.hpp"
#include "export/export.hpp"
#include "generated_usbmon.hpp"
#include "program.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/sanitizers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::run_korvane;

struct Folder {
    fs::path path = testing::make_temp_dir("korvane-export-mode");
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

std::string capture_in(const Folder& folder) {
    const std::string path = folder / "small.pcap";
    bench::write_generated_capture(path, 400, {.bulk_bytes = 150, .stall_every = 9},
                                   bench::GeneratedKind::UsbmonPcap);
    return path;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Every format writes its file and nothing on either stream; the files whose
// bytes do not depend on the session id are the window's export bytes of the
// same capture, and a session file converts on as the capture itself does.
TEST(ExportMode, EachFormatWritesTheWindowsExport) {
    const Folder folder;
    const std::string capture = capture_in(folder);
    const auto before = testing::read_file_bytes(capture);
    auto imported = import_capture_file(capture);
    ASSERT_TRUE(imported);
    const struct {
        const char* format;
        std::string_view starts;
    } cases[] = {
        {"pcapng", "\x0a\x0d\x0d\x0a"},
        {"csv", "seq,rel_ms,"},
        {"json", "{"},
        {"html", "<"},
        {"text", ""},
        {"md", ""},
        {"pdf", "%PDF-"},
        {"kvane", "SQLite format 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string output = folder / (std::string("out.") + c.format);
        const auto run = run_korvane({"export", "--format", c.format, capture, output});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error_output, "");  // standard error is no terminal here
        const auto bytes = testing::read_file_bytes(output);
        ASSERT_TRUE(bytes);
        EXPECT_GT(bytes->size(), 100u);
        EXPECT_TRUE(text_of(*bytes).starts_with(c.starts));
    }
    EXPECT_EQ(testing::read_text(folder / "out.csv"), build_csv_export(*imported));
    EXPECT_EQ(testing::read_file_bytes(folder / "out.pcapng"), build_pcapng_export(*imported));
    EXPECT_EQ(testing::read_file_bytes(capture), before);

    // The saved session converts to the same CSV and pcapng.
    for (const char* format : {"csv", "pcapng"}) {
        const std::string again = folder / (std::string("again.") + format);
        const auto run = run_korvane({"export", "--format", format, folder / "out.kvane", again});
        EXPECT_EQ(run.status, 0) << run.error_output;
        EXPECT_EQ(testing::read_file_bytes(again),
                  testing::read_file_bytes(folder / (std::string("out.") + format)));
    }
}

// One line of error, status 1, no output file, an existing output untouched.
TEST(ExportMode, FailuresSayWhyAndWriteNothing) {
    const Folder folder;
    const std::string capture = capture_in(folder);
    const std::string usage =
        "Error: \"Usage: korvane export --format pcapng|csv|json|html|text|md|pdf|kvane <input> "
        "<output>\"\n";
    const std::string out = folder / "out.csv";
    const std::string missing = folder / "missing.pcap";
    const std::string not_capture = folder / "notes.pcap";
    testing::write_text(not_capture, "not a capture at all");
    const std::string existing = folder / "existing.csv";
    testing::write_text(existing, "kept");
    const struct {
        std::vector<std::string> args;
        std::string error_starts;
        std::string target;  // what must not appear or change
    } cases[] = {
        {{"export"}, usage, out},
        {{"export", "--format", "csv", capture}, usage, out},
        {{"export", "--format=csv", capture, out}, usage, out},
        {{"export", "csv", capture, out, "more"}, usage, out},
        {{"export", "--format", "csv", capture, out, "more"}, usage, out},
        {{"export", "--format", "xls", capture, out},
         "Error: \"Unknown export format \\\"xls\\\" (pcapng, csv, json, html, text, md, pdf or "
         "kvane)\"\n",
         out},
        {{"export", "--format", "CSV", capture, out}, "Error: \"Unknown export format", out},
        {{"export", "--format", "csv", missing, out}, "Error: \"Could not open capture: ", out},
        {{"export", "--format", "csv", not_capture, existing},
         "Error: \"Could not open capture: ",
         existing},
        {{"export", "--format", "csv", capture, folder.path.string()},
         "Error: \"Export failed: ",
         folder.path.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] : "short");
        const bool existed = fs::exists(c.target);
        const std::string before =
            existed && fs::is_regular_file(c.target) ? testing::read_text(c.target) : std::string();
        const auto run = run_korvane(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(run.error_output.starts_with(c.error_starts)) << run.error_output;
        EXPECT_EQ(std::count(run.error_output.begin(), run.error_output.end(), '\n'), 1);
        EXPECT_EQ(fs::exists(c.target), existed);
        if (existed && fs::is_regular_file(c.target)) {
            EXPECT_EQ(testing::read_text(c.target), before);
        }
    }
    // Nothing but what the test made is left in the folder (no staging file).
    EXPECT_EQ(testing::folder_entries(folder.path),
              (std::vector<std::string>{"existing.csv", "notes.pcap", "small.pcap"}));
}

// A capture that ends inside a record: `bytes` of its last record cut off.
std::string cut_capture_in(const Folder& folder, const std::string& name, bench::GeneratedKind kind,
                           std::uintmax_t bytes = 7) {
    const std::string path = folder / name;
    bench::write_generated_capture(path, 40, {.bulk_bytes = 64}, kind);
    fs::resize_file(path, fs::file_size(path) - bytes);
    return path;
}

// The export of a capture cut short succeeds and says so on standard error,
// which is no terminal here, once.
TEST(ExportMode, ACaptureCutShortIsExportedWithItsWarning) {
    const Folder folder;
    const std::string capture =
        cut_capture_in(folder, "cut.pcap", bench::GeneratedKind::UsbmonPcap);
    ImportNotes notes;
    ASSERT_TRUE(import_capture_file(capture, &notes));
    ASSERT_TRUE(notes.cut_short_after);
    for (const char* format : {"csv", "json", "kvane"}) {
        SCOPED_TRACE(format);
        const std::string out = folder / (std::string("out.") + format);
        const auto run = run_korvane({"export", "--format", format, capture, out});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.error_output,
                  "Warning: " + capture_cut_short_text(*notes.cut_short_after) + "\n");
        EXPECT_TRUE(fs::is_regular_file(out));
    }
}

// An output that is the input (by any path, link or hard link) is refused before
// anything is written, unless it is the input's own kind of file rewritten whole.
TEST(ExportMode, TheInputIsReplacedOnlyByAWholeRewriteOfItsOwnKind) {
    const Folder folder;
    const std::string pcap = capture_in(folder);
    const std::string pcapng = folder / "small.pcapng";
    bench::write_generated_capture(pcapng, 60, {.bulk_bytes = 32},
                                   bench::GeneratedKind::UsbmonPcapng);
    const std::string session = folder / "small.kvane";
    ASSERT_EQ(run_korvane({"export", "--format", "kvane", pcap, session}).status, 0);
    const std::string cut =
        cut_capture_in(folder, "cut.pcapng", bench::GeneratedKind::UsbmonPcapng);
    fs::create_hard_link(session, folder / "hard.kvane");
    const std::string dotted = (folder.path / "." / "small.pcapng").string();
    const std::string refused = "Error: \"Export failed: the output ";
    struct Case {
        std::string format, input, output;
        std::string error_starts;  // empty: the rewrite goes through
    };
    std::vector<Case> cases = {
        {"csv", pcap, pcap, refused},
        {"csv", session, folder / "hard.kvane", refused},
        {"pcapng", session, session, refused},
        {"kvane", pcapng, dotted, refused},
        {"pcapng", cut, cut, "Error: \"Export failed: the input "},
        {"pcapng", pcapng, dotted, ""},
        {"kvane", session, folder / "hard.kvane", ""},
    };
#if !defined(_WIN32)  // the MinGW runtime's std::filesystem makes no links
    fs::create_symlink(pcap, folder / "link.pcap");
    cases.push_back({"pcapng", pcap, folder / "link.pcap", refused});  // a pcap is no pcapng
    cases.push_back({"json", folder / "link.pcap", pcap, refused});
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " " + c.input + " -> " + c.output);
        const auto before = testing::read_file_bytes(c.output);
        ASSERT_TRUE(before);
        const auto run = run_korvane({"export", "--format", c.format, c.input, c.output});
        if (c.error_starts.empty()) {
            EXPECT_EQ(run.status, 0) << run.error_output;
            EXPECT_EQ(run.error_output, "");
            auto again = import_capture_file(c.output);  // a whole file of its kind
            if (c.format == "kvane") {
                EXPECT_EQ(
                    run_korvane({"export", "--format", "csv", c.output, folder / "k.csv"}).status,
                    0);
            } else {
                ASSERT_TRUE(again) << format_backend_error(again.error());
                EXPECT_EQ(again->transfers.size(), 60u);
            }
            continue;
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.error_output.starts_with(c.error_starts)) << run.error_output;
        EXPECT_EQ(testing::read_file_bytes(c.output), before);
    }
}

// What the output names is judged before the input is read; each fault in words.
TEST(ExportMode, AnOutputThatCannotBeWrittenIsRefusedInWords) {
    const Folder folder;
    const std::string capture = capture_in(folder);
    testing::write_text(folder / "locked.csv", "keep");
    fs::permissions(folder / "locked.csv",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_directory(folder.path / "sub");
    struct Case {
        std::string format, output, error;
    };
    std::vector<Case> cases = {
        {"csv", "", "the output path is empty"},
        {"csv", folder / "newdir/",
         "the output path " + (folder / "newdir/") + " names a folder, not a file"},
        {"kvane", folder / "sub", (folder / "sub") + " is a folder, not a file"},
        {"csv", folder / "locked.csv", (folder / "locked.csv") + " is read-only"},
        {"kvane", folder / "locked.csv", (folder / "locked.csv") + " is read-only"},
        {"pdf", folder / "locked.csv", (folder / "locked.csv") + " is read-only"},
    };
    std::vector<std::string> entries = {"locked.csv", "small.pcap", "sub"};
#if !defined(_WIN32)  // FIFOs are POSIX's
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    cases.push_back(
        {"json", folder / "pipe", (folder / "pipe") + " is a FIFO, not a regular file"});
    entries.insert(entries.begin() + 1, "pipe");
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format + " " + c.output);
        const auto run = run_korvane({"export", "--format", c.format, capture, c.output});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.error_output, format_cli_failure("Export failed: " + c.error));
    }
    EXPECT_EQ(testing::read_text(folder / "locked.csv"), "keep");
    EXPECT_EQ(testing::folder_entries(folder.path), entries);
    EXPECT_TRUE(testing::folder_entries(folder.path / "sub").empty());
    // Windows removes no read-only file, not even with its folder.
    fs::permissions(folder / "locked.csv", fs::perms::owner_write, fs::perm_options::add);
}

// Under an address-space limit every kind of export either writes its file or
// ends with its one error line and status 1, never with an abort; the JSON
// export, written in pieces, needs no more room than the CSV one.
TEST(ExportMode, RunningOutOfMemoryEndsWithTheErrorLine) {
#if KORVANE_ADDRESS_SANITIZER
    // AddressSanitizer reserves terabytes of address space at start: under any such limit the
    // program cannot start at all, so the limit tests nothing of ours.
    GTEST_SKIP() << "an address-space limit under AddressSanitizer";
#endif
    const Folder folder;
    const std::string capture = folder / "large.pcap";
    bench::write_generated_capture(capture, 300'000, {.bulk_bytes = 32, .stall_every = 50},
                                   bench::GeneratedKind::UsbmonPcap);
    const struct {
        const char* format;
        int megabytes;
    } cases[] = {
        {"json", 100}, {"json", 160},  {"json", 240},   {"json", 320}, {"csv", 60},
        {"csv", 160},  {"kvane", 240}, {"pcapng", 240}, {"html", 240},
    };
    int failed = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " under " + std::to_string(c.megabytes) + " MB");
        const std::string out = folder / (std::string("out.") + c.format);
        const auto run =
            testing::run_tool("sh", {"-c",
                                     "ulimit -v " + std::to_string(c.megabytes * 1024) +
                                         " && exec \"$0\" export --format \"$1\" \"$2\" \"$3\"",
                                     KORVANE_EXECUTABLE, c.format, capture, out});
        if (!run) GTEST_SKIP() << "no sh";
        ASSERT_TRUE(run->status == 0 || run->status == 1) << run->status << run->error_output;
        if (run->status == 1) {
            ++failed;
            EXPECT_TRUE(run->error_output.starts_with("Error: \"")) << run->error_output;
            EXPECT_EQ(std::count(run->error_output.begin(), run->error_output.end(), '\n'), 1);
            EXPECT_FALSE(fs::exists(out));
        } else {
            EXPECT_EQ(run->error_output, "");
            EXPECT_TRUE(fs::is_regular_file(out));
        }
        fs::remove(out);
    }
    EXPECT_GT(failed, 0);  // the smallest limits are too small for the capture
    // Nothing but the capture is left (no staged file).
    EXPECT_EQ(testing::folder_entries(folder.path), std::vector<std::string>{"large.pcap"});
}

TEST(ExportMode, ArgumentsAreTakenAsGiven) {
    using Args = std::vector<std::string>;
    const auto mode = choose_mode(Args{"export", "--format", "md", "\xff in", "out dir/x.md"});
    ASSERT_TRUE(std::holds_alternative<ExportFile>(mode));
    EXPECT_EQ(std::get<ExportFile>(mode).format, "md");
    EXPECT_EQ(std::get<ExportFile>(mode).input, "\xff in");
    EXPECT_EQ(std::get<ExportFile>(mode).output, "out dir/x.md");
    for (const auto& [word, kind] :
         std::vector<std::pair<std::string, ExportKind>>{{"pcapng", ExportKind::Pcapng},
                                                         {"csv", ExportKind::Csv},
                                                         {"json", ExportKind::Json},
                                                         {"html", ExportKind::Html},
                                                         {"text", ExportKind::PlainText},
                                                         {"md", ExportKind::Markdown},
                                                         {"pdf", ExportKind::Pdf},
                                                         {"kvane", ExportKind::SessionFile}}) {
        EXPECT_EQ(export_kind_for_format(word), kind) << word;
    }
    EXPECT_EQ(export_kind_for_format("txt"), std::nullopt);
    EXPECT_EQ(export_kind_for_format(""), std::nullopt);
}

}  // namespace
}  // namespace korvane
