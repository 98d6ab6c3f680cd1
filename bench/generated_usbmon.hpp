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
#include <unordered_map>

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
    const kt::Bytes report = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const kt::Bytes write(traffic.bulk_bytes, 0x5A);
    kt::Bytes big(traffic.big_bytes);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    const std::span<const std::uint8_t> none;

    // A record's bytes depend on its time only through the container's record header, so each
    // distinct record is framed once by the writers with a zero time and copied from then on
    // with its time put in place: millions of records are written in seconds even in an
    // unoptimized build.
    std::unordered_map<std::uint64_t, kt::Bytes> framed;
    const auto record = [&](std::size_t urb, bool bulk, bool stall, bool is_big, bool completion) {
        const std::uint64_t key = (urb % 4096) | (std::uint64_t{urb % 3} << 12) |
                                  (std::uint64_t{bulk} << 14) | (std::uint64_t{stall} << 15) |
                                  (std::uint64_t{is_big} << 16) | (std::uint64_t{completion} << 17);
        auto [it, fresh] = framed.try_emplace(key);
        if (!fresh) return std::span<const std::uint8_t>(it->second);
        const kt::Bytes& data = is_big ? big : bulk ? write : report;
        const std::span<const std::uint8_t> payload =
            bulk != completion ? std::span<const std::uint8_t>(data) : none;
        kt::Bytes link;
        if (usbpcap) {
            kt::UsbpcapHeader h;
            h.irp_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
            h.function = 0x0009;  // bulk or interrupt transfer
            h.device = static_cast<std::uint16_t>(2 + urb % 3);
            h.endpoint = bulk ? 0x02 : 0x81;
            h.transfer = bulk ? 3 : 1;
            if (completion) {
                h.info = 1;
                h.status = stall ? 0xC0000004u : 0;
            }
            link = kt::usbpcap_record(h, payload);
        } else {
            kt::UsbmonHeader h;
            h.urb_id = 0xffff'8800'0000'0000ull + (urb % 4096) * 0x100;
            h.device = static_cast<std::uint8_t>(2 + urb % 3);
            h.transfer = bulk ? 3 : 1;
            h.endpoint = bulk ? 0x02 : 0x81;
            h.type = completion ? 'C' : 'S';
            h.status = completion ? (stall ? -32 : 0) : -115;
            h.length = static_cast<std::uint32_t>(data.size());
            link = kt::usbmon_record(h, payload);
        }
        if (pcapng) {
            it->second = kt::PcapngWriter().enhanced(0, 0, link).bytes();
        } else {
            kt::PcapWriter one(usbpcap ? 249 : 220);
            const kt::Bytes& whole = one.packet(link).bytes();
            it->second.assign(whole.begin() + 24, whole.end());  // after the file header
        }
        return std::span<const std::uint8_t>(it->second);
    };

    std::ofstream out(file, std::ios::binary);
    kt::Bytes buffer = pcapng ? kt::PcapngWriter().section().interface(220, 0).bytes()
                              : kt::PcapWriter(usbpcap ? 249 : 220).bytes();
    const auto flush = [&] {
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
    };
    const auto put32 = [](std::uint8_t* at, std::uint64_t value) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::uint64_t payload_bytes = 0;
    std::uint32_t usec = 0, sec = 1'700'000'000;
    const auto add = [&](std::span<const std::uint8_t> bytes) {
        usec += 125;
        if (usec >= 1'000'000) usec -= 1'000'000, ++sec;
        const std::size_t at = buffer.size();
        buffer.insert(buffer.end(), bytes.begin(), bytes.end());
        if (pcapng) {  // the enhanced packet block's time: high and low words after the interface
            const std::uint64_t micros = std::uint64_t{sec} * 1'000'000 + usec;
            put32(&buffer[at + 12], micros >> 32);
            put32(&buffer[at + 16], micros & 0xFFFFFFFFu);
        } else {  // the record header's seconds and microseconds
            put32(&buffer[at], sec);
            put32(&buffer[at + 4], usec);
        }
        if (buffer.size() >= (std::size_t{4} << 20)) flush();
    };
    for (std::size_t urb = 0; urb < records / 2; ++urb) {
        const bool bulk = urb % 10 == 9;
        const bool is_big = urb == traffic.big_urb;
        const bool stall = bulk && traffic.stall_every != 0 &&
                           urb % traffic.stall_every == traffic.stall_every - 1;
        add(record(urb, bulk, stall, is_big, false));
        add(record(urb, bulk, stall, is_big, true));
        payload_bytes += (is_big ? big : bulk ? write : report).size();
    }
    flush();
    return payload_bytes;
}

// Writes the usbmon pcap capture of `records` records to `file`; returns the
// payload bytes it holds.
inline std::uint64_t write_generated_usbmon(const std::filesystem::path& file, std::size_t records,
                                            GeneratedUsbmon traffic) {
    return write_generated_capture(file, records, traffic, GeneratedKind::UsbmonPcap);
}

}  // namespace korvane::bench
