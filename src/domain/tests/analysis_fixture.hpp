// Builders shared by the comparison, linter, summary and reproducer tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/examples.hpp"
#include "domain/transactions.hpp"
#include "usb/records.hpp"

namespace korvane::testing {

// A completed transaction on `endpoint` (bit 7 gives the direction) with status
// 0, 100 µs of latency and its payload, if any, under "packet-{seq}".
inline UsbTransaction analysis_tx(std::uint64_t seq, std::uint8_t endpoint = 0x81,
                                  TransferType type = TransferType::Bulk) {
    UsbTransaction t;
    t.seq = seq;
    t.tx_id = "tx-" + std::to_string(seq);
    t.urb_id = std::to_string(seq);
    t.primary_packet_id = "packet-" + std::to_string(seq);
    t.timestamp = "2024-05-01T12:00:00.000000Z";
    t.rel_ms = static_cast<double>(seq - 1);
    t.duration_us = 100;
    t.device_key = "linux:1:2";
    t.endpoint = endpoint;
    t.direction = (endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint_label = format_endpoint_label(endpoint, t.direction);
    t.transfer_type = type;
    t.status = 0;
    t.requested_length = 64;
    t.badge = "BULK";
    t.summary = "tx " + std::to_string(seq);
    return t;
}

inline UsbSetupPacket setup_packet(std::uint8_t bm_request_type, std::uint8_t b_request,
                                   std::uint16_t w_value, std::uint16_t w_index,
                                   std::uint16_t w_length) {
    return UsbSetupPacket{bm_request_type, b_request, w_value, w_index, w_length};
}

// The failing STM32 example and its reference capture.
struct Stm32Pair {
    CaptureSession failing = build_lab_session(LabCapture::Stm32EnumStall);
    CaptureSession golden = build_lab_session(LabCapture::Stm32EnumGolden);
};

}  // namespace korvane::testing
