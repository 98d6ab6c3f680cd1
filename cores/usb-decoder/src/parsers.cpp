// Link-layer URB record parsers. Each parser checks the lengths its header
// needs before reading a field, reads the header into a LinkHeader and hands it
// with the payload span to `parsed`, which makes the numbers every link type
// shares; fill_transfer makes their texts. Only an UrbEvent copies the payload
// out of the record.
#include "usb/parsers.hpp"

#include "little_endian.hpp"
#include "usb/helpers.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

namespace korvane {
namespace {

using detail::le16;
using detail::le32;
using detail::le64;
using detail::read_setup_packet;

// What a link-layer header tells about one URB event.
struct LinkHeader {
    std::uint64_t urb_id = 0;
    UrbEventKind event_kind = UrbEventKind::Other;
    std::uint16_t bus = 0;
    std::uint16_t address = 0;
    std::uint8_t endpoint = 0;  // as the header gives it
    TransferType transfer_type = TransferType::Unknown;
    std::optional<std::int32_t> status;
    std::uint64_t requested_length = 0;
    std::uint64_t actual_length = 0;
    std::optional<UsbSetupPacket> setup;
};

// The id and device-key prefixes of one link type.
struct LinkNames {
    std::string_view id_prefix;
    std::string_view device_prefix;
};
constexpr LinkNames kUsbpcapNames{"pcap-", "windows:"};
constexpr LinkNames kUsbmon64Names{"pcap-linux-", "linux:"};
constexpr LinkNames kUsbmon48Names{"pcap-usb189-", "linux:"};
constexpr LinkNames kDarwinNames{"pcap-darwin-", "macos:"};

void append_decimal(std::string& out, std::uint64_t value) {
    char buf[20];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

// The record's payload: from `start`, at most `wanted` bytes, never past the end.
std::span<const std::uint8_t> payload_span(const PcapRecordView& packet, std::size_t start,
                                           std::uint64_t wanted) {
    const std::size_t available = packet.data.size() - start;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, available));
    return std::span<const std::uint8_t>(packet.data).subspan(start, count);
}

// Splits the SETUP packet off the front of a control payload when all 8 bytes
// are there.
void split_setup(LinkHeader& header, std::span<const std::uint8_t>& payload) {
    if (payload.size() < 8) return;
    header.setup = read_setup_packet(payload.data());
    payload = payload.subspan(8);
}

// The numbers of one URB event, and where its payload lies in the record.
std::optional<ParsedUrb> parsed(const PcapRecordView& packet, LinkNames names,
                                const LinkHeader& header, std::span<const std::uint8_t> payload) {
    std::optional<ParsedUrb> out(std::in_place);
    TransferRow& row = out->row;
    const std::uint32_t micros = std::min<std::uint32_t>(packet.ts_usec, 999'999);
    row.time_us = static_cast<std::int64_t>(packet.ts_sec) * 1'000'000 + micros;
    row.flags |= TransferRow::kTimeValid;
    row.urb_id = header.urb_id;
    row.endpoint = header.endpoint & 0x8F;
    const TransferDirection direction =
        (header.endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    row.set_kinds(direction, header.transfer_type, header.event_kind);
    if (header.status) {
        row.status_code = *header.status;
        row.flags |= TransferRow::kHasStatus;
    }
    if (header.setup) {
        row.setup_packet = *header.setup;
        row.flags |= TransferRow::kHasSetup;
    }
    row.requested_length = static_cast<std::uint32_t>(header.requested_length);
    row.actual_length = static_cast<std::uint32_t>(header.actual_length);
    row.captured_length = static_cast<std::uint32_t>(payload.size());
    out->bus = header.bus;
    out->address = header.address;
    out->device_prefix = names.device_prefix;
    out->payload = payload;
    return out;
}

std::optional<UrbEvent> event_of(const std::optional<ParsedUrb>& urb, std::uint64_t n,
                                 std::string_view id_prefix) {
    if (!urb) return std::nullopt;
    std::optional<UrbEvent> event(std::in_place);
    UsbTransfer& t = event->transfer;
    fill_transfer(*urb, numbered_text(id_prefix, n), t);
    event->payload.assign(urb->payload.begin(), urb->payload.end());
    return event;
}

std::uint64_t minus_setup(std::uint64_t length) {
    return length >= 8 ? length - 8 : 0;
}

// ---- USBPcap ----------------------------------------------------------------
// Little-endian: 0 header length (u16, the payload starts there), 2 IRP id
// (u64), 10 USBD status (u32), 14 URB function (u16), 16 info (bit 0: towards
// the host), 17 bus (u16), 19 device address (u16), 21 endpoint, 22 transfer
// type, 23 data length (u32), 27 control stage (control transfers only).
constexpr std::size_t kUsbpcapFixedBytes = 27;
constexpr std::size_t kUsbpcapControlBytes = 28;
constexpr std::uint8_t kLinkControl = 2;
constexpr std::uint8_t kLinkIsochronous = 0;
constexpr std::uint8_t kUsbpcapSetupStage = 0;

// ---- usbmon -----------------------------------------------------------------
// Little-endian: 0 URB id (u64), 8 event letter, 9 transfer type, 10 endpoint,
// 11 device address, 12 bus (u16), 14 setup flag (0: SETUP valid), 15 data
// flag, 16 seconds, 24 microseconds, 28 status (s32), 32 length (u32), 36
// captured length (u32), 40 SETUP packet; the 64-byte form adds 48 interval,
// 52 start frame, 56 transfer flags, 60 isochronous descriptor count, and puts
// an isochronous record's 16-byte descriptors between header and data.
constexpr std::size_t kUsbmon48Bytes = 48;
constexpr std::size_t kUsbmon64Bytes = 64;
constexpr std::size_t kIsoDescriptorBytes = 16;

std::optional<ParsedUrb> parse_usbmon(const PcapRecordView& packet, std::size_t header_bytes,
                                      LinkNames names) {
    const std::uint8_t* d = packet.data.data();
    if (packet.data.size() < header_bytes) return std::nullopt;
    LinkHeader h;
    h.urb_id = le64(d);
    const char letter = static_cast<char>(d[8]);
    const std::uint8_t type_code = d[9];
    h.event_kind = letter == 'S'   ? UrbEventKind::Submission
                   : letter == 'C' ? UrbEventKind::Callback
                   : letter == 'E' ? UrbEventKind::SubmitError
                                   : UrbEventKind::Other;
    if (letter == 'C' || letter == 'E') h.status = static_cast<std::int32_t>(le32(d + 28));
    h.transfer_type = transfer_type_from_link_code(type_code);
    h.endpoint = d[10];
    h.address = d[11];
    h.bus = le16(d + 12);
    if (letter == 'S' && type_code == kLinkControl && d[14] == 0) {
        h.setup = read_setup_packet(d + 40);
    }
    h.requested_length = h.actual_length = le32(d + 32);

    std::uint64_t start = header_bytes;
    std::uint64_t wanted = le32(d + 36);
    if (header_bytes == kUsbmon64Bytes && type_code == kLinkIsochronous) {
        const std::uint64_t descriptors = std::uint64_t{le32(d + 60)} * kIsoDescriptorBytes;
        if (wanted < descriptors || packet.data.size() < start + descriptors) return std::nullopt;
        start += descriptors;
        wanted -= descriptors;
    }
    return parsed(packet, names, h, payload_span(packet, start, wanted));
}

// ---- macOS ------------------------------------------------------------------
// Little-endian: 0 version (u16), 2 header length (u8; 32, more when
// isochronous frame records follow; the payload starts there), 3 request type
// (0 submission, 1 completion), 4 I/O length (u32), 8 I/O status (IOReturn,
// s32), 12 isochronous frame count (u32), 16 I/O id (u64), 24 location id (u32,
// bus in the top byte), 28 speed, 29 device address, 30 endpoint address,
// 31 endpoint type (0 control, 1 isochronous, 2 bulk, 3 interrupt). A control
// submission's SETUP packet follows the header, outside the I/O length.
constexpr std::size_t kDarwinHeaderBytes = 32;

TransferType darwin_transfer_type(std::uint8_t code) {
    static constexpr TransferType kByCode[] = {TransferType::Control, TransferType::Isochronous,
                                               TransferType::Bulk, TransferType::Interrupt};
    return code < 4 ? kByCode[code] : TransferType::Unknown;
}

std::optional<ParsedUrb> parse_usbpcap(const PcapRecordView& packet, LinkNames names) {
    const std::uint8_t* d = packet.data.data();
    if (packet.data.size() < kUsbpcapFixedBytes) return std::nullopt;
    const std::size_t header_length = le16(d);
    if (header_length < kUsbpcapFixedBytes || header_length > packet.data.size()) {
        return std::nullopt;
    }
    LinkHeader h;
    h.urb_id = le64(d + 2);
    const bool callback = (d[16] & 0x01) != 0;
    h.event_kind = callback ? UrbEventKind::Callback : UrbEventKind::Submission;
    if (callback) h.status = static_cast<std::int32_t>(le32(d + 10));
    h.bus = le16(d + 17);
    h.address = le16(d + 19);
    h.endpoint = d[21];
    const std::uint8_t type_code = d[22];
    h.transfer_type = transfer_type_from_link_code(type_code);
    const std::uint32_t data_length = le32(d + 23);
    auto payload = payload_span(packet, header_length, data_length);

    h.actual_length = data_length;
    if (type_code == kLinkControl) {
        if (header_length < kUsbpcapControlBytes) return std::nullopt;
        if (d[27] == kUsbpcapSetupStage) {
            split_setup(h, payload);
            h.actual_length = minus_setup(data_length);
        }
    }
    h.requested_length = h.setup ? h.setup->w_length : h.actual_length;
    return parsed(packet, names, h, payload);
}

std::optional<ParsedUrb> parse_darwin_usb(const PcapRecordView& packet, LinkNames names) {
    const std::uint8_t* d = packet.data.data();
    if (packet.data.size() < kDarwinHeaderBytes) return std::nullopt;
    const std::size_t header_length = d[2];
    if (header_length < kDarwinHeaderBytes || header_length > packet.data.size()) {
        return std::nullopt;
    }
    LinkHeader h;
    const bool submission = d[3] == 0;
    h.event_kind = submission ? UrbEventKind::Submission : UrbEventKind::Callback;
    const std::uint32_t io_length = le32(d + 4);
    if (!submission) h.status = static_cast<std::int32_t>(le32(d + 8));
    h.urb_id = le64(d + 16);
    h.bus = static_cast<std::uint16_t>(le32(d + 24) >> 24);
    h.address = d[29];
    h.endpoint = d[30];
    h.transfer_type = darwin_transfer_type(d[31]);

    // The I/O length counts the data stage alone (wLength on a control submission,
    // the actual length on its completion). The 8 SETUP bytes of a control submission
    // follow the header outside it, whatever it says; the data stage comes after them.
    std::size_t start = header_length;
    if (submission && h.transfer_type == TransferType::Control &&
        packet.data.size() - header_length >= 8) {
        h.setup = read_setup_packet(d + header_length);
        start += 8;
    }
    h.requested_length = h.actual_length = io_length;
    return parsed(packet, names, h, payload_span(packet, start, io_length));
}

// The link type's names, or none for a link type without a parser.
std::optional<LinkNames> names_of(std::uint32_t link_type) {
    switch (link_type) {
        case kLinkTypeUsbpcap:
            return kUsbpcapNames;
        case kLinkTypeUsbmon64:
            return kUsbmon64Names;
        case kLinkTypeDarwinUsb:
            return kDarwinNames;
        case kLinkTypeUsbmon48:
            return kUsbmon48Names;
        default:
            return std::nullopt;
    }
}

std::optional<ParsedUrb> parse_with(const PcapRecordView& packet, LinkNames names) {
    switch (packet.link_type) {
        case kLinkTypeUsbpcap:
            return parse_usbpcap(packet, names);
        case kLinkTypeUsbmon64:
            return parse_usbmon(packet, kUsbmon64Bytes, names);
        case kLinkTypeDarwinUsb:
            return parse_darwin_usb(packet, names);
        case kLinkTypeUsbmon48:
            return parse_usbmon(packet, kUsbmon48Bytes, names);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<ParsedUrb> parse_link_record(const PcapRecordView& packet) {
    const auto names = names_of(packet.link_type);
    if (!names) return std::nullopt;
    return parse_with(packet, *names);
}

void fill_transfer(const ParsedUrb& urb, std::string id, UsbTransfer& t) {
    const TransferRow& row = urb.row;
    t.id = std::move(id);
    char time[kTimeTextBytes];
    format_time_text(row.time_us, time);
    t.timestamp.assign(time, kTimeTextBytes);
    char digits[16];
    int at = 16;
    for (std::uint64_t v = row.urb_id;;) {
        digits[--at] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
        if (v == 0) break;
    }
    t.urb_id.assign(digits + at, digits + 16);
    t.event_type.assign(event_kind_text(row.event_kind()));
    t.device_key.assign(urb.device_prefix);
    append_decimal(t.device_key, urb.bus);
    t.device_key.push_back(':');
    append_decimal(t.device_key, urb.address);
    t.bus = urb.bus;
    t.address = urb.address;
    t.endpoint = row.endpoint;
    t.direction = row.direction();
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    t.transfer_type = row.transfer_type();
    t.status = row.status();
    t.requested_length = row.requested_length;
    t.actual_length = row.actual_length;
    t.captured_length = row.captured_length;
    t.setup = row.setup();
    t.data_ref.reset();
}

std::optional<UrbEvent> parse_usbpcap_record(const PcapRecordView& packet, std::uint64_t n) {
    return event_of(parse_usbpcap(packet, kUsbpcapNames), n, kUsbpcapNames.id_prefix);
}

std::optional<UrbEvent> parse_usbmon_record(const PcapRecordView& packet, std::uint64_t n) {
    return event_of(parse_usbmon(packet, kUsbmon64Bytes, kUsbmon64Names), n,
                    kUsbmon64Names.id_prefix);
}

std::optional<UrbEvent> parse_usbmon48_record(const PcapRecordView& packet, std::uint64_t n) {
    return event_of(parse_usbmon(packet, kUsbmon48Bytes, kUsbmon48Names), n,
                    kUsbmon48Names.id_prefix);
}

std::optional<UrbEvent> parse_darwin_usb_record(const PcapRecordView& packet, std::uint64_t n) {
    return event_of(parse_darwin_usb(packet, kDarwinNames), n, kDarwinNames.id_prefix);
}

std::optional<UrbEvent> dispatch_link_type(const PcapRecordView& packet, std::uint64_t n) {
    const auto names = names_of(packet.link_type);
    if (!names) return std::nullopt;
    return event_of(parse_with(packet, *names), n, names->id_prefix);
}

std::optional<UrbEvent> dispatch_link_type(const PcapRecordView& packet, std::uint64_t n,
                                           std::string_view id_prefix) {
    const auto names = names_of(packet.link_type);
    if (!names) return std::nullopt;
    return event_of(parse_with(packet, *names), n, id_prefix);
}

std::optional<UrbEvent> dispatch_link_type(const PcapPacket& packet, std::uint64_t n) {
    return dispatch_link_type(view_of(packet), n);
}
std::optional<UrbEvent> parse_usbpcap_record(const PcapPacket& packet, std::uint64_t n) {
    return parse_usbpcap_record(view_of(packet), n);
}
std::optional<UrbEvent> parse_usbmon_record(const PcapPacket& packet, std::uint64_t n) {
    return parse_usbmon_record(view_of(packet), n);
}
std::optional<UrbEvent> parse_usbmon48_record(const PcapPacket& packet, std::uint64_t n) {
    return parse_usbmon48_record(view_of(packet), n);
}
std::optional<UrbEvent> parse_darwin_usb_record(const PcapPacket& packet, std::uint64_t n) {
    return parse_darwin_usb_record(view_of(packet), n);
}

}  // namespace korvane
