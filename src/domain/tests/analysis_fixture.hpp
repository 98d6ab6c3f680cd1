// Builders shared by the comparison, linter, summary and reproducer tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/examples.hpp"
#include "domain/transactions.hpp"
#include "trace_fixture.hpp"
#include "usb/records.hpp"

namespace korvane::testing {

// Transaction `seq` of a session_of list: completed on `endpoint` (bit 7 gives
// the direction) with status 0 after 100 µs, at seq - 1 ms, badge "BULK" and
// summary "tx {seq}".
inline TxSpec analysis_tx(std::uint64_t seq, std::uint8_t endpoint = 0x81,
                          TransferType type = TransferType::Bulk) {
    TxSpec t;
    t.endpoint = endpoint;
    t.type = type;
    t.rel_ms = static_cast<double>(seq - 1);
    t.duration_us = 100;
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
