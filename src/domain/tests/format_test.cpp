/*
 * Checks the helpers that turn session data into plain text cells and lines: diagnostics,
 * transfers and descriptor fields, plus the search for failed transactions. Each test builds its
 * input in memory, calls one helper and compares the text or numbers it returns. The row and line
 * helpers take a limit, which is tried below the item count and, for rows, at 0. Nothing is shared
 * between the tests.
 */
#include "domain/format.hpp"

#include <gtest/gtest.h>

#include "trace_fixture.hpp"

namespace korvane {
namespace {

TEST(DiagnosticReportRows, CellsAndLimit) {
    std::vector<Diagnostic> diagnostics(3);
    // Confidence is a fraction shown as a whole percent: 0.333 gives 33%, 0.75 gives 75%. The
    // third diagnostic leaves its severity unset and must read as Info.
    diagnostics[0] = {"diag-0", Severity::Error, "r", 0.333f, "T", "E", "C", "A", {}};
    diagnostics[1].severity = Severity::Warning;
    diagnostics[1].confidence = 1.0f;
    diagnostics[2].confidence = 0.75f;
    const auto rows = diagnostic_report_rows(diagnostics, 60);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (ReportRow{"Error", "33%", "T", "E", "C", "A"}));
    EXPECT_EQ(rows[1][0], "Warning");
    EXPECT_EQ(rows[1][1], "100%");
    EXPECT_EQ(rows[2][0], "Info");
    EXPECT_EQ(rows[2][1], "75%");
    EXPECT_EQ(diagnostic_report_rows(diagnostics, 2).size(), 2u);
    EXPECT_TRUE(diagnostic_report_rows(diagnostics, 0).empty());
}

TEST(TransferReportRows, CellsAndLimit) {
    UsbTransfer with_status;
    with_status.id = "packet-3";
    with_status.direction = TransferDirection::In;
    with_status.endpoint = 0x81;
    with_status.endpoint_label = "0x81 IN";
    with_status.transfer_type = TransferType::Interrupt;
    with_status.status = -32;
    with_status.actual_length = 0;
    with_status.requested_length = 8;
    UsbTransfer without = with_status;
    without.status.reset();
    without.transfer_type = TransferType::Unknown;
    // Texts of elsewhere come out as read.
    UsbTransfer odd = without;
    // Copied from the transfer without a status, so its status cell stays empty. The length 2^33 =
    // 8589934592 does not fit in 32 bits and would be cut by a narrower type on its way to the
    // cell.
    odd.id = "x-1";
    odd.endpoint_label = "EP1 IN";
    odd.requested_length = 1ull << 33;

    TransferTable rows;
    // A stored preview longer than a cell.
    rows.push_back_stored(with_status, rows.add_payload({}), false,
                          StoredPreview{std::string(80, 'a'), "", 0, false});
    rows.push_back(without, Bytes{0x01, 0x02}, true);
    rows.push_back(odd, {}, false);
    rows.push_back(without, {}, false);
    const auto cells = transfer_report_rows(rows, 3);
    ASSERT_EQ(cells.size(), 3u);
    // Lengths read as actual/requested. The stored preview of 80 letters is cut to 48 in the cell,
    // and it is shown although the row's payload is empty.
    EXPECT_EQ(cells[0],
              (ReportRow{"packet-3", "0x81 IN", "Interrupt", "-32", "0/8", std::string(48, 'a')}));
    EXPECT_EQ(cells[1][2], "Unknown");
    EXPECT_EQ(cells[1][3], "");
    EXPECT_EQ(cells[1][5], "01 02");
    EXPECT_EQ(cells[2], (ReportRow{"x-1", "EP1 IN", "Unknown", "", "0/8589934592", ""}));
    EXPECT_EQ(transfer_report_rows(rows, 99).size(), 4u);
    EXPECT_TRUE(transfer_report_rows(rows, 0).empty());
}

TEST(DescriptorFieldLines, AscendingAndLimited) {
    // The map sorts its keys, so a limit of 2 keeps Configurations and Device Class and drops VID,
    // which was listed first.
    const std::map<std::string, std::string> fields = {
        {"VID", "0x0483"}, {"Configurations", "1"}, {"Device Class", "0x00"}};
    EXPECT_EQ(descriptor_field_lines(fields, 2),
              (std::vector<std::string>{"Configurations: 1", "Device Class: 0x00"}));
    EXPECT_EQ(descriptor_field_lines({{"Length", "18"}}, 2),
              (std::vector<std::string>{"Length: 18"}));
    EXPECT_TRUE(descriptor_field_lines({}, 2).empty());
}

TEST(ErrorTransactionSeqs, KeepsFlaggedInOrder) {
    std::vector<testing::TxSpec> specs(4);
    for (testing::TxSpec& spec : specs) {
        spec.duration_us = 10;
        spec.status = 0;
    }
    // Seqs count from 1, so the failures at indexes 1 and 3 are seqs 2 and 4. Skipping two
    // transactions leaves seqs 3 and 4, of which only 4 failed; counting afresh from the range's
    // start would give 2.
    specs[1].status = -32;
    specs[3].status = -71;
    const CaptureSession s = testing::session_of(specs);
    EXPECT_EQ(collect_error_transaction_seqs(s.transaction_views()),
              (std::vector<std::uint64_t>{2, 4}));
    // A range from a later transaction on keeps the seqs of the whole list.
    EXPECT_EQ(collect_error_transaction_seqs(s.transaction_views().from(2)),
              (std::vector<std::uint64_t>{4}));
    EXPECT_TRUE(collect_error_transaction_seqs(CaptureSession{}.transaction_views()).empty());
}

}  // namespace
}  // namespace korvane
