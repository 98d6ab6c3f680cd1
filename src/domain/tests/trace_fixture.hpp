// Small builders shared by the activity, trace filter and ordering tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/transactions.hpp"
#include "usb/records.hpp"

namespace korvane::testing {

// A bulk IN transaction on 0x81 with the given seq and relative time.
inline UsbTransaction make_transaction(std::uint64_t seq, double rel_ms = 0.0) {
    UsbTransaction t;
    t.seq = seq;
    t.tx_id = "tx-" + std::to_string(seq);
    t.urb_id = "ffff" + std::to_string(seq);
    t.primary_packet_id = "packet-" + std::to_string(2 * seq - 1);
    t.submit_packet_id = t.primary_packet_id;
    t.timestamp = "2024-05-01T12:00:00.000000Z";
    t.rel_ms = rel_ms;
    t.device_key = "linux:1:2";
    t.endpoint = 0x81;
    t.endpoint_label = "0x81 IN";
    t.direction = TransferDirection::In;
    t.transfer_type = TransferType::Bulk;
    t.badge = "BULK";
    t.summary = "Bulk IN (ZLP)";
    return t;
}

// A transfer row on `endpoint` (bit 7 gives the direction) at 2024-05-01T12:00:00
// plus `micros`.
inline UsbTransfer make_transfer(std::string id, std::string_view event_type, std::string urb,
                                 std::int64_t micros = 0, std::uint8_t endpoint = 0x81,
                                 TransferType type = TransferType::Bulk,
                                 std::optional<std::int32_t> status = std::nullopt) {
    UsbTransfer t;
    t.id = std::move(id);
    t.timestamp = format_capture_timestamp(1'714'564'800 + micros / 1'000'000, micros % 1'000'000);
    t.urb_id = std::move(urb);
    t.event_type = std::string(event_type);
    t.device_key = "linux:1:2";
    t.bus = 1;
    t.address = 2;
    t.direction = (endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint = endpoint;
    t.endpoint_label = format_endpoint_label(endpoint, t.direction);
    t.transfer_type = type;
    t.status = status;
    t.requested_length = 512;
    return t;
}

}  // namespace korvane::testing
