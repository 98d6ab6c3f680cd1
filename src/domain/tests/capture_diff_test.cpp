/*
 * Checks how diff_captures aligns a reference capture with a target, classifies the resulting rows
 * and words the verdicts. A test usually builds two equal Side values, changes one aspect of the
 * target and runs diff(), which pairs both lists into sessions and compares them. The rows carry
 * both sequence numbers, the statuses, the latency delta and the byte differences; the counters
 * and the summary are checked against them. Descriptors are compared separately and do not affect
 * the rows. The argument order matters throughout: the reference comes first, the target second.
 */
#include "domain/capture_diff.hpp"

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace korvane {
namespace {

using testing::analysis_tx;
using testing::session_of;
using testing::setup_packet;
using testing::TxSpec;

// One side of a comparison: its transactions are paired into a session when
// compared.
struct Side {
    std::string title = "side";
    // Empty by default, so a test that sets only transactions gets no descriptor differences.
    std::vector<UsbDescriptorNode> descriptors;
    std::vector<TxSpec> transactions;
};

// Both sessions are named locals and so live until diff_captures has returned. Swapping the
// arguments turns extra rows into missing ones.
CaptureDiff diff(const Side& reference, const Side& target) {
    const CaptureSession ref = session_of(reference.transactions);
    const CaptureSession tgt = session_of(target.transactions);
    return diff_captures(DiffSide{reference.title, reference.descriptors, ref.transaction_views()},
                         DiffSide{target.title, target.descriptors, tgt.transaction_views()});
}

// `count` bulk IN transactions on 0x81.
Side bulk_side(std::size_t count) {
    // Two calls with the same count give equal lists, so the edit a test makes afterwards is the
    // sole difference between its sides.
    Side s;
    for (std::size_t k = 1; k <= count; ++k)
        s.transactions.push_back(analysis_tx(k));
    return s;
}

// Builds a descriptor tree from the inside out: children are complete nodes, passed by value and
// moved in. The kind is left at its default.
UsbDescriptorNode node(std::string title, std::map<std::string, std::string> fields,
                       std::vector<UsbDescriptorNode> children = {}) {
    UsbDescriptorNode n;
    n.title = std::move(title);
    n.fields = std::move(fields);
    n.children = std::move(children);
    return n;
}

// For sessions that are already built: unlike diff(), it carries the session's own title, which
// the result returns as reference_title or target_title.
DiffSide diff_side_of(const CaptureSession& s) {
    return DiffSide{s.title, s.document.descriptors, s.transaction_views()};
}

TEST(CaptureDiff, FailingStm32AgainstItsReference) {
    const testing::Stm32Pair stm32;
    const CaptureDiff d = diff_captures(diff_side_of(stm32.golden), diff_side_of(stm32.failing));
    // The counts cover both lists: 13 + 2 + 1 = 16 target transactions, and 13 + 2 + 0 = 15 in the
    // reference.
    EXPECT_EQ(d.identical, 13u);
    EXPECT_EQ(d.changed, 2u);
    EXPECT_EQ(d.missing, 0u);
    EXPECT_EQ(d.extra, 1u);
    // A zero-based row index, while the summary text names the sequence number: row 2 is #3.
    EXPECT_EQ(d.first_divergence, 2u);
    EXPECT_EQ(d.summary,
              "First divergence at #3 (0x00 IN): Status changed from OK (0) to STALL (-32).");
    EXPECT_EQ(d.reference_title, "STM32H7 \xE2\x80\x94 Reference Capture");
    EXPECT_EQ(d.target_title, "STM32H7 \xE2\x80\x94 Bulk STALL & BOS Failure");
    // Only the reference read the BOS descriptor.
    EXPECT_EQ(d.descriptor_diffs, (std::vector<DescriptorFieldDiff>{
                                      {"BOS Descriptor", "Device Capabilities", "1", std::nullopt},
                                      {"BOS Descriptor", "Total Length", "12", std::nullopt}}));
    ASSERT_EQ(d.rows.size(), 16u);

    // Nothing was inserted or missing before this point, so row 8 still holds #9 on both sides.
    const DiffRow& bulk = d.rows[8];
    EXPECT_EQ(bulk.kind, DiffKind::StatusChanged);
    EXPECT_EQ(bulk.endpoint_label, "0x02 OUT");
    EXPECT_EQ(bulk.reference_seq, 9u);
    EXPECT_EQ(bulk.target_seq, 9u);
    // Target minus reference in microseconds, so a slower target gives a positive value, here
    // 4560. The row also carries byte differences, yet its kind is StatusChanged: the status takes
    // precedence over latency and payload.
    EXPECT_EQ(bulk.latency_delta_us, 4850 - 290);
    // The two frames differ in the length byte and the two check bytes.
    ASSERT_EQ(bulk.byte_diffs.size(), 3u);
    // A byte difference holds the zero-based offset, then the reference byte, then the target
    // byte.
    EXPECT_EQ(bulk.byte_diffs[0], (ByteDiff{3, 0x0C, 0xFF}));
    EXPECT_EQ(bulk.byte_diffs[2], (ByteDiff{15, 0x1B, 0x00}));

    // The CLEAR_FEATURE recovery has no counterpart; the sensor readings after
    // it stay aligned.
    const DiffRow& recovery = d.rows[9];
    EXPECT_EQ(recovery.kind, DiffKind::Extra);
    // An extra row has no reference seq at all, not a zero, and its reference summary is replaced
    // by a placeholder text.
    EXPECT_EQ(recovery.reference_seq, std::nullopt);
    EXPECT_EQ(recovery.target_seq, 10u);
    EXPECT_EQ(recovery.reference_summary, "\xE2\x80\x94 (not in baseline)");
    EXPECT_EQ(recovery.verdict, "Extra recovery or unexpected transfer in target capture.");
    // From the extra row on, the target runs one ahead of the reference. Pairing 15 with 16 at the
    // end shows that the alignment recovered.
    EXPECT_EQ(d.rows[15].reference_seq, 15u);
    EXPECT_EQ(d.rows[15].target_seq, 16u);
    // The index counts rows, including extra ones, and therefore cannot be derived from either
    // sequence number.
    for (std::size_t k = 0; k < d.rows.size(); ++k)
        EXPECT_EQ(d.rows[k].index, k);
}

// The summary has a fixed priority: the first diverging row, then the number of descriptor
// differences, then the count of matches. Two empty sides take the last form with a count of 0.
TEST(CaptureDiff, SummaryFallsBackToDescriptorsThenToTheMatchCount) {
    EXPECT_EQ(diff(Side{}, Side{}).summary,
              "All 0 transactions and descriptors match the reference capture.");

    Side a = bulk_side(3);
    Side b = bulk_side(3);
    const CaptureDiff same = diff(a, b);
    EXPECT_EQ(same.summary, "All 3 transactions and descriptors match the reference capture.");
    EXPECT_EQ(same.identical, 3u);
    // No divergence is reported as an absent value, because 0 would mean the first row.
    EXPECT_EQ(same.first_divergence, std::nullopt);

    // The same title and label with different values give one difference that holds both. The
    // transactions stay equal, so the three rows remain identical and only the summary changes.
    a.descriptors = {node("Device Descriptor", {{"VID", "0x0483"}})};
    b.descriptors = {node("Device Descriptor", {{"VID", "0x1209"}})};
    const CaptureDiff desc = diff(a, b);
    EXPECT_EQ(desc.summary, "1 descriptor field difference(s) found.");
    EXPECT_EQ(desc.identical, 3u);
    ASSERT_EQ(desc.descriptor_diffs.size(), 1u);
    EXPECT_EQ(desc.descriptor_diffs[0],
              (DescriptorFieldDiff{"Device Descriptor", "VID", "0x0483", "0x1209"}));
}

// Nodes are flattened to title::label keys, and a child goes under its own title without its
// parent's. Side a has Max Power twice, 100 mA and then 500 mA; since the later one wins, it
// equals side b and yields no entry. Keeping the first would give a fourth difference.
TEST(CaptureDiff, DescriptorFieldsAreSortedNestedAndLaterWins) {
    Side a, b;
    a.descriptors = {
        node("Configuration", {{"Max Power", "100 mA"}}, {node("Interface", {{"Class", "HID"}})}),
        // Same title and label again: this later value wins.
        node("Configuration", {{"Max Power", "500 mA"}})};
    b.descriptors = {node("Configuration", {{"Max Power", "500 mA"}},
                          {node("Interface", {{"Class", "CDC"}, {"Alt", "0"}})}),
                     node("A::B", {{"x", "1"}})};
    const CaptureDiff d = diff(a, b);
    // The three entries follow the order of their keys: A::B::x, Interface::Alt, Interface::Class.
    // A field present on one side only leaves the other value absent.
    ASSERT_EQ(d.descriptor_diffs.size(), 3u);
    // The key text is split at its first "::".
    EXPECT_EQ(d.descriptor_diffs[0], (DescriptorFieldDiff{"A", "B::x", std::nullopt, "1"}));
    EXPECT_EQ(d.descriptor_diffs[1], (DescriptorFieldDiff{"Interface", "Alt", std::nullopt, "0"}));
    EXPECT_EQ(d.descriptor_diffs[2], (DescriptorFieldDiff{"Interface", "Class", "HID", "CDC"}));
}

TEST(CaptureDiff, InsertedAndMissingTransactionsKeepTheRestAligned) {
    const Side ref = bulk_side(4);
    Side tgt = bulk_side(4);
    // Put in at position 2, so the third and fourth transactions move down by one. It has the same
    // type and "tx 3" summary as the transaction it displaces; the endpoint alone keeps the two
    // from being matched.
    tgt.transactions.insert(tgt.transactions.begin() + 2, analysis_tx(3, 0x02));
    const CaptureDiff d = diff(ref, tgt);
    ASSERT_EQ(d.rows.size(), 5u);
    EXPECT_EQ(d.rows[2].kind, DiffKind::Extra);
    EXPECT_EQ(d.rows[2].endpoint_label, "0x02 OUT");
    EXPECT_EQ(d.identical, 4u);
    EXPECT_EQ(d.extra, 1u);
    EXPECT_EQ(d.summary,
              "First divergence at #3 (0x02 OUT): Extra recovery or unexpected "
              "transfer in target capture.");

    // The same pair with its sides swapped: the row at the same place must turn from extra into
    // missing, with the other four still matched.
    const CaptureDiff back = diff(tgt, ref);
    ASSERT_EQ(back.rows.size(), 5u);
    const DiffRow& missing = back.rows[2];
    EXPECT_EQ(missing.kind, DiffKind::Missing);
    EXPECT_EQ(missing.target_summary, "\xE2\x80\x94 (missing in target capture)");
    EXPECT_EQ(missing.verdict,
              "Transfer present in reference capture did not occur in current capture.");
    // The side that has the transaction keeps its real status, 0; the other side is absent, so
    // that success and absence stay distinct.
    EXPECT_EQ(missing.reference_status, 0);
    EXPECT_EQ(missing.target_status, std::nullopt);
    EXPECT_EQ(back.missing, 1u);
}

// Transactions on different endpoints are not forced into one changed row. They become two rows,
// and this fixes their order when both sides have something unmatched at the same place.
TEST(CaptureDiff, UnmatchedPairEmitsTheReferenceRowFirst) {
    Side ref, tgt;
    ref.transactions = {analysis_tx(1, 0x81)};
    tgt.transactions = {analysis_tx(1, 0x82)};
    const CaptureDiff d = diff(ref, tgt);
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(d.rows[0].kind, DiffKind::Missing);
    EXPECT_EQ(d.rows[1].kind, DiffKind::Extra);
}

// The requested length takes no part in the alignment, so the two requests share a row. The row is
// still not identical, since the summaries differ.
TEST(CaptureDiff, WLengthOnlyDifferenceAlignsAsATransferMismatch) {
    Side ref, tgt;
    ref.transactions = {analysis_tx(1, 0x80, TransferType::Control)};
    ref.transactions[0].setup = setup_packet(0x80, 0x06, 0x0100, 0, 18);
    ref.transactions[0].summary = "GET_DESCRIPTOR (Device \xC2\xB7 18 B)";
    tgt.transactions = ref.transactions;
    // The target is a copy of the reference, so wLength and the summary that quotes it are all
    // that differs.
    tgt.transactions[0].setup->w_length = 64;
    tgt.transactions[0].summary = "GET_DESCRIPTOR (Device \xC2\xB7 64 B)";
    const CaptureDiff d = diff(ref, tgt);
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].kind, DiffKind::Mismatch);
    EXPECT_EQ(d.rows[0].verdict,
              "Transfer mismatch: baseline 0x80 IN (GET_DESCRIPTOR (Device \xC2\xB7 18 B)) vs "
              "target 0x80 IN (GET_DESCRIPTOR (Device \xC2\xB7 64 B)).");
    // A mismatch is counted as changed, together with the status changes, and not as a missing and
    // an extra transaction.
    EXPECT_EQ(d.changed, 1u);
}

// Fixes the size limit at which the method changes: 600 transactions a side are still aligned by
// common subsequence, 601 are paired by position.
TEST(CaptureDiff, LongListsArePairedByPosition) {
    // The target starts with an extra OUT transaction. A common subsequence
    // sees it as extra; positional pairing sees one mismatch.
    for (const std::size_t n : {std::size_t{600}, std::size_t{601}}) {
        SCOPED_TRACE(n);
        const Side ref = bulk_side(n);
        Side tgt = bulk_side(n);
        tgt.transactions[0] = analysis_tx(1, 0x02);
        const CaptureDiff d = diff(ref, tgt);
        // Both sizes give 601 rows, so the row count alone cannot tell the methods apart. For 600
        // it is 599 matches plus one missing and one extra; for 601 it is 600 matches plus one
        // mismatch.
        if (n == 600) {
            EXPECT_EQ(d.rows.size(), 601u);
            EXPECT_EQ(d.missing, 1u);
            EXPECT_EQ(d.extra, 1u);
            EXPECT_EQ(d.identical, 599u);
        } else {
            EXPECT_EQ(d.rows.size(), 601u);
            EXPECT_EQ(d.rows[0].kind, DiffKind::Mismatch);
            EXPECT_EQ(d.identical, 600u);
            EXPECT_EQ(d.extra + d.missing, 0u);
        }
    }
    // Positional pairing also covers unequal lengths.
    const CaptureDiff uneven = diff(bulk_side(700), bulk_side(702));
    // The first 700 positions pair up, and the two left over in the longer target become extra
    // rows.
    EXPECT_EQ(uneven.identical, 700u);
    EXPECT_EQ(uneven.extra, 2u);
}

// All 100 bytes differ, but recording stops after offsets 0 to 63. The verdict counts the records,
// so it says 64, while the lengths in it are the full 100 B.
TEST(CaptureDiff, PayloadDifferencesStopAt64Records) {
    Side ref = bulk_side(1);
    Side tgt = bulk_side(1);
    ref.transactions[0].payload = Bytes(100, 0x00);
    tgt.transactions[0].payload = Bytes(100, 0xFF);
    ref.transactions[0].actual_length = tgt.transactions[0].actual_length = 100;
    const CaptureDiff d = diff(ref, tgt);
    ASSERT_EQ(d.rows[0].byte_diffs.size(), 64u);
    EXPECT_EQ(d.rows[0].byte_diffs[63], (ByteDiff{63, 0x00, 0xFF}));
    EXPECT_EQ(d.rows[0].verdict,
              "Payload diverged: 64 byte diff(s) (baseline 100 B vs target 100 B).");

    // A shorter target: the offsets past its end have no target byte.
    tgt.transactions[0].payload = {0x00, 0x00};
    ref.transactions[0].payload = {0x00, 0x00, 0x07};
    const CaptureDiff shorter = diff(ref, tgt);
    ASSERT_EQ(shorter.rows[0].byte_diffs.size(), 1u);
    // The first two bytes match and yield no record; offset 2 exists in the reference alone, so
    // its target byte is absent, not 0x00.
    EXPECT_EQ(shorter.rows[0].byte_diffs[0], (ByteDiff{2, 0x07, std::nullopt}));
}

// The transferred length is compared as well as the captured bytes. The same four bytes with
// lengths 8 and 4 must diverge, although there is no byte difference to list.
TEST(CaptureDiff, EqualPayloadsWithDifferentLengthsStillDiverge) {
    Side ref = bulk_side(1);
    Side tgt = bulk_side(1);
    ref.transactions[0].payload = tgt.transactions[0].payload = {1, 2, 3, 4};
    ref.transactions[0].actual_length = 8;
    tgt.transactions[0].actual_length = 4;
    EXPECT_EQ(diff(ref, tgt).rows[0].verdict,
              "Payload diverged: 0 byte diff(s) (baseline 8 B vs target 4 B).");
}

TEST(CaptureDiff, LatencyRegressionNeedsFiveMillisecondsMore) {
    struct Case {
        std::uint64_t target_us;
        DiffKind kind;
        std::string verdict;
    };
    // The reference takes 100 µs. 5100 - 100 = 5000 reaches the limit, which is inclusive; 5099
    // gives 4999 and stays identical. 12350 gives 12250, printed as +12.25 ms. A faster target,
    // with a delta of -100, is not a regression.
    const Case cases[] = {
        {5100, DiffKind::LatencyRegressed, "Latency regressed by +5.00 ms."},
        {5099, DiffKind::Identical, "Identical status, endpoint, and payload."},
        {12350, DiffKind::LatencyRegressed, "Latency regressed by +12.25 ms."},
        {0, DiffKind::Identical, "Identical status, endpoint, and payload."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target_us);
        const Side ref = bulk_side(1);  // 100 µs
        Side tgt = bulk_side(1);
        tgt.transactions[0].duration_us = c.target_us;
        const CaptureDiff d = diff(ref, tgt);
        EXPECT_EQ(d.rows[0].kind, c.kind);
        EXPECT_EQ(d.rows[0].verdict, c.verdict);
        // The cast comes before the subtraction: for target 0 the unsigned result would wrap
        // instead of giving -100. The delta is filled in for identical rows too.
        EXPECT_EQ(d.rows[0].latency_delta_us, static_cast<std::int64_t>(c.target_us) - 100);
    }
    // A completion whose submission time does not parse gives no duration.
    Side no_duration = bulk_side(1);
    no_duration.transactions[0].timestamp = "not a time";
    const CaptureDiff unknown = diff(bulk_side(1), no_duration);
    ASSERT_EQ(unknown.rows.size(), 1u);
    // An unknown latency is not a divergence in itself: the row stays identical and merely lacks
    // the delta.
    EXPECT_EQ(unknown.rows[0].kind, DiffKind::Identical);
    EXPECT_EQ(unknown.rows[0].latency_delta_us, std::nullopt);
    // Nor does an open transaction.
    Side open = bulk_side(1);
    // Without a duration there is nothing to subtract. Here the delta alone is checked, not the
    // kind of the row.
    open.transactions[0].duration_us.reset();
    const CaptureDiff still_open = diff(bulk_side(1), open);
    ASSERT_EQ(still_open.rows.size(), 1u);
    EXPECT_EQ(still_open.rows[0].latency_delta_us, std::nullopt);
}

TEST(CaptureDiff, StatusVerdictNamesCodesAndSignedValues) {
    struct Case {
        std::optional<std::int32_t> reference, target;
        std::string verdict;
    };
    // An absent status reads NONE (0) in the verdict. 0xC0000004 becomes -1073741820 as a signed
    // 32-bit value (3221225476 - 4294967296) and shares the name STALL with -32. A value without a
    // name of its own, such as 5, reads STATUS with its number.
    const Case cases[] = {
        {-32, std::nullopt, "Status changed from STALL (-32) to NONE (0)."},
        {0, static_cast<std::int32_t>(0xC0000004u),
         "Status changed from OK (0) to STALL (-1073741820)."},
        {5, -110, "Status changed from STATUS (5) to TIMEOUT (-110)."},
    };
    for (const Case& c : cases) {
        Side ref = bulk_side(1);
        Side tgt = bulk_side(1);
        ref.transactions[0].status = c.reference;
        tgt.transactions[0].status = c.target;
        const CaptureDiff d = diff(ref, tgt);
        EXPECT_EQ(d.rows[0].kind, DiffKind::StatusChanged);
        EXPECT_EQ(d.rows[0].verdict, c.verdict);
        // The fields keep what the verdict text flattens: in the first case target_status must
        // stay absent although the text prints 0.
        EXPECT_EQ(d.rows[0].reference_status, c.reference);
        EXPECT_EQ(d.rows[0].target_status, c.target);
    }
}

}  // namespace
}  // namespace korvane
