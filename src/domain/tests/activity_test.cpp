#include "domain/activity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "trace_fixture.hpp"

namespace korvane {
namespace {

using testing::make_transaction;
using testing::make_transfer;

// A completion with `bytes` payload bytes (all 0x55).
TransferRow completion(std::string id, std::string urb, std::int64_t micros, std::uint8_t endpoint,
                       std::int32_t status, std::size_t bytes) {
    UsbTransfer t = make_transfer(std::move(id), kEventCallback, std::move(urb), micros, endpoint,
                                  TransferType::Bulk, status);
    t.actual_length = bytes;
    t.captured_length = bytes;
    const Bytes payload(bytes, 0x55);
    return make_transfer_row(std::move(t), payload);
}

TransferRow submission(std::string id, std::string urb, std::int64_t micros,
                       std::uint8_t endpoint) {
    return make_transfer_row(
        make_transfer(std::move(id), kEventSubmission, std::move(urb), micros, endpoint), {});
}

TEST(ActivityBins, RequestedCountIsClamped) {
    const std::vector<UsbTransaction> one{make_transaction(1)};
    for (const auto& [requested, expected] : std::vector<std::pair<std::uint64_t, std::size_t>>{
             {56, 56}, {5, 12}, {8, 12}, {500, 160}, {1000, 160}, {0, 12}}) {
        EXPECT_EQ(compute_bus_activity(one, requested).bins.size(), expected) << requested;
        EXPECT_EQ(compute_bus_activity({}, requested).bins.size(), expected) << requested;
    }
}

TEST(ActivityBins, OneTransactionAtZero) {
    UsbTransaction t = make_transaction(7);
    t.actual_length = 10;
    t.captured_length = 30;
    const std::vector<UsbTransaction> txs{t};
    const BusActivity a = compute_bus_activity(txs, kDefaultActivityBins);
    ASSERT_EQ(a.bins.size(), 56u);
    EXPECT_EQ(a.span_ms, 1.0);
    EXPECT_EQ(a.bins[0].transactions, 1u);
    EXPECT_EQ(a.bins[0].bulk, 1u);
    EXPECT_EQ(a.bins[0].bytes, 30u);  // max(actual, captured)
    EXPECT_EQ(a.bins[0].first_seq, 7u);
    EXPECT_DOUBLE_EQ(a.bins[0].end_ms, 1.0 / 56);
    EXPECT_DOUBLE_EQ(a.bins[55].start_ms, 55.0 / 56);
    EXPECT_DOUBLE_EQ(a.bins[55].end_ms, 1.0);
    EXPECT_EQ(a.max_bin_transactions, 1u);
    EXPECT_EQ(a.max_bin_bytes, 30u);
}

TEST(ActivityBins, TransactionAtTheSpanFallsInTheLastBin) {
    const std::vector<UsbTransaction> txs{make_transaction(1, 0.0), make_transaction(2, 100.0)};
    const BusActivity a = compute_bus_activity(txs, kDefaultActivityBins);
    EXPECT_EQ(a.span_ms, 100.0);
    EXPECT_EQ(a.bins[0].transactions, 1u);
    EXPECT_EQ(a.bins[55].transactions, 1u);
    EXPECT_EQ(a.bins[55].first_seq, 2u);
}

TEST(ActivityBins, TypeCountersFirstSeqAndOddTimes) {
    std::vector<UsbTransaction> txs;
    const TransferType types[] = {TransferType::Control, TransferType::Bulk,
                                  TransferType::Interrupt, TransferType::Isochronous,
                                  TransferType::Unknown};
    for (std::size_t i = 0; i < 5; ++i) {
        txs.push_back(make_transaction(i + 1, 50.0));
        txs.back().transfer_type = types[i];
    }
    txs.push_back(make_transaction(6, -3.0));
    txs.push_back(make_transaction(7, std::numeric_limits<double>::quiet_NaN()));
    txs.push_back(make_transaction(8, 100.0));
    const BusActivity a = compute_bus_activity(txs, 12);
    EXPECT_EQ(a.span_ms, 100.0);         // NaN ignored for the span
    const ActivityBin& mid = a.bins[5];  // floor(11.999 * 0.5) = 5
    EXPECT_EQ(mid.transactions, 5u);
    EXPECT_EQ(mid.control + mid.bulk + mid.interrupt + mid.isochronous, 4u);
    EXPECT_EQ(mid.first_seq, 1u);
    EXPECT_EQ(a.bins[0].transactions, 2u);  // negative and NaN times go to bin 0
    EXPECT_EQ(a.bins[0].first_seq, 6u);
    EXPECT_EQ(a.bins[11].transactions, 1u);
}

TEST(ActivityBins, EmptyAndZeroByteMaxima) {
    const BusActivity none = compute_bus_activity({}, kDefaultActivityBins);
    EXPECT_EQ(none.bins.size(), 56u);
    EXPECT_EQ(none.bins[3], ActivityBin{});
    EXPECT_TRUE(none.endpoints.empty());
    EXPECT_EQ(none.span_ms, 0.0);
    EXPECT_EQ(none.max_bin_bytes, 0u);
    EXPECT_EQ(none.max_bin_transactions, 0u);

    const std::vector<UsbTransaction> zero{make_transaction(1, 3.0)};
    const BusActivity a = compute_bus_activity(zero, kDefaultActivityBins);
    EXPECT_EQ(a.max_bin_bytes, 1u);
    EXPECT_EQ(a.max_bin_transactions, 1u);
}

TEST(ActivityBins, EndpointRowsOrderAndAverages) {
    std::vector<UsbTransaction> txs;
    auto add = [&](std::string label, std::uint64_t bytes, bool error,
                   std::optional<std::uint64_t> duration) {
        UsbTransaction t = make_transaction(txs.size() + 1, static_cast<double>(txs.size()));
        t.endpoint_label = std::move(label);
        t.actual_length = bytes;
        t.is_error = error;
        t.duration_us = duration;
        txs.push_back(t);
    };
    add("0x81 IN", 100, false, std::nullopt);
    add("0x02 OUT", 100, false, std::nullopt);
    add("0x83 IN", 10, true, 30);
    add("0x83 IN", 0, false, 10);
    add("0x84 IN", 500, false, std::nullopt);
    const BusActivity a = compute_bus_activity(txs, kDefaultActivityBins);
    ASSERT_EQ(a.endpoints.size(), 4u);
    EXPECT_EQ(a.endpoints[0].endpoint_label, "0x83 IN");   // errors first
    EXPECT_EQ(a.endpoints[1].endpoint_label, "0x84 IN");   // then bytes
    EXPECT_EQ(a.endpoints[2].endpoint_label, "0x02 OUT");  // then label in byte order
    EXPECT_EQ(a.endpoints[3].endpoint_label, "0x81 IN");
    EXPECT_EQ(a.endpoints[0].transactions, 2u);
    EXPECT_EQ(a.endpoints[0].errors, 1u);
    EXPECT_EQ(a.endpoints[0].bytes, 10u);
    EXPECT_DOUBLE_EQ(a.endpoints[0].avg_duration_us, 20.0);
    EXPECT_EQ(a.endpoints[0].max_duration_us, 30u);
    EXPECT_EQ(a.endpoints[3].avg_duration_us, 0.0);
    EXPECT_EQ(a.endpoints[3].max_duration_us, 0u);
    EXPECT_EQ(a.endpoints[3].transfer_type, TransferType::Bulk);
}

// ---- live ------------------------------------------------------------------

AssemblyOutcome outcome_from(std::uint64_t first_new) {
    AssemblyOutcome outcome;
    outcome.first_new_index = first_new;
    return outcome;
}

TEST(LiveActivity, FirstBatchRebuildsWithHalfAgainTheSpan) {
    BusActivityAccumulator acc;
    const std::vector<UsbTransaction> txs{make_transaction(1, 0.0), make_transaction(2, 100.0)};
    const BusActivity a = update_bus_activity(acc, txs, outcome_from(0));
    EXPECT_EQ(a.span_ms, 150.0);
    ASSERT_EQ(a.bins.size(), 56u);
    EXPECT_DOUBLE_EQ(a.bins[1].start_ms, 150.0 / 56);
    EXPECT_EQ(a.bins[37].transactions, 1u);  // floor(55.999 * 100 / 150)
    EXPECT_EQ(acc.span_ms, 150.0);
}

TEST(LiveActivity, BinsStayUntilATransactionFallsBeyondTheSpan) {
    BusActivityAccumulator acc;
    std::vector<UsbTransaction> txs{make_transaction(1, 10.0)};
    update_bus_activity(acc, txs, outcome_from(0));
    EXPECT_EQ(acc.span_ms, 15.0);

    txs.push_back(make_transaction(2, 14.0));
    BusActivity a = update_bus_activity(acc, txs, outcome_from(1));
    EXPECT_EQ(a.span_ms, 15.0);
    EXPECT_EQ(a.bins[52].transactions, 1u);  // floor(55.999 * 14 / 15)

    txs.push_back(make_transaction(3, 20.0));
    a = update_bus_activity(acc, txs, outcome_from(2));
    EXPECT_EQ(a.span_ms, 30.0);
    std::uint32_t counted = 0;
    for (const ActivityBin& bin : a.bins)
        counted += bin.transactions;
    EXPECT_EQ(counted, 3u);
}

TEST(LiveActivity, CompletionCorrectsBytesAndErrorsInPlace) {
    BusActivityAccumulator acc;
    std::vector<UsbTransaction> txs{make_transaction(1, 0.0), make_transaction(2, 100.0)};
    update_bus_activity(acc, txs, outcome_from(0));

    AssemblyOutcome outcome = outcome_from(2);
    outcome.updates.push_back({std::nullopt, 1, 0, false});
    txs[1].actual_length = 512;
    txs[1].is_error = true;
    txs[1].duration_us = 40;
    BusActivity a = update_bus_activity(acc, txs, outcome);
    EXPECT_EQ(a.bins[37].transactions, 1u);
    EXPECT_EQ(a.bins[37].errors, 1u);
    EXPECT_EQ(a.bins[37].bytes, 512u);
    ASSERT_EQ(a.endpoints.size(), 1u);
    EXPECT_EQ(a.endpoints[0].errors, 1u);
    EXPECT_EQ(a.endpoints[0].bytes, 512u);
    EXPECT_EQ(a.endpoints[0].max_duration_us, 40u);

    // A correction that clears the error and shrinks the bytes; an update whose
    // index is outside the list is skipped.
    outcome.updates = {{40, 1, 512, true}, {std::nullopt, 99, 0, true}};
    txs[1].actual_length = 8;
    txs[1].is_error = false;
    a = update_bus_activity(acc, txs, outcome);
    EXPECT_EQ(a.bins[37].errors, 0u);
    EXPECT_EQ(a.bins[37].bytes, 8u);
    EXPECT_EQ(a.endpoints[0].errors, 0u);
    EXPECT_EQ(a.endpoints[0].transactions, 2u);
    EXPECT_DOUBLE_EQ(a.endpoints[0].avg_duration_us, 40.0);  // duration counted once

    // Counters that are already below the previous values do not wrap.
    outcome.updates = {{40, 1, 1000, true}};
    txs[1].actual_length = 3;
    a = update_bus_activity(acc, txs, outcome);
    EXPECT_EQ(a.bins[37].bytes, 3u);
    EXPECT_EQ(a.bins[37].errors, 0u);
}

TEST(LiveActivity, NoTransactionsResetsTheAccumulator) {
    BusActivityAccumulator acc;
    acc.requested_bins = 3;
    const std::vector<UsbTransaction> txs{make_transaction(1, 5.0)};
    update_bus_activity(acc, txs, outcome_from(0));
    const BusActivity a = update_bus_activity(acc, {}, outcome_from(1));
    EXPECT_EQ(acc.requested_bins, 12u);
    EXPECT_TRUE(acc.bins.empty());
    EXPECT_TRUE(acc.endpoints.empty());
    EXPECT_EQ(acc.span_ms, 0.0);
    EXPECT_EQ(a.bins.size(), 12u);
    EXPECT_EQ(a.max_bin_bytes, 0u);
}

// Batches assembled live end in the same bins and endpoint counters as one
// count of the final transactions over the same span.
TEST(LiveActivity, IncrementalBatchesMatchOneCountOfTheFinalList) {
    const std::vector<std::vector<TransferRow>> batches{
        {submission("packet-1", "a", 0, 0x81), submission("packet-2", "b", 40'000, 0x02),
         submission("packet-3", "c", 100'000, 0x81)},
        {completion("packet-4", "a", 5'000, 0x81, 0, 512),
         completion("packet-5", "b", 45'000, 0x02, -32, 0),
         submission("packet-6", "d", 100'000, 0x83), submission("packet-7", "e", 60'000, 0x81),
         completion("packet-8", "e", 61'000, 0x81, 0, 8)},
        {completion("packet-9", "c", 130'000, 0x81, -71, 64),
         completion("packet-10", "d", 101'000, 0x83, 0, 16)},
    };
    TransactionAssembler assembler;
    BusActivityAccumulator live;
    std::vector<UsbTransaction> txs;
    BusActivity live_activity;
    std::size_t updates_seen = 0;
    for (const auto& batch : batches) {
        const AssemblyOutcome outcome = assemble_into(assembler, batch, {}, txs);
        updates_seen += outcome.updates.size();
        live_activity = update_bus_activity(live, txs, outcome);
    }
    ASSERT_EQ(txs.size(), 5u);
    ASSERT_EQ(updates_seen, 4u);  // the correction path ran
    EXPECT_EQ(live_activity.span_ms, 150.0);

    BusActivityAccumulator once;
    const BusActivity counted_once = update_bus_activity(once, txs, outcome_from(0));
    EXPECT_EQ(live, once);
    EXPECT_EQ(live_activity, counted_once);

    // Spot checks by hand: 0 ms in bin 0 with 512 bytes, 40 ms in bin 14 with the
    // STALL, both 100 ms transactions in bin 37 with one error and 64 + 16 bytes.
    EXPECT_EQ(live_activity.bins[0].bytes, 512u);
    EXPECT_EQ(live_activity.bins[14].errors, 1u);
    EXPECT_EQ(live_activity.bins[37].transactions, 2u);
    EXPECT_EQ(live_activity.bins[37].errors, 1u);
    EXPECT_EQ(live_activity.bins[37].bytes, 80u);
}

}  // namespace
}  // namespace korvane
