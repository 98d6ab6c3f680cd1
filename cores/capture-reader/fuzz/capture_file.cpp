// Fuzzes the whole-file reader (classic pcap and pcapng).
#include <cstdlib>

#include "capture_reader/pcap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto packets = korvane::parse_capture_file({data, size});
    if (!packets.ok()) {
        // Refusing the input is fine, but only with a message.
        if (packets.error().message.empty()) std::abort();
        return 0;
    }
    std::uint64_t index = 0;
    for (const korvane::PcapPacket& p : *packets) {
        // Indexes must run 0, 1, 2 without gaps, and no packet may outgrow the input.
        if (p.index != index++ || p.data.size() > size) std::abort();
    }
    return 0;
}
