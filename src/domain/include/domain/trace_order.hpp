// Trace row ordering: the order of the visible position lists of the paired and
// the raw view under one of the trace table's sort keys, ascending or
// descending. Only the position lists move; the rows themselves never do.
//
// Invariants: (1) the comparators are strict weak orders, NaN times included
// (a NaN time sorts as the largest value); (2) ties go to the lower seq (paired)
// or position (raw) in both directions, and rows that still compare equal keep
// their order in the list; (3) order_visible_* gives exactly the order of a
// stable sort driven by the matching comparator. Pure functions; the window
// thread runs them inside its refresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "domain/trace_filter.hpp"
#include "domain/transactions.hpp"

namespace korvane {

// The sortable columns. Paired view: seq, relMs, endpoint address, transfer type
// code, actual length, duration (absent = 0), status (absent = 0). Raw view: row
// position for Seq and Time, the row's own endpoint, type, actual length and
// status, and position ascending whatever the direction for Latency.
enum class TraceSortKey : std::uint8_t {
    Seq = 0,
    Time = 1,
    Endpoint = 2,
    TransferType = 3,
    Length = 4,
    Latency = 5,
    Result = 6,
};

enum class SortDirection : std::uint8_t { Ascending = 0, Descending = 1 };

// What the comparators read: the session's row list, the key and the direction.
struct TransactionSortContext {
    TransactionViews transactions;
    TraceSortKey key = TraceSortKey::Seq;
    SortDirection direction = SortDirection::Ascending;
};

struct TransferRowSortContext {
    const TransferTable& rows;
    TraceSortKey key = TraceSortKey::Seq;
    SortDirection direction = SortDirection::Ascending;
};

// Whether the transaction at position a goes before the one at position b.
bool transaction_precedes(const TransactionSortContext& context, std::size_t a, std::size_t b);

// Whether the transfer row at position a goes before the one at position b.
bool transfer_row_precedes(const TransferRowSortContext& context, std::size_t a, std::size_t b);

// Orders a visible list of positions in place; lists of fewer than two
// positions are left as they are. Every position must lie inside the list the
// context reads.
void order_visible_transactions(VisibleRowIndex& visible, const TransactionSortContext& context);
void order_visible_transfer_rows(VisibleRowIndex& visible, const TransferRowSortContext& context);

}  // namespace korvane
