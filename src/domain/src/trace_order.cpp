#include "domain/trace_order.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace korvane {
namespace {

// Every key value is mapped to an unsigned number with the same ascending
// order, so that the comparators and the list ordering share one definition.

// Ascending float order as unsigned order: -0.0 equals 0.0, and every NaN sorts
// after +inf and equal to every other NaN. Comparing NaN as "neither smaller
// nor larger" would break the transitivity a sort relies on.
std::uint64_t float_order(double value) {
    if (std::isnan(value)) return std::numeric_limits<std::uint64_t>::max();
    const auto bits = std::bit_cast<std::uint64_t>(value + 0.0);  // -0.0 + 0.0 is +0.0
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    return (bits & kSign) ? ~bits : bits | kSign;
}

std::uint64_t status_order(std::optional<std::int32_t> status) {
    return static_cast<std::uint32_t>(status.value_or(0)) ^ 0x8000'0000u;
}

std::uint64_t transaction_value(const TransactionView& t, TraceSortKey key) {
    switch (key) {
        case TraceSortKey::Seq:
            return t.seq();
        case TraceSortKey::Time:
            return float_order(t.rel_ms());
        case TraceSortKey::Endpoint:
            return t.endpoint();
        case TraceSortKey::TransferType:
            return static_cast<std::uint64_t>(t.transfer_type());
        case TraceSortKey::Length:
            return t.actual_length();
        case TraceSortKey::Latency:
            return t.duration_us().value_or(0);
        case TraceSortKey::Result:
            return status_order(t.status());
    }
    return t.seq();  // a key byte outside the table orders by seq
}

// The raw view's Latency column is not sortable: position order in both
// directions, which a constant value with the position tie gives.
std::uint64_t row_value(const TransferTable& rows, std::size_t position, TraceSortKey key) {
    const TransferRow& row = rows[position];
    switch (key) {
        case TraceSortKey::Seq:
        case TraceSortKey::Time:
            return position;
        case TraceSortKey::Endpoint:
            return row.endpoint;
        case TraceSortKey::TransferType:
            return static_cast<std::uint64_t>(row.transfer_type());
        case TraceSortKey::Length:
            return rows.actual_length(position);
        case TraceSortKey::Latency:
            return 0;
        case TraceSortKey::Result:
            return status_order(row.status());
    }
    return position;
}

// The value of a row with the direction folded in, so that smaller always
// goes first.
std::uint64_t directed(std::uint64_t value, SortDirection direction) {
    return direction == SortDirection::Descending ? ~value : value;
}

bool value_then_tie(std::uint64_t value_a, std::uint64_t tie_a, std::uint64_t value_b,
                    std::uint64_t tie_b) {
    if (value_a != value_b) return value_a < value_b;
    return tie_a < tie_b;
}

// ---- ordering a list ----------------------------------------------------------
//
// The list is first brought into tie order (a list fresh from the filter
// already is). Then, since a stable reordering by value alone gives the
// comparator's order: a list whose values already ascend is done, one whose
// values descend only has its runs of equal values reversed as blocks, and
// any other list goes through a stable radix sort on its values minus the
// smallest one, with as few digits as their range needs. Fresh memory is kept
// small (one 8-byte item per position when the range fits 32 bits, no scratch
// buffer for a one-digit range): first-touching pages dominates otherwise.

constexpr unsigned kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

unsigned digit_passes(std::uint64_t range) {
    return (static_cast<unsigned>(std::bit_width(range)) + kDigitBits - 1) / kDigitBits;
}

// Stable LSD radix sort over `passes` digits; `digit(item, pass)` gives one
// digit and `emit(i, item)` receives the items in their final order. A pass in
// which every item has the same digit is skipped.
template <typename Item, typename Digit, typename Emit>
void radix_sort(std::vector<Item>& items, unsigned passes, Digit digit, Emit emit) {
    std::vector<Item> scratch;
    std::vector<std::size_t> count(kBuckets);
    for (unsigned pass = 0; pass < passes; ++pass) {
        std::fill(count.begin(), count.end(), 0);
        for (const Item& item : items)
            ++count[digit(item, pass)];
        if (count[digit(items.front(), pass)] == items.size()) continue;
        std::size_t offset = 0;
        for (std::size_t& c : count)
            offset += std::exchange(c, offset);
        if (pass + 1 == passes) {
            for (const Item& item : items)
                emit(count[digit(item, pass)]++, item);
            return;
        }
        if (scratch.empty()) scratch.resize(items.size());
        for (const Item& item : items)
            scratch[count[digit(item, pass)]++] = item;
        items.swap(scratch);
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        emit(i, items[i]);
}

// A position with a value offset that does not fit 32 bits.
struct WideItem {
    std::uint64_t value;
    std::uint32_t position;
};

// Orders `visible` by `values` (one per position, in list order) with a stable
// radix sort on the values minus the lowest one. `values` is used up.
void radix_by_value(VisibleRowIndex& visible, std::vector<std::uint64_t>& values,
                    std::uint64_t lowest, std::uint64_t range) {
    const unsigned passes = digit_passes(range);
    if (range <= std::numeric_limits<std::uint32_t>::max()) {
        // In place: offset in the high half, position in the low half.
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = (values[i] - lowest) << 32 | visible[i];
        }
        radix_sort(
            values, passes,
            [](std::uint64_t item, unsigned pass) {
                return static_cast<std::size_t>(item >> (32 + kDigitBits * pass)) & (kBuckets - 1);
            },
            [&](std::size_t i, std::uint64_t item) {
                visible[i] = static_cast<std::uint32_t>(item);
            });
        return;
    }
    std::vector<WideItem> items;
    items.reserve(visible.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        items.push_back({values[i] - lowest, visible[i]});
    radix_sort(
        items, passes,
        [](const WideItem& item, unsigned pass) {
            return static_cast<std::size_t>(item.value >> (kDigitBits * pass)) & (kBuckets - 1);
        },
        [&](std::size_t i, const WideItem& item) { visible[i] = item.position; });
}

// Reverses the list while keeping the order inside each run of equal values.
void reverse_runs(VisibleRowIndex& visible, std::vector<std::uint64_t>& values) {
    std::reverse(visible.begin(), visible.end());
    std::reverse(values.begin(), values.end());
    std::size_t run = 0;
    for (std::size_t i = 1; i <= values.size(); ++i) {
        if (i < values.size() && values[i] == values[run]) continue;
        std::reverse(visible.begin() + static_cast<std::ptrdiff_t>(run),
                     visible.begin() + static_cast<std::ptrdiff_t>(i));
        run = i;
    }
}

// Orders `visible` by value, then by tie, then by its present order. Each row
// is read once: its tie and value together.
template <typename ValueOf, typename TieOf>
void order_by_value(VisibleRowIndex& visible, ValueOf value_of, TieOf tie_of) {
    if (visible.size() < 2) return;
    std::vector<std::uint64_t> values;
    values.reserve(visible.size());
    bool tie_sorted = true;
    std::uint64_t previous_tie = tie_of(visible.front());
    for (const std::uint32_t p : visible) {
        const std::uint64_t tie = tie_of(p);
        tie_sorted = tie_sorted && tie >= previous_tie;
        previous_tie = tie;
        values.push_back(value_of(p));
    }
    if (!tie_sorted) {
        std::stable_sort(visible.begin(), visible.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return tie_of(a) < tie_of(b); });
        for (std::size_t i = 0; i < visible.size(); ++i)
            values[i] = value_of(visible[i]);
    }
    bool ascending = true;
    bool descending = true;
    std::uint64_t lowest = values.front();
    std::uint64_t highest = values.front();
    for (std::size_t i = 1; i < values.size(); ++i) {
        ascending = ascending && values[i] >= values[i - 1];
        descending = descending && values[i] <= values[i - 1];
        lowest = std::min(lowest, values[i]);
        highest = std::max(highest, values[i]);
    }
    if (ascending) return;
    if (descending) {
        reverse_runs(visible, values);
        return;
    }
    radix_by_value(visible, values, lowest, highest - lowest);
}

}  // namespace

bool transaction_precedes(const TransactionSortContext& context, std::size_t a, std::size_t b) {
    const TransactionView ta = context.transactions[a];
    const TransactionView tb = context.transactions[b];
    return value_then_tie(directed(transaction_value(ta, context.key), context.direction), ta.seq(),
                          directed(transaction_value(tb, context.key), context.direction),
                          tb.seq());
}

bool transfer_row_precedes(const TransferRowSortContext& context, std::size_t a, std::size_t b) {
    return value_then_tie(directed(row_value(context.rows, a, context.key), context.direction), a,
                          directed(row_value(context.rows, b, context.key), context.direction), b);
}

void order_visible_transactions(VisibleRowIndex& visible, const TransactionSortContext& context) {
    const auto& txs = context.transactions;
    order_by_value(
        visible,
        [&](std::uint32_t p) {
            return directed(transaction_value(txs[p], context.key), context.direction);
        },
        [&](std::uint32_t p) {
            assert(p < txs.size());
            return std::uint64_t{p} + 1;  // the seq
        });
}

void order_visible_transfer_rows(VisibleRowIndex& visible, const TransferRowSortContext& context) {
    const TraceSortKey key = context.key;
    const bool read_values = key == TraceSortKey::Endpoint || key == TraceSortKey::TransferType ||
                             key == TraceSortKey::Length || key == TraceSortKey::Result;
    if (!read_values) {
        // The value is the position (row_value), or for Latency one constant with the position
        // as the tie: position order, reversed where the position descends. No value is read.
        if (!std::is_sorted(visible.begin(), visible.end())) {
            std::sort(visible.begin(), visible.end());
        }
        if (key != TraceSortKey::Latency && context.direction == SortDirection::Descending) {
            std::reverse(visible.begin(), visible.end());
        }
        return;
    }
    const auto& rows = context.rows;
    order_by_value(
        visible,
        [&](std::uint32_t p) {
            assert(p < rows.size());
            return directed(row_value(rows, p, context.key), context.direction);
        },
        [](std::uint32_t p) { return p; });
}

}  // namespace korvane
