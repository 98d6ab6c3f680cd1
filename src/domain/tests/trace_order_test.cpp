#include "domain/trace_order.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "trace_fixture.hpp"

namespace korvane {
namespace {

using testing::make_transaction;
using testing::make_transfer;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

VisibleRowIndex all_positions(std::size_t n) {
    VisibleRowIndex v(n);
    for (std::uint32_t i = 0; i < n; ++i)
        v[i] = i;
    return v;
}

// The seqs of the ordered paired list.
std::vector<std::uint64_t> ordered_seqs(const std::vector<UsbTransaction>& txs, TraceSortKey key,
                                        SortDirection direction) {
    VisibleRowIndex visible = all_positions(txs.size());
    order_visible_transactions(visible, {txs, key, direction});
    std::vector<std::uint64_t> seqs;
    for (const std::uint32_t i : visible)
        seqs.push_back(txs[i].seq);
    return seqs;
}

VisibleRowIndex ordered_rows(const std::vector<TransferRow>& rows, TraceSortKey key,
                             SortDirection direction) {
    VisibleRowIndex visible = all_positions(rows.size());
    order_visible_transfer_rows(visible, {rows, key, direction});
    return visible;
}

TEST(TraceOrder, ShortListsAreLeftAlone) {
    const std::vector<UsbTransaction> txs{make_transaction(1)};
    VisibleRowIndex none;
    order_visible_transactions(none, {txs, TraceSortKey::Seq, SortDirection::Descending});
    EXPECT_TRUE(none.empty());
    VisibleRowIndex one{0};
    order_visible_transactions(one, {txs, TraceSortKey::Length, SortDirection::Descending});
    EXPECT_EQ(one, VisibleRowIndex{0});
}

TEST(TraceOrder, PairedKeysWithTies) {
    std::vector<UsbTransaction> txs;
    for (std::uint64_t seq = 1; seq <= 6; ++seq)
        txs.push_back(make_transaction(seq));
    const std::uint64_t lengths[] = {64, 8, 64, 0, 8, 64};
    const std::optional<std::uint64_t> durations[] = {std::nullopt, 30, 0, 10, std::nullopt, 30};
    const std::optional<std::int32_t> statuses[] = {
        0, -32, std::nullopt, 5, static_cast<std::int32_t>(0xC0000004u), -110};
    const std::uint8_t endpoints[] = {0x81, 0x02, 0x00, 0x83, 0x7f, 0x80};
    const TransferType types[] = {TransferType::Unknown,   TransferType::Isochronous,
                                  TransferType::Interrupt, TransferType::Bulk,
                                  TransferType::Control,   TransferType::Bulk};
    const double times[] = {5.0, 1.0, 5.0, -0.0, 0.0, 2.5};
    for (std::size_t i = 0; i < txs.size(); ++i) {
        txs[i].actual_length = lengths[i];
        txs[i].duration_us = durations[i];
        txs[i].status = statuses[i];
        txs[i].endpoint = endpoints[i];
        txs[i].transfer_type = types[i];
        txs[i].rel_ms = times[i];
    }
    txs[1].seq = 9;  // seq, not position, is the paired key and tie
    using K = TraceSortKey;
    constexpr auto Asc = SortDirection::Ascending;
    constexpr auto Desc = SortDirection::Descending;
    struct Case {
        TraceSortKey key;
        SortDirection direction;
        std::vector<std::uint64_t> seqs;
    };
    const std::vector<Case> cases{
        {K::Seq, Asc, {1, 3, 4, 5, 6, 9}},
        {K::Seq, Desc, {9, 6, 5, 4, 3, 1}},
        {K::Time, Asc, {4, 5, 9, 6, 1, 3}},  // -0.0 and 0.0 tie, by seq
        {K::Time, Desc, {1, 3, 6, 9, 4, 5}},
        {K::Endpoint, Asc, {3, 9, 5, 6, 1, 4}},  // OUT addresses before IN ones
        {K::TransferType, Asc, {5, 4, 6, 3, 9, 1}},
        {K::Length, Desc, {1, 3, 6, 5, 9, 4}},  // equal lengths stay in seq order
        {K::Latency, Asc, {1, 3, 5, 4, 6, 9}},  // absent counts as 0
        {K::Latency, Desc, {6, 9, 4, 1, 3, 5}},
        {K::Result, Asc, {5, 6, 9, 1, 3, 4}},  // negative, then 0 and absent, then positive
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ordered_seqs(txs, c.key, c.direction), c.seqs)
            << static_cast<int>(c.key) << "/" << static_cast<int>(c.direction);
    }
}

TEST(TraceOrder, NaNTimesSortAsTheLargestValue) {
    std::vector<UsbTransaction> txs;
    const double times[] = {kNaN, 3.0, kNaN, -1.0, std::numeric_limits<double>::infinity()};
    for (std::uint64_t seq = 1; seq <= 5; ++seq)
        txs.push_back(make_transaction(seq, times[seq - 1]));
    EXPECT_EQ(ordered_seqs(txs, TraceSortKey::Time, SortDirection::Ascending),
              (std::vector<std::uint64_t>{4, 2, 5, 1, 3}));
    EXPECT_EQ(ordered_seqs(txs, TraceSortKey::Time, SortDirection::Descending),
              (std::vector<std::uint64_t>{1, 3, 5, 2, 4}));
    const TransactionSortContext ctx{txs, TraceSortKey::Time, SortDirection::Ascending};
    EXPECT_FALSE(transaction_precedes(ctx, 0, 0));
    EXPECT_TRUE(transaction_precedes(ctx, 0, 2));  // two NaNs tie by seq
    EXPECT_TRUE(transaction_precedes(ctx, 1, 0));
    EXPECT_FALSE(transaction_precedes(ctx, 0, 1));
}

TEST(TraceOrder, DescendingRunsKeepSeqOrder) {
    std::vector<UsbTransaction> txs;
    for (const std::uint64_t length : {64, 64, 8, 8, 0}) {
        txs.push_back(make_transaction(txs.size() + 1));
        txs.back().actual_length = length;
    }
    EXPECT_EQ(ordered_seqs(txs, TraceSortKey::Length, SortDirection::Ascending),
              (std::vector<std::uint64_t>{5, 3, 4, 1, 2}));
    EXPECT_EQ(ordered_seqs(txs, TraceSortKey::Length, SortDirection::Descending),
              (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST(TraceOrder, EqualRowsKeepTheirListOrder) {
    std::vector<UsbTransaction> txs{make_transaction(4), make_transaction(4), make_transaction(2)};
    VisibleRowIndex visible{1, 2, 0};
    order_visible_transactions(visible, {txs, TraceSortKey::Length, SortDirection::Descending});
    EXPECT_EQ(visible, (VisibleRowIndex{2, 1, 0}));
}

TEST(TraceOrder, RawKeys) {
    std::vector<TransferRow> rows;
    const std::uint8_t endpoints[] = {0x81, 0x02, 0x81, 0x00};
    const TransferType types[] = {TransferType::Bulk, TransferType::Bulk, TransferType::Unknown,
                                  TransferType::Control};
    const std::optional<std::int32_t> statuses[] = {std::nullopt, -71, 3, 0};
    const std::uint64_t lengths[] = {10, 0, 10, 64};
    for (std::size_t i = 0; i < 4; ++i) {
        UsbTransfer t = make_transfer("packet-" + std::to_string(i + 1), kEventCallback, "1", 0,
                                      endpoints[i], types[i], statuses[i]);
        t.actual_length = lengths[i];
        rows.push_back(make_transfer_row(std::move(t), {}));
    }
    using K = TraceSortKey;
    constexpr auto Asc = SortDirection::Ascending;
    constexpr auto Desc = SortDirection::Descending;
    EXPECT_EQ(ordered_rows(rows, K::Seq, Asc), (VisibleRowIndex{0, 1, 2, 3}));
    EXPECT_EQ(ordered_rows(rows, K::Seq, Desc), (VisibleRowIndex{3, 2, 1, 0}));
    EXPECT_EQ(ordered_rows(rows, K::Time, Asc), ordered_rows(rows, K::Seq, Asc));
    EXPECT_EQ(ordered_rows(rows, K::Time, Desc), ordered_rows(rows, K::Seq, Desc));
    EXPECT_EQ(ordered_rows(rows, K::Latency, Desc), (VisibleRowIndex{0, 1, 2, 3}));
    EXPECT_EQ(ordered_rows(rows, K::Endpoint, Asc), (VisibleRowIndex{3, 1, 0, 2}));
    EXPECT_EQ(ordered_rows(rows, K::Endpoint, Desc), (VisibleRowIndex{0, 2, 1, 3}));
    EXPECT_EQ(ordered_rows(rows, K::TransferType, Asc), (VisibleRowIndex{3, 0, 1, 2}));
    EXPECT_EQ(ordered_rows(rows, K::Length, Desc), (VisibleRowIndex{3, 0, 2, 1}));
    EXPECT_EQ(ordered_rows(rows, K::Result, Asc), (VisibleRowIndex{1, 0, 3, 2}));
}

// Ordering `input` gives what a stable sort driven by the comparator gives.
template <typename Context, typename Precedes, typename Order>
void expect_stable_sort_order(const VisibleRowIndex& input, const Context& context,
                              Precedes precedes, Order order) {
    VisibleRowIndex expected = input;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return precedes(context, a, b); });
    VisibleRowIndex got = input;
    order(got, context);
    EXPECT_EQ(got, expected) << static_cast<int>(context.key) << "/"
                             << static_cast<int>(context.direction);
}

// The list ordering equals a stable sort driven by the comparator, and the
// comparator is a strict weak order, on lists full of ties, shared seqs and NaN.
TEST(TraceOrder, MatchesAStableSortByTheComparator) {
    std::mt19937 rng(20240501);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::vector<UsbTransaction> txs;
    std::vector<TransferRow> rows;
    for (std::uint64_t i = 0; i < 300; ++i) {
        UsbTransaction t = make_transaction(1 + static_cast<std::uint64_t>(pick(200)),
                                            pick(10) == 0 ? kNaN : pick(20) * 0.5 - 2.0);
        t.endpoint = static_cast<std::uint8_t>(pick(4) * 0x41);
        t.transfer_type = static_cast<TransferType>(pick(5));
        // Lengths span more than 32 bits and durations several radix digits.
        t.actual_length = static_cast<std::uint64_t>(pick(4)) << (pick(2) ? 6 : 40);
        if (pick(3)) t.duration_us = static_cast<std::uint64_t>(pick(3)) * 1'000'000 + pick(2);
        if (pick(3)) t.status = pick(4) - 2;
        UsbTransfer r =
            make_transfer("p", kEventCallback, "1", 0, t.endpoint, t.transfer_type, t.status);
        r.actual_length = t.actual_length;
        rows.push_back(make_transfer_row(std::move(r), {}));
        txs.push_back(std::move(t));
    }
    VisibleRowIndex shuffled = all_positions(txs.size());
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (std::uint8_t k = 0; k <= 7; ++k) {  // 7 lies outside the table
        for (const auto dir : {SortDirection::Ascending, SortDirection::Descending}) {
            const TransactionSortContext tctx{txs, static_cast<TraceSortKey>(k), dir};
            const TransferRowSortContext rctx{rows, static_cast<TraceSortKey>(k), dir};
            for (const VisibleRowIndex& input : {all_positions(txs.size()), shuffled}) {
                expect_stable_sort_order(input, tctx, transaction_precedes,
                                         order_visible_transactions);
                expect_stable_sort_order(input, rctx, transfer_row_precedes,
                                         order_visible_transfer_rows);
            }

            // Strict weak order: irreflexive, and incomparability is transitive,
            // checked on random triples.
            for (int n = 0; n < 2000; ++n) {
                const std::size_t a = pick(300), b = pick(300), c = pick(300);
                ASSERT_FALSE(transaction_precedes(tctx, a, a));
                const bool ab = transaction_precedes(tctx, a, b);
                const bool bc = transaction_precedes(tctx, b, c);
                if (ab && bc) {
                    ASSERT_TRUE(transaction_precedes(tctx, a, c));
                }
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
