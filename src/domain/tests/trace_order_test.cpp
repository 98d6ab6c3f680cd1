/*
 * Checks that ordering visible transactions and raw transfer rows gives hand-worked lists, and the
 * same result as a stable sort by the matching comparator. Sessions are built from TxSpec lists
 * with `session_of`, and `all_positions` supplies the identity index that the ordering functions
 * permute in place. For paired lists the permuted positions are read back as seqs through the
 * session; for raw rows the positions themselves are compared. Small fixtures pin the keys,
 * directions and ties by hand, and the last test repeats the comparison on seeded random data for
 * both kinds of list.
 */
#include "domain/trace_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "trace_fixture.hpp"

namespace korvane {
namespace {

using testing::bulk_in;
using testing::make_transfer;
using testing::session_of;
using testing::TxSpec;

// The index with every row visible in table order, for example {0, 1, 2} for n = 3. The ordering
// functions permute this list; the session behind it stays const.
VisibleRowIndex all_positions(std::size_t n) {
    VisibleRowIndex v(n);
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// The seqs of the ordered paired list.
std::vector<std::uint64_t> ordered_seqs(const CaptureSession& s, TraceSortKey key,
                                        SortDirection direction) {
    // The ordering works on zero-based positions, while the expected lists are written in seqs. In
    // these sessions seq is position + 1, so position 3 is reported as 4.
    VisibleRowIndex visible = all_positions(s.transactions.size());
    order_visible_transactions(visible, {s.transaction_views(), key, direction});
    std::vector<std::uint64_t> seqs;
    for (const std::uint32_t i : visible)
        seqs.push_back(s.transaction(i).seq());
    return seqs;
}

// Unlike `ordered_seqs` this returns positions, so the expected raw lists start at 0.
VisibleRowIndex ordered_rows(const TransferTable& rows, TraceSortKey key, SortDirection direction) {
    VisibleRowIndex visible = all_positions(rows.size());
    order_visible_transfer_rows(visible, {rows, key, direction});
    return visible;
}

// A transaction completed after `duration_us` with `status` and `length` bytes.
TxSpec completed(std::uint64_t duration_us, std::optional<std::int32_t> status,
                 std::uint64_t length) {
    // A set duration, even 0, is what makes the fixture add a completion row; without one the
    // status and length would not be used. Endpoint, type and time keep the TxSpec defaults until
    // a test overwrites them.
    TxSpec t;
    t.duration_us = duration_us;
    t.status = status;
    t.actual_length = length;
    return t;
}

// Lists of zero and one entry have nothing to compare and must come back unchanged.
TEST(TraceOrder, ShortListsAreLeftAlone) {
    const CaptureSession s = session_of({bulk_in()});
    VisibleRowIndex none;
    order_visible_transactions(
        none, {s.transaction_views(), TraceSortKey::Seq, SortDirection::Descending});
    EXPECT_TRUE(none.empty());
    VisibleRowIndex one{0};
    order_visible_transactions(
        one, {s.transaction_views(), TraceSortKey::Length, SortDirection::Descending});
    EXPECT_EQ(one, VisibleRowIndex{0});
}

// The arrays below are read by position, so entry i describes seq i + 1. The expected lists are
// worked out by hand from them.
TEST(TraceOrder, PairedKeysWithTies) {
    // The fourth is open: no duration, status or length.
    std::vector<TxSpec> specs{completed(30, 0, 64),
                              completed(10, -32, 8),
                              completed(0, {}, 64),
                              bulk_in(),
                              completed(10, static_cast<std::int32_t>(0xC0000004u), 8),
                              completed(30, 5, 64)};
    // The key is the whole address byte compared as a number: 0x00, 0x02, 0x7f, 0x80, 0x81, 0x83
    // belong to seqs 3, 2, 5, 6, 1, 4. Bit 7 marks IN, which puts every OUT address first.
    const std::uint8_t endpoints[] = {0x81, 0x02, 0x00, 0x83, 0x7f, 0x80};
    // The expected order is control, bulk, interrupt, isochronous, unknown. The two bulk entries,
    // seqs 4 and 6, form the tie.
    const TransferType types[] = {TransferType::Unknown,   TransferType::Isochronous,
                                  TransferType::Interrupt, TransferType::Bulk,
                                  TransferType::Control,   TransferType::Bulk};
    // Seqs 1 and 4 tie at 0 ms and seqs 3 and 6 at 5 ms; both pairs must keep seq order in either
    // direction.
    const double times[] = {0.0, 1.0, 5.0, 0.0, 2.5, 5.0};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        specs[i].endpoint = endpoints[i];
        specs[i].type = types[i];
        specs[i].rel_ms = times[i];
    }
    const CaptureSession s = session_of(specs);
    // These guards make sure the session really holds absent values. Otherwise the lists that
    // treat absent as 0 would pass or fail for another reason.
    ASSERT_EQ(s.transaction(3).duration_us(), std::nullopt);
    ASSERT_EQ(s.transaction(3).status(), std::nullopt);
    ASSERT_EQ(s.transaction(2).status(), std::nullopt);
    using K = TraceSortKey;
    constexpr auto Asc = SortDirection::Ascending;
    constexpr auto Desc = SortDirection::Descending;
    struct Case {
        TraceSortKey key;
        SortDirection direction;
        std::vector<std::uint64_t> seqs;
    };
    // Latencies by seq are 30, 10, 0, absent, 10, 30, so absent ties with seq 3's real 0. Results
    // are 0, -32, absent, absent, 0xC0000004 read as a large negative number, and 5, which puts
    // seq 5 ahead of seq 2.
    const std::vector<Case> cases{
        {K::Seq, Asc, {1, 2, 3, 4, 5, 6}},
        {K::Seq, Desc, {6, 5, 4, 3, 2, 1}},
        {K::Time, Asc, {1, 4, 2, 5, 3, 6}},  // equal times by seq
        {K::Time, Desc, {3, 6, 5, 2, 1, 4}},
        {K::Endpoint, Asc, {3, 2, 5, 6, 1, 4}},  // OUT addresses before IN ones
        {K::TransferType, Asc, {5, 4, 6, 3, 2, 1}},
        {K::Length, Desc, {1, 3, 6, 2, 5, 4}},  // equal lengths stay in seq order
        {K::Latency, Asc, {3, 4, 2, 5, 1, 6}},  // absent counts as 0
        {K::Latency, Desc, {1, 6, 2, 5, 3, 4}},
        {K::Result, Asc, {5, 2, 1, 3, 4, 6}},  // negative, then 0 and absent, then positive
    };
    // A failure prints the key and direction as their enum numbers, since one loop covers all the
    // cases.
    for (const Case& c : cases) {
        EXPECT_EQ(ordered_seqs(s, c.key, c.direction), c.seqs)
            << static_cast<int>(c.key) << "/" << static_cast<int>(c.direction);
    }
}

// Times count from the session's first row: one before it counts as 0, one
// that does not parse as half a millisecond per position.
TEST(TraceOrder, OddTimesSortAsTheirRelativeTime) {
    // By position the relative times come out as 0, 3, 1, 0 and 100 ms, so seqs 1 and 4 tie. The
    // first row has to parse, because the others are measured from it.
    std::vector<TxSpec> specs{bulk_in(0.0), bulk_in(3.0), bulk_in(), bulk_in(), bulk_in(100.0)};
    specs[2].timestamp = "not a time";                   // 1.0 ms
    specs[3].timestamp = "2024-05-01T11:59:59.000000Z";  // before the first row: 0 ms
    const CaptureSession s = session_of(specs);
    EXPECT_EQ(ordered_seqs(s, TraceSortKey::Time, SortDirection::Ascending),
              (std::vector<std::uint64_t>{1, 4, 3, 2, 5}));
    EXPECT_EQ(ordered_seqs(s, TraceSortKey::Time, SortDirection::Descending),
              (std::vector<std::uint64_t>{5, 2, 3, 1, 4}));
    // The comparator takes positions, not seqs: 0 and 3 are the two entries at 0 ms, 2 is the
    // unparseable one at 1 ms and 1 is the one at 3 ms.
    const TransactionSortContext ctx{s.transaction_views(), TraceSortKey::Time,
                                     SortDirection::Ascending};
    EXPECT_FALSE(transaction_precedes(ctx, 0, 0));
    EXPECT_TRUE(transaction_precedes(ctx, 0, 3));  // equal times tie by seq
    EXPECT_FALSE(transaction_precedes(ctx, 3, 0));
    EXPECT_TRUE(transaction_precedes(ctx, 2, 1));
    EXPECT_FALSE(transaction_precedes(ctx, 1, 2));
}

// Descending order is not the ascending list reversed. Reversing {5, 3, 4, 1, 2} would give {2, 1,
// 4, 3, 5}, but within each run of equal lengths the lower seq still comes first.
TEST(TraceOrder, DescendingRunsKeepSeqOrder) {
    std::vector<TxSpec> specs;
    for (const std::uint64_t length : {64, 64, 8, 8, 0})
        specs.push_back(completed(10, 0, length));
    const CaptureSession s = session_of(specs);
    EXPECT_EQ(ordered_seqs(s, TraceSortKey::Length, SortDirection::Ascending),
              (std::vector<std::uint64_t>{5, 3, 4, 1, 2}));
    EXPECT_EQ(ordered_seqs(s, TraceSortKey::Length, SortDirection::Descending),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

// A visible list out of seq order whose values are all equal comes back in
// seq order.
TEST(TraceOrder, EqualRowsGoInSeqOrder) {
    const CaptureSession s = session_of({bulk_in(), bulk_in(), bulk_in()});
    // The input order must not decide the result. A sort that was merely stable on the key would
    // return {1, 2, 0} unchanged, so this needs the tie-break by seq.
    VisibleRowIndex visible{1, 2, 0};
    order_visible_transactions(
        visible, {s.transaction_views(), TraceSortKey::Length, SortDirection::Descending});
    EXPECT_EQ(visible, (VisibleRowIndex{0, 1, 2}));
    // Open submissions give one row each, so the table has exactly the three positions listed
    // here.
    VisibleRowIndex rows{2, 0, 1};
    order_visible_transfer_rows(rows,
                                {s.transfers, TraceSortKey::Latency, SortDirection::Descending});
    EXPECT_EQ(rows, (VisibleRowIndex{0, 1, 2}));
}

// Raw rows follow the same rules for endpoint, type, length and result, with the table position
// breaking ties.
TEST(TraceOrder, RawKeys) {
    TransferTable rows;
    const std::uint8_t endpoints[] = {0x81, 0x02, 0x81, 0x00};
    const TransferType types[] = {TransferType::Bulk, TransferType::Bulk, TransferType::Unknown,
                                  TransferType::Control};
    const std::optional<std::int32_t> statuses[] = {std::nullopt, -71, 3, 0};
    const std::uint64_t lengths[] = {10, 0, 10, 64};
    for (std::size_t i = 0; i < 4; ++i) {
        UsbTransfer t = make_transfer("packet-" + std::to_string(i + 1), kEventCallback, "1", 0,
                                      endpoints[i], types[i], statuses[i]);
        t.actual_length = lengths[i];
        // The payload is left empty on purpose, so the Length key can only see the `actual_length`
        // set above.
        rows.push_back(t, {}, false);
    }
    using K = TraceSortKey;
    constexpr auto Asc = SortDirection::Ascending;
    constexpr auto Desc = SortDirection::Descending;
    EXPECT_EQ(ordered_rows(rows, K::Seq, Asc), (VisibleRowIndex{0, 1, 2, 3}));
    EXPECT_EQ(ordered_rows(rows, K::Seq, Desc), (VisibleRowIndex{3, 2, 1, 0}));
    // All four rows carry the same timestamp, yet descending Time must reverse them as Seq does.
    // Raw rows are thus ordered by position for Time, where the paired list would treat equal
    // times as a tie.
    EXPECT_EQ(ordered_rows(rows, K::Time, Asc), ordered_rows(rows, K::Seq, Asc));
    EXPECT_EQ(ordered_rows(rows, K::Time, Desc), ordered_rows(rows, K::Seq, Desc));
    // Raw rows have no latency to compare, so all tie and even a descending sort keeps table
    // order.
    EXPECT_EQ(ordered_rows(rows, K::Latency, Desc), (VisibleRowIndex{0, 1, 2, 3}));
    EXPECT_EQ(ordered_rows(rows, K::Endpoint, Asc), (VisibleRowIndex{3, 1, 0, 2}));
    EXPECT_EQ(ordered_rows(rows, K::Endpoint, Desc), (VisibleRowIndex{0, 2, 1, 3}));
    EXPECT_EQ(ordered_rows(rows, K::TransferType, Asc), (VisibleRowIndex{3, 0, 1, 2}));
    EXPECT_EQ(ordered_rows(rows, K::Length, Desc), (VisibleRowIndex{3, 0, 2, 1}));
    // Result reads -71, then absent and 0 as equal, then 3. Row 0 precedes row 3 only through the
    // position tie-break.
    EXPECT_EQ(ordered_rows(rows, K::Result, Asc), (VisibleRowIndex{1, 0, 3, 2}));
}

// Ordering `input` gives what a stable sort driven by the comparator gives.
template <typename Context, typename Precedes, typename Order>
void expect_stable_sort_order(const VisibleRowIndex& input, const Context& context,
                              Precedes precedes, Order order) {
    // Both sorts start from their own copy of the same input, because each rearranges its list in
    // place.
    VisibleRowIndex expected = input;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return precedes(context, a, b); });
    VisibleRowIndex got = input;
    order(got, context);
    EXPECT_EQ(got, expected) << static_cast<int>(context.key) << "/"
                             << static_cast<int>(context.direction);
}

// The list ordering equals a stable sort driven by the comparator, and the
// comparator is a strict weak order, on lists full of ties, times that do not
// parse or lie before the first row, and lengths past 32 bits.
TEST(TraceOrder, MatchesAStableSortByTheComparator) {
    // The fixed seed gives the same generator sequence on each run, so a failure can be repeated.
    std::mt19937 rng(20240501);
    // Gives a number from 0 to n - 1; n must be positive.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<TxSpec> specs;
    for (std::uint64_t i = 0; i < 300; ++i) {
        TxSpec t;
        // Only 20 distinct times for 300 entries guarantee many ties. The first entry's time is
        // random as well, so later entries may lie before it and count as 0.
        t.rel_ms = pick(20) * 0.5;
        // The first entry is spared because its time is the base; if it did not parse, the
        // relative times of the others would no longer be exercised.
        if (i > 0 && pick(10) == 0) t.timestamp = "?";
        // Yields 0x00, 0x41, 0x82 and 0xC3, two OUT and two IN addresses.
        t.endpoint = static_cast<std::uint8_t>(pick(4) * 0x41);
        t.type = static_cast<TransferType>(pick(5));
        // Lengths span more than 32 bits and durations several radix digits.
        if (pick(3)) {
            // Durations are 0, 1 or 2 seconds plus 0 or 1 µs, so values differ in the lowest
            // digit, in high digits or in both.
            t.duration_us = static_cast<std::uint64_t>(pick(3)) * 1'000'000 + pick(2);
            // Shifting by 6 gives at most 192, shifting by 40 at least 2^40 unless the factor is
            // 0. Comparing only the low 32 bits would make those large lengths look like 0.
            t.actual_length = static_cast<std::uint64_t>(pick(4)) << (pick(2) ? 6 : 40);
            // Statuses run from -2 to 1 and are sometimes left absent, mixing both signs with 0
            // and absent.
            if (pick(3)) t.status = pick(4) - 2;
        }
        specs.push_back(std::move(t));
    }
    const CaptureSession s = session_of(specs);
    // The URB ids default to one per entry, so each spec must give exactly one transaction. The
    // triples below draw positions up to 299 and rely on it.
    ASSERT_EQ(s.transactions.size(), specs.size());
    const std::size_t n = s.transactions.size();
    // Completions are rows of their own, so the raw table is longer than the transaction list and
    // needs its own index.
    const std::size_t row_count = s.transfers.size();
    VisibleRowIndex shuffled = all_positions(n);
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    VisibleRowIndex shuffled_rows = all_positions(row_count);
    std::shuffle(shuffled_rows.begin(), shuffled_rows.end(), rng);
    for (std::uint8_t k = 0; k <= 7; ++k) {  // 7 lies outside the table
        for (const auto dir : {SortDirection::Ascending, SortDirection::Descending}) {
            const TransactionSortContext tctx{s.transaction_views(), static_cast<TraceSortKey>(k),
                                              dir};
            const TransferRowSortContext rctx{s.transfers, static_cast<TraceSortKey>(k), dir};
            // The list in table order and the shuffled one must both agree with the stable sort,
            // whatever order the entries arrive in.
            for (const VisibleRowIndex& input : {all_positions(n), shuffled}) {
                expect_stable_sort_order(input, tctx, transaction_precedes,
                                         order_visible_transactions);
            }
            for (const VisibleRowIndex& input : {all_positions(row_count), shuffled_rows}) {
                expect_stable_sort_order(input, rctx, transfer_row_precedes,
                                         order_visible_transfer_rows);
            }

            // Strict weak order: irreflexive, and incomparability is transitive,
            // checked on random triples.
            for (int m = 0; m < 2000; ++m) {
                const std::size_t a = pick(300), b = pick(300), c = pick(300);
                ASSERT_FALSE(transaction_precedes(tctx, a, a));
                const bool ab = transaction_precedes(tctx, a, b);
                const bool bc = transaction_precedes(tctx, b, c);
                if (ab && bc) {
                    ASSERT_TRUE(transaction_precedes(tctx, a, c));
                }
                // Two entries are equivalent when neither precedes the other.
                const bool eq_ab = !ab && !transaction_precedes(tctx, b, a);
                const bool eq_bc = !bc && !transaction_precedes(tctx, c, b);
                if (eq_ab && eq_bc) {
                    ASSERT_FALSE(transaction_precedes(tctx, a, c));
                }
            }
        }
    }
}

}  // namespace
}  // namespace korvane
