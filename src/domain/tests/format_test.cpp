#include "domain/format.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(DiagnosticReportRows, CellsAndLimit) {
    std::vector<Diagnostic> diagnostics(3);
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
    TransferRow with_status;
    with_status.transfer.id = "packet-3";
    with_status.transfer.endpoint_label = "0x81 IN";
    with_status.transfer.transfer_type = TransferType::Interrupt;
    with_status.transfer.status = -32;
    with_status.transfer.actual_length = 0;
    with_status.transfer.requested_length = 8;
    with_status.payload_preview_hex = std::string(80, 'a');
    TransferRow without = with_status;
    without.transfer.status.reset();
    without.transfer.transfer_type = TransferType::Unknown;
    without.payload_preview_hex = "01 02";
    const std::vector<TransferRow> rows = {with_status, without, without};
    const auto cells = transfer_report_rows(rows, 2);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0],
              (ReportRow{"packet-3", "0x81 IN", "Interrupt", "-32", "0/8", std::string(48, 'a')}));
    EXPECT_EQ(cells[1][2], "Unknown");
    EXPECT_EQ(cells[1][3], "");
    EXPECT_EQ(cells[1][5], "01 02");
}

TEST(DescriptorFieldLines, AscendingAndLimited) {
    const std::map<std::string, std::string> fields = {
        {"VID", "0x0483"}, {"Configurations", "1"}, {"Device Class", "0x00"}};
    EXPECT_EQ(descriptor_field_lines(fields, 2),
              (std::vector<std::string>{"Configurations: 1", "Device Class: 0x00"}));
    EXPECT_EQ(descriptor_field_lines({{"Length", "18"}}, 2),
              (std::vector<std::string>{"Length: 18"}));
    EXPECT_TRUE(descriptor_field_lines({}, 2).empty());
}

TEST(ErrorTransactionSeqs, KeepsFlaggedInOrder) {
    std::vector<UsbTransaction> txs(4);
    for (std::size_t i = 0; i < txs.size(); ++i)
        txs[i].seq = i + 1;
    txs[1].is_error = true;
    txs[3].is_error = true;
    EXPECT_EQ(collect_error_transaction_seqs(txs), (std::vector<std::uint64_t>{2, 4}));
    EXPECT_TRUE(collect_error_transaction_seqs({}).empty());
}

}  // namespace
}  // namespace korvane
