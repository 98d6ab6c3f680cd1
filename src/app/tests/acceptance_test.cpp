/*
 * Runs the program in its acceptance-smoke mode against a temporary folder and checks what it
 * leaves there, what it prints and how it fails. run_smoke starts the program, and the
 * AcceptanceRun fixture gives each test its own folder and removes it afterwards. The main test
 * parses report.json with read_report and compares its counts with a session built in the test
 * process and with the written files themselves. The other tests prepare the folder first, with
 * old files, a folder or a link in the report's place, and then look for damage. The last test
 * calls the report writer directly, without starting the program.
 */
#include "app/acceptance.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "app/command_line.hpp"
#include "domain/examples.hpp"
#include "json/json.hpp"
#include "program.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::read_text;
using testing::run_korvane;

// Compared as a whole with folder_entries, so an extra file fails the test and the order counts:
// '-' sorts before '.', which puts the brief ahead of the .html file.
const std::vector<std::string> kSixFiles = {
    "report.json",           "stm32-enum-stall-ai-brief.md", "stm32-enum-stall.html",
    "stm32-enum-stall.json", "stm32-enum-stall.kvane",       "stm32-enum-stall.pdf",
};
// The same list without report.json, for the run in which the report alone cannot be written.
const std::vector<std::string> kFiveExports = {
    "stm32-enum-stall-ai-brief.md", "stm32-enum-stall.html", "stm32-enum-stall.json",
    "stm32-enum-stall.kvane",       "stm32-enum-stall.pdf",
};

// The failure line as the program writes it: quoted, so a Windows path's backslashes double.
std::string smoke_failure(const std::string& reason) {
    // Quoting and the closing line feed come from the program's own formatter, so these tests
    // check the reason; the quoting has its own test in command_line_test.cpp.
    return format_cli_failure("Korvane acceptance smoke failed: " + reason);
}

// What the system says of a folder where a file is to be written.
std::string folder_in_the_way() {
#if defined(_WIN32)
    return "Is a folder, not a file";
#else
    return "Is a directory";
#endif
}

testing::ToolResult run_smoke(const fs::path& dir) {
    return run_korvane({"--acceptance-smoke", "--output-dir", dir.string()});
}

// GoogleTest builds a new fixture object for each test, so dir_ is a new folder every time, and
// TearDown removes it even after a failed ASSERT.
class AcceptanceRun : public ::testing::Test {
  protected:
    void TearDown() override { fs::remove_all(dir_); }
    const fs::path dir_ = testing::make_temp_dir("korvane-acceptance");
};

// read_report fills these by position, so their order has to be that of the capture groups. All
// five share one type, and the compiler would not notice a swap.
struct ReportCounts {
    std::uint64_t transactions, diff, lint, tokens, roundtrip;
};

// The report's exact layout: keys in order, two-blank indent, no final line feed.
std::optional<ReportCounts> read_report(const std::string& text) {
    // Static, so the pattern is compiled once. The version is spelled out here and has to move
    // with the program's.
    static const std::regex layout(
        "\\{\n"
        "  \"schema\": \"korvane\\.acceptance-smoke\\.v1\",\n"
        "  \"product\": \"korvane\",\n"
        "  \"version\": \"0\\.1\\.12\",\n"
        "  \"transactions\": ([0-9]+),\n"
        "  \"diffDivergences\": ([0-9]+),\n"
        "  \"lintFindings\": ([0-9]+),\n"
        "  \"aiBriefTokens\": ([0-9]+),\n"
        "  \"roundtripPackets\": ([0-9]+)\n"
        "\\}");
    std::smatch m;
    if (!std::regex_match(text, m, layout)) return std::nullopt;
    // Group 0 is the whole match, so the counts start at group 1. The pattern admits digits only,
    // which leaves a number beyond 64 bits as the one thing that makes stoull throw.
    const auto n = [&](int i) { return std::stoull(m[i].str()); };
    return ReportCounts{n(1), n(2), n(3), n(4), n(5)};
}

TEST_F(AcceptanceRun, WritesTheSixFilesAndPrintsTheReport) {
    const auto run = run_smoke(dir_);
    ASSERT_EQ(run.status, 0) << run.error_output;
    EXPECT_EQ(run.error_output, "");
    EXPECT_EQ(folder_entries(dir_), kSixFiles);

    const std::string report = read_text(dir_ / "report.json");
    // The line feed belongs to the printed copy; the file ends at its closing brace.
    EXPECT_EQ(run.output, report + "\n");
    const auto counts = read_report(report);
    ASSERT_TRUE(counts) << report;

    // The expected counts come from building the same lab capture here, so they follow the capture
    // if it changes.
    const CaptureSession failing = build_lab_session(LabCapture::Stm32EnumStall);
    EXPECT_EQ(counts->transactions, failing.transactions.size());
    EXPECT_EQ(counts->lint, 2u);  // the bulk OUT and the BOS request stalls
    EXPECT_GT(counts->diff, 0u);
    const auto brief_size = fs::file_size(dir_ / "stm32-enum-stall-ai-brief.md");
    // One token is counted for four bytes, rounded down but at least 1: 4003 bytes give 1000, and
    // 3 bytes give 1 rather than 0.
    EXPECT_EQ(counts->tokens, std::max<std::uint64_t>(1, brief_size / 4));

    const fs::path session_file = dir_ / "stm32-enum-stall.kvane";
    auto reloaded = open_session_file(session_file.string());
    ASSERT_TRUE(reloaded) << format_backend_error(reloaded.error());
    EXPECT_EQ(counts->roundtrip, reloaded->transfers.size());
    EXPECT_EQ(counts->roundtrip, failing.transfers.size());
    // Counts the rows without the program's own reader, so a fault shared by its writer and reader
    // would still show. Without the tool the result is empty and the check is left out, not
    // failed.
    if (auto rows = testing::run_tool(
            "sqlite3", {"-readonly", session_file.string(), "SELECT COUNT(*) FROM transfers;"})) {
        EXPECT_EQ(rows->output, std::to_string(counts->roundtrip) + "\n") << rows->error_output;
    } else {
        std::cout << "sqlite3 shell not installed: transfer rows not counted\n";
    }

    if (auto check =
            testing::run_tool("qpdf", {"--check", (dir_ / "stm32-enum-stall.pdf").string()})) {
        EXPECT_EQ(check->status, 0) << check->output << check->error_output;
    } else {
        std::cout << "qpdf not installed: PDF not checked\n";
    }

    const std::string json = read_text(dir_ / "stm32-enum-stall.json");
    json::Reader reader(json);
    // The && stops at the first call that fails, so the error printed is that call's.
    EXPECT_TRUE(reader.skip_value() && reader.finish()) << json::format_json_error(reader.error());
    // The title's ampersand has to arrive escaped in the HTML.
    EXPECT_NE(read_text(dir_ / "stm32-enum-stall.html").find("Bulk STALL &amp; BOS Failure"),
              std::string::npos);
}

// A second run over the first one's files replaces all six; a longer old
// report is truncated, not overwritten in part.
TEST_F(AcceptanceRun, ReplacesEarlierOutputs) {
    // 4096 bytes is far longer than the report, so a write that did not truncate would leave a
    // tail of x.
    for (const std::string& name : kSixFiles) {
        testing::write_text(dir_ / name, std::string(4096, 'x'));
    }
    const auto run = run_smoke(dir_);
    ASSERT_EQ(run.status, 0) << run.error_output;
    // Such a tail would be in the file but not in the printed report, and the two would differ
    // here.
    EXPECT_EQ(run.output, read_text(dir_ / "report.json") + "\n");
    for (const std::string& name : kSixFiles) {
        EXPECT_NE(read_text(dir_ / name), std::string(4096, 'x')) << name;
    }
    EXPECT_EQ(folder_entries(dir_), kSixFiles);
}

TEST_F(AcceptanceRun, OutputFolderMustExistAndBeAFolder) {
    const fs::path missing = dir_ / "missing";
    auto run = run_smoke(missing);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error_output,
              smoke_failure("output directory does not exist: " + missing.string()));
    EXPECT_EQ(run.output, "");
    // The run must not create the folder it was told to use.
    EXPECT_FALSE(fs::exists(missing));

    const fs::path file = dir_ / "file";
    testing::write_text(file, "keep");
    run = run_smoke(file);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error_output, smoke_failure("output directory does not exist: " + file.string()));
    EXPECT_EQ(read_text(file), "keep");
    EXPECT_EQ(folder_entries(dir_), std::vector<std::string>{"file"});

#if !defined(_WIN32)  // the MinGW runtime's std::filesystem makes no links
    // A link to a folder is that folder.
    const fs::path real = dir_ / "real";
    // The exports are looked for in the real folder, although the run was given the link.
    fs::create_directory(real);
    fs::create_directory_symlink(real, dir_ / "link");
    run = run_smoke(dir_ / "link");
    EXPECT_EQ(run.status, 0) << run.error_output;
    EXPECT_EQ(folder_entries(real), kSixFiles);
#endif
}

// A report.json that cannot be written (a folder in its place, which even root
// cannot open for writing): the five exports stay, the run fails.
TEST_F(AcceptanceRun, UnwritableReportFailsAfterTheExports) {
    fs::create_directory(dir_ / "report.json");
    const auto run = run_smoke(dir_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.error_output, smoke_failure("write report.json: " + folder_in_the_way()));
    EXPECT_EQ(run.output, "");
    // The folder in the way must stay as it was, with no partial report put inside it.
    EXPECT_TRUE(fs::is_empty(dir_ / "report.json"));
    for (const std::string& name : kFiveExports) {
        EXPECT_GT(fs::file_size(dir_ / name), 0u) << name;
    }
}

// A symbolic link planted at report.json is refused, whether it points at an
// existing file or at nothing: the link's target is never written or created.
TEST_F(AcceptanceRun, PlantedLinkAtTheReportIsNotFollowed) {
    // Outside dir_, so TearDown does not remove it; the last line of the test does.
    const fs::path outside = testing::make_temp_dir("korvane-outside");
    const fs::path victim = outside / "victim.txt";
    testing::write_text(victim, "untouched");
    const fs::path absent = outside / "absent.txt";

    for (const fs::path& target : {victim, absent}) {
        // On the first pass there is nothing to remove, which is no error; on the second this
        // removes the link itself and not its target.
        fs::remove(dir_ / "report.json");
        fs::create_symlink(target, dir_ / "report.json");
        const auto run = run_smoke(dir_);
        EXPECT_EQ(run.status, 1);
        // The wording is the system's text for ELOOP, which open gives when it is told not to
        // follow a link and finds one.
        EXPECT_EQ(run.error_output,
                  smoke_failure("write report.json: Too many levels of symbolic links"));
        EXPECT_TRUE(fs::is_symlink(dir_ / "report.json"));
    }
    EXPECT_EQ(read_text(victim), "untouched");
    EXPECT_FALSE(fs::exists(absent));
    fs::remove_all(outside);
}

TEST(AcceptanceReport, IndentedKeysInOrderWithoutFinalLineFeed) {
    AcceptanceReport report;
    report.transactions = 31;
    report.diff_divergences = 4;
    report.lint_findings = 2;
    report.ai_brief_tokens = 1;
    // The largest 64-bit value, 2^64 - 1: its last digits would be lost if the writer went through
    // a double.
    report.roundtrip_packets = 18446744073709551615ull;
    EXPECT_EQ(write_acceptance_report_json(report),
              "{\n"
              "  \"schema\": \"korvane.acceptance-smoke.v1\",\n"
              "  \"product\": \"korvane\",\n"
              "  \"version\": \"0.1.12\",\n"
              "  \"transactions\": 31,\n"
              "  \"diffDivergences\": 4,\n"
              "  \"lintFindings\": 2,\n"
              "  \"aiBriefTokens\": 1,\n"
              "  \"roundtripPackets\": 18446744073709551615\n"
              "}");
}

}  // namespace
}  // namespace korvane
