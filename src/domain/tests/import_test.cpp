/*
 * Exercises the capture importer from file bytes to finished session. Most tests build USB records
 * with the header structs, wrap them in a pcap or pcapng container in memory, write that to a
 * temporary folder and pass the path to import_capture_file. They then check the session's
 * transfers, transactions, devices and statistics, or the exact error text. A recurring rule is
 * that packet and payload ids come from a record's place in the file, so records that are skipped
 * still use up numbers. The last tests cover the title and inventory helpers and an import's
 * progress and cancelling.
 */
#include "domain/import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "json/testing.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/pcap_writer.hpp"
#include "testsupport/usb_records.hpp"
#include "usb/helpers.hpp"
#include "usb/records_json.hpp"

namespace korvane {
namespace {

using testing::Bytes;
using testing::PcapngWriter;
using testing::PcapWriter;
using testing::UsbmonHeader;
using testing::UsbpcapHeader;

// A record as JSON text, for a readable difference.
std::string text_of(const UsbTransfer& t) {
    return testing::json_text(write_transfer_json, t);
}

const Bytes kKeyReport = {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
// The vid 0483 and pid 5740 expected below come from bytes 8 to 11 of this descriptor, each stored
// low byte first: 83 04 and 40 57.
const Bytes kDeviceDescriptor = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x83,
                                 0x04, 0x40, 0x57, 0x00, 0x02, 0x01, 0x02, 0x03, 0x01};

// Gives each test its own folder, made before the body runs and removed with its contents
// afterwards, even when an ASSERT ends the body early.
class ImportTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("korvane-import"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Tests that loop write the same name again, so a second call must replace the earlier content
    // before the path is imported.
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        const auto path = dir_ / name;
        testing::write_file_bytes(path, bytes);
        return path;
    }

    // Returns a value, so ASSERT macros cannot be used here. A failed import is recorded as a test
    // failure with its text, and the caller goes on with an empty session; callers therefore
    // assert sizes before they index.
    CaptureSession import_ok(const std::string& name, const Bytes& bytes) {
        auto result = import_capture_file(write(name, bytes));
        if (!result) {
            ADD_FAILURE() << format_backend_error(result.error());
            return {};
        }
        return std::move(result).value();
    }

    std::string import_error(const std::filesystem::path& path) {
        auto result = import_capture_file(path);
        // An unexpected success gives a text that matches none of the expected errors, so the
        // comparison fails and shows what happened.
        if (result) return "(imported)";
        return format_backend_error(result.error());
    }

    std::filesystem::path dir_;
};

// usbmon: GET_DESCRIPTOR(device) on bus 1 address 5, answered with 18 bytes.
TEST_F(ImportTest, UsbmonEnumerationEndToEnd) {
    UsbmonHeader s;
    s.urb_id = 0xffff8800aabb0001;
    s.type = 'S';
    s.transfer = 2;
    s.endpoint = 0x80;
    s.device = 5;
    s.bus = 1;
    // A flag of 0 says that the setup bytes are present. The '-' in the completion says they are
    // not, which is why the expected callback has no setup packet.
    s.setup_flag = 0;
    // The pending status of a submission is not passed on: the expected record for it has no
    // status at all, while the completion's 0 is kept.
    s.status = -115;
    s.length = 18;
    s.captured = 0;
    s.setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
    // Copying keeps the urb_id, bus, device and endpoint, so that the two records pair up as one
    // transaction.
    UsbmonHeader c = s;
    c.type = 'C';
    c.setup_flag = '-';
    c.status = 0;
    // Must not keep the 0 copied from the submission: this record carries 18 bytes, and the
    // expected captured_length is 18.
    c.captured.reset();
    c.setup = {};

    PcapWriter pcap(220);
    // The second argument is whole seconds and the third microseconds, so 100 becomes .000100Z.
    // The completion at 350 gives the transaction a duration of 350 - 100 = 250 us.
    pcap.packet(testing::usbmon_record(s), 1'700'000'000, 100);
    pcap.packet(testing::usbmon_record(c, kDeviceDescriptor), 1'700'000'000, 350);
    const CaptureSession session = import_ok("enum.pcap", pcap.bytes());
    const SessionDocument& doc = session.document;

    EXPECT_TRUE(doc.session_id.starts_with("import-"));
    // The prefix has 7 characters and the UUID text 36. Inside the UUID the version digit follows
    // 8 digits, a dash, 4 digits and a dash, so it sits at index 14.
    ASSERT_EQ(doc.session_id.size(), 7u + 36u);
    EXPECT_EQ(doc.session_id[7 + 14], '4');  // version 4
    EXPECT_EQ(doc.state.status, CaptureStatus::Finished);
    EXPECT_EQ(doc.state.started_at, "2023-11-14T22:13:20.000100Z");
    EXPECT_EQ(doc.state.ended_at, "2023-11-14T22:13:20.000350Z");
    EXPECT_FALSE(doc.state.error);
    EXPECT_FALSE(doc.request);
    EXPECT_FALSE(doc.adapter);
    EXPECT_TRUE(doc.timeline.empty());
    EXPECT_TRUE(doc.annotations.empty());
    EXPECT_EQ(doc.filters, PacketFilter{});
    EXPECT_EQ(session.title, "enum.pcap");
    ASSERT_EQ(doc.metadata.size(), 2u);
    EXPECT_EQ(doc.metadata.at("title"), "enum.pcap");
    EXPECT_EQ(doc.metadata.at("sourcePath"), (dir_ / "enum.pcap").string());

    // The whole records, as the parsers give them with the session's ids.
    const TransferTable& rows = session.transfers;
    ASSERT_EQ(rows.size(), 2u);
    UsbTransfer sub;
    sub.id = "packet-0";
    sub.timestamp = "2023-11-14T22:13:20.000100Z";
    sub.urb_id = "ffff8800aabb0001";
    sub.event_type = "submission";
    sub.device_key = "linux:1:5";
    sub.bus = 1;
    sub.address = 5;
    sub.direction = TransferDirection::In;
    sub.endpoint = 0x80;
    sub.endpoint_label = "0x80 IN";
    sub.transfer_type = TransferType::Control;
    sub.requested_length = 18;  // usbmon gives one length for both
    sub.actual_length = 18;
    sub.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18};
    UsbTransfer cb = sub;
    cb.id = "packet-1";
    cb.timestamp = "2023-11-14T22:13:20.000350Z";
    cb.event_type = "callback";
    cb.status = 0;
    cb.captured_length = 18;
    cb.setup.reset();
    // Numbered like the packet that holds the bytes, not by counting payloads: the only payload in
    // this file is payload-1.
    cb.data_ref = "payload-1";
    // The JSON texts come first because a mismatch prints readably; the direct comparison after
    // them also covers fields that the text might leave out.
    EXPECT_EQ(text_of(rows.transfer(0)), text_of(sub));
    EXPECT_EQ(text_of(rows.transfer(1)), text_of(cb));
    EXPECT_EQ(rows.transfer(1), cb);
    EXPECT_FALSE(rows.has_payload(0));
    EXPECT_TRUE(rows.has_payload(1));
    const auto payload = rows.payload(1);
    EXPECT_EQ(Bytes(payload.begin(), payload.end()), kDeviceDescriptor);
    EXPECT_EQ(rows.preview_length(1), 18u);
    EXPECT_EQ(rows.preview_hex(1), format_hex_bytes(kDeviceDescriptor));
    // Every text of an import is what the row's numbers give: no text is kept aside.
    for (const TransferRow& row : rows)
        EXPECT_FALSE(row.has(TransferRow::kExceptions));

    ASSERT_EQ(doc.devices.size(), 1u);
    const UsbDeviceSummary& dev = doc.devices[0];
    EXPECT_EQ(dev.key, "linux:1:5");
    EXPECT_EQ(dev.platform, CapturePlatform::Linux);
    EXPECT_EQ(dev.bus, 1);
    EXPECT_EQ(dev.address, 5);
    EXPECT_EQ(dev.product, "USB Device Bus 1 Addr 5");
    // The vendor and product ids are known only because the answered descriptor was decoded; the
    // usbmon headers carry just the bus and address used for the key and the product name.
    EXPECT_EQ(dev.vid, "0483");
    EXPECT_EQ(dev.pid, "5740");
    ASSERT_TRUE(dev.device_class);
    EXPECT_EQ(*dev.device_class, doc.descriptors.at(0).fields.at("Device Class"));
    EXPECT_FALSE(dev.manufacturer || dev.serial || dev.usb_version || dev.speed);

    ASSERT_EQ(doc.descriptors.size(), 1u);
    EXPECT_EQ(doc.descriptors[0].id, "desc-0");
    EXPECT_EQ(doc.descriptors[0].packet_id, "packet-1");

    ASSERT_EQ(session.transactions.size(), 1u);
    const TransactionView tx = session.transaction(0);
    EXPECT_EQ(tx.submit_packet_id(), "packet-0");
    EXPECT_EQ(tx.complete_packet_id(), "packet-1");
    EXPECT_EQ(tx.primary_packet_id(), "packet-1");
    EXPECT_EQ(tx.duration_us(), 250u);
    EXPECT_EQ(tx.badge(), "ENUM");
    // The transaction takes its time from the submission, although its primary packet is the
    // completion.
    EXPECT_EQ(tx.timestamp(), sub.timestamp);
    EXPECT_EQ(tx.urb_id(), sub.urb_id);
    EXPECT_EQ(tx.device_key(), "linux:1:5");
    EXPECT_EQ(tx.actual_length(), 18u);
    EXPECT_EQ(tx.payload().size(), 18u);
    EXPECT_EQ(doc.statistics.total_packets, 2u);
    // Both rows report an actual length of 18, yet the total is 18 and not 36: the transfer's
    // bytes are counted once.
    EXPECT_EQ(doc.statistics.total_bytes, 18u);
    EXPECT_TRUE(doc.diagnostics.empty());
}

TEST_F(ImportTest, UsbpcapPcapngFailuresBecomeNumberedDiagnostics) {
    PcapngWriter ng;
    ng.section().interface(249);
    std::uint64_t ts = 1'000'000;
    // Captures ts by reference and moves it on after each record, so that the records get rising
    // timestamps in the order of the calls.
    auto add = [&](UsbpcapHeader h, const Bytes& payload = {}) {
        ng.enhanced(0, ts++, testing::usbpcap_record(h, payload));
    };
    UsbpcapHeader out;
    out.irp_id = 0x10;
    out.bus = 1;
    out.device = 5;
    out.endpoint = 0x02;
    out.transfer = 3;
    add(out, Bytes{0xA5, 0x5A});
    // Keeps the irp_id of the request, which is what pairs the two. Info 1 marks the record as
    // travelling back from the device.
    UsbpcapHeader back = out;
    back.info = 1;
    back.status = 0xC0000004;  // USBD_STATUS_STALL_PID
    add(back);
    // A new id in both headers starts a second transfer; with the old one, the records could not
    // be told apart from the first pair.
    out.irp_id = 0x11;
    add(out, Bytes{0x01});
    back.irp_id = 0x11;
    back.status = 0xC0000011;  // USBD_STATUS_XACT_ERROR
    add(back);

    const CaptureSession session = import_ok("stall.pcapng", ng.bytes());
    const SessionDocument& doc = session.document;
    ASSERT_EQ(doc.devices.size(), 1u);
    EXPECT_EQ(doc.devices[0].key, "windows:1:5");
    EXPECT_EQ(doc.devices[0].platform, CapturePlatform::Windows);
    EXPECT_EQ(doc.devices[0].product, "USB Device Bus 1 Addr 5");
    ASSERT_EQ(doc.diagnostics.size(), 2u);
    EXPECT_EQ(doc.diagnostics[0].id, "diag-0");
    EXPECT_EQ(doc.diagnostics[1].id, "diag-1");
    // The diagnostic points at the completion, packet 1, where the failure status was read, not at
    // the submission.
    EXPECT_EQ(doc.diagnostics[0].related.at(0).id, "packet-1");
    EXPECT_EQ(doc.statistics.error_count, 2u);
    ASSERT_EQ(session.transactions.size(), 2u);
    EXPECT_TRUE(session.transaction(0).summary().ends_with("STALL"));
    EXPECT_TRUE(session.transaction(1).summary().ends_with("XACT"));
    EXPECT_TRUE(session.transaction(1).is_error());
    // The status is unsigned in the file but kept as a signed 32-bit number, so 0xC0000011 is held
    // as -1073741807. The cast makes the expected value the same type.
    EXPECT_EQ(session.transaction(1).status(), static_cast<std::int32_t>(0xC0000011));
    EXPECT_EQ(session.transaction(0).device_key(), "windows:1:5");
    // The OUT payloads travel on the submissions, as read.
    const auto sent = session.transaction(0).payload();
    EXPECT_EQ(Bytes(sent.begin(), sent.end()), (Bytes{0xA5, 0x5A}));
    EXPECT_EQ(session.transfers.data_ref(0), "payload-0");
}

TEST_F(ImportTest, Usbmon48AndPreviewTruncation) {
    UsbmonHeader h;
    h.urb_id = 7;
    h.type = 'C';
    h.transfer = 3;
    h.endpoint = 0x81;
    h.device = 9;
    h.bus = 2;
    // Link type 189 goes with the 48-byte usbmon header, so the records must be built in the
    // Header48 form to match.
    PcapWriter pcap(189);
    // Three sizes around the preview limit of 96 bytes: 200 is cut and flagged while the payload
    // keeps all 200, exactly 96 is whole and not flagged, and an empty record gets no payload
    // reference.
    pcap.packet(testing::usbmon_record(h, Bytes(200, 0x41), testing::UsbmonForm::Header48));
    pcap.packet(testing::usbmon_record(h, Bytes(96, 0x42), testing::UsbmonForm::Header48));
    pcap.packet(testing::usbmon_record(h, {}, testing::UsbmonForm::Header48));
    const CaptureSession session = import_ok("x.pcap", pcap.bytes());
    const TransferTable& rows = session.transfers;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.preview_length(0), 96u);
    EXPECT_TRUE(rows.preview_truncated(0));
    EXPECT_EQ(rows.payload(0).size(), 200u);
    EXPECT_EQ(rows.preview_ascii(0), std::string(96, 'A'));
    EXPECT_FALSE(rows.preview_truncated(1));
    EXPECT_EQ(rows.preview_length(1), 96u);
    EXPECT_FALSE(rows.data_ref(2));
    EXPECT_FALSE(rows.has_payload(2));
    EXPECT_TRUE(session.transaction(0).payload_truncated());
    EXPECT_EQ(rows.urb_id(0), "7");
    EXPECT_EQ(rows.event_type(0), "callback");
    EXPECT_EQ(session.document.devices.at(0).key, "linux:2:9");
    EXPECT_EQ(session.document.devices.at(0).platform, CapturePlatform::Linux);
}

TEST_F(ImportTest, DarwinRecordsGiveMacosDevices) {
    testing::DarwinHeader h;
    h.io_id = 0x42;
    h.request_type = 1;
    h.device = 3;
    h.endpoint = 0x81;
    h.endpoint_type = 3;
    PcapWriter pcap(266);
    pcap.packet(testing::darwin_record(h, kKeyReport));
    const CaptureSession session = import_ok("mac.pcap", pcap.bytes());
    ASSERT_EQ(session.document.devices.size(), 1u);
    // Only the prefix of the key is fixed here. The check further down that the transfer's
    // device_key equals the device's key is what ties the two together.
    EXPECT_TRUE(session.document.devices[0].key.starts_with("macos:"));
    EXPECT_EQ(session.document.devices[0].platform, CapturePlatform::Macos);
    ASSERT_EQ(session.transfers.size(), 1u);
    EXPECT_EQ(session.transfers.id(0), "packet-0");
    // Ids are written in hexadecimal without a prefix or leading zeros: 0x42 gives "42".
    EXPECT_EQ(session.transfers.urb_id(0), "42");
    EXPECT_EQ(session.transfers.device_key(0), session.document.devices[0].key);
    EXPECT_EQ(session.transfers.data_ref(0), "payload-0");
}

TEST_F(ImportTest, MixedLinkTypesKeepUsbRecordsWithGappedIds) {
    const Bytes ethernet(60, 0xEE);
    UsbpcapHeader h;
    h.irp_id = 1;
    h.endpoint = 0x81;
    h.transfer = 1;
    h.device = 4;
    PcapngWriter ng;
    // Interface 0 is Ethernet and interface 1 is USBPcap. The first argument of enhanced picks the
    // interface, so link types alternate from record to record.
    ng.section().interface(1).interface(249);
    ng.enhanced(0, 1, ethernet);
    ng.enhanced(1, 2, testing::usbpcap_record(h));
    ng.enhanced(0, 3, ethernet);
    // Reuses the header with its irp_id, so this record completes the earlier submission even
    // though an Ethernet frame lies between them.
    h.info = 1;
    ng.enhanced(1, 4, testing::usbpcap_record(h, kKeyReport));
    const CaptureSession session = import_ok("mixed.pcapng", ng.bytes());
    ASSERT_EQ(session.transfers.size(), 2u);
    // The four records are numbered 0 to 3 in file order. The Ethernet frames take 0 and 2, which
    // leaves 1 and 3 for the USB records, and the payload and transaction references use these
    // same numbers.
    EXPECT_EQ(session.transfers.id(0), "packet-1");
    EXPECT_EQ(session.transfers.id(1), "packet-3");
    EXPECT_EQ(session.transfers.data_ref(1), "payload-3");
    EXPECT_FALSE(session.transfers.data_ref(0));
    EXPECT_TRUE(session.transfers.has_payload(1));
    ASSERT_EQ(session.transactions.size(), 1u);
    EXPECT_EQ(session.transaction(0).submit_packet_id(), "packet-1");
    EXPECT_EQ(session.transaction(0).complete_packet_id(), "packet-3");
    // The HID report decodes into an event numbered across the session.
    ASSERT_FALSE(session.document.decoded_events.empty());
    const DecodedEvent report = session.document.decoded_events[0];
    EXPECT_EQ(report.id, "ev-0");
    EXPECT_EQ(report.packet_id, "packet-3");
    EXPECT_EQ(report.timestamp, session.transfers.timestamp(1));
    // The decoded report also decides the badge: the transaction shows HID once an event belongs
    // to its completion.
    EXPECT_EQ(session.transaction(0).badge(), "HID");
}

TEST_F(ImportTest, DevicesInAscendingKeyOrder) {
    // The device on bus 2 is written first, so the expected order can only come from sorting the
    // keys, not from the order of appearance.
    UsbmonHeader a;
    a.type = 'S';
    a.bus = 2;
    a.device = 4;
    UsbmonHeader b = a;
    b.bus = 1;
    b.device = 9;
    PcapWriter pcap(220);
    pcap.packet(testing::usbmon_record(a)).packet(testing::usbmon_record(b));
    const CaptureSession session = import_ok("two.pcap", pcap.bytes());
    ASSERT_EQ(session.document.devices.size(), 2u);
    EXPECT_EQ(session.document.devices[0].key, "linux:1:9");
    EXPECT_EQ(session.document.devices[1].key, "linux:2:4");
}

TEST_F(ImportTest, ContainerAndLinkTypeErrors) {
    EXPECT_EQ(import_error(write("empty.pcap", {})), "PCAP read failed: capture file is too short");
    // A container that is valid but holds no records gets a different answer from an empty file,
    // which cannot even be read as a capture.
    EXPECT_EQ(import_error(write("header.pcap", PcapWriter(220).bytes())),
              "No USB records found in capture file.");
    const Bytes frame(40, 0x11);
    // Both link types are named in the message as network captures; 147 below is neither network
    // nor USB and gets the list of supported types instead.
    for (const std::uint32_t link : {1u, 113u}) {
        EXPECT_EQ(import_error(write("net.pcap", PcapWriter(link).packet(frame).bytes())),
                  "This file uses network link type DLT " + std::to_string(link) +
                      " (Ethernet/IP), not USB.");
    }
    EXPECT_EQ(import_error(write("odd.pcap", PcapWriter(147).packet(frame).bytes())),
              "Unsupported link type DLT 147. Korvane imports USBPcap (249), Linux usbmon "
              "(220/189), and macOS USB (266).");
    // USB link type, but every record is too short for its header.
    EXPECT_EQ(import_error(write("short.pcap", PcapWriter(220).packet(frame).bytes())),
              "No USB records found in capture file.");
    const std::string garbage = import_error(write("garbage.pcap", Bytes(64, 0x5A)));
    // Only the prefix is fixed, so the reader's own wording for an unknown format may change; the
    // text is printed if the check fails.
    EXPECT_TRUE(garbage.starts_with("PCAP read failed: ")) << garbage;
}

// Two usbmon transfers (submission and completion each) of one device.
Bytes usbmon_capture_of_four_records() {
    UsbmonHeader s;
    s.urb_id = 0xffff8800aabb0001;
    s.type = 'S';
    s.transfer = 3;
    s.endpoint = 0x81;
    s.device = 2;
    s.bus = 1;
    s.status = -115;
    s.length = 8;
    UsbmonHeader c = s;
    c.type = 'C';
    c.status = 0;
    PcapWriter pcap(220);
    // Both transfers use the same urb_id. Each submission is completed before the next begins, one
    // second later, so the id is free to be used again.
    for (std::uint32_t i = 0; i < 2; ++i) {
        pcap.packet(testing::usbmon_record(s), 1'700'000'000 + i, 100);
        pcap.packet(testing::usbmon_record(c, kKeyReport), 1'700'000'000 + i, 300);
    }
    return pcap.bytes();
}

TEST_F(ImportTest, CaptureCutShortImportsItsWholeRecordsWithANote) {
    const Bytes whole = usbmon_capture_of_four_records();
    const std::size_t last_record = 64 + kKeyReport.size();  // header 16 + usbmon 48 + data
    struct Case {
        const char* label;
        std::size_t drop;  // bytes cut off the end
        std::uint64_t kept;
    } cases[] = {
        {"inside the last record's data", 3, 3},
        {"inside the last record's header", last_record - 7, 3},
        {"right after the third record's header", last_record * 2 - 16, 2},
    };
    // An ASSERT that fails in the loop ends the whole test, not just one case; the trace names the
    // case that was running.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes cut(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.drop));
        ImportNotes notes;
        auto result = import_capture_file(write("cut.pcap", cut), &notes);
        ASSERT_TRUE(result) << format_backend_error(result.error());
        EXPECT_EQ(result->transfers.size(), c.kept);
        // Ids count from 0 while the note gives a number of records: with 3 kept, the last id is
        // packet-2 and the note says 3.
        EXPECT_EQ(result->transfers.id(result->transfers.size() - 1),
                  "packet-" + std::to_string(c.kept - 1));
        EXPECT_EQ(result->document.statistics.total_packets, c.kept);
        EXPECT_EQ(notes.cut_short_after, c.kept);
    }

    ImportNotes notes;
    // Starts from a stale value to show that the import clears the note itself, so a caller may
    // reuse one ImportNotes for several files.
    notes.cut_short_after = 99;
    ASSERT_TRUE(import_capture_file(write("whole.pcap", whole), &notes));
    EXPECT_FALSE(notes.cut_short_after);  // a whole file has nothing to tell

    // Cut inside its first record, a file has nothing to keep: it is refused as before.
    const Bytes first_cut(whole.begin(), whole.begin() + 24 + 20);
    EXPECT_EQ(import_error(write("first.pcap", first_cut)),
              "PCAP read failed: pcap packet record is truncated");

    EXPECT_EQ(capture_cut_short_text(1419),
              "The capture is cut short after record 1419: the file ends inside the next "
              "record, or is still being written. Records 1 to 1419 were imported.");
}

// Empty records hold no USB data: a file of nothing else is answered as one with
// no USB record, and USB records among them keep their places in the file as ids.
TEST_F(ImportTest, EmptyRecordsAreSkippedWhereTheyLie) {
    constexpr std::size_t kEmpty = 50'000;
    Bytes zeros = PcapWriter(220).bytes();
    // A pcap record header is 16 bytes, and one filled with zeros declares a length of 0. Each run
    // of 16 zero bytes is therefore a complete empty record, 50,000 of them here.
    zeros.resize(zeros.size() + kEmpty * 16, 0);
    EXPECT_EQ(import_error(write("zeros.pcap", zeros)), "No USB records found in capture file.");
    Bytes ethernet_zeros = PcapWriter(1).bytes();
    ethernet_zeros.resize(ethernet_zeros.size() + kEmpty * 16, 0);
    EXPECT_EQ(import_error(write("ethernet.pcap", ethernet_zeros)),
              "This file uses network link type DLT 1 (Ethernet/IP), not USB.");

    UsbmonHeader s;
    s.type = 'S';
    s.transfer = 3;
    s.endpoint = 0x81;
    s.device = 2;
    s.bus = 1;
    s.status = -115;
    UsbmonHeader c = s;
    c.type = 'C';
    c.status = 0;
    PcapWriter pcap(220);
    for (std::size_t i = 0; i < kEmpty; ++i)
        pcap.packet({});
    // Follows the empty records 0 to 49,999, so its id is packet-50000. Three more empty ones take
    // 50,001 to 50,003, and the completion lands on 50,004, which is kEmpty + 4.
    pcap.packet(testing::usbmon_record(s));
    for (std::size_t i = 0; i < 3; ++i)
        pcap.packet({});
    pcap.packet(testing::usbmon_record(c, kKeyReport));
    Bytes file = pcap.bytes();
    file.resize(file.size() + 16 * 7, 0);  // seven more empty records
    // Five bytes are less than a 16-byte record header, so the file counts as cut short here and
    // the note is filled in.
    file.resize(file.size() + 5, 0);       // and the start of one more
    ImportNotes notes;
    auto session = import_capture_file(write("sparse.pcap", file), &notes);
    ASSERT_TRUE(session) << format_backend_error(session.error());
    ASSERT_EQ(session->transfers.size(), 2u);
    EXPECT_EQ(session->transfers.id(0), "packet-" + std::to_string(kEmpty));
    EXPECT_EQ(session->transfers.id(1), "packet-" + std::to_string(kEmpty + 4));
    EXPECT_EQ(session->transfers.data_ref(1), "payload-" + std::to_string(kEmpty + 4));
    ASSERT_EQ(session->transactions.size(), 1u);
    // The file's whole records, empty ones included.
    EXPECT_EQ(notes.cut_short_after, kEmpty + 5 + 7);
}

TEST_F(ImportTest, PcapngStillBeingWrittenImportsItsWholeBlocks) {
    const Bytes whole = PcapngWriter()
                            .section()
                            .interface(220)
                            .enhanced(0, 1, testing::usbmon_record(UsbmonHeader{}))
                            .enhanced(0, 2, testing::usbmon_record(UsbmonHeader{}))
                            .bytes();
    // Taking 10 bytes off the end damages only the second packet block. The first is whole and is
    // imported, so both the transfer count and the note are 1.
    const Bytes cut(whole.begin(), whole.end() - 10);
    ImportNotes notes;
    auto result = import_capture_file(write("live.pcapng", cut), &notes);
    ASSERT_TRUE(result) << format_backend_error(result.error());
    EXPECT_EQ(result->transfers.size(), 1u);
    EXPECT_EQ(notes.cut_short_after, 1u);
}

TEST(CaptureTitle, LastPlainComponent) {
    // Slashes of both kinds separate parts on each platform, and a drive prefix is dropped. A
    // trailing slash or "." is passed over, so "dir/./" gives "dir", but ".." is not resolved and
    // gives the default title. Bytes that are not valid UTF-8 become U+FFFD: two for the stray FF
    // and C3, one for the cut sequence E2 82.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\captures\\enum.pcapng", "enum.pcapng"},
        {"/home/user/usb.pcap", "usb.pcap"},
        {"relative/dir/x.cap", "x.cap"},
        {"mixed\\dirs/file.pcap", "file.pcap"},
        {"trailing/slash/", "slash"},
        {"dir/./", "dir"},
        {"file.pcap", "file.pcap"},
        {"C:file.pcap", "file.pcap"},
        {"", "Imported USB Capture"},
        {"/", "Imported USB Capture"},
        {"C:", "Imported USB Capture"},
        {"C:\\", "Imported USB Capture"},
        {".", "Imported USB Capture"},
        {"captures/..", "Imported USB Capture"},
        {"bad\xFF\xC3name.pcap", "bad\xEF\xBF\xBD\xEF\xBF\xBDname.pcap"},
        {"ok\xE2\x82\xAC.pcap", "ok\xE2\x82\xAC.pcap"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD"},
    };
    for (const auto& [path, title] : cases) {
        EXPECT_EQ(capture_title_for_path(path), title) << path;
    }
}

TEST(DeviceInventoryRow, Cells) {
    UsbDeviceSummary s;
    s.key = "linux:1:7";
    s.vid = "0483";
    s.pid = "5740";
    s.bus = 1;
    // Without a product the name falls back to vid:pid. A bus without an address is not enough for
    // a location, so that cell stays empty until both are set and "1/7" appears.
    EXPECT_EQ(device_inventory_row(s),
              (std::array<std::string, 7>{"0483:5740", "0483:5740", "", "", "", "", ""}));
    s.address = 7;
    s.product = "Hub";
    s.manufacturer = "ST";
    s.serial = "123";
    s.speed = "480";
    s.device_class = "Miscellaneous";
    EXPECT_EQ(device_inventory_row(s), (std::array<std::string, 7>{"Hub", "0483:5740", "1/7", "ST",
                                                                   "123", "480", "Miscellaneous"}));
    UsbDeviceSummary bare;
    bare.key = "windows:2:3";
    bare.vid = "0483";
    // With a vid but no pid there is no id pair to show: the name falls back to the device key and
    // the id cell holds a dash.
    const auto cells = device_inventory_row(bare);
    EXPECT_EQ(cells[0], "windows:2:3");
    EXPECT_EQ(cells[1], "\xE2\x80\x94");
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// An import notes the file's bytes while it reads them and the records while it decodes them,
// each stage to its end; a cancel seen at a note stops it with the cancelled error and no
// session.
TEST(ImportProgress, NotesBytesThenRecordsAndStopsWhenCancelled) {
    const auto dir = testing::make_temp_dir("korvane-import-progress");
    UsbmonHeader submit;
    submit.type = 'S';
    submit.bus = 1;
    submit.device = 3;
    PcapWriter pcap(220);
    constexpr int kRecords = 10'000;  // more than one note's worth of records
    for (int i = 0; i < kRecords; ++i)
        pcap.packet(testing::usbmon_record(submit));
    const auto path = dir / "many.pcap";
    testing::write_file_bytes(path, pcap.bytes());
    const std::uint64_t file_bytes = std::filesystem::file_size(path);

    std::vector<WorkProgress> seen;
    // The callback collects the notes in order, and the flag is left unset, so this first import
    // runs to its end.
    WorkMonitor watching(make_cancel_flag(), [&](const WorkProgress& p) { seen.push_back(p); });
    auto imported = import_capture_file(path, nullptr, &watching);
    ASSERT_TRUE(imported) << format_backend_error(imported.error());
    EXPECT_EQ(imported->transfers.size(), static_cast<std::size_t>(kRecords));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().stage, WorkStage::Reading);
    // The note with all bytes read is searched for rather than expected at a fixed place, since
    // the number of notes before it depends on how the reading is split up.
    const auto read_end = std::find(seen.begin(), seen.end(),
                                    WorkProgress{WorkStage::Reading, file_bytes, file_bytes});
    EXPECT_NE(read_end, seen.end());
    EXPECT_EQ(seen.back(), (WorkProgress{WorkStage::Decoding, kRecords, kRecords}));

    // Cancels once in each stage, to show that both the reading and the decoding look at the flag.
    for (const WorkStage stop_at : {WorkStage::Reading, WorkStage::Decoding}) {
        const CancelFlag flag = make_cancel_flag();
        WorkMonitor cancelling(flag, [&](const WorkProgress& p) {
            // The flag is raised from inside the import's own callback, so the import must look at
            // it again after giving a note. Both objects live for one round of the loop, so the
            // second round starts with a flag that is not set.
            if (p.stage == stop_at) flag->store(true);
        });
        auto cancelled = import_capture_file(path, nullptr, &cancelling);
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(cancelled.error(), work_cancelled_error());
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvane
