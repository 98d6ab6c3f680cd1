/*
 * Feeds synthetic capture records of the USBPcap, usbmon and macOS link types through
 * dispatch_link_type and checks the decoded events. The record builders turn a header struct and
 * payload into bytes, packet_of wraps them with a fixed capture time, and the local parse helper
 * checks the properties shared by accepted events before a test looks at its own fields. The
 * tables concentrate on length rules: what the header claims, what the record really holds, and
 * which of the two decides the payload, the reported lengths or a rejection. The last tests cover
 * timestamps and the choice of parser.
 */
#include <gtest/gtest.h>

#include "testsupport/usb_records.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

using testing::bytes_of;
using testing::darwin_record;
using testing::DarwinHeader;
using testing::setup_then;
using testing::usbmon_record;
using testing::UsbmonForm;
using testing::UsbmonHeader;
using testing::usbpcap_record;
using testing::UsbpcapHeader;

constexpr testing::SetupBytes kHidReportRequest = {0xA1, 0x06, 0x00, 0x22, 0x00, 0x00, 0x40, 0x00};
// The same request as the bytes above, decoded. Its 16-bit fields are little-endian: 00 22 is
// 0x2200 and 40 00 is 64.
constexpr UsbSetupPacket kHidReportSetup{0xA1, 6, 0x2200, 0, 64};

// The fixed time is the one that parse expects as 2023-11-14T22:13:20.123456Z, so the two must
// change together.
PcapPacket packet_of(Bytes data, std::uint32_t link_type) {
    PcapPacket packet;
    packet.data = std::move(data);
    packet.link_type = link_type;
    packet.ts_sec = 1'700'000'000;
    packet.ts_usec = 123'456;
    return packet;
}

// Parses and checks what every accepted event must satisfy.
std::optional<UrbEvent> parse(const Bytes& record, std::uint32_t link_type, std::uint64_t n = 0) {
    // A rejected record comes back as an empty optional and skips the checks below; callers have
    // to test the result themselves. The number n ends up in the transfer id.
    auto event = dispatch_link_type(packet_of(record, link_type), n);
    if (event) {
        EXPECT_EQ(event->payload.size(), event->transfer.captured_length);
        // Bits 4 to 6 must be cleared, leaving the direction in bit 7 and the endpoint number in
        // the low four bits.
        EXPECT_EQ(event->transfer.endpoint & 0x70, 0);
        EXPECT_EQ(event->transfer.timestamp, "2023-11-14T22:13:20.123456Z");
        EXPECT_TRUE(event->transfer.bus.has_value() && event->transfer.address.has_value());
        EXPECT_FALSE(event->transfer.data_ref.has_value());
    }
    return event;
}

// Shortens a finished record, so its header can promise more than is left. A size above the
// current one would append zero bytes instead.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// ---- USBPcap ----------------------------------------------------------------

TEST(UsbpcapRecord, BulkRecordFields) {
    UsbpcapHeader h;
    h.irp_id = 0xffff8dadb0060d80ull;
    // This makes the record a completion, which is why the event type below is callback and the
    // status is kept; records that leave it unset decode as submissions.
    h.info = 1;
    h.status = 0xC0000004u;
    h.bus = 2;
    h.device = 13;
    h.endpoint = 0xF1;  // bits 4 to 6 are not part of the address
    h.transfer = 3;
    auto event = parse(usbpcap_record(h, bytes_of({1, 2, 3})), kLinkTypeUsbpcap, 41);
    ASSERT_TRUE(event);
    const UsbTransfer& t = event->transfer;
    EXPECT_EQ(t.id, "pcap-41");
    // The id is lower-case hex without a prefix, and it is not padded: a zero id reads "0" in a
    // later test.
    EXPECT_EQ(t.urb_id, "ffff8dadb0060d80");
    EXPECT_EQ(t.event_type, "callback");
    EXPECT_EQ(t.device_key, "windows:2:13");
    EXPECT_EQ(t.bus, 2);
    EXPECT_EQ(t.address, 13);
    // 0xF1 & 0x8F = 0x81.
    EXPECT_EQ(t.endpoint, 0x81);
    EXPECT_EQ(t.direction, TransferDirection::In);
    EXPECT_EQ(t.endpoint_label, "0x81 IN");
    EXPECT_EQ(t.transfer_type, TransferType::Bulk);
    EXPECT_EQ(t.status, static_cast<std::int32_t>(0xC0000004u));
    EXPECT_EQ(t.requested_length, 3u);
    EXPECT_EQ(t.actual_length, 3u);
    EXPECT_EQ(event->payload, bytes_of({1, 2, 3}));
    EXPECT_FALSE(t.setup);
}

TEST(UsbpcapRecord, Rejections) {
    UsbpcapHeader control;
    // A control record needs a stage byte after the 27 fixed bytes, so its header must be at least
    // 28 long. The eight payload bytes in the table do not make up for it.
    control.transfer = 2;  // no stage byte: header length 27
    UsbpcapHeader short_header;
    short_header.header_length = 26;
    UsbpcapHeader long_header;
    // The record holds 27 header bytes and 5 of payload, 32 in total, so a header of 40 would end
    // past its last byte.
    long_header.header_length = 40;
    const struct {
        const char* label;
        Bytes record;
    } cases[] = {
        {"26 bytes", cut(usbpcap_record({}), 26)},
        {"header length below 27", usbpcap_record(short_header, Bytes(20, 0))},
        {"header length beyond the record", usbpcap_record(long_header, Bytes(5, 0))},
        {"control record without stage byte", usbpcap_record(control, Bytes(8, 0))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(parse(c.record, kLinkTypeUsbpcap)) << c.label;
}

// In the setup stage the 8 SETUP bytes are taken out of the payload and out of the length. A full
// SETUP reports its wLength, 64, as requested. With only 5 bytes captured there is no SETUP to
// decode, so the bytes stay as payload and the length is 18 - 8 = 10. A data length of 3 gives 0
// and does not wrap below zero.
TEST(UsbpcapRecord, LengthsAndSetupByStage) {
    const struct {
        const char* label;
        std::uint8_t transfer;
        std::optional<std::uint8_t> stage;
        Bytes payload;
        // Where this is unset the record builder supplies the length; the data stage row then
        // expects 2 for its two bytes.
        std::optional<std::uint32_t> data_length;
        std::optional<UsbSetupPacket> setup;
        // Payload after decoding. It is limited by both the data length and the record: 2 of 4
        // bytes are kept when the header says 2, and both bytes are kept when it says 512.
        Bytes kept;
        // These follow the header and not the bytes at hand, so a truncated capture still reports
        // 512.
        std::uint64_t requested, actual;
    } cases[] = {
        {"setup stage", 2, 0, setup_then(kHidReportRequest), {}, kHidReportSetup, {}, 64, 0},
        {"setup stage, short payload",
         2,
         0,
         bytes_of({1, 2, 3, 4, 5}),
         18,
         {},
         bytes_of({1, 2, 3, 4, 5}),
         10,
         10},
        {"setup stage, tiny data length", 2, 0, {}, 3, {}, {}, 0, 0},
        {"data stage", 2, 1, bytes_of({0x12, 0x01}), {}, {}, bytes_of({0x12, 0x01}), 2, 2},
        {"data length beyond the record",
         3,
         {},
         bytes_of({7, 7}),
         512,
         {},
         bytes_of({7, 7}),
         512,
         512},
        {"data length bounds the payload",
         1,
         {},
         bytes_of({1, 2, 3, 4}),
         2,
         {},
         bytes_of({1, 2}),
         2,
         2},
    };
    for (const auto& c : cases) {
        UsbpcapHeader h;
        h.transfer = c.transfer;
        h.stage = c.stage;
        h.data_length = c.data_length;
        auto event = parse(usbpcap_record(h, c.payload), kLinkTypeUsbpcap);
        ASSERT_TRUE(event) << c.label;
        EXPECT_EQ(event->transfer.setup, c.setup) << c.label;
        EXPECT_EQ(event->payload, c.kept) << c.label;
        EXPECT_EQ(event->transfer.requested_length, c.requested) << c.label;
        EXPECT_EQ(event->transfer.actual_length, c.actual) << c.label;
    }
}

TEST(UsbpcapRecord, SubmissionHasNoStatusAndOddTypesAreUnknown) {
    UsbpcapHeader h;
    // Set on purpose although the record is a submission: the decoder has to drop it, as the
    // missing status below shows.
    h.status = 0xC0000011u;
    h.endpoint = 0x02;
    for (std::uint8_t code : {0xFE, 0xFF}) {
        h.transfer = code;
        auto event = parse(usbpcap_record(h), kLinkTypeUsbpcap);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->transfer.event_type, "submission");
        EXPECT_FALSE(event->transfer.status);
        EXPECT_EQ(event->transfer.transfer_type, TransferType::Unknown);
        EXPECT_EQ(event->transfer.endpoint_label, "0x02 OUT");
        EXPECT_EQ(event->transfer.urb_id, "0");
    }
}

TEST(UsbpcapRecord, BytesBeyondTheFixedFieldsAreSkipped) {
    UsbpcapHeader h;
    h.transfer = 0;
    // The header grows to 27 + 12 = 39 bytes, and the payload must start there and not at offset
    // 27.
    h.extra = Bytes(12, 0xEE);  // one isochronous packet descriptor
    auto event = parse(usbpcap_record(h, bytes_of({9, 8})), kLinkTypeUsbpcap);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->transfer.transfer_type, TransferType::Isochronous);
    EXPECT_EQ(event->payload, bytes_of({9, 8}));
}

// ---- usbmon -----------------------------------------------------------------

TEST(UsbmonRecord, EventLettersAndStatus) {
    const struct {
        char letter;
        const char* event_type;
        bool has_status;
    } cases[] = {
        {'S', "submission", false},
        {'C', "callback", true},
        {'E', "submit-error", true},
        {'X', "event", false},
    };
    for (UsbmonForm form : {UsbmonForm::Header64, UsbmonForm::Header48}) {
        for (const auto& c : cases) {
            UsbmonHeader h;
            h.type = c.letter;
            h.status = -32;
            // A decoder that took this value would fail the timestamp check in parse.
            h.ts_sec = 5;  // the header's own time is never used
            auto event =
                parse(usbmon_record(h, {}, form),
                      form == UsbmonForm::Header64 ? kLinkTypeUsbmon64 : kLinkTypeUsbmon48);
            ASSERT_TRUE(event) << c.letter;
            EXPECT_EQ(event->transfer.event_type, c.event_type);
            EXPECT_EQ(event->transfer.status, c.has_status ? std::optional(-32) : std::nullopt);
        }
    }
}

// Each row after the first breaks one of the three conditions. The SETUP bytes are present in the
// header each time, so a decoder that ignored a condition would return them.
TEST(UsbmonRecord, SetupNeedsSubmissionControlAndFlagZero) {
    const struct {
        char letter;
        std::uint8_t transfer;
        std::uint8_t flag;
        bool setup;
    } cases[] = {
        {'S', 2, 0, true},
        {'S', 2, '-', false},
        {'C', 2, 0, false},
        {'S', 3, 0, false},
    };
    for (const auto& c : cases) {
        UsbmonHeader h;
        h.urb_id = 0xdacdaa00;
        h.type = c.letter;
        h.transfer = c.transfer;
        h.setup_flag = c.flag;
        h.setup = kHidReportRequest;
        h.length = 64;
        h.endpoint = 0x80;
        h.bus = 3;
        h.device = 16;
        auto event = parse(usbmon_record(h), kLinkTypeUsbmon64, 7);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->transfer.setup.has_value(), c.setup) << c.letter << int(c.flag);
        if (c.setup) {
            EXPECT_EQ(*event->transfer.setup, kHidReportSetup);
        }
        // Both lengths come from the header's length field; no payload was captured here.
        EXPECT_EQ(event->transfer.requested_length, 64u);
        EXPECT_EQ(event->transfer.actual_length, 64u);
        EXPECT_EQ(event->transfer.id, "pcap-linux-7");
        EXPECT_EQ(event->transfer.urb_id, "dacdaa00");
        EXPECT_EQ(event->transfer.device_key, "linux:3:16");
        EXPECT_EQ(event->transfer.endpoint_label, "0x80 IN");
    }
}

TEST(UsbmonRecord, IsochronousDescriptorsOfTheLongForm) {
    // Each descriptor takes 16 bytes. The filler 0xDD differs from the counting bytes added next,
    // so a payload read from the wrong offset shows up.
    Bytes behind(32, 0xDD);  // two descriptors
    for (std::uint8_t i = 0; i < 10; ++i)
        behind.push_back(i);
    const struct {
        const char* label;
        // This count includes the descriptors: 40 captured bytes less 32 leave 8 of data, although
        // 10 follow. With 20 the descriptors themselves do not fit and the record is rejected.
        std::uint32_t captured;
        // Bytes left after cutting. 64 + 30 ends inside the descriptors and is rejected, while 64
        // + 35 still leaves 3 data bytes, which are kept.
        std::size_t record_size;
        // No value means that the record must be rejected, which differs from an accepted record
        // with an empty payload.
        std::optional<Bytes> payload;
    } cases[] = {
        {"captured below the descriptors", 20, 64 + 42, std::nullopt},
        {"descriptors past the record", 40, 64 + 30, std::nullopt},
        {"data after the descriptors", 40, 64 + 42, bytes_of({0, 1, 2, 3, 4, 5, 6, 7})},
        {"data cut by the record", 40, 64 + 35, bytes_of({0, 1, 2})},
    };
    for (const auto& c : cases) {
        UsbmonHeader h;
        h.type = 'C';
        h.transfer = 0;
        h.iso_descriptors = 2;
        h.captured = c.captured;
        auto event = parse(cut(usbmon_record(h, behind), c.record_size), kLinkTypeUsbmon64);
        ASSERT_EQ(event.has_value(), c.payload.has_value()) << c.label;
        if (event) {
            EXPECT_EQ(event->payload, *c.payload) << c.label;
        }
    }
}

TEST(UsbmonRecord, ShortFormPayloadAndBounds) {
    UsbmonHeader h;
    h.type = 'C';
    h.transfer = 1;
    h.endpoint = 0x81;
    h.length = 8;
    // Too large a count is no reason for rejection here: the payload is what the record holds,
    // which is nothing, and the actual length still comes from the length field.
    h.captured = 64;  // more than the record holds
    auto event = parse(usbmon_record(h, {}, UsbmonForm::Header48), kLinkTypeUsbmon48, 3);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->payload.empty());
    EXPECT_EQ(event->transfer.actual_length, 8u);
    EXPECT_EQ(event->transfer.id, "pcap-usb189-3");
    EXPECT_EQ(event->transfer.transfer_type, TransferType::Interrupt);
    EXPECT_EQ(event->transfer.endpoint_label, "0x81 IN");

    // Now the count is the smaller bound, so 2 of the 4 bytes are kept.
    h.captured = 2;
    event =
        parse(usbmon_record(h, bytes_of({1, 2, 3, 4}), UsbmonForm::Header48), kLinkTypeUsbmon48);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->payload, bytes_of({1, 2}));

    // One byte less than the fixed header is rejected in either form.
    EXPECT_FALSE(parse(cut(usbmon_record(h, {}, UsbmonForm::Header48), 47), kLinkTypeUsbmon48));
    EXPECT_FALSE(parse(cut(usbmon_record(h, {}), 63), kLinkTypeUsbmon64));
    // A 48-byte record is too short for the 64-byte form.
    EXPECT_FALSE(parse(usbmon_record(h, {}, UsbmonForm::Header48), kLinkTypeUsbmon64));
}

// ---- macOS ------------------------------------------------------------------

TEST(DarwinRecord, ControlSubmissionFields) {
    DarwinHeader h;
    h.request_type = 0;
    h.endpoint_type = 0;
    h.io_id = 0xffffff8012345678ull;
    // The bus is the top byte of the location: 0x14100000 >> 24 = 0x14 = 20.
    h.location_id = 0x14100000;  // bus 20
    h.device = 5;
    h.endpoint = 0x00;
    h.io_status = -536870212;  // ignored on submissions
    h.setup = kHidReportRequest;
    h.io_length = 64;
    auto event = parse(darwin_record(h), kLinkTypeDarwinUsb, 3);
    ASSERT_TRUE(event);
    const UsbTransfer& t = event->transfer;
    EXPECT_EQ(t.id, "pcap-darwin-3");
    EXPECT_EQ(t.device_key, "macos:20:5");
    EXPECT_EQ(t.urb_id, "ffffff8012345678");
    EXPECT_EQ(t.event_type, "submission");
    EXPECT_FALSE(t.status);
    EXPECT_EQ(t.transfer_type, TransferType::Control);
    // The direction follows the endpoint byte. The request itself has bit 7 of 0xA1 set, which
    // means device to host, yet the label stays OUT.
    EXPECT_EQ(t.endpoint_label, "0x00 OUT");
    EXPECT_EQ(t.setup, kHidReportSetup);
}

// The SETUP packet follows the header of every control submission and the I/O length
// counts only the data stage, so a request with wLength below 8 keeps its SETUP.
TEST(DarwinRecord, ControlSubmissionSetupFollowsTheHeader) {
    const struct {
        const char* label;
        testing::SetupBytes setup;
        std::uint32_t io_length;
        // With two bytes here and an I/O length of 1, the last row keeps only the first.
        Bytes captured;  // after the SETUP
        Bytes payload;   // the data stage read
    } cases[] = {
        {"GET_DESCRIPTOR string 3, wLength 2",
         {0x80, 0x06, 0x02, 0x03, 0x09, 0x04, 0x02, 0x00},
         2,
         {},
         {}},
        {"GET_DESCRIPTOR device, wLength 18",
         {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},
         18,
         {},
         {}},
        {"SET_LINE_CODING with its data stage not captured",
         {0x21, 0x20, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00},
         7,
         {},
         {}},
        {"SET_CONFIGURATION, no data stage",
         {0x00, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
         0,
         {},
         {}},
        {"SET_REPORT with its data stage",
         {0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00},
         1,
         {0x01},
         {0x01}},
        {"more captured than the I/O length",
         {0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00},
         1,
         {0x01, 0xEE},
         {0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DarwinHeader h;
        h.endpoint_type = 0;
        h.setup = c.setup;
        h.io_length = c.io_length;
        auto event = parse(darwin_record(h, c.captured), kLinkTypeDarwinUsb);
        ASSERT_TRUE(event);
        const UsbTransfer& t = event->transfer;
        // The SETUP is dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(t.setup);
        EXPECT_EQ(t.setup->bm_request_type, c.setup[0]);
        EXPECT_EQ(t.setup->b_request, c.setup[1]);
        // wLength is little-endian in bytes 6 and 7: 12 00 gives 18.
        EXPECT_EQ(t.setup->w_length, c.setup[6] | (c.setup[7] << 8));
        EXPECT_EQ(event->payload, c.payload);
        // The I/O length is reported even when the data stage is absent, as in the row with 7
        // bytes announced and none captured.
        EXPECT_EQ(t.requested_length, c.io_length);
        EXPECT_EQ(t.actual_length, c.io_length);
    }
}

// None of these rows yields a SETUP. A control completion carries data and no request, so its 18
// bytes stay payload; a control submission with 5 bytes is too short for the 8 of a SETUP and is
// still accepted. An endpoint type of 9 gives Unknown and no rejection.
TEST(DarwinRecord, CompletionsAndOtherTransfers) {
    const struct {
        const char* label;
        std::uint8_t request_type, endpoint_type, endpoint;
        Bytes payload;
        TransferType type;
        bool setup;
    } cases[] = {
        {"control completion keeps its bytes", 1, 0, 0x80, Bytes(18, 1), TransferType::Control,
         false},
        {"short control submission", 0, 0, 0x00, Bytes(5, 1), TransferType::Control, false},
        {"isochronous", 1, 1, 0x83, Bytes(9, 2), TransferType::Isochronous, false},
        {"bulk", 0, 2, 0x02, Bytes(8, 3), TransferType::Bulk, false},
        {"interrupt", 1, 3, 0x81, Bytes(8, 4), TransferType::Interrupt, false},
        {"unknown type", 1, 9, 0x81, {}, TransferType::Unknown, false},
    };
    for (const auto& c : cases) {
        DarwinHeader h;
        h.request_type = c.request_type;
        h.endpoint_type = c.endpoint_type;
        h.endpoint = c.endpoint;
        // Set for submissions too, where the decoder must leave the status empty. Read as signed,
        // the value is negative.
        h.io_status = static_cast<std::int32_t>(0xE000404Fu);
        auto event = parse(darwin_record(h, c.payload), kLinkTypeDarwinUsb);
        ASSERT_TRUE(event) << c.label;
        const UsbTransfer& t = event->transfer;
        EXPECT_EQ(t.transfer_type, c.type) << c.label;
        EXPECT_EQ(t.setup.has_value(), c.setup) << c.label;
        EXPECT_EQ(event->payload, c.payload) << c.label;
        EXPECT_EQ(t.actual_length, c.payload.size()) << c.label;
        EXPECT_EQ(t.event_type, c.request_type == 0 ? "submission" : "callback") << c.label;
        EXPECT_EQ(t.status, c.request_type == 0
                                ? std::nullopt
                                : std::optional(static_cast<std::int32_t>(0xE000404Fu)))
            << c.label;
    }
}

TEST(DarwinRecord, HeaderLengthRules) {
    DarwinHeader frames;
    frames.endpoint_type = 1;
    frames.frame_count = 1;
    // The frame record belongs to the header, so the payload starts at 32 + 16 = 48.
    frames.extra = Bytes(16, 0xEE);  // one isochronous frame record
    auto event = parse(darwin_record(frames, bytes_of({1, 2})), kLinkTypeDarwinUsb);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->payload, bytes_of({1, 2}));

    DarwinHeader short_header;
    // One below the fixed 32 bytes, so it is rejected even though the record itself is long
    // enough.
    short_header.header_length = 31;
    DarwinHeader long_header;
    // The record has 32 + 4 = 36 bytes, fewer than the 40 claimed.
    long_header.header_length = 40;
    EXPECT_FALSE(parse(cut(darwin_record({}), 31), kLinkTypeDarwinUsb));
    EXPECT_FALSE(parse(darwin_record(short_header, Bytes(8, 0)), kLinkTypeDarwinUsb));
    EXPECT_FALSE(parse(darwin_record(long_header, Bytes(4, 0)), kLinkTypeDarwinUsb));
}

// ---- common -----------------------------------------------------------------

TEST(RecordTimestamp, IsTheCaptureTimestampOfThePcapRecord) {
    PcapPacket packet = packet_of(usbpcap_record({}), kLinkTypeUsbpcap);
    // The edge cases are zero, the largest 32-bit second, 951782400, which is midnight on the leap
    // day of 2000, and a microsecond count above one second. The last needs no fixed text here,
    // just agreement with format_capture_timestamp.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> times = {
        {0, 0}, {4'294'967'295u, 999'999}, {951'782'400, 1}, {1'700'000'000, 1'500'000}};
    // Steps of about 90 days give 553 samples over the range. The counter is 64 bits wide because
    // a 32-bit one would wrap before reaching the limit and the loop would not end.
    for (std::uint64_t s = 0; s < 4'294'967'295u; s += 7'777'777) {
        times.emplace_back(static_cast<std::uint32_t>(s),
                           static_cast<std::uint32_t>(s % 1'000'000));
    }
    for (const auto& [sec, usec] : times) {
        packet.ts_sec = sec;
        packet.ts_usec = usec;
        // Called directly, since the parse helper insists on one fixed time.
        auto event = parse_usbpcap_record(packet, 0);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->transfer.timestamp, format_capture_timestamp(sec, usec)) << sec;
    }
}

// ---- dispatch ---------------------------------------------------------------

TEST(DispatchLinkType, ChoosesTheParserByLinkType) {
    const Bytes usbpcap = usbpcap_record({});
    const Bytes usbmon = usbmon_record({});
    const Bytes darwin = darwin_record({});
    const struct {
        std::uint32_t link_type;
        const Bytes* record;
        // A null id marks a link type that must be refused, even though the record is well formed
        // for another type.
        const char* id;
    } cases[] = {
        {249, &usbpcap, "pcap-9"},       {220, &usbmon, "pcap-linux-9"},
        {189, &usbmon, "pcap-usb189-9"}, {266, &darwin, "pcap-darwin-9"},
        {1, &usbpcap, nullptr},          {0, &usbmon, nullptr},
    };
    // The same 64-byte usbmon record is used for 220 and 189. The shorter form accepts it too,
    // because the record is longer than 48 bytes.
    for (const auto& c : cases) {
        auto event = parse(*c.record, c.link_type, 9);
        ASSERT_EQ(event.has_value(), c.id != nullptr) << c.link_type;
        // Renamed on the way: the same event under "packet-{n}", for every record number.
        for (const std::uint64_t n : {9ull, 12'345ull, 9'999'999'999ull}) {
            const PcapPacket packet = packet_of(*c.record, c.link_type);
            // This overload takes a view and an id prefix. Apart from the id, its result must
            // equal that of the plain call, also for a number beyond 32 bits.
            auto renamed = dispatch_link_type(view_of(packet), n, "packet-");
            ASSERT_EQ(renamed.has_value(), event.has_value()) << c.link_type;
            // Both calls refused the record, so there is no event to compare, and the dereference
            // below would be invalid.
            if (!event) continue;
            auto expected = *dispatch_link_type(packet, n);
            // Replaces the prefix of the parser's own, such as pcap-linux-, while the number
            // stays.
            expected.transfer.id = "packet-";
            expected.transfer.id.append(std::to_string(n));
            EXPECT_EQ(*renamed, expected) << c.link_type << " " << n;
        }
        if (event) {
            EXPECT_EQ(event->transfer.id, c.id);
        }
    }
    // A known link type with an empty record is refused.
    EXPECT_FALSE(parse({}, 249));
}

}  // namespace
}  // namespace korvane
