// Link-layer URB record parsers. Each parser checks the lengths its header
// needs before reading a field, reads the header into a LinkHeader and hands it
// with the payload span to make_event, which builds the texts every link type
// shares. Only the payload bytes are copied out of the record.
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
    std::string_view event_type;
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

// Lower-case hexadecimal without prefix or leading zeros ("0" for zero).
std::string hex_id(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char buf[16];
    int pos = 16;
    do {
        buf[--pos] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    return std::string(buf + pos, buf + 16);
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

// format_capture_timestamp for the unsigned 32-bit times of pcap records,
// which always lie within the date range: the same text, built in place.
std::string record_timestamp(std::uint32_t seconds, std::uint32_t microseconds) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    auto put2 = [](char* out, unsigned value) { std::memcpy(out, kPairs + 2 * value, 2); };
    if (microseconds > 999'999) microseconds = 999'999;
    const auto [year, month, day, second_of_day] = civil_from_seconds(seconds);
    std::string text(27, '\0');
    char* out = text.data();
    put2(out, static_cast<unsigned>(year / 100));
    put2(out + 2, static_cast<unsigned>(year % 100));
    out[4] = '-';
    put2(out + 5, month);
    out[7] = '-';
    put2(out + 8, day);
    out[10] = 'T';
    put2(out + 11, second_of_day / 3600);
    out[13] = ':';
    put2(out + 14, second_of_day / 60 % 60);
    out[16] = ':';
    put2(out + 17, second_of_day % 60);
    out[19] = '.';
    put2(out + 20, microseconds / 10'000);
    put2(out + 22, microseconds / 100 % 100);
    put2(out + 24, microseconds % 100);
    out[26] = 'Z';
    return text;
}

std::optional<UrbEvent> make_event(const PcapRecordView& packet, std::uint64_t n, LinkNames names,
                                   const LinkHeader& header,
                                   std::span<const std::uint8_t> payload) {
    std::optional<UrbEvent> event(std::in_place);
    UsbTransfer& t = event->transfer;
    t.id = numbered_text(names.id_prefix, n);
    t.timestamp = record_timestamp(packet.ts_sec, packet.ts_usec);
    t.urb_id = hex_id(header.urb_id);
    t.event_type = header.event_type;
    t.device_key.append(names.device_prefix);
    append_decimal(t.device_key, header.bus);
    t.device_key.push_back(':');
    append_decimal(t.device_key, header.address);
    t.bus = header.bus;
    t.address = header.address;
    t.endpoint = header.endpoint & 0x8F;
    t.direction = (header.endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
    t.endpoint_label = format_endpoint_label(t.endpoint, t.direction);
    t.transfer_type = header.transfer_type;
    t.status = header.status;
    t.requested_length = header.requested_length;
    t.actual_length = header.actual_length;
    t.captured_length = payload.size();
    t.setup = header.setup;
    event->payload.assign(payload.begin(), payload.end());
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

std::optional<UrbEvent> parse_usbmon(const PcapRecordView& packet, std::uint64_t n,
                                     std::size_t header_bytes, LinkNames names) {
    const std::uint8_t* d = packet.data.data();
    if (packet.data.size() < header_bytes) return std::nullopt;
    LinkHeader h;
    h.urb_id = le64(d);
    const char letter = static_cast<char>(d[8]);
    const std::uint8_t type_code = d[9];
    h.event_type = letter == 'S'   ? kEventSubmission
                   : letter == 'C' ? kEventCallback
                   : letter == 'E' ? kEventSubmitError
                                   : kEventOther;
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
    return make_event(packet, n, names, h, payload_span(packet, start, wanted));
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

std::optional<UrbEvent> parse_usbpcap(const PcapRecordView& packet, std::uint64_t n,
                                      LinkNames names) {
    const std::uint8_t* d = packet.data.data();
    if (packet.data.size() < kUsbpcapFixedBytes) return std::nullopt;
    const std::size_t header_length = le16(d);
    if (header_length < kUsbpcapFixedBytes || header_length > packet.data.size()) {
        return std::nullopt;
    }
    LinkHeader h;
    h.urb_id = le64(d + 2);
    const bool callback = (d[16] & 0x01) != 0;
    h.event_type = callback ? kEventCallback : kEventSubmission;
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
    return make_event(packet, n, names, h, payload);
}

std::optional<UrbEvent> parse_darwin_usb(const PcapRecordView& packet, std::uint64_t n,
                                         LinkNames names) {
    const std::uint8_t* d = packet.data.data();
    if (packet.data.size() < kDarwinHeaderBytes) return std::nullopt;
    const std::size_t header_length = d[2];
    if (header_length < kDarwinHeaderBytes || header_length > packet.data.size()) {
        return std::nullopt;
    }
    LinkHeader h;
    const bool submission = d[3] == 0;
    h.event_type = submission ? kEventSubmission : kEventCallback;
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
    return make_event(packet, n, names, h, payload_span(packet, start, io_length));
}

// `id_prefix`, when given, replaces the link type's own.
std::optional<UrbEvent> dispatch(const PcapRecordView& packet, std::uint64_t n,
                                 std::optional<std::string_view> id_prefix) {
    const auto named = [&](LinkNames names) {
        if (id_prefix) names.id_prefix = *id_prefix;
        return names;
    };
    switch (packet.link_type) {
        case kLinkTypeUsbpcap:
            return parse_usbpcap(packet, n, named(kUsbpcapNames));
        case kLinkTypeUsbmon64:
            return parse_usbmon(packet, n, kUsbmon64Bytes, named(kUsbmon64Names));
        case kLinkTypeDarwinUsb:
            return parse_darwin_usb(packet, n, named(kDarwinNames));
        case kLinkTypeUsbmon48:
            return parse_usbmon(packet, n, kUsbmon48Bytes, named(kUsbmon48Names));
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<UrbEvent> parse_usbpcap_record(const PcapRecordView& packet, std::uint64_t n) {
    return parse_usbpcap(packet, n, kUsbpcapNames);
}

std::optional<UrbEvent> parse_usbmon_record(const PcapRecordView& packet, std::uint64_t n) {
    return parse_usbmon(packet, n, kUsbmon64Bytes, kUsbmon64Names);
}

std::optional<UrbEvent> parse_usbmon48_record(const PcapRecordView& packet, std::uint64_t n) {
    return parse_usbmon(packet, n, kUsbmon48Bytes, kUsbmon48Names);
}

std::optional<UrbEvent> parse_darwin_usb_record(const PcapRecordView& packet, std::uint64_t n) {
    return parse_darwin_usb(packet, n, kDarwinNames);
}

std::optional<UrbEvent> dispatch_link_type(const PcapRecordView& packet, std::uint64_t n) {
    return dispatch(packet, n, std::nullopt);
}

std::optional<UrbEvent> dispatch_link_type(const PcapRecordView& packet, std::uint64_t n,
                                           std::string_view id_prefix) {
    return dispatch(packet, n, id_prefix);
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
