// Traffic statistics of a whole list of transfer records: counts, bytes,
// failed completions, throughput, records per transfer type and the eight
// busiest endpoints.
//
// Invariants: (1) a URB listed as submission and completion counts its data
// once, on the completion; (2) only record fields are read, never payloads;
// (3) linear in the number of records. Any thread may call these functions.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb/records.hpp"
#include "usb/transfer_table.hpp"

namespace korvane {

// Records and bytes counted under one endpoint label.
struct EndpointStat {
    std::string endpoint;  // the records' endpoint_label, exactly as stored
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;

    friend bool operator==(const EndpointStat&, const EndpointStat&) = default;
};

struct TransferStatistics {
    std::uint64_t total_packets = 0;
    std::uint64_t total_bytes = 0;
    std::uint64_t error_count = 0;
    double throughput_bps = 0.0;
    // "control", "bulk", "interrupt", "isochronous", "unknown"; only types met.
    std::map<std::string, std::uint64_t> transfer_types;
    std::vector<EndpointStat> top_endpoints;  // at most kTopEndpointCount, busiest first

    friend bool operator==(const TransferStatistics&, const TransferStatistics&) = default;
};

inline constexpr std::size_t kTopEndpointCount = 8;

namespace detail {

// The URB ids of completions, as views into the records (which must outlive
// the set): open addressing with linear probing, one 16-byte slot per id and
// no allocation per id.
class UrbIdSet {
  public:
    explicit UrbIdSet(std::size_t expected);
    void insert(std::string_view id);  // not empty
    bool contains(std::string_view id) const;
    // Asks for the first slot `id` would probe, ahead of an insert or test.
    void prefetch(std::string_view id) const;

  private:
    struct Slot {
        const char* data = nullptr;  // null: free
        std::uint32_t size = 0;
        std::uint32_t tag = 0;  // low bits of the hash
    };
    std::size_t home(std::uint64_t hash) const;
    // The slot that holds `id`, or the free slot where its probe ends.
    std::size_t probe(std::string_view id, std::uint64_t hash) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::string_view> long_ids_;  // ids of 4 GiB and more, never seen in practice
};

// The statistics built over two walks of the same records in the same order:
// every record to note_completion, then every record to count.
class TransferStatisticsPass {
  public:
    explicit TransferStatisticsPass(std::size_t record_count);
    void note_completion(const UsbTransfer& transfer);
    void count(const UsbTransfer& transfer);
    // Called with records a few places ahead of either walk.
    void look_ahead(const UsbTransfer& transfer) const;
    TransferStatistics finish(std::string_view start, std::optional<std::string_view> end);

  private:
    static constexpr std::size_t kTypeCount = static_cast<std::size_t>(TransferType::Unknown) + 1;
    UrbIdSet completed_;
    TransferStatistics stats_;
    std::array<std::uint64_t, kTypeCount> per_type_{};
    std::map<std::string_view, EndpointStat> endpoints_;  // ascending label order
    std::string_view last_label_;                         // the entry of the previous record
    EndpointStat* last_entry_ = nullptr;
};

}  // namespace detail

// Statistics over `transfers`; `start` and `end` bound the capture for the
// throughput (an absent or unreadable end measures up to the current time).
TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end);

// The same statistics over the rows of a table, read as numbers.
TransferStatistics compute_transfer_statistics(const TransferTable& rows, std::string_view start,
                                               std::optional<std::string_view> end);

// The same statistics over the transfer `project` gives for each element of
// `records` (rows that hold a transfer, read in place).
template <std::ranges::forward_range Records, typename Project>
TransferStatistics compute_transfer_statistics(const Records& records, Project project,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
    detail::TransferStatisticsPass pass(static_cast<std::size_t>(std::ranges::distance(records)));
    // Each walk shows the pass the record a few places ahead, whose table slot
    // is then fetched while the records before it are handled.
    constexpr int kAhead = 8;
    const auto walk = [&](auto visit) {
        auto ahead = std::ranges::begin(records);
        const auto last = std::ranges::end(records);
        for (int k = 0; k < kAhead && ahead != last; ++k, ++ahead)
            pass.look_ahead(std::invoke(project, *ahead));
        for (auto it = std::ranges::begin(records); it != last; ++it) {
            if (ahead != last) {
                pass.look_ahead(std::invoke(project, *ahead));
                ++ahead;
            }
            visit(std::invoke(project, *it));
        }
    };
    walk([&](const UsbTransfer& t) { pass.note_completion(t); });
    walk([&](const UsbTransfer& t) { pass.count(t); });
    return pass.finish(start, end);
}

}  // namespace korvane
