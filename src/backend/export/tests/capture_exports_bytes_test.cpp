// The exports of imported real captures, byte for byte: a digest of each
// export's bytes, taken when the import and the exports were first measured
// for speed, must not move when the way the data is held or written changes.
// The session id (random for an import) and the source path (where the
// captures folder lies) are fixed first.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "domain/import.hpp"
#include "export/export.hpp"
#include "testsupport/paths.hpp"

namespace korvane {
namespace {

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::uint64_t fnv1a(std::string_view text) {
    return fnv1a({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

struct ExpectedExportBytes {
    const char* capture;
    std::uint64_t pcapng, csv, json, html, text;
};

// Digests of the exports before the import read records in place and the
// exports reserved their buffers.
constexpr ExpectedExportBytes kDigests[] = {
    {"usb_cdc-bootloader__usb-linux.pcapng", 0xd267e593226e56d4ull, 0xf58848fabe901048ull,
     0x9fc6458b312d7042ull, 0x3adbb1361a6ef9cbull, 0x5afb487248fb2369ull},
    {"usbmon-tools__usbpcap1.pcap", 0xefc31bbdc020543dull, 0xbbc75808b675fe12ull,
     0x12c4de2ba23d364full, 0xfd605118b8ef6cc2ull, 0xe363c0bc8ffca164ull},
    {"USB-HID-decoders__picoCTF-2017-Just_Keyp_Trying__capture.pcap", 0x4498a24a2fbfc544ull,
     0xf1b494b6d248693aull, 0xa84fcc6113847bbaull, 0x828be3ed4f681081ull, 0x597899825f30e4fbull},
};

TEST(CaptureExportBytes, EachExportOfARealCaptureKeepsItsBytes) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder";
    const auto folder = testing::make_temp_dir("korvane-export-bytes");
    for (const ExpectedExportBytes& expected : kDigests) {
        SCOPED_TRACE(expected.capture);
        auto session = import_capture_file(*dir / expected.capture);
        ASSERT_TRUE(session) << format_backend_error(session.error());
        session->document.session_id = "import-fixed";
        session->document.metadata["sourcePath"] = expected.capture;
        EXPECT_EQ(fnv1a(build_pcapng_export(*session)), expected.pcapng);
        EXPECT_EQ(fnv1a(build_csv_export(*session)), expected.csv);
        EXPECT_EQ(fnv1a(build_json_export(*session)), expected.json);
        EXPECT_EQ(fnv1a(build_html_report(*session)), expected.html);
        EXPECT_EQ(fnv1a(build_text_report(*session)), expected.text);
        // The files written a piece at a time hold the same bytes.
        const auto pcapng = (folder / "export.pcapng").string();
        const auto csv = (folder / "export.csv").string();
        ASSERT_TRUE(export_session(pcapng, ExportKind::Pcapng, *session, "").ok());
        ASSERT_TRUE(export_session(csv, ExportKind::Csv, *session, "").ok());
        EXPECT_EQ(fnv1a(testing::read_text(pcapng)), expected.pcapng);
        EXPECT_EQ(fnv1a(testing::read_text(csv)), expected.csv);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace korvane
