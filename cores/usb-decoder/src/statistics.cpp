#include "usb/statistics.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "usb/diagnostics.hpp"
#include "usb/helpers.hpp"

namespace korvane {

TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end) {
    // URB ids that have a completion in the list; views into `transfers`.
    std::unordered_set<std::string_view> completed;
    completed.reserve(transfers.size() / 2 + 1);
    for (const UsbTransfer& t : transfers) {
        if (is_completion_event(t) && !t.urb_id.empty()) completed.insert(t.urb_id);
    }

    TransferStatistics stats;
    constexpr std::size_t kTypeCount = static_cast<std::size_t>(TransferType::Unknown) + 1;
    std::array<std::uint64_t, kTypeCount> per_type{};
    std::map<std::string_view, EndpointStat> endpoints;  // ascending label order
    for (const UsbTransfer& t : transfers) {
        const auto type_index = static_cast<std::size_t>(t.transfer_type);
        ++per_type[type_index < kTypeCount ? type_index : kTypeCount - 1];
        if (is_failed_completion(t)) ++stats.error_count;
        const bool counted_on_completion =
            t.event_type == kEventSubmission && !t.urb_id.empty() && completed.contains(t.urb_id);
        const std::uint64_t bytes =
            counted_on_completion ? 0 : std::max(t.actual_length, t.captured_length);
        stats.total_bytes += bytes;
        EndpointStat& entry = endpoints[t.endpoint_label];
        ++entry.packets;
        entry.bytes += bytes;
    }
    stats.total_packets = transfers.size();

    for (std::size_t i = 0; i < kTypeCount; ++i) {
        if (per_type[i] == 0) continue;
        stats.transfer_types.emplace(
            ascii_lowercase(transfer_type_title(static_cast<TransferType>(i))), per_type[i]);
    }

    std::vector<EndpointStat> ranked;
    ranked.reserve(endpoints.size());
    for (auto& [label, entry] : endpoints) {
        entry.endpoint = std::string(label);
        ranked.push_back(std::move(entry));
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const EndpointStat& a, const EndpointStat& b) {
                         if (a.bytes != b.bytes) return a.bytes > b.bytes;
                         return a.packets > b.packets;
                     });
    if (ranked.size() > kTopEndpointCount) ranked.resize(kTopEndpointCount);
    stats.top_endpoints = std::move(ranked);

    const std::optional<std::uint64_t> span = timestamp_span_ms(start, end);
    if (span && *span != 0) {
        stats.throughput_bps =
            static_cast<double>(stats.total_bytes) * 8.0 / (static_cast<double>(*span) / 1000.0);
    }
    return stats;
}

}  // namespace korvane
