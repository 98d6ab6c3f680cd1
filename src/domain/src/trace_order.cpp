#include "domain/trace_order.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <limits>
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

std::uint64_t transaction_value(const UsbTransaction& t, TraceSortKey key) {
    switch (key) {
        case TraceSortKey::Seq:
            return t.seq;
        case TraceSortKey::Time:
            return float_order(t.rel_ms);
        case TraceSortKey::Endpoint:
            return t.endpoint;
        case TraceSortKey::TransferType:
            return static_cast<std::uint64_t>(t.transfer_type);
        case TraceSortKey::Length:
            return t.actual_length;
        case TraceSortKey::Latency:
            return t.duration_us.value_or(0);
        case TraceSortKey::Result:
            return status_order(t.status);
    }
    return t.seq;  // a key byte outside the table orders by seq
}

// The raw view's Latency column is not sortable: position order in both
// directions, which a constant value with the position tie gives.
std::uint64_t row_value(const TransferRow& row, std::size_t position, TraceSortKey key) {
    switch (key) {
        case TraceSortKey::Seq:
        case TraceSortKey::Time:
            return position;
        case TraceSortKey::Endpoint:
            return row.transfer.endpoint;
        case TraceSortKey::TransferType:
            return static_cast<std::uint64_t>(row.transfer.transfer_type);
        case TraceSortKey::Length:
            return row.transfer.actual_length;
        case TraceSortKey::Latency:
            return 0;
        case TraceSortKey::Result:
            return status_order(row.transfer.status);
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

// One position with its directed value and its tie-break (seq or position).
struct SortItem {
    std::uint64_t value;
    std::uint64_t tie;
    std::uint32_t slot;      // place in the list before ordering: keeps the sort stable
    std::uint32_t position;  // the visible position itself
};

void order_items(VisibleRowIndex& visible, std::vector<SortItem>& items) {
    std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) {
        if (a.value != b.value) return a.value < b.value;
        if (a.tie != b.tie) return a.tie < b.tie;
        return a.slot < b.slot;
    });
    for (std::size_t i = 0; i < items.size(); ++i)
        visible[i] = items[i].position;
}

}  // namespace

bool transaction_precedes(const TransactionSortContext& context, std::size_t a, std::size_t b) {
    const UsbTransaction& ta = context.transactions[a];
    const UsbTransaction& tb = context.transactions[b];
    return value_then_tie(directed(transaction_value(ta, context.key), context.direction), ta.seq,
                          directed(transaction_value(tb, context.key), context.direction), tb.seq);
}

bool transfer_row_precedes(const TransferRowSortContext& context, std::size_t a, std::size_t b) {
    return value_then_tie(
        directed(row_value(context.rows[a], a, context.key), context.direction), a,
        directed(row_value(context.rows[b], b, context.key), context.direction), b);
}

void order_visible_transactions(VisibleRowIndex& visible, const TransactionSortContext& context) {
    if (visible.size() < 2) return;
    std::vector<SortItem> items;
    items.reserve(visible.size());
    for (std::size_t slot = 0; slot < visible.size(); ++slot) {
        const std::uint32_t position = visible[slot];
        assert(position < context.transactions.size());
        const UsbTransaction& t = context.transactions[position];
        items.push_back({directed(transaction_value(t, context.key), context.direction), t.seq,
                         static_cast<std::uint32_t>(slot), position});
    }
    order_items(visible, items);
}

void order_visible_transfer_rows(VisibleRowIndex& visible, const TransferRowSortContext& context) {
    if (visible.size() < 2) return;
    std::vector<SortItem> items;
    items.reserve(visible.size());
    for (std::size_t slot = 0; slot < visible.size(); ++slot) {
        const std::uint32_t position = visible[slot];
        assert(position < context.rows.size());
        items.push_back(
            {directed(row_value(context.rows[position], position, context.key), context.direction),
             position, static_cast<std::uint32_t>(slot), position});
    }
    order_items(visible, items);
}

}  // namespace korvane
