// Fuzzes every link-layer record parser with the same record bytes, and the
// SETUP describer with the first eight of them.
#include <cstdlib>

#include "little_endian.hpp"
#include "usb/parsers.hpp"
#include "usb/setup.hpp"

namespace {

// What every accepted event must satisfy.
void check(const std::optional<korvane::UrbEvent>& event, std::size_t record_size) {
    if (!event) return;
    const korvane::UsbTransfer& t = event->transfer;
    if (event->payload.size() != t.captured_length) std::abort();
    if (event->payload.size() > record_size) std::abort();
    if ((t.endpoint & 0x70) != 0 || !t.bus || !t.address) std::abort();
    if (t.status && t.event_type == "submission") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korvane::PcapPacket packet;
    packet.data.assign(data, data + size);
    for (std::uint32_t link_type : {korvane::kLinkTypeUsbpcap, korvane::kLinkTypeUsbmon64,
                                    korvane::kLinkTypeUsbmon48, korvane::kLinkTypeDarwinUsb}) {
        packet.link_type = link_type;
        check(korvane::dispatch_link_type(packet, size), size);
    }
    if (size >= 8) {
        const korvane::SetupDescription d =
            korvane::describe_setup_packet(korvane::detail::read_setup_packet(data));
        if (d.request_name.empty() || d.summary_text.empty()) std::abort();
    }
    return 0;
}
