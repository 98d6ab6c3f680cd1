// Traffic statistics of a whole list of transfer records: counts, bytes,
// failed completions, throughput, records per transfer type and the eight
// busiest endpoints.
//
// Invariants: (1) a URB listed as submission and completion counts its data
// once, on the completion; (2) only record fields are read, never payloads;
// (3) linear in the number of records. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "usb/records.hpp"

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

// Statistics over `transfers`; `start` and `end` bound the capture for the
// throughput (an absent or unreadable end measures up to the current time).
TransferStatistics compute_transfer_statistics(std::span<const UsbTransfer> transfers,
                                               std::string_view start,
                                               std::optional<std::string_view> end);

}  // namespace korvane
