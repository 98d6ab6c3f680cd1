// Small builders for the decoder, search, statistics and trigger tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "usb/records.hpp"

namespace korvane::fixture {

using B = std::vector<std::uint8_t>;

// A transfer on the given endpoint address; the direction follows bit 7.
inline UsbTransfer transfer(TransferType type, std::uint8_t endpoint = 0x81,
                            std::string event_type = "callback") {
    UsbTransfer t;
    // The tests expect this id and the device key below literally when they check what a decoded
    // node takes from its transfer, so changing either breaks those comparisons.
    t.id = "packet-7";
    t.timestamp = "2024-05-01T12:34:56.123456Z";
    t.urb_id = "1a2b";
    t.event_type = std::move(event_type);
    t.device_key = "windows:1:3";
    t.bus = 1;
    t.address = 3;
    // Bit 7 set means device to host: 0x81 gives In, 0x02 gives Out. The label below is built from
    // this direction, so it has to be set first.
    t.direction = (endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint = endpoint;
    t.endpoint_label = format_endpoint_label(endpoint, t.direction);
    t.transfer_type = type;
    return t;
}

// The transfer is Out on endpoint 0x00 whatever bit 7 of bm_request_type says, so even a 0x80
// request reads as Out here.
inline UsbTransfer control_submission(std::uint8_t bm_request_type, std::uint8_t b_request,
                                      std::uint16_t w_value = 0, std::uint16_t w_index = 0,
                                      std::uint16_t w_length = 0) {
    UsbTransfer t = transfer(TransferType::Control, 0x00, "submission");
    t.setup = UsbSetupPacket{bm_request_type, b_request, w_value, w_index, w_length};
    return t;
}

// No terminating zero is added.
inline B bytes_of(std::string_view text) {
    return B(text.begin(), text.end());
}

inline B concat(std::initializer_list<B> parts) {
    B out;
    for (const B& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace korvane::fixture
