// Bus activity: the session's time span cut into equal bins, each transaction
// counted into the bin of its relative time, and per endpoint label the
// traffic, errors and latencies summed. Computed from scratch, or kept across
// live batches in an accumulator that is only corrected and extended.
//
// Invariants: (1) between rebuilds an accumulator keeps its bin boundaries, so
// a transaction never changes bin; (2) bin and endpoint counters saturate and
// never wrap or go below 0; (3) a snapshot's endpoint rows are ordered by errors
// descending, bytes descending, label ascending. Window thread for the
// accumulator; the functions themselves are pure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/transactions.hpp"
#include "usb/records.hpp"

namespace korvane {

// The workspace always asks for this many bins; requests are clamped to 12..160.
inline constexpr std::uint64_t kDefaultActivityBins = 56;
inline constexpr std::uint64_t kMinActivityBins = 12;
inline constexpr std::uint64_t kMaxActivityBins = 160;

// One bar of the activity scope.
struct ActivityBin {
    std::optional<std::uint64_t> first_seq;  // seq of the first transaction counted
    double start_ms = 0.0;                   // ms from the capture base
    double end_ms = 0.0;
    std::uint64_t bytes = 0;  // sum of max(actual, captured)
    std::uint32_t transactions = 0;
    std::uint32_t errors = 0;
    // Per transfer type; unknown types count only in `transactions`.
    std::uint32_t control = 0;
    std::uint32_t bulk = 0;
    std::uint32_t interrupt = 0;
    std::uint32_t isochronous = 0;

    friend bool operator==(const ActivityBin&, const ActivityBin&) = default;
};

// Per endpoint label, inside the accumulator.
struct EndpointCounters {
    std::uint64_t transactions = 0;
    std::uint64_t errors = 0;
    std::uint64_t bytes = 0;
    std::uint64_t duration_sum_us = 0;
    std::uint64_t duration_count = 0;
    std::uint64_t max_duration_us = 0;
    TransferType transfer_type = TransferType::Unknown;  // of the first transaction counted

    friend bool operator==(const EndpointCounters&, const EndpointCounters&) = default;
};

// The incremental state of the live bus activity.
struct BusActivityAccumulator {
    std::vector<ActivityBin> bins;
    std::uint64_t requested_bins = kDefaultActivityBins;
    double span_ms = 0.0;
    std::map<std::string, EndpointCounters, std::less<>> endpoints;  // byte order of labels

    friend bool operator==(const BusActivityAccumulator&, const BusActivityAccumulator&) = default;
};

// One row of the busiest-endpoints list.
struct EndpointActivity {
    std::string endpoint_label;
    std::uint64_t transactions = 0;
    std::uint64_t errors = 0;
    std::uint64_t bytes = 0;
    double avg_duration_us = 0.0;  // 0.0 when no transaction had a duration
    std::uint64_t max_duration_us = 0;
    TransferType transfer_type = TransferType::Unknown;

    friend bool operator==(const EndpointActivity&, const EndpointActivity&) = default;
};

// What the activity scope draws.
struct BusActivity {
    std::vector<ActivityBin> bins;
    std::vector<EndpointActivity> endpoints;
    double span_ms = 0.0;
    std::uint64_t max_bin_bytes = 0;         // at least 1 once anything was counted
    std::uint32_t max_bin_transactions = 0;  // likewise

    friend bool operator==(const BusActivity&, const BusActivity&) = default;
};

// The bins of a whole transaction list, span = the latest relMs (at least 1 ms).
// No transactions: the clamped number of zeroed bins, span 0 and maxima 0.
BusActivity compute_bus_activity(TransactionViews transactions, std::uint64_t requested_bins);

// The bins after one live batch: `transactions` is the whole list and
// `outcome` the assembly result of the batch. Corrects the bins of transactions
// completed by the batch and counts the new ones; rebuilds everything with
// 1.5 times the latest relMs when a new transaction falls beyond the span.
BusActivity update_bus_activity(BusActivityAccumulator& accumulator, TransactionViews transactions,
                                const AssemblyOutcome& outcome);

}  // namespace korvane
