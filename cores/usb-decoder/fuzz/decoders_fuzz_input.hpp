// Turns fuzzer bytes into a transfer and its payload: byte 0 picks the
// transfer type and the endpoint direction, byte 1 says whether a SETUP packet
// follows in bytes 2..9; the rest is the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "little_endian.hpp"
#include "usb/records.hpp"

namespace korvane::fuzz {

struct Input {
    UsbTransfer transfer;
    std::span<const std::uint8_t> payload;
};

inline Input split_input(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::span<const std::uint8_t> rest(data, size);
    UsbTransfer& t = in.transfer;
    t.id = "packet-0";
    t.device_key = "linux:1:2";
    t.event_type = "callback";
    const std::uint8_t selector = rest.empty() ? 0 : rest[0];
    if (!rest.empty()) rest = rest.subspan(1);
    t.transfer_type = static_cast<TransferType>(selector % 5);
    t.endpoint = static_cast<std::uint8_t>(selector & 0x8F);
    t.direction = (selector & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    const bool has_setup = !rest.empty() && (rest[0] & 1);
    if (!rest.empty()) rest = rest.subspan(1);
    if (has_setup && rest.size() >= 8) {
        t.event_type = "submission";
        t.setup = detail::read_setup_packet(rest.data());
        rest = rest.subspan(8);
    }
    t.captured_length = rest.size();
    in.payload = rest;
    return in;
}

// Decoders promise at most one event per transfer.
template <typename Events>
void check_at_most_one(const Events& events) {
    if (events.size() > 1) std::abort();
}

}  // namespace korvane::fuzz
