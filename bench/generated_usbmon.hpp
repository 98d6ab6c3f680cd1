// A generated USB capture for the benchmarks that import one (Linux usbmon in
// pcap or pcapng, or USBPcap in pcap): 500,000 URBs on three devices, one submission and one
// completion each, 125 µs apart. Nine URBs in ten are 8-byte interrupt IN reports, the rest bulk
// OUT writes of `bulk_bytes`; with `stall_every` set, the last URB of every `stall_every` (a bulk
// write when that is a multiple of ten) stalls.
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
    // The URB (a bulk write) that writes `big_bytes` instead; none by default.
    std::size_t big_urb = static_cast<std::size_t>(-1);
    std::size_t big_bytes = 0;
};

enum class GeneratedKind : std::uint8_t { UsbmonPcap, UsbmonPcapng, UsbpcapPcap };

inline const char* generated_kind_name(GeneratedKind kind) {
    switch (kind) {
        case GeneratedKind::UsbmonPcap:
            return "usbmon_pcap";
        case GeneratedKind::UsbmonPcapng:
            return "usbmon_pcapng";
        case GeneratedKind::UsbpcapPcap:
            return "usbpcap_pcap";
    }
    return "";
}

// Writes the capture of `records` records to `file` in the container and link
// layer of `kind` (usbmon 64-byte headers or USBPcap, the same traffic);
// returns the payload bytes it holds.
inline std::uint64_t write_generated_capture(const std::filesystem::path& file, std::size_t records,
                                             GeneratedUsbmon traffic, GeneratedKind kind) {
    namespace kt = korvane::testing;
    const bool usbpcap = kind == GeneratedKind::UsbpcapPcap;
    const bool pcapng = kind == GeneratedKind::UsbmonPcapng;
    kt::PcapWriter pcap(usbpcap ? 249 : 220);
    kt::PcapngWriter ng;
    if (pcapng) ng.section().interface(220, 0);
    const auto add = [&](const kt::Bytes& record, std::uint32_t sec, std::uint32_t usec) {
        if (pcapng) {
            ng.enhanced(0, std::uint64_t{sec} * 1'000'000 + usec, record);
        } else {
            pcap.packet(record, sec, usec);
        }
    };
    const kt::Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const kt::Bytes write(traffic.bulk_bytes, 0x5A);
    kt::Bytes big(traffic.big_bytes);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    const std::span<const std::uint8_t> none;
    std::uint64_t payload_bytes = 0;
    std::uint32_t usec = 0, sec = 1'700'000'000;
    const auto tick = [&] {
        usec += 125;
        if (usec >= 1'000'000) usec -= 1'000'000, ++sec;
    };
    for (std::size_t urb = 0; urb < records / 2; ++urb) {
        const bool bulk = urb % 10 == 9;
        const kt::Bytes& data = urb == traffic.big_urb ? big : bulk ? write : report;
        const bool stall = bulk && traffic.stall_every != 0 &&
                           urb % traffic.stall_every == traffic.stall_every - 1;
        const std::span<const std::uint8_t> submitted = bulk ? std::span(data) : none;
        const std::span<const std::uint8_t> completed = bulk ? none : std::span(data);
        if (usbpcap) {
            kt::UsbpcapHeader h;
            h.irp_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
            h.function = 0x0009;  // bulk or interrupt transfer
            h.device = static_cast<std::uint16_t>(2 + urb % 3);
            h.endpoint = bulk ? 0x02 : 0x81;
            h.transfer = bulk ? 3 : 1;
            tick();
            add(kt::usbpcap_record(h, submitted), sec, usec);
            h.info = 1;
            h.status = stall ? 0xC0000004u : 0;
            tick();
            add(kt::usbpcap_record(h, completed), sec, usec);
        } else {
            kt::UsbmonHeader h;
            h.urb_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
            h.device = static_cast<std::uint8_t>(2 + urb % 3);
            h.transfer = bulk ? 3 : 1;
            h.endpoint = bulk ? 0x02 : 0x81;
            h.type = 'S';
            h.status = -115;
            h.length = static_cast<std::uint32_t>(data.size());
            tick();
            add(kt::usbmon_record(h, submitted), sec, usec);
            h.type = 'C';
            h.status = stall ? -32 : 0;
            tick();
            add(kt::usbmon_record(h, completed), sec, usec);
        }
        payload_bytes += data.size();
    }
    const kt::Bytes& bytes = pcapng ? ng.bytes() : pcap.bytes();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return payload_bytes;
}

// Writes the usbmon pcap capture of `records` records to `file`; returns the
// payload bytes it holds.
inline std::uint64_t write_generated_usbmon(const std::filesystem::path& file, std::size_t records,
                                            GeneratedUsbmon traffic) {
    return write_generated_capture(file, records, traffic, GeneratedKind::UsbmonPcap);
}

}  // namespace korvane::bench
