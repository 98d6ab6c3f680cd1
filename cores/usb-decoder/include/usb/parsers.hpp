// Link-layer URB record parsers: one captured record (a PcapPacket) becomes one
// UrbEvent, read from the USBPcap, Linux usbmon (64- and 48-byte) or macOS
// header in front of the payload.
//
// Invariants: (1) a parser never fails: a record it does not accept yields no
// event and nothing else; (2) an event's payload.size() equals its
// transfer.captured_length and lies within the record; (3) the header's time
// fields are never used, the time is the pcap record's. `n` is the record
// number that goes into the event id. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "capture_reader/pcap.hpp"
#include "usb/records.hpp"
#include "usb/transfer_table.hpp"

namespace korvane {

// ---- link types -------------------------------------------------------------

inline constexpr std::uint32_t kLinkTypeUsbmon48 = 189;
inline constexpr std::uint32_t kLinkTypeUsbmon64 = 220;
inline constexpr std::uint32_t kLinkTypeUsbpcap = 249;
inline constexpr std::uint32_t kLinkTypeDarwinUsb = 266;

// ---- parsers ----------------------------------------------------------------

// What one record tells of its URB event, as the numbers a session keeps: the
// row (its id number, device index and payload span not set), the bus and
// address of the device and the prefix of its key ("linux:", ...), and the
// payload where it lies in the record.
struct ParsedUrb {
    TransferRow row;
    std::uint16_t bus = 0;
    std::uint16_t address = 0;
    std::string_view device_prefix;
    std::span<const std::uint8_t> payload;
};

// The numbers of a record of any supported link type; none for a record its
// parser does not accept or another link type.
std::optional<ParsedUrb> parse_link_record(const PcapRecordView& packet);
// The texts of those numbers with the id `id`, into `transfer` (its texts keep
// their room, so a transfer filled for every record allocates once); no data
// reference.
void fill_transfer(const ParsedUrb& urb, std::string id, UsbTransfer& transfer);

// Picks the parser by packet.link_type; any other link type yields no event.
// Each parser also takes a record borrowed from a capture file's bytes.
std::optional<UrbEvent> dispatch_link_type(const PcapPacket& packet, std::uint64_t n);
std::optional<UrbEvent> dispatch_link_type(const PcapRecordView& packet, std::uint64_t n);
std::optional<UrbEvent> parse_usbpcap_record(const PcapRecordView& packet, std::uint64_t n);
std::optional<UrbEvent> parse_usbmon_record(const PcapRecordView& packet, std::uint64_t n);
std::optional<UrbEvent> parse_usbmon48_record(const PcapRecordView& packet, std::uint64_t n);
std::optional<UrbEvent> parse_darwin_usb_record(const PcapRecordView& packet, std::uint64_t n);
// The same event with the id "{id_prefix}{n}" in place of the link type's own,
// for a caller that renames every record (the id is then made once).
std::optional<UrbEvent> dispatch_link_type(const PcapRecordView& packet, std::uint64_t n,
                                           std::string_view id_prefix);

// USBPcap (249): id "pcap-{n}", device key "windows:{bus}:{address}".
std::optional<UrbEvent> parse_usbpcap_record(const PcapPacket& packet, std::uint64_t n);
// usbmon, 64-byte header (220): id "pcap-linux-{n}", device key "linux:{bus}:{address}".
std::optional<UrbEvent> parse_usbmon_record(const PcapPacket& packet, std::uint64_t n);
// usbmon, 48-byte header (189): id "pcap-usb189-{n}", device key "linux:{bus}:{address}".
std::optional<UrbEvent> parse_usbmon48_record(const PcapPacket& packet, std::uint64_t n);
// macOS (266): id "pcap-darwin-{n}", device key "macos:{bus}:{address}", the bus
// being the top byte of the location id.
std::optional<UrbEvent> parse_darwin_usb_record(const PcapPacket& packet, std::uint64_t n);

}  // namespace korvane
