/*
 * Sorts USB transactions into equal time bins and per-endpoint totals held in an accumulator, then
 * copies these into a BusActivity whose endpoints are ranked by errors and bytes. One entry point
 * counts a whole list through a temporary accumulator. The other keeps the caller's accumulator
 * between batches: it corrects transactions counted earlier, then adds the new ones, and counts
 * everything again when the bins or their span no longer fit. Bin lookup depends on the
 * accumulator's span, so changing the span means rebuilding.
 */
#include "domain/activity.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace korvane {
namespace {

// Compares b with the room left below the maximum, so the sum is computed only when it fits: a
// 32-bit counter at 4294967295 has room 0 and stays there when 1 is added.
template <typename T>
T saturating_add(T a, T b) {
    return b > std::numeric_limits<T>::max() - a ? std::numeric_limits<T>::max() : a + b;
}

template <typename T>
T saturating_sub(T a, T b) {
    return b > a ? T{0} : a - b;
}

std::uint64_t clamp_bin_count(std::uint64_t requested) {
    return std::clamp(requested, kMinActivityBins, kMaxActivityBins);
}

// The largest relMs from 0.0 on; NaN values are ignored.
double latest_rel_ms(TransactionViews transactions) {
    double latest = 0.0;
    for (const TransactionView& t : transactions) {
        if (t.rel_ms() > latest) latest = t.rel_ms();
    }
    return latest;
}

// The bin of a relative time. The 0.001 keeps a time exactly at the span in
// the last bin; negative and NaN positions give bin 0, and the conversion never
// sees a value it cannot represent.
std::size_t bin_index(double rel_ms, double span_ms, std::size_t bin_count) {
    // The scale is slightly below bin_count, so a time on an inner edge falls in the earlier bin:
    // with 56 bins over 100 ms, 50 ms gives 55.999 * 0.5 = 27.9995, bin 27, although bin 28 starts
    // at 50 ms.
    const double position =
        (static_cast<double>(bin_count) - 0.001) * (rel_ms / std::max(span_ms, 1.0));
    const std::size_t last = bin_count - 1;
    // Written as a negation because comparisons with NaN are false; testing position <= 0.0 would
    // let NaN reach the cast.
    if (!(position > 0.0)) return 0;
    if (position >= static_cast<double>(last)) return last;
    return static_cast<std::size_t>(position);
}

void count_type(ActivityBin& bin, TransferType type) {
    switch (type) {
        case TransferType::Control:
            bin.control = saturating_add(bin.control, 1u);
            break;
        case TransferType::Bulk:
            bin.bulk = saturating_add(bin.bulk, 1u);
            break;
        case TransferType::Interrupt:
            bin.interrupt = saturating_add(bin.interrupt, 1u);
            break;
        case TransferType::Isochronous:
            bin.isochronous = saturating_add(bin.isochronous, 1u);
            break;
        // Counted in the bin's transactions but under no type, so the four type counts can add up
        // to less than that total.
        case TransferType::Unknown:
            break;
    }
}

// The first transaction seen for a label fixes the entry's transfer type; later ones with the same
// label do not change it.
EndpointCounters& endpoint_entry(BusActivityAccumulator& acc, const TransactionView& t) {
    const std::string label = t.endpoint_label();
    auto it = acc.endpoints.find(label);
    if (it == acc.endpoints.end()) {
        EndpointCounters fresh;
        fresh.transfer_type = t.transfer_type();
        it = acc.endpoints.emplace(label, fresh).first;
    }
    return it->second;
}

// The entries of the labels Korvane formats from an endpoint and a direction,
// by those two, for a pass over many transactions (the map's entries stay put).
class EndpointEntries {
  public:
    explicit EndpointEntries(BusActivityAccumulator& acc) : acc_(acc) {}

    // Formats the label only on the first use of each endpoint and direction pair; endpoint 2 with
    // direction value 1 uses slot 2 * 4 + 1 = 9. Rows flagged with exceptions are looked up by
    // their label each time.
    EndpointCounters& of(const TransactionView& t) {
        const TransferRow& first = t.rows()[t.record().first_row];
        if (first.has(TransferRow::kExceptions)) return endpoint_entry(acc_, t);
        EndpointCounters*& entry = by_code_[static_cast<std::size_t>(first.endpoint) * 4 +
                                            static_cast<std::size_t>(first.direction())];
        if (!entry) entry = &endpoint_entry(acc_, t);
        return *entry;
    }

  private:
    BusActivityAccumulator& acc_;
    // Points into acc.endpoints, so clearing that map leaves these pointers dangling. Each
    // counting pass therefore creates its own instance, after any clear.
    std::array<EndpointCounters*, 256 * 4> by_code_{};
};

void add_duration(EndpointCounters& ep, std::uint64_t d) {
    ep.duration_sum_us = saturating_add(ep.duration_sum_us, d);
    // Counted apart from the transactions, since some have no duration and must not pull the
    // average down.
    ep.duration_count = saturating_add<std::uint64_t>(ep.duration_count, 1);
    ep.max_duration_us = std::max(ep.max_duration_us, d);
}

void count_transaction(BusActivityAccumulator& acc, const TransactionView& t,
                       EndpointEntries& entries) {
    const std::uint64_t bytes = t.bytes();
    ActivityBin& bin = acc.bins[bin_index(t.rel_ms(), acc.span_ms, acc.bins.size())];
    bin.transactions = saturating_add(bin.transactions, 1u);
    if (t.is_error()) bin.errors = saturating_add(bin.errors, 1u);
    count_type(bin, t.transfer_type());
    bin.bytes = saturating_add(bin.bytes, bytes);
    // Set by the first transaction counted into the bin, in list order, and then kept.
    if (!bin.first_seq) bin.first_seq = t.seq();

    EndpointCounters& ep = entries.of(t);
    ep.transactions = saturating_add<std::uint64_t>(ep.transactions, 1);
    if (t.is_error()) ep.errors = saturating_add<std::uint64_t>(ep.errors, 1);
    ep.bytes = saturating_add(ep.bytes, bytes);
    if (t.duration_us()) add_duration(ep, *t.duration_us());
}

// The bins and span must be set before counting, because count_transaction reads both to choose a
// bin. bin_count must not be 0.
void rebuild(BusActivityAccumulator& acc, TransactionViews transactions, std::uint64_t bin_count,
             double span_ms) {
    const double width = span_ms / static_cast<double>(bin_count);
    acc.bins.assign(bin_count, ActivityBin{});
    for (std::size_t i = 0; i < acc.bins.size(); ++i) {
        // Edges are multiplied from the index rather than summed, so rounding does not build up
        // and each bin ends exactly where the next starts: 56 bins over 84 ms are 1.5 ms wide, and
        // bin 2 covers 3.0 to 4.5.
        acc.bins[i].start_ms = static_cast<double>(i) * width;
        acc.bins[i].end_ms = static_cast<double>(i + 1) * width;
    }
    acc.span_ms = span_ms;
    acc.endpoints.clear();
    EndpointEntries entries(acc);
    for (const TransactionView& t : transactions)
        count_transaction(acc, t, entries);
}

BusActivity empty_activity(std::uint64_t bin_count) {
    BusActivity out;
    out.bins.assign(bin_count, ActivityBin{});
    return out;
}

BusActivity snapshot(const BusActivityAccumulator& acc) {
    BusActivity out;
    out.bins = acc.bins;
    out.span_ms = acc.span_ms;
    // The maxima start at 1, so scaling by them cannot divide by zero even when no bytes were
    // counted.
    out.max_bin_bytes = 1;
    out.max_bin_transactions = 1;
    for (const ActivityBin& bin : acc.bins) {
        out.max_bin_bytes = std::max(out.max_bin_bytes, bin.bytes);
        out.max_bin_transactions = std::max(out.max_bin_transactions, bin.transactions);
    }
    out.endpoints.reserve(acc.endpoints.size());
    for (const auto& [label, ep] : acc.endpoints) {
        EndpointActivity row;
        row.endpoint_label = label;
        row.transactions = ep.transactions;
        row.errors = ep.errors;
        row.bytes = ep.bytes;
        row.avg_duration_us = ep.duration_count == 0 ? 0.0
                                                     : static_cast<double>(ep.duration_sum_us) /
                                                           static_cast<double>(ep.duration_count);
        row.max_duration_us = ep.max_duration_us;
        row.transfer_type = ep.transfer_type;
        out.endpoints.push_back(std::move(row));
    }
    // The map already gives label order; the stable sort keeps it among equals.
    std::stable_sort(out.endpoints.begin(), out.endpoints.end(),
                     [](const EndpointActivity& a, const EndpointActivity& b) {
                         // Errors outrank traffic: an endpoint with 2 errors and 10 bytes comes
                         // before one with none and 5000 bytes.
                         if (a.errors != b.errors) return a.errors > b.errors;
                         return a.bytes > b.bytes;
                     });
    return out;
}

// A byte count that was `previous` and is now `current`.
std::uint64_t corrected_bytes(std::uint64_t total, std::uint64_t previous, std::uint64_t current) {
    // Subtracting would wrap below zero here, so the total restarts from the current count.
    // Otherwise a total of 500 with 100 corrected to 160 becomes 560.
    if (total < previous) return current;
    return saturating_add(total - previous, current);
}

// Only a change of the flag moves the count, by one; the subtraction stops at 0.
template <typename T>
T corrected_errors(T errors, bool was_error, bool is_error) {
    if (is_error && !was_error) return saturating_add<T>(errors, 1);
    if (!is_error && was_error) return saturating_sub<T>(errors, 1);
    return errors;
}

// A transaction counted earlier was completed by the batch: its bin stays, its
// bytes, error flag and duration may have changed.
void correct(BusActivityAccumulator& acc, const TransactionView& t, const TransactionUpdate& u) {
    const std::uint64_t bytes = t.bytes();
    // Finds the bin that first counted the transaction only while its relative time and the span
    // are unchanged.
    ActivityBin& bin = acc.bins[bin_index(t.rel_ms(), acc.span_ms, acc.bins.size())];
    bin.bytes = corrected_bytes(bin.bytes, u.previous_bytes, bytes);
    bin.errors = corrected_errors(bin.errors, u.previous_is_error, t.is_error());

    const auto it = acc.endpoints.find(t.endpoint_label());
    // Uses find, so a label without an entry is skipped instead of gaining one with no
    // transactions.
    if (it == acc.endpoints.end()) return;
    EndpointCounters& ep = it->second;
    ep.bytes = corrected_bytes(ep.bytes, u.previous_bytes, bytes);
    ep.errors = corrected_errors(ep.errors, u.previous_is_error, t.is_error());
    // Added only when the transaction had no duration before, so one counted earlier does not
    // enter the average twice.
    if (!u.previous_duration_us && t.duration_us()) add_duration(ep, *t.duration_us());
}

}  // namespace

BusActivity compute_bus_activity(TransactionViews transactions, std::uint64_t requested_bins) {
    const std::uint64_t n = clamp_bin_count(requested_bins);
    if (transactions.empty()) return empty_activity(n);
    BusActivityAccumulator acc;
    // The list is complete, so the span ends at the latest time without headroom, but is at least
    // 1 ms.
    rebuild(acc, transactions, n, std::max(latest_rel_ms(transactions), 1.0));
    return snapshot(acc);
}

BusActivity update_bus_activity(BusActivityAccumulator& accumulator, TransactionViews transactions,
                                const AssemblyOutcome& outcome) {
    const std::uint64_t n = clamp_bin_count(accumulator.requested_bins);
    if (transactions.empty()) {
        accumulator.requested_bins = n;
        // A zero span and no bins make the next batch that has transactions take the rebuild path.
        accumulator.span_ms = 0.0;
        accumulator.bins.clear();
        accumulator.endpoints.clear();
        return empty_activity(n);
    }
    // Capped at the list size, so an index past the end gives an empty range of new transactions.
    const std::size_t first_new = static_cast<std::size_t>(
        std::min<std::uint64_t>(outcome.first_new_index, transactions.size()));
    const auto fresh = transactions.from(first_new);
    const double latest_new = latest_rel_ms(fresh);
    // The negated test also catches a NaN span. A new time beyond the span needs wider bins, and
    // counts already made cannot be redistributed among them.
    if (accumulator.bins.size() != n || !(accumulator.span_ms > 0.0) ||
        latest_new > accumulator.span_ms) {
        // Half as much again is left as headroom, so that a growing capture does not rebuild on
        // every batch: a latest time of 100 ms gives a span of 150 ms, kept until a new time
        // exceeds it.
        const double span = std::max(std::max(latest_rel_ms(transactions), 1.0) * 1.5, 1.0);
        rebuild(accumulator, transactions, n, span);
        // The updates are not applied after a rebuild, which has already read the current values;
        // correcting them too would count the changes twice.
        return snapshot(accumulator);
    }
    // Each update must name a transaction counted in an earlier batch, since correcting takes its
    // previous values out of the totals.
    for (const TransactionUpdate& u : outcome.updates) {
        if (u.index >= transactions.size()) continue;
        correct(accumulator, transactions[static_cast<std::size_t>(u.index)], u);
    }
    EndpointEntries entries(accumulator);
    for (const TransactionView& t : fresh)
        count_transaction(accumulator, t, entries);
    return snapshot(accumulator);
}

}  // namespace korvane
