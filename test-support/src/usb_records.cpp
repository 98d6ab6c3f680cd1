/*
 * Builds the bytes of single USB capture records, in the USBPcap, usbmon and Darwin layouts, from
 * header structs and a payload. Fields are written in wire order with put_uint, so the order of
 * the calls is the layout. Lengths left unset are worked out from the data, and a set one is
 * written as given, which lets a test make a record whose header disagrees with its content.
 */
#include "testsupport/usb_records.hpp"

namespace korvane::testing {
namespace {

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

Bytes usbpcap_record(const UsbpcapHeader& h, std::span<const std::uint8_t> payload) {
    // The fields up to the data length take 27 bytes, and the optional stage byte makes 28. With a
    // stage and 4 extra bytes the header length comes out as 32.
    const std::size_t fixed = h.stage ? 28 : 27;
    Bytes out;
    put_uint(out, h.header_length.value_or(static_cast<std::uint16_t>(fixed + h.extra.size())), 2);
    put_uint(out, h.irp_id, 8);
    put_uint(out, h.status, 4);
    put_uint(out, h.function, 2);
    put_uint(out, h.info, 1);
    put_uint(out, h.bus, 2);
    put_uint(out, h.device, 2);
    put_uint(out, h.endpoint, 1);
    put_uint(out, h.transfer, 1);
    put_uint(out, h.data_length.value_or(static_cast<std::uint32_t>(payload.size())), 4);
    if (h.stage) put_uint(out, *h.stage, 1);
    append(out, h.extra);
    append(out, payload);
    return out;
}

// The captured length is fixed at 0 while `length` keeps the size asked for, so a submission may
// state a length without carrying data.
UsbmonHeader usbmon_submission(std::uint64_t urb_id, std::uint8_t transfer, std::uint8_t endpoint,
                               std::uint8_t device, std::uint32_t length) {
    UsbmonHeader s;
    s.urb_id = urb_id;
    s.type = 'S';
    s.transfer = transfer;
    s.endpoint = endpoint;
    s.device = device;
    s.status = -115;
    s.length = length;
    s.captured = 0;
    return s;
}

UsbmonHeader usbmon_completion(const UsbmonHeader& submission, std::int32_t status) {
    UsbmonHeader c = submission;
    c.type = 'C';
    c.status = status;
    // The copied lengths belong to the submission; once cleared, usbmon_record fills both from the
    // completion's own payload.
    c.length.reset();
    c.captured.reset();
    return c;
}

// The fields before the setup bytes take 40 bytes, and the Header64 form adds four words, 16
// bytes, after them. Payload must come last, behind whichever header was chosen.
Bytes usbmon_record(const UsbmonHeader& h, std::span<const std::uint8_t> payload, UsbmonForm form) {
    const auto size = static_cast<std::uint32_t>(payload.size());
    Bytes out;
    put_uint(out, h.urb_id, 8);
    put_uint(out, static_cast<std::uint8_t>(h.type), 1);
    put_uint(out, h.transfer, 1);
    put_uint(out, h.endpoint, 1);
    put_uint(out, h.device, 1);
    put_uint(out, h.bus, 2);
    put_uint(out, h.setup_flag, 1);
    put_uint(out, h.data_flag, 1);
    put_uint(out, static_cast<std::uint64_t>(h.ts_sec), 8);
    put_uint(out, static_cast<std::uint32_t>(h.ts_usec), 4);
    // A negative status goes out in two's complement: -115 becomes 0xFFFFFF8D.
    put_uint(out, static_cast<std::uint32_t>(h.status), 4);
    put_uint(out, h.length.value_or(size), 4);
    put_uint(out, h.captured.value_or(size), 4);
    append(out, h.setup);
    if (form == UsbmonForm::Header64) {
        put_uint(out, h.interval, 4);
        put_uint(out, h.start_frame, 4);
        put_uint(out, h.transfer_flags, 4);
        put_uint(out, h.iso_descriptors, 4);
    }
    append(out, payload);
    return out;
}

Bytes darwin_record(const DarwinHeader& h, std::span<const std::uint8_t> payload) {
    Bytes out;
    put_uint(out, h.version, 2);
    // The fixed fields take 32 bytes, and only `extra` is added to them. Setup bytes count neither
    // here nor in the default io_length, though they stand between the header and the payload. The
    // field is one byte, so a computed length above 255 would wrap.
    put_uint(out, h.header_length.value_or(static_cast<std::uint8_t>(32 + h.extra.size())), 1);
    put_uint(out, h.request_type, 1);
    put_uint(out, h.io_length.value_or(static_cast<std::uint32_t>(payload.size())), 4);
    put_uint(out, static_cast<std::uint32_t>(h.io_status), 4);
    put_uint(out, h.frame_count, 4);
    put_uint(out, h.io_id, 8);
    put_uint(out, h.location_id, 4);
    put_uint(out, h.speed, 1);
    put_uint(out, h.device, 1);
    put_uint(out, h.endpoint, 1);
    put_uint(out, h.endpoint_type, 1);
    append(out, h.extra);
    if (h.setup) append(out, *h.setup);
    append(out, payload);
    return out;
}

// Joins setup bytes and the data after them into one buffer, which can serve as the payload of a
// record.
Bytes setup_then(const SetupBytes& setup, std::span<const std::uint8_t> rest) {
    Bytes out(setup.begin(), setup.end());
    append(out, rest);
    return out;
}

}  // namespace korvane::testing
