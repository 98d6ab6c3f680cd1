// Every file a session becomes, byte for byte: the SHA-256 of each export kind
// (pcapng, CSV, JSON, HTML, plain text, Markdown, PDF) and of the saved session
// file, for every real capture beside the repository and for small generated
// captures of the three generated kinds, against the digests committed in
// data/export_digests.txt. Those were taken before the records changed shape;
// whatever the records look like inside, these files must not move.
//
// Each capture goes the window's way: imported, installed into a workspace
// (which makes the Markdown summary), snapshotted and exported. Three values
// that differ from run to run are fixed first: the session id (random for an
// import), the source path (where the file lies), the PDF's "Generated" time;
// and the session file's creation time is blanked in its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "domain/import.hpp"
#include "domain/workspace.hpp"
#include "domain/workspace_ops.hpp"
#include "export/export.hpp"
#include "generated_usbmon.hpp"
#include "pelmor/report.hpp"
#include "storage/session_store.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/sha256.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPdfGeneratedAt = "2026-01-01T00:00:00.000Z";

// The kinds in the order of the data file's lines.
constexpr std::string_view kKinds[] = {"pcapng", "csv", "json", "html",
                                       "text",   "md",  "pdf",  "kvane"};

struct DigestCase {
    std::string name;  // the capture's file name, or "generated-{kind}"
    std::optional<bench::GeneratedKind> generated;
};

// The small generated captures: long bulk writes (previews cut short) and a
// stall every seventh URB, on three devices.
constexpr std::size_t kGeneratedRecords = 3000;
constexpr bench::GeneratedUsbmon kGeneratedTraffic{.bulk_bytes = 200, .stall_every = 7};

// name -> kind -> digest, from the committed data file.
using DigestTable = std::map<std::string, std::map<std::string, std::string, std::less<>>>;

DigestTable read_digest_table() {
    DigestTable table;
    std::istringstream lines(testing::read_text(
        testing::source_root() / "src/backend/export/tests/data/export_digests.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        std::string name, kind, digest;
        if (fields >> name >> kind >> digest) table[name][kind] = digest;
    }
    return table;
}

constexpr std::string_view kGeneratedPrefix = "generated-";

// The generated captures, then every real capture the data file names (one
// that is missing when the test runs skips).
std::vector<DigestCase> digest_cases() {
    std::vector<DigestCase> cases;
    for (const auto kind : {bench::GeneratedKind::UsbmonPcap, bench::GeneratedKind::UsbmonPcapng,
                            bench::GeneratedKind::UsbpcapPcap}) {
        cases.push_back({std::string(kGeneratedPrefix) + bench::generated_kind_name(kind), kind});
    }
    for (const auto& [name, digests] : read_digest_table()) {
        if (!name.starts_with(kGeneratedPrefix)) cases.push_back({name, std::nullopt});
    }
    return cases;
}

void PrintTo(const DigestCase& c, std::ostream* out) {
    *out << c.name;
}

// The saved file with the creation time of its manifest row (the only value
// of a save that depends on the clock) turned into zeros: the "Korvane"
// product text, the schema version's byte, then an RFC 3339 text.
std::vector<std::uint8_t> blank_session_created_at(std::vector<std::uint8_t> file) {
    const std::string_view product = "Korvane";
    const auto is_digit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
    for (std::size_t at = 0; at + product.size() + 32 < file.size(); ++at) {
        if (std::memcmp(file.data() + at, product.data(), product.size()) != 0) continue;
        for (std::size_t start = at + product.size(); start < at + product.size() + 4; ++start) {
            std::size_t end = start;
            while (end < file.size() && end < start + 32 && file[end] != 'Z')
                ++end;
            if (end - start < 19 || file[start + 4] != '-' || file[start + 10] != 'T') continue;
            for (std::size_t i = start; i < end; ++i) {
                if (is_digit(file[i])) file[i] = '0';
            }
            return file;
        }
    }
    ADD_FAILURE() << "no creation time found in the session file";
    return file;
}

std::string file_digest(const fs::path& path) {
    const auto bytes = testing::read_file_bytes(path);
    if (!bytes) return "unreadable";
    return testing::sha256_hex(*bytes);
}

// The digests of every kind of one imported capture.
std::map<std::string, std::string, std::less<>> export_digests(CaptureSession imported,
                                                               std::string_view name,
                                                               const fs::path& folder) {
    imported.document.session_id = "import-fixed";
    imported.document.metadata["sourcePath"] = std::string(name);
    SessionWorkspace ws = new_live_workspace();
    install_session(ws, std::move(imported), FileSource{std::string(name), 0});
    const CaptureSession session = snapshot_session(ws);

    std::map<std::string, std::string, std::less<>> digests;
    const std::pair<std::string_view, ExportKind> written[] = {
        {"pcapng", ExportKind::Pcapng},  {"csv", ExportKind::Csv},
        {"json", ExportKind::Json},      {"html", ExportKind::Html},
        {"text", ExportKind::PlainText}, {"md", ExportKind::Markdown},
    };
    for (const auto& [kind, export_kind] : written) {
        const fs::path target = folder / ("export." + std::string(kind));
        const auto status =
            export_session(target.string(), export_kind, session, ws.brief.markdown);
        EXPECT_TRUE(status.ok()) << kind << ": " << format_backend_error(status.error());
        digests[std::string(kind)] = file_digest(target);
    }
    auto pdf = pelmor::render_report_pdf(build_pdf_report_content(session, kPdfGeneratedAt));
    EXPECT_TRUE(pdf.ok());
    if (pdf) digests["pdf"] = testing::sha256_hex(*pdf);

    const fs::path saved = folder / "session.kvane";
    const auto status = save_session(saved.string(), session);
    EXPECT_TRUE(status.ok()) << format_backend_error(status.error());
    if (auto bytes = testing::read_file_bytes(saved)) {
        digests["kvane"] = testing::sha256_hex(blank_session_created_at(std::move(*bytes)));
    }
    return digests;
}

class ExportDigests : public ::testing::TestWithParam<DigestCase> {};

TEST_P(ExportDigests, EveryFileOfTheCaptureKeepsItsBytes) {
    const DigestCase& c = GetParam();
    const fs::path folder = testing::make_temp_dir("korvane-digests");
    fs::path input;
    if (c.generated) {
        input = folder / (c.name + (*c.generated == bench::GeneratedKind::UsbmonPcapng ? ".pcapng"
                                                                                       : ".pcap"));
        bench::write_generated_capture(input, kGeneratedRecords, kGeneratedTraffic, *c.generated);
    } else {
        const auto dir = testing::captures_dir();
        if (!dir || !fs::is_regular_file(*dir / c.name)) {
            fs::remove_all(folder);
            GTEST_SKIP() << "the capture " << c.name << " is not there";
        }
        input = *dir / c.name;
    }
    auto imported = import_capture_file(input);
    ASSERT_TRUE(imported) << format_backend_error(imported.error());
    const auto actual = export_digests(std::move(imported).value(), c.name, folder);
    fs::remove_all(folder);

    const DigestTable table = read_digest_table();
    const auto expected = table.find(c.name);
    std::string lines;  // what the data file would hold for this capture
    for (const std::string_view kind : kKinds) {
        const auto digest = actual.find(kind);
        lines += c.name + " " + std::string(kind) + " " +
                 (digest == actual.end() ? "missing" : digest->second) + "\n";
    }
    ASSERT_NE(expected, table.end()) << "no digests recorded for " << c.name << ":\n" << lines;
    for (const std::string_view kind : kKinds) {
        SCOPED_TRACE(kind);
        const auto want = expected->second.find(kind);
        ASSERT_NE(want, expected->second.end()) << lines;
        const auto got = actual.find(kind);
        ASSERT_NE(got, actual.end());
        EXPECT_EQ(got->second, want->second) << lines;
    }
}

std::string case_name(const ::testing::TestParamInfo<DigestCase>& info) {
    std::string name;
    for (const char ch : info.param.name)
        name.push_back(std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Captures, ExportDigests, ::testing::ValuesIn(digest_cases()), case_name);

// A capture added to the shared folder gets its digests recorded too.
TEST(ExportDigestTable, NamesEveryCaptureOfTheSharedFolder) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder";
    const DigestTable table = read_digest_table();
    for (const fs::path& file : testing::capture_files(*dir))
        EXPECT_TRUE(table.contains(file.filename().string())) << file.filename();
}

// The digest itself, against the test vectors of its standard.
TEST(Sha256, MatchesTheStandardVectors) {
    EXPECT_EQ(testing::sha256_hex(std::string_view()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(testing::sha256_hex(std::string_view("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(testing::sha256_hex(
                  std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    testing::Sha256 pieces;  // a million "a", fed in uneven pieces
    const std::string chunk(997, 'a');
    std::size_t left = 1'000'000;
    while (left > 0) {
        const std::size_t n = std::min(left, chunk.size());
        pieces.update(std::string_view(chunk).substr(0, n));
        left -= n;
    }
    EXPECT_EQ(pieces.hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace korvane
