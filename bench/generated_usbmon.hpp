// A generated Linux usbmon capture for the benchmarks that import one:
// 500,000 URBs on three devices, one submission and one completion each,
// 125 µs apart. Nine URBs in ten are 8-byte interrupt IN reports, the rest
// bulk OUT writes of `bulk_bytes`; with `stall_every` set, the last URB of
// every `stall_every` (a bulk write when that is a multiple of ten) stalls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>

#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"

namespace korvane::bench {

struct GeneratedUsbmon {
    std::size_t bulk_bytes = 32;
    std::size_t stall_every = 0;  // in URBs; 0: none stalls
};

// Writes the capture of `records` records to `file`; returns the payload bytes it holds.
inline std::uint64_t write_generated_usbmon(const std::filesystem::path& file, std::size_t records,
                                            GeneratedUsbmon traffic) {
    namespace kt = korvane::testing;
    kt::PcapWriter pcap(220);
    const kt::Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const kt::Bytes write(traffic.bulk_bytes, 0x5A);
    const std::span<const std::uint8_t> none;
    std::uint64_t payload_bytes = 0;
    std::uint32_t usec = 0, sec = 1'700'000'000;
    const auto tick = [&] {
        usec += 125;
        if (usec >= 1'000'000) usec -= 1'000'000, ++sec;
    };
    for (std::size_t urb = 0; urb < records / 2; ++urb) {
        kt::UsbmonHeader h;
        h.urb_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
        h.device = static_cast<std::uint8_t>(2 + urb % 3);
        const bool bulk = urb % 10 == 9;
        const kt::Bytes& data = bulk ? write : report;
        h.transfer = bulk ? 3 : 1;
        h.endpoint = bulk ? 0x02 : 0x81;
        h.type = 'S';
        h.status = -115;
        h.length = static_cast<std::uint32_t>(data.size());
        tick();
        pcap.packet(kt::usbmon_record(h, bulk ? std::span(data) : none), sec, usec);
        h.type = 'C';
        const bool stall = bulk && traffic.stall_every != 0 &&
                           urb % traffic.stall_every == traffic.stall_every - 1;
        h.status = stall ? -32 : 0;
        tick();
        pcap.packet(kt::usbmon_record(h, bulk ? none : std::span(data)), sec, usec);
        payload_bytes += data.size();
    }
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(pcap.bytes().data()),
               static_cast<std::streamsize>(pcap.bytes().size()));
    return payload_bytes;
}

}  // namespace korvane::bench
