// Builders of USB link-layer records for tests: a header struct per link type
// (fields as the header lays them out, little-endian) and a function that
// writes the header followed by the bytes behind it. Length fields left
// empty are derived from what is written; set them to build lying records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "testsupport/pcap_writer.hpp"

namespace korvane::testing {

using SetupBytes = std::array<std::uint8_t, 8>;

// USBPcap packet header (link type 249).
struct UsbpcapHeader {
    std::optional<std::uint16_t> header_length;  // default 27, 28 with a stage, plus `extra`
    std::uint64_t irp_id = 0;
    std::uint32_t status = 0;  // USBD status word
    std::uint16_t function = 0;
    std::uint8_t info = 0;  // bit 0: travelling back to the host
    std::uint16_t bus = 1;
    std::uint16_t device = 1;
    std::uint8_t endpoint = 0;
    std::uint8_t transfer = 3;                 // link-layer code: 0 iso, 1 int, 2 ctrl, 3 bulk
    std::optional<std::uint32_t> data_length;  // default payload.size()
    std::optional<std::uint8_t> stage;         // control stage byte at offset 27
    Bytes extra;                               // after the fixed fields (iso descriptors)
};
Bytes usbpcap_record(const UsbpcapHeader& header, std::span<const std::uint8_t> payload = {});

// Linux usbmon binary header (link types 220 and 189).
enum class UsbmonForm : std::uint8_t { Header48, Header64 };
struct UsbmonHeader {
    std::uint64_t urb_id = 0;
    char type = 'S';
    std::uint8_t transfer = 3;
    std::uint8_t endpoint = 0;
    std::uint8_t device = 1;
    std::uint16_t bus = 1;
    std::uint8_t setup_flag = '-';  // 0: `setup` is valid
    std::uint8_t data_flag = 0;
    std::int64_t ts_sec = 0;
    std::int32_t ts_usec = 0;
    std::int32_t status = 0;
    std::optional<std::uint32_t> length;    // default payload.size()
    std::optional<std::uint32_t> captured;  // default payload.size()
    SetupBytes setup{};  // or, for isochronous records, error and descriptor counts
    std::uint32_t interval = 0;
    std::uint32_t start_frame = 0;
    std::uint32_t transfer_flags = 0;
    std::uint32_t iso_descriptors = 0;
};
// A transfer's submission as usbmon records it: in progress (-115), `length` bytes asked for,
// none captured.
UsbmonHeader usbmon_submission(std::uint64_t urb_id, std::uint8_t transfer, std::uint8_t endpoint,
                               std::uint8_t device, std::uint32_t length);
// The completion of `submission`: the same URB ended with `status`, its length and captured
// bytes those of the payload it is written with.
UsbmonHeader usbmon_completion(const UsbmonHeader& submission, std::int32_t status = 0);
// `payload` is everything after the header (isochronous descriptors included).
Bytes usbmon_record(const UsbmonHeader& header, std::span<const std::uint8_t> payload = {},
                    UsbmonForm form = UsbmonForm::Header64);

// macOS USB header (link type 266). A control submission's SETUP packet follows the
// header (and any frame records) and is not counted by the I/O length, which is the
// data stage's length: wLength on the submission, the actual length on the completion.
struct DarwinHeader {
    std::uint16_t version = 0x0100;
    std::optional<std::uint8_t> header_length;  // default 32 + extra.size()
    std::uint8_t request_type = 0;              // 0 submission, 1 completion
    std::optional<std::uint32_t> io_length;     // default payload.size(), the SETUP not counted
    std::int32_t io_status = 0;                 // IOReturn
    std::uint32_t frame_count = 0;
    std::uint64_t io_id = 0;
    std::uint32_t location_id = 0x01000000;  // bus in the top byte
    std::uint8_t speed = 2;
    std::uint8_t device = 1;
    std::uint8_t endpoint = 0;
    std::uint8_t endpoint_type = 2;   // 0 control, 1 iso, 2 bulk, 3 interrupt
    Bytes extra;                      // isochronous frame records
    std::optional<SetupBytes> setup;  // written after the header, before the payload
};
// The header, the SETUP packet when given, then `payload` (the captured data stage).
Bytes darwin_record(const DarwinHeader& header, std::span<const std::uint8_t> payload = {});

// Joins a SETUP packet and the bytes after it.
Bytes setup_then(const SetupBytes& setup, std::span<const std::uint8_t> rest = {});

}  // namespace korvane::testing
