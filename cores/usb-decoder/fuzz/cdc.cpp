// Fuzzes decode_cdc_payload with every transfer type, with and without a SETUP packet.
#include "decoders_fuzz_input.hpp"
#include "usb/classes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = korvane::fuzz::split_input(data, size);
    korvane::fuzz::check_at_most_one(korvane::decode_cdc_payload(in.transfer, in.payload));
    return 0;
}
