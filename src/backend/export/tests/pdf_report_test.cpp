/*
 * Checks the PDF report in two stages: the content built by build_pdf_report_content, and the
 * finished file from build_pdf_report. Content is compared as data, with outline reducing a report
 * to one line per block and table_at fetching the rows of a table by its position among those
 * lines. full_session goes one past the device, diagnostic and transfer limits, so the tables show
 * where they stop. The rendered file is then given to qpdf and pdftotext if they are installed,
 * and a last test covers text that the report font cannot draw.
 */
#include <gtest/gtest.h>

#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"

namespace korvane {
namespace {

using exports_test::add_row;
using exports_test::empty_session;
using exports_test::RowSpec;
using Block = pelmor::ReportBlock;

// An em dash in UTF-8, shown in the VID:PID cell of a device that has neither id.
const std::string kDash = "\xE2\x80\x94";

// One line per block: "H text", "P text", "T header|header.. xN rows", "K N pairs".
std::vector<std::string> outline(const pelmor::Report& report) {
    std::vector<std::string> out;
    for (const Block& block : report.blocks) {
        if (const auto* h = std::get_if<Block::Heading>(&block.kind)) {
            out.push_back("H" + std::to_string(h->level) + " " + h->text);
        } else if (const auto* p = std::get_if<Block::Paragraph>(&block.kind)) {
            out.push_back("P " + p->text);
        } else if (const auto* t = std::get_if<Block::Table>(&block.kind)) {
            std::string line = "T";
            for (const auto& header : t->headers)
                line += " " + header + "|";
            out.push_back(line + " x" + std::to_string(t->rows.size()));
        } else {
            // Takes whatever is left to be a KeyValues block. std::get throws for another kind, so
            // a new block kind fails the test instead of being counted as pairs.
            out.push_back("K " +
                          std::to_string(std::get<Block::KeyValues>(block.kind).pairs.size()));
        }
    }
    return out;
}

// index counts all blocks, headings included, just as the lines of outline do. A position past the
// end or a block that is not a table throws, which fails the test that asked for it. The reference
// is valid only while the report lives.
const Block::Table& table_at(const pelmor::Report& report, std::size_t index) {
    return std::get<Block::Table>(report.blocks.at(index).kind);
}

// An empty session still gets four headings, but the statistics heading stands without a paragraph
// or table, and there is no heading for notable bus events. The pairs are compared as a list, so
// their order counts as well as their texts.
TEST(PdfReport, EmptySessionHasTheFourSectionsWithTheirParagraphs) {
    CaptureSession session = empty_session("s-empty", "Empty");
    session.document.state.ended_at = "2026-11-28T10:16:00.000Z";
    const pelmor::Report report = build_pdf_report_content(session, "2026-12-01T08:00:00.000Z");
    EXPECT_EQ(report.title, "Korvane USB Lab Report");
    const std::vector<std::string> expected = {
        "K 11",
        "H1 USB Device Inventory",
        "P No USB device metadata recorded.",
        "H1 Transfer & Endpoint Statistics",
        "H1 Diagnostics & Failure Evidence",
        "P No blocking USB protocol error detected.",
        "H1 Key Captured Transfers",
        "P No packet rows captured.",
    };
    EXPECT_EQ(outline(report), expected);
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"Generated", "2026-12-01T08:00:00.000Z"},
        {"Session", "s-empty"},
        {"Status", "Idle"},
        {"Started", "2026-11-28T10:15:00.000Z"},
        {"Ended", "2026-11-28T10:16:00.000Z"},
        {"Packets", "0"},
        {"Bytes", "0"},
        {"Errors", "0"},
        {"Throughput", "0 bps"},
        {"Descriptors", "0"},
        {"Decoded events", "0"},
    };
    EXPECT_EQ(std::get<Block::KeyValues>(report.blocks[0].kind).pairs, pairs);
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Holds more than the report shows: 9 devices for 8 rows, 61 diagnostics for 60 and 41 transfers
// for 40. The statistics are set by hand and not derived from the rows, so the two can be checked
// apart.
CaptureSession full_session() {
    CaptureSession session = empty_session("s-full", "Full");
    SessionDocument& doc = session.document;
    doc.state.status = CaptureStatus::Running;
    doc.statistics.total_packets = 41;
    doc.statistics.total_bytes = 4096;
    doc.statistics.error_count = 2;
    // The fraction shows that the report rounds to whole numbers: 1536.4 is printed as 1536 bps.
    doc.statistics.throughput_bps = 1536.4;
    doc.statistics.transfer_types = {{"control", 5}, {"bulk", 36}};
    doc.statistics.top_endpoints = {{"0x81 IN", 30, 3000}, {"0x00 OUT", 11, 96}};
    doc.descriptors.resize(2);
    for (int i = 0; i < 3; ++i)
        doc.decoded_events.push_back(DecodedEvent{});

    UsbDeviceSummary product;
    product.key = "linux:1:2";
    product.vid = "0483", product.pid = "5740", product.product = "Sensor Hub";
    product.bus = 1, product.address = 2;
    product.manufacturer = "ST", product.serial = "SN1", product.speed = "high";
    product.device_class = "CDC";
    // Has ids but no product name, so the ids serve as its label too. A bus without an address
    // leaves the Bus/Addr cell empty.
    UsbDeviceSummary ids_only;
    ids_only.key = "linux:1:3";
    ids_only.vid = "046d", ids_only.pid = "c52b";
    ids_only.bus = 1;  // no address
    // Has a key only, which makes the key its label.
    UsbDeviceSummary bare;
    bare.key = "windows:2:9";
    doc.devices = {product, ids_only, bare};
    // Fills up to nine with copies of bare. The ninth is past the limit of the device table.
    doc.devices.resize(9, bare);

    // The only error comes first, where the test can find it as row 0 whatever is cut at the end.
    for (int i = 0; i < 61; ++i) {
        doc.diagnostics.push_back(new_generic_diagnostic(i == 0 ? Severity::Error : Severity::Info,
                                                         "finding " + std::to_string(i), "evidence",
                                                         "cause", "fix", {}));
    }
    doc.diagnostics[0].confidence = 0.75f;

    // Informational events are not notable: none of these 100 may reach the events table, which is
    // left with the warning and the error pushed after them.
    for (int i = 0; i < 100; ++i)
        doc.timeline.push_back({"t" + std::to_string(i),
                                "2026-11-28T10:15:01Z",
                                Severity::Info,
                                "info",
                                std::nullopt,
                                {}});
    doc.timeline.push_back(
        {"w", "2026-11-28T10:15:02Z", Severity::Warning, "slow", std::string("NAK storm"), {}});
    doc.timeline.push_back(
        {"e", "2026-11-28T10:15:03Z", Severity::Error, "stall", std::nullopt, {}});

    // Byte i holds the value i, so the payload cell shows which bytes were taken: the first 16, 00
    // to 0f.
    Bytes hundred(100);
    for (std::size_t i = 0; i < hundred.size(); ++i)
        hundred[i] = static_cast<std::uint8_t>(i);
    // Gives no lengths of its own, and the table shows 100/100, the payload size on both sides.
    add_row(session, {.id = "packet-0", .status = -32, .payload = hundred});
    // Adds 40 rows to the one above, one more than the table takes. Only packet-1 has lengths that
    // differ from each other and from its one-byte payload, which shows that the cell reads
    // actual/requested.
    for (int i = 1; i < 41; ++i) {
        add_row(session,
                {.id = "packet-" + std::to_string(i),
                 .payload = {1},
                 .requested_length = i == 1 ? std::optional<std::uint64_t>(64) : std::nullopt,
                 .actual_length = i == 1 ? std::optional<std::uint64_t>(13) : std::nullopt});
    }
    return session;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The outline fixes the block positions first. Further down, 2, 4, 5, 7, 9 and 11 are the
// positions of the tables in it, so a block added in between moves them all.
TEST(PdfReport, SectionsOfAFullSession) {
    const CaptureSession session = full_session();
    const pelmor::Report report = build_pdf_report_content(session, "now");
    const std::vector<std::string> expected = {
        "K 11",
        "H1 USB Device Inventory",
        "T Device| VID:PID| Bus/Addr| Manufacturer| Serial| Speed| Class| x8",
        "H1 Transfer & Endpoint Statistics",
        "T Transfer Type| Packets| x2",
        "T Endpoint| Packets| Bytes| x2",
        "H1 Diagnostics & Failure Evidence",
        "T Severity| Confidence| Title| Evidence| Cause| Suggested Fix| x60",
        "H1 Key Captured Transfers",
        "T Packet| Endpoint| Type| Status| Len| Payload| x40",
        "H1 Notable Bus Events",
        "T Time| Severity| Event| Details| x2",
    };
    EXPECT_EQ(outline(report), expected);

    const auto& pairs = std::get<Block::KeyValues>(report.blocks[0].kind).pairs;
    EXPECT_EQ(pairs[2].second, "Running");
    // The session is running and full_session sets no end time, so the Ended pair reads "live".
    EXPECT_EQ(pairs[4].second, "live");
    EXPECT_EQ(pairs[8].second, "1536 bps");
    EXPECT_EQ(pairs[9].second, "2");
    EXPECT_EQ(pairs[10].second, "3");

    const auto& devices = table_at(report, 2).rows;
    EXPECT_EQ(devices[0], (std::vector<std::string>{"Sensor Hub", "0483:5740", "1/2", "ST", "SN1",
                                                    "high", "CDC"}));
    EXPECT_EQ(devices[1], (std::vector<std::string>{"046d:c52b", "046d:c52b", "", "", "", "", ""}));
    EXPECT_EQ(devices[2], (std::vector<std::string>{"windows:2:9", kDash, "", "", "", "", ""}));

    EXPECT_EQ(table_at(report, 4).rows,
              (ReportRows{{"bulk", "36"}, {"control", "5"}}));  // the map's key order
    // Endpoints keep the order of top_endpoints: 0x81 stays ahead of 0x00 and is not sorted by
    // label.
    EXPECT_EQ(table_at(report, 5).rows,
              (ReportRows{{"0x81 IN", "30", "3000"}, {"0x00 OUT", "11", "96"}}));
    // A confidence of 0.75 is printed as a percentage.
    EXPECT_EQ(table_at(report, 7).rows[0],
              (std::vector<std::string>{"Error", "75%", "finding 0", "evidence", "cause", "fix"}));

    const auto& transfers = table_at(report, 9).rows;
    // Each payload byte is printed with a blank after it, so the cell ends in a blank: 16 bytes
    // take 48 characters.
    EXPECT_EQ(transfers[0],
              (std::vector<std::string>{"packet-0", "0x02 OUT", "Bulk", "-32", "100/100",
                                        "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "}));
    // A transfer without a status leaves its cell empty; no 0 or dash is put there.
    EXPECT_EQ(transfers[1][3], "");
    EXPECT_EQ(transfers[1][4], "13/64");

    // The warning carries its detail text, while the error has none and gets an empty cell.
    EXPECT_EQ(table_at(report, 11).rows,
              (ReportRows{{"2026-11-28T10:15:02Z", "Warning", "slow", "NAK storm"},
                          {"2026-11-28T10:15:03Z", "Error", "stall", ""}}));
}

// GCC 12 at -O3 reports an overlapping copy inside std::string's _M_replace inlined here
// (GCC bug 105329: a false -Wrestrict on strings built from literals); off for this function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
// Mixes warnings with informational events to show that the limit of 30 counts the kept rows. If
// the first 30 events were taken before filtering, only 15 warnings would be left.
TEST(PdfReport, NotableEventsStopAtThirty) {
    CaptureSession session = empty_session();
    for (int i = 0; i < 40; ++i) {
        session.document.timeline.push_back(
            {"e" + std::to_string(i), "t", Severity::Info, "i", std::nullopt, {}});
        session.document.timeline.push_back({"w" + std::to_string(i),
                                             "t",
                                             Severity::Warning,
                                             "w" + std::to_string(i),
                                             std::nullopt,
                                             {}});
    }
    const auto rows = collect_notable_event_rows(session);
    ASSERT_EQ(rows.size(), 30u);
    // Column 2 is the event text. w29 in the last row means that the earliest 30 are kept; taking
    // the latest would end in w39.
    EXPECT_EQ(rows.back()[2], "w29");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The first checks need no outside program. After the skip for a missing qpdf nothing further
// runs, so the pdftotext check happens only where both programs are installed.
TEST(PdfReport, RendersAFileThatQpdfAccepts) {
    const CaptureSession session = build_lab_session(LabCapture::Stm32EnumStall);
    auto bytes = build_pdf_report(session);
    ASSERT_TRUE(bytes.ok()) << format_backend_error(bytes.error());
    // Fatal, so that the eight bytes read for the file signature are sure to exist.
    ASSERT_GT(bytes->size(), 1000u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "%PDF-1.5");

    const auto qpdf = exports_test::find_program("qpdf");
    if (!qpdf) GTEST_SKIP() << "qpdf is not installed";
    exports_test::TempFolder dir;
    const auto path = dir / "report.pdf";
    exports_test::write_file_bytes(path, *bytes);
    const auto check = exports_test::run_program(*qpdf, {"--check", path.string()});
    EXPECT_EQ(check.status, 0) << check.output;
    // Asks for qpdf's own statement in the output as well as for exit status 0.
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
        << check.output;
    // The "-" sends the extracted text to standard output, where both the title and a section
    // heading must be found. That shows the drawn glyphs can be mapped back to characters.
    if (const auto pdftotext = exports_test::find_program("pdftotext")) {
        const auto text = exports_test::run_program(*pdftotext, {path.string(), "-"});
        EXPECT_NE(text.output.find("Korvane USB Lab Report"), std::string::npos);
        EXPECT_NE(text.output.find("Key Captured Transfers"), std::string::npos);
    }
}

// A missing glyph makes the whole build fail; it is not dropped or replaced. The four bytes F0 9F
// 98 80 decode to U+1F600, the code point that the message must name.
TEST(PdfReport, ACharacterNoFontDrawsFailsWithTheBuildersText) {
    CaptureSession session = empty_session();
    session.document.diagnostics.push_back(
        new_generic_diagnostic(Severity::Error, "smile \xF0\x9F\x98\x80", "", "", "", {}));
    auto bytes = build_pdf_report(session);
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(format_backend_error(bytes.error()), "report font does not contain U+1F600");
}

}  // namespace
}  // namespace korvane
