// Every file a session becomes, byte for byte: the SHA-256 of each export kind
// (pcapng, CSV, JSON, HTML, plain text, Markdown, PDF) and of the saved session
// file, for every real capture beside the repository and for small generated
// captures of the three generated kinds, against the digests committed in
// data/export_digests.txt. Those were taken before the records changed shape;
// whatever the records look like inside, these files must not move.
//
// Each capture goes the window's way (export_digests.hpp says how). The
// million-record captures' digests are compared by a benchmark (`make bench`).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "domain/import.hpp"
#include "export_digests.hpp"
#include "generated_usbmon.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/sha256.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using digests::kKinds;

digests::DigestTable read_digest_table() {
    return digests::read_digest_table(testing::source_root() /
                                      "src/backend/export/tests/data/export_digests.txt");
}

struct DigestCase {
    std::string name;  // the capture's file name, or "generated-{kind}"
    std::optional<bench::GeneratedKind> generated;
};

// The small generated captures: long bulk writes (previews cut short) and a
// stall every seventh URB, on three devices.
constexpr std::size_t kGeneratedRecords = 3000;
constexpr bench::GeneratedUsbmon kGeneratedTraffic{.bulk_bytes = 200, .stall_every = 7};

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
    const auto actual = digests::export_digests(std::move(imported).value(), c.name, folder);
    fs::remove_all(folder);

    const digests::DigestTable table = read_digest_table();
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
    const digests::DigestTable table = read_digest_table();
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
