/*
 * Checks how transactions are counted into time bins and endpoint rows, first in one pass over a
 * finished list, then batch by batch. The one-pass tests hand a session's views to
 * compute_bus_activity. The live tests keep a BusActivityAccumulator between calls of
 * update_bus_activity, whose AssemblyOutcome says where new transactions start and which older
 * ones changed, so batches have to arrive in order. One pass spans up to the latest start, the
 * live path half as much again, so the same transaction can land in different bins. The last two
 * tests take their outcomes from a real assembler instead of writing them by hand.
 */
#include "domain/activity.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "trace_fixture.hpp"

namespace korvane {
namespace {

using testing::bulk_in;
using testing::make_transfer;
using testing::session_of;
using testing::TxSpec;

// A completion with `bytes` payload bytes (all 0x55).
void add_completion(TransferTable& rows, std::string id, std::string urb, std::int64_t micros,
                    std::uint8_t endpoint, std::int32_t status, std::size_t bytes) {
    UsbTransfer t = make_transfer(std::move(id), kEventCallback, std::move(urb), micros, endpoint,
                                  TransferType::Bulk, status);
    // Both lengths are set alike, so a count that takes the larger of actual and captured bytes
    // gives exactly `bytes`, whichever of the two it reads.
    t.actual_length = bytes;
    t.captured_length = bytes;
    const Bytes payload(bytes, 0x55);
    rows.push_back(t, payload, !payload.empty());
}

// An open submission without payload: it adds a transaction to its bin but no bytes until a
// completion with the same `urb` arrives.
void add_submission(TransferTable& rows, std::string id, std::string urb, std::int64_t micros,
                    std::uint8_t endpoint) {
    rows.push_back(make_transfer(std::move(id), kEventSubmission, std::move(urb), micros, endpoint),
                   {}, false);
}

// A completed bulk IN transaction at `rel_ms`.
TxSpec completed(double rel_ms, std::uint64_t duration_us, std::int32_t status,
                 std::uint64_t actual_length) {
    // The spec starts out open; setting the duration, status and length is what makes it a
    // completed one. A negative status such as -32 makes it count as an error.
    TxSpec t = bulk_in(rel_ms);
    t.duration_us = duration_us;
    t.status = status;
    t.actual_length = actual_length;
    return t;
}

// The bin count is held between 12 and 160: 5 and 0 rise to 12, 500 falls to 160, and 56 passes
// unchanged. The session without transactions runs through the same pairs, because it too must
// return the full row of empty bins.
TEST(ActivityBins, RequestedCountIsClamped) {
    const CaptureSession one = session_of({bulk_in()});
    const CaptureSession none;
    for (const auto& [requested, expected] : std::vector<std::pair<std::uint64_t, std::size_t>>{
             {56, 56}, {5, 12}, {8, 12}, {500, 160}, {1000, 160}, {0, 12}}) {
        EXPECT_EQ(compute_bus_activity(one.transaction_views(), requested).bins.size(), expected)
            << requested;
        EXPECT_EQ(compute_bus_activity(none.transaction_views(), requested).bins.size(), expected)
            << requested;
    }
}

TEST(ActivityBins, OneTransactionAtZero) {
    // The seventh transaction alone: its bin names it by seq.
    std::vector<TxSpec> specs(7, bulk_in());
    specs[6].duration_us = 20;
    specs[6].status = 0;
    specs[6].actual_length = 10;
    specs[6].payload = Bytes(30, 0x11);  // 30 bytes captured
    const CaptureSession s = session_of(specs);
    // The views start at position 6 but keep their place in the session, so first_seq below is 7
    // and not 1.
    const BusActivity a = compute_bus_activity(s.transaction_views().from(6), kDefaultActivityBins);
    ASSERT_EQ(a.bins.size(), 56u);
    // A lone transaction at 0 ms gives no extent of its own. The span is then 1 ms, so each of the
    // 56 bins is 1/56 ms wide instead of having no width.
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

// The position is scaled by slightly less than the bin count: floor(55.999 * 100 / 100) = 55. With
// a plain 56 the transaction at the very end would get index 56, one past the last bin.
TEST(ActivityBins, TransactionAtTheSpanFallsInTheLastBin) {
    const CaptureSession s = session_of({bulk_in(0.0), bulk_in(100.0)});
    const BusActivity a = compute_bus_activity(s.transaction_views(), kDefaultActivityBins);
    EXPECT_EQ(a.span_ms, 100.0);
    EXPECT_EQ(a.bins[0].transactions, 1u);
    EXPECT_EQ(a.bins[55].transactions, 1u);
    EXPECT_EQ(a.bins[55].first_seq, 2u);
}

// Times are measured from the session's first row: a transaction that starts
// before it counts at 0, one whose time does not parse at half a millisecond
// per position.
TEST(ActivityBins, TypeCountersFirstSeqAndOddTimes) {
    std::vector<TxSpec> specs{bulk_in(0.0)};
    const TransferType types[] = {TransferType::Control, TransferType::Bulk,
                                  TransferType::Interrupt, TransferType::Isochronous,
                                  TransferType::Unknown};
    // These five take positions 1 to 5, thus seq 2 to 6, and share the start of 50 ms so that one
    // bin holds one of each type.
    for (const TransferType type : types) {
        specs.push_back(bulk_in(50.0));
        specs.back().type = type;
    }
    specs.push_back(bulk_in());
    specs.back().timestamp = "2024-05-01T11:59:59.997000Z";  // before the first row
    specs.push_back(bulk_in());
    specs.back().timestamp = "not a time";
    specs.push_back(bulk_in(100.0));
    const CaptureSession s = session_of(specs);
    EXPECT_EQ(s.transaction(6).rel_ms(), 0.0);
    // Position 7 at half a millisecond each gives 3.5 ms, and floor(11.999 * 3.5 / 100) = 0 puts
    // it in the first bin.
    EXPECT_EQ(s.transaction(7).rel_ms(), 3.5);

    const BusActivity a = compute_bus_activity(s.transaction_views(), 12);
    EXPECT_EQ(a.span_ms, 100.0);
    const ActivityBin& mid = a.bins[5];  // floor(11.999 * 0.5) = 5
    EXPECT_EQ(mid.transactions, 5u);
    // Five transactions but a sum of four: the Unknown type has no counter of its own and shows up
    // in the total alone.
    EXPECT_EQ(mid.control + mid.bulk + mid.interrupt + mid.isochronous, 4u);
    EXPECT_EQ(mid.control, 1u);
    EXPECT_EQ(mid.isochronous, 1u);
    EXPECT_EQ(mid.first_seq, 2u);
    EXPECT_EQ(a.bins[0].transactions, 3u);  // the first, the earlier and the unparsed time
    EXPECT_EQ(a.bins[0].first_seq, 1u);
    EXPECT_EQ(a.bins[11].transactions, 1u);
    EXPECT_EQ(a.bins[11].first_seq, 9u);
}

// With no transactions both maxima stay 0. Once there is one, the byte maximum is at least 1 even
// though nothing was transferred, so 0 means an empty activity and not a silent one.
TEST(ActivityBins, EmptyAndZeroByteMaxima) {
    const CaptureSession empty;
    const BusActivity none = compute_bus_activity(empty.transaction_views(), kDefaultActivityBins);
    EXPECT_EQ(none.bins.size(), 56u);
    EXPECT_EQ(none.bins[3], ActivityBin{});
    EXPECT_TRUE(none.endpoints.empty());
    EXPECT_EQ(none.span_ms, 0.0);
    EXPECT_EQ(none.max_bin_bytes, 0u);
    EXPECT_EQ(none.max_bin_transactions, 0u);

    const CaptureSession zero = session_of({bulk_in(3.0)});
    const BusActivity a = compute_bus_activity(zero.transaction_views(), kDefaultActivityBins);
    EXPECT_EQ(a.max_bin_bytes, 1u);
    EXPECT_EQ(a.max_bin_transactions, 1u);
}

TEST(ActivityBins, EndpointRowsOrderAndAverages) {
    std::vector<TxSpec> specs;
    // Open transactions have no duration; their bytes are the submission's.
    auto add = [&](std::uint8_t endpoint, std::uint64_t bytes, bool error,
                   std::optional<std::uint64_t> duration) {
        // The count so far serves as the start time, which puts the five transactions at 0 to 4
        // ms. The endpoint rows do not depend on it.
        TxSpec t = bulk_in(static_cast<double>(specs.size()));
        t.endpoint = endpoint;
        t.duration_us = duration;
        if (duration) {
            t.status = error ? -32 : 0;
            t.actual_length = bytes;
        } else {
            t.payload = Bytes(bytes, 0x01);
        }
        specs.push_back(t);
    };
    // The calls are in a different order from the expected rows, so the assertions below cannot
    // pass on order of arrival: 0x81 comes before 0x02 with equal bytes, and 0x84 comes last.
    add(0x81, 100, false, std::nullopt);
    add(0x02, 100, false, std::nullopt);
    add(0x83, 10, true, 30);
    add(0x83, 0, false, 10);
    add(0x84, 500, false, std::nullopt);
    const CaptureSession s = session_of(specs);
    const BusActivity a = compute_bus_activity(s.transaction_views(), kDefaultActivityBins);
    ASSERT_EQ(a.endpoints.size(), 4u);
    EXPECT_EQ(a.endpoints[0].endpoint_label, "0x83 IN");   // errors first
    EXPECT_EQ(a.endpoints[1].endpoint_label, "0x84 IN");   // then bytes
    EXPECT_EQ(a.endpoints[2].endpoint_label, "0x02 OUT");  // then label in byte order
    EXPECT_EQ(a.endpoints[3].endpoint_label, "0x81 IN");
    EXPECT_EQ(a.endpoints[0].transactions, 2u);
    EXPECT_EQ(a.endpoints[0].errors, 1u);
    EXPECT_EQ(a.endpoints[0].bytes, 10u);
    // Both transactions of 0x83 have a duration: (30 + 10) / 2 = 20. The failed one counts towards
    // the average as well.
    EXPECT_DOUBLE_EQ(a.endpoints[0].avg_duration_us, 20.0);
    EXPECT_EQ(a.endpoints[0].max_duration_us, 30u);
    EXPECT_EQ(a.endpoints[1].bytes, 500u);
    // No transaction on 0x81 has completed, so there is no duration to divide by; the average has
    // to be 0 and not NaN.
    EXPECT_EQ(a.endpoints[3].avg_duration_us, 0.0);
    EXPECT_EQ(a.endpoints[3].max_duration_us, 0u);
    EXPECT_EQ(a.endpoints[3].transfer_type, TransferType::Bulk);
}

// ---- live ------------------------------------------------------------------

AssemblyOutcome outcome_from(std::uint64_t first_new) {
    // The transactions from this index on are new to the accumulator. The list of updates stays
    // empty, so a test that needs corrections adds them itself.
    AssemblyOutcome outcome;
    outcome.first_new_index = first_new;
    return outcome;
}

// An empty accumulator has no span to keep, so the first batch sets it: the latest start of 100 ms
// times 1.5 is 150. The spare third lets later transactions join without moving the bins.
TEST(LiveActivity, FirstBatchRebuildsWithHalfAgainTheSpan) {
    BusActivityAccumulator acc;
    const CaptureSession s = session_of({bulk_in(0.0), bulk_in(100.0)});
    const BusActivity a = update_bus_activity(acc, s.transaction_views(), outcome_from(0));
    EXPECT_EQ(a.span_ms, 150.0);
    ASSERT_EQ(a.bins.size(), 56u);
    EXPECT_DOUBLE_EQ(a.bins[1].start_ms, 150.0 / 56);
    EXPECT_EQ(a.bins[37].transactions, 1u);  // floor(55.999 * 100 / 150)
    EXPECT_EQ(acc.span_ms, 150.0);
}

TEST(LiveActivity, BinsStayUntilATransactionFallsBeyondTheSpan) {
    BusActivityAccumulator acc;
    std::vector<TxSpec> specs{bulk_in(0.0), bulk_in(10.0)};
    // The result is dropped because the accumulator is what matters here: 10 ms times 1.5 leaves a
    // span of 15. Later calls pass the whole session again, with the first new index marking off
    // what is already counted.
    update_bus_activity(acc, session_of(specs).transaction_views(), outcome_from(0));
    EXPECT_EQ(acc.span_ms, 15.0);

    specs.push_back(bulk_in(14.0));
    const CaptureSession more = session_of(specs);
    BusActivity a = update_bus_activity(acc, more.transaction_views(), outcome_from(2));
    EXPECT_EQ(a.span_ms, 15.0);
    EXPECT_EQ(a.bins[52].transactions, 1u);  // floor(55.999 * 14 / 15)

    specs.push_back(bulk_in(20.0));
    const CaptureSession beyond = session_of(specs);
    a = update_bus_activity(acc, beyond.transaction_views(), outcome_from(3));
    // 20 ms lies beyond 15, so the span is set anew to 20 * 1.5 = 30 and bin widths change with
    // it.
    EXPECT_EQ(a.span_ms, 30.0);
    // The recount has to take in all four transactions, although the outcome names only the last
    // one as new; older counts left in bins of the former width would be wrong or lost.
    std::uint32_t counted = 0;
    for (const ActivityBin& bin : a.bins)
        counted += bin.transactions;
    EXPECT_EQ(counted, 4u);
}

TEST(LiveActivity, CompletionCorrectsBytesAndErrorsInPlace) {
    BusActivityAccumulator acc;
    update_bus_activity(acc, session_of({bulk_in(0.0), bulk_in(100.0)}).transaction_views(),
                        outcome_from(0));

    // The list holds two transactions and the first new index is 2, so nothing is added and the
    // update alone changes the counters.
    AssemblyOutcome outcome = outcome_from(2);
    // An update carries what was counted before: no duration, index 1, 0 bytes, no error. The new
    // values are read from the views, so the bin goes from 0 to 512 bytes and keeps its one
    // transaction.
    outcome.updates.push_back({std::nullopt, 1, 0, false});
    const CaptureSession stalled = session_of({bulk_in(0.0), completed(100.0, 40, -32, 512)});
    BusActivity a = update_bus_activity(acc, stalled.transaction_views(), outcome);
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
    // The former 512 bytes and error come off and the present values go on: 512 - 512 + 8 = 8
    // bytes, 1 - 1 + 0 = 0 errors.
    const CaptureSession cleared = session_of({bulk_in(0.0), completed(100.0, 40, 0, 8)});
    a = update_bus_activity(acc, cleared.transaction_views(), outcome);
    EXPECT_EQ(a.bins[37].errors, 0u);
    EXPECT_EQ(a.bins[37].bytes, 8u);
    EXPECT_EQ(a.endpoints[0].errors, 0u);
    EXPECT_EQ(a.endpoints[0].transactions, 2u);
    EXPECT_DOUBLE_EQ(a.endpoints[0].avg_duration_us, 40.0);  // duration counted once

    // Counters that are already below the previous values do not wrap.
    outcome.updates = {{40, 1, 1000, true}};
    // The update claims 1000 earlier bytes while the bin holds 8. The subtraction stops at 0 and
    // the present 3 are added; an unsigned wrap would leave a huge number instead.
    const CaptureSession shrunk = session_of({bulk_in(0.0), completed(100.0, 40, 0, 3)});
    a = update_bus_activity(acc, shrunk.transaction_views(), outcome);
    EXPECT_EQ(a.bins[37].bytes, 3u);
    EXPECT_EQ(a.bins[37].errors, 0u);
}

TEST(LiveActivity, NoTransactionsResetsTheAccumulator) {
    BusActivityAccumulator acc;
    acc.requested_bins = 3;
    update_bus_activity(acc, session_of({bulk_in(5.0)}).transaction_views(), outcome_from(0));
    const CaptureSession none;
    const BusActivity a = update_bus_activity(acc, none.transaction_views(), outcome_from(1));
    // The requested 3 outlasts the reset, raised to the minimum of 12; a default accumulator would
    // give 56 bins. Its own bins are empty, yet the returned activity still has its 12.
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
    using AddRows = void (*)(TransferTable&);
    const AddRows batches[] = {
        [](TransferTable& rows) {
            // Three open transactions; the latest starts at 100 ms, which fixes the span at 150
            // for the batches that follow.
            add_submission(rows, "packet-1", "a", 0, 0x81);
            add_submission(rows, "packet-2", "b", 40'000, 0x02);
            add_submission(rows, "packet-3", "c", 100'000, 0x81);
        },
        [](TransferTable& rows) {
            // Completes two transactions of the batch before, then adds two new ones. "e" opens
            // and completes within this batch, so it arrives finished and needs no update. It also
            // starts earlier than "d", which precedes it in the list.
            add_completion(rows, "packet-4", "a", 5'000, 0x81, 0, 512);
            add_completion(rows, "packet-5", "b", 45'000, 0x02, -32, 0);
            add_submission(rows, "packet-6", "d", 100'000, 0x83);
            add_submission(rows, "packet-7", "e", 60'000, 0x81);
            add_completion(rows, "packet-8", "e", 61'000, 0x81, 0, 8);
        },
        [](TransferTable& rows) {
            add_completion(rows, "packet-9", "c", 130'000, 0x81, -71, 64);
            add_completion(rows, "packet-10", "d", 101'000, 0x83, 0, 16);
        },
    };
    TransactionAssembler assembler;
    BusActivityAccumulator live;
    TransferTable rows;
    const DecodedEventList events;
    TransactionList txs;
    BusActivity live_activity;
    std::size_t updates_seen = 0;
    for (const AddRows add : batches) {
        // Taken before the rows are added, since the assembler reads from here on. The assembler
        // itself lives outside the loop because it has to match completions to submissions of
        // earlier batches.
        const std::size_t first_row = rows.size();
        add(rows);
        const AssemblyOutcome outcome = assemble_into(assembler, rows, first_row, events, 0, txs);
        updates_seen += outcome.updates.size();
        live_activity = update_bus_activity(live, TransactionViews(rows, txs), outcome);
    }
    ASSERT_EQ(txs.size(), 5u);
    // One update each for "a", "b", "c" and "d", whose completions came in a later batch than
    // their submissions.
    ASSERT_EQ(updates_seen, 4u);  // the correction path ran
    EXPECT_EQ(live_activity.span_ms, 150.0);

    BusActivityAccumulator once;
    // First new index 0 on a fresh accumulator counts the finished list at once. The latest start
    // is 100 ms here too, so both sides have a span of 150 and their bins can be compared.
    const BusActivity counted_once =
        update_bus_activity(once, TransactionViews(rows, txs), outcome_from(0));
    // Compares the running state as well as the returned activity, so a difference that does not
    // show in this result but would upset a later batch is caught too.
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

// Only bytes that moved count: an open IN submission's length is what it asks
// for (usbmon writes it into the submission), an open OUT submission's captured
// bytes were handed over, and a completion brings what came; live batches
// correct the open submission's zero once its completion arrives.
TEST(LiveActivity, OpenSubmissionsCountOnlyTheBytesTheyCarry) {
    const auto asking = [](TransferTable& rows, std::string id, std::string urb,
                           std::int64_t micros, std::uint8_t endpoint, std::size_t carried) {
        UsbTransfer t = make_transfer(std::move(id), kEventSubmission, std::move(urb), micros,
                                      endpoint, TransferType::Interrupt);
        t.requested_length = 8;
        // With nothing carried, the length is the 8 bytes asked for while the captured length
        // stays 0. A count that trusted actual_length would report bytes for a request that was
        // never answered.
        t.actual_length = carried == 0 ? 8 : carried;
        t.captured_length = carried;
        rows.push_back(t, Bytes(carried, 0x11), carried != 0);
    };
    TransferTable rows;
    asking(rows, "packet-1", "a", 0, 0x81, 0);       // answered below
    asking(rows, "packet-2", "b", 10'000, 0x81, 0);  // never answered
    asking(rows, "packet-3", "c", 20'000, 0x02, 6);  // an OUT report, never answered
    const DecodedEventList events;
    TransactionAssembler assembler;
    TransactionList txs;
    BusActivityAccumulator live;
    update_bus_activity(live, TransactionViews(rows, txs),
                        assemble_into(assembler, rows, 0, events, 0, txs));
    const std::size_t first_row = rows.size();
    UsbTransfer answer =
        make_transfer("packet-4", kEventCallback, "a", 30'000, 0x81, TransferType::Interrupt, 0);
    answer.requested_length = 8;
    answer.actual_length = answer.captured_length = 4;
    rows.push_back(answer, Bytes(4, 0x22), true);
    const BusActivity a =
        update_bus_activity(live, TransactionViews(rows, txs),
                            assemble_into(assembler, rows, first_row, events, 0, txs));

    ASSERT_EQ(a.endpoints.size(), 2u);
    EXPECT_EQ(a.endpoints[0].endpoint_label, "0x02 OUT");
    EXPECT_EQ(a.endpoints[0].bytes, 6u);
    EXPECT_EQ(a.endpoints[1].endpoint_label, "0x81 IN");
    // 4 bytes from the answered submission and 0 from the open one. Counting the requested length
    // of the latter would give 12 and put this row ahead of 0x02 with its 6.
    EXPECT_EQ(a.endpoints[1].bytes, 4u);
    EXPECT_EQ(a.endpoints[1].transactions, 2u);
    // Only the endpoint rows are compared: one pass spans 20 ms and the live count 30, so their
    // bins differ by design.
    const BusActivity once = compute_bus_activity(TransactionViews(rows, txs), 56);
    EXPECT_EQ(once.endpoints, a.endpoints);
}

}  // namespace
}  // namespace korvane
