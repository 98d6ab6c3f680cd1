/*
 * Pins the built-in lab capture sessions to literal values, so a change to their events, timing or
 * wording shows up as a failing test. Each test builds a finished session from a selector, then
 * reads its rows through the two helpers below and its transactions through the views. Rows hold
 * the submissions and callbacks in push order, and a transaction joins the two rows of one URB.
 * The last test drives the builder by hand: events are pushed first, then the builder is moved
 * into the finishing call, which yields the session.
 */
#include "domain/examples.hpp"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// Gives row n as a whole record rather than a view of the table, so that fields and complete
// records can be compared. The row must exist, which is why the tests that compute an index assert
// the row count first.
UsbTransfer transfer(const CaptureSession& s, std::size_t n) {
    return s.transfers.transfer(n);
}

// Copies the row's bytes into an owning container, so a test can take their size or compare them
// with a literal using ==.
Bytes payload(const CaptureSession& s, std::size_t n) {
    const auto bytes = s.transfers.payload(n);
    return Bytes(bytes.begin(), bytes.end());
}

TEST(LabCatalogue, IdsTitlesAndFallback) {
    EXPECT_EQ(lab_capture_entry(LabCapture::Stm32EnumStall).id, "lab-stm32-enum-stall");
    // The three escapes are the UTF-8 bytes of a dash. The space after \x94 has to stay: a hex
    // escape takes in every hex digit that follows, so a letter such as the B of Bulk placed
    // directly after it would become part of the escape.
    EXPECT_EQ(lab_capture_entry(LabCapture::Stm32EnumStall).title,
              "STM32H7 \xE2\x80\x94 Bulk STALL & BOS Failure");
    EXPECT_EQ(lab_capture_entry(LabCapture::Stm32EnumGolden).title,
              "STM32H7 \xE2\x80\x94 Reference Capture");
    EXPECT_EQ(lab_capture_entry(LabCapture::HidKeyboardJitter).id, "lab-hid-keyboard-jitter");
    EXPECT_EQ(lab_capture_entry(LabCapture::HidKeyboardJitter).title,
              "HID Keyboard & Mouse \xE2\x80\x94 Jitter");
    EXPECT_EQ(lab_capture_entry(LabCapture::CdcAtModem).id, "lab-cdc-at-modem");
    EXPECT_EQ(lab_capture_entry(LabCapture::CdcAtModem).title,
              "CDC-ACM Modem \xE2\x80\x94 AT Handshake");
    EXPECT_EQ(lab_capture_entry(LabCapture::MscScsiSense).id, "lab-msc-scsi-sense");
    EXPECT_EQ(lab_capture_entry(LabCapture::MscScsiSense).title,
              "Mass Storage BOT \xE2\x80\x94 SCSI Error");

    // 7 names no catalogue entry, and the build falls back to the failing STM32 example instead of
    // reporting an error.
    const CaptureSession seven = build_lab_session(static_cast<LabCapture>(7));
    EXPECT_EQ(seven.document.session_id, "lab-stm32-enum-stall");
    EXPECT_EQ(seven, build_lab_session(LabCapture::Stm32EnumStall));  // and deterministic
}

// Every example holds exactly two events per transaction, for instance 32 events and 16
// transactions, since each URB has one submission and one callback. Adding a URB to an example
// therefore raises the first count by two and the second by one.
TEST(LabExamples, CountsOfEveryExample) {
    struct Case {
        LabCapture selector;
        std::size_t events, transactions, diagnostics;
    } cases[] = {
        {LabCapture::Stm32EnumStall, 32, 16, 2},    {LabCapture::Stm32EnumGolden, 30, 15, 0},
        {LabCapture::HidKeyboardJitter, 22, 11, 0}, {LabCapture::CdcAtModem, 18, 9, 0},
        {LabCapture::MscScsiSense, 12, 6, 1},
    };
    for (const auto& c : cases) {
        const CaptureSession s = build_lab_session(c.selector);
        const auto& doc = s.document;
        SCOPED_TRACE(doc.session_id);
        EXPECT_EQ(doc.session_id, lab_capture_entry(c.selector).id);
        EXPECT_EQ(s.title, lab_capture_entry(c.selector).title);
        // This has to be an assertion that stops the test, because the lines after it index the
        // last row from the expected count.
        ASSERT_EQ(s.transfers.size(), c.events);
        // Packet ids count from zero, so the last of 32 events is packet-31.
        EXPECT_EQ(transfer(s, c.events - 1).id, "packet-" + std::to_string(c.events - 1));
        EXPECT_EQ(s.transactions.size(), c.transactions);
        EXPECT_EQ(doc.diagnostics.size(), c.diagnostics);
        EXPECT_EQ(doc.statistics.total_packets, c.events);
        EXPECT_EQ(doc.statistics.error_count, c.diagnostics);
        EXPECT_EQ(doc.state.status, CaptureStatus::Finished);
        // The capture's start and end are the times of the first and last rows pushed, not a
        // search for the smallest and largest timestamp.
        EXPECT_EQ(doc.state.started_at, transfer(s, 0).timestamp);
        EXPECT_EQ(doc.state.ended_at, transfer(s, c.events - 1).timestamp);
        EXPECT_FALSE(doc.request || doc.adapter);
        EXPECT_EQ(doc.filters, PacketFilter{});
        EXPECT_EQ(doc.metadata, (std::map<std::string, std::string>{{"title", s.title},
                                                                    {"origin", "built-in-lab"}}));
        ASSERT_EQ(doc.devices.size(), 1u);
        EXPECT_EQ(doc.devices[0].platform, CapturePlatform::Linux);
        // URB ids are hex text without a prefix. The builder starts from 0x88001000 and steps
        // before use, so the first URB is 88001001.
        EXPECT_EQ(transfer(s, 0).urb_id, "88001001");
        for (const TransactionView t : s.transaction_views()) {
            EXPECT_TRUE(t.complete_packet_id()) << t.tx_id();  // every URB completes
        }
        // The examples name a row's payload "payload-{n+1}": kept as written.
        for (std::size_t i = 0; i < s.transfers.size(); ++i) {
            const auto ref = s.transfers.data_ref(i);
            // A data reference and stored bytes go together: a row has both or neither. References
            // count from one while rows count from zero, so row 8 names payload-9.
            EXPECT_EQ(ref.has_value(), s.transfers.has_payload(i)) << i;
            if (ref) {
                EXPECT_EQ(*ref, "payload-" + std::to_string(i + 1));
            }
        }
        for (std::size_t i = 0; i < doc.diagnostics.size(); ++i) {
            EXPECT_EQ(doc.diagnostics[i].id, "diag-" + std::to_string(i));
        }
    }
}

TEST(LabExamples, FailingStm32Details) {
    const CaptureSession s = build_lab_session(LabCapture::Stm32EnumStall);
    const SessionDocument& doc = s.document;
    EXPECT_EQ(doc.statistics.total_bytes, 198u);
    EXPECT_EQ(doc.state.started_at, "2026-11-28T10:15:00.001200Z");
    EXPECT_EQ(doc.state.ended_at, "2026-11-28T10:15:00.082935Z");
    // Row 31 belongs to the sixteenth URB, and 0x88001000 + 16 is 0x88001010.
    EXPECT_EQ(transfer(s, 31).urb_id, "88001010");

    const UsbTransfer stalled = transfer(s, 17);
    EXPECT_EQ(stalled.urb_id, "88001009");
    EXPECT_EQ(stalled.event_type, "callback");
    EXPECT_EQ(stalled.timestamp, "2026-11-28T10:15:00.036250Z");
    // -32 is -EPIPE, the status Linux gives a URB whose endpoint stalled. No bytes were
    // transferred, so the row has neither an actual length nor a data reference.
    EXPECT_EQ(stalled.status, -32);
    EXPECT_EQ(stalled.actual_length, 0u);
    EXPECT_FALSE(stalled.data_ref);
    EXPECT_EQ(transfer(s, 5).status, -32);  // the BOS request
    ASSERT_EQ(doc.diagnostics.size(), 2u);
    // Each diagnostic points at the callback row, where the failing status is known, not at the
    // submission before it.
    EXPECT_EQ(doc.diagnostics[0].related.at(0).id, "packet-5");
    EXPECT_EQ(doc.diagnostics[1].related.at(0).id, "packet-17");

    // SET_LINE_CODING carries its 7 bytes on the submission.
    const UsbTransfer line_coding = transfer(s, 8);
    EXPECT_EQ(line_coding.data_ref, "payload-9");
    EXPECT_EQ(line_coding.actual_length, 7u);
    EXPECT_EQ(line_coding.captured_length, 7u);
    EXPECT_EQ(payload(s, 8).size(), 7u);
    // The callback reports the 7 bytes sent, but holds none of them: the data of an OUT transfer
    // is recorded with its submission. Actual and captured length therefore differ here.
    const UsbTransfer line_coding_done = transfer(s, 9);
    EXPECT_EQ(line_coding_done.actual_length, 7u);
    EXPECT_EQ(line_coding_done.captured_length, 0u);
    EXPECT_FALSE(line_coding_done.data_ref);
    EXPECT_FALSE(s.transfers.has_payload(9));

    const UsbTransfer banner = transfer(s, 13);
    // A short read: 24 bytes were asked for and 22 arrived. The captured length follows what
    // arrived, not what was requested.
    EXPECT_EQ(banner.requested_length, 24u);
    EXPECT_EQ(banner.actual_length, 22u);
    EXPECT_EQ(banner.captured_length, 22u);
    // The odd rows from 21 to 31 are the callbacks of six reads, each asking for 18 bytes and
    // receiving 17.
    for (std::size_t cb = 21; cb < 32; cb += 2) {
        EXPECT_EQ(transfer(s, cb).requested_length, 18u);
        EXPECT_EQ(transfer(s, cb).actual_length, 17u);
        EXPECT_EQ(transfer(s, cb).captured_length, 17u);
    }
    EXPECT_EQ(payload(s, 25), Bytes(std::string_view("SENS:02,T=24.2C\r\n").begin(),
                                    std::string_view("SENS:02,T=24.2C\r\n").end()));

    ASSERT_EQ(doc.annotations.size(), 1u);
    // The note and the timeline event below carry the timestamp and id of the stalled callback, so
    // all three must change together if that event moves.
    EXPECT_EQ(doc.annotations[0],
              (SessionAnnotation{
                  "note-1", "packet", "packet-17",
                  "Length byte 0xFF + zero CRC triggered Bulk OUT STALL (-EPIPE) on EP 0x02.",
                  "2026-11-28T10:15:00.036250Z"}));
    ASSERT_EQ(doc.timeline.size(), 1u);
    const TimelineEvent& tl = doc.timeline[0];
    EXPECT_EQ(tl.id, "tl-1");
    EXPECT_EQ(tl.timestamp, "2026-11-28T10:15:00.036250Z");
    EXPECT_EQ(tl.severity, Severity::Error);
    EXPECT_EQ(tl.label, "Bulk EP 0x02 OUT stalled (-EPIPE)");
    EXPECT_EQ(tl.details, "Firmware rejected malformed 0xA55A frame length field.");
    EXPECT_EQ(tl.related, (std::vector<EvidenceRef>{{"packet", "packet-17"}}));

    // Transactions: the BOS request and the frame stall are errors.
    const TransactionView bos = s.transaction(2);
    EXPECT_TRUE(bos.is_error());
    EXPECT_EQ(bos.badge(), "ENUM");
    EXPECT_EQ(bos.duration_us(), 490u);
    EXPECT_TRUE(s.transaction(8).is_error());
    EXPECT_EQ(s.transaction(8).primary_packet_id(), "packet-17");
    EXPECT_EQ(s.transaction(4).badge(), "CDC");  // SET_LINE_CODING

    const UsbDeviceSummary& dev = doc.devices[0];
    EXPECT_EQ(dev.key, "linux:1:7");
    EXPECT_EQ(dev.product, "STM32H7 Sensor Hub (HID+CDC)");
    ASSERT_EQ(dev.interfaces.size(), 3u);
    EXPECT_EQ(dev.interfaces[1],
              (UsbInterfaceSummary{1, "CDC Data", 10, 0, 0, std::string("cdc_acm")}));
}

TEST(LabExamples, ReferenceStm32Details) {
    const CaptureSession s = build_lab_session(LabCapture::Stm32EnumGolden);
    const SessionDocument& doc = s.document;
    EXPECT_EQ(doc.session_id, "lab-stm32-enum-golden");
    EXPECT_EQ(doc.metadata.at("title"), "STM32H7 \xE2\x80\x94 Reference Capture");
    EXPECT_TRUE(doc.timeline.empty());
    EXPECT_TRUE(doc.annotations.empty());
    EXPECT_TRUE(doc.diagnostics.empty());
    // Start and end match the failing example although this one has two rows fewer.
    EXPECT_EQ(doc.state.started_at, "2026-11-28T10:15:00.001200Z");
    EXPECT_EQ(doc.state.ended_at, "2026-11-28T10:15:00.082935Z");
    const UsbDeviceSummary& dev = doc.devices.at(0);
    // The interface list is taken from the device under test, so this comparison covers the other
    // fields only.
    EXPECT_EQ(
        dev, (UsbDeviceSummary{"linux:1:7", CapturePlatform::Linux, 1, 7, "0483", "5740",
                               "STMicroelectronics", "STM32H7 Sensor Hub (HID+CDC)", "396A34593132",
                               "2.00", "Miscellaneous", "480", dev.interfaces}));
    // Device, configuration and BOS descriptors decode and are numbered in order.
    ASSERT_GE(doc.descriptors.size(), 3u);
    for (std::size_t i = 0; i < doc.descriptors.size(); ++i) {
        EXPECT_EQ(doc.descriptors[i].id, "desc-" + std::to_string(i));
    }
    EXPECT_EQ(doc.descriptors[0].kind, "device-descriptor");
    // The descriptor is credited to packet-1, the callback that returned its bytes, not to the
    // request in packet-0.
    EXPECT_EQ(doc.descriptors[0].packet_id, "packet-1");
}

TEST(LabExamples, HidKeyboardReportsCompleteOutOfOrder) {
    const CaptureSession s = build_lab_session(LabCapture::HidKeyboardJitter);
    const UsbDeviceSummary& dev = s.document.devices.at(0);
    EXPECT_EQ(dev.key, "linux:2:4");
    EXPECT_EQ(dev.vid, "3434");
    EXPECT_EQ(dev.speed, "12");
    EXPECT_EQ(dev.interfaces,
              (std::vector<UsbInterfaceSummary>{{0, "HID", 3, 1, 1, std::string("usbhid")}}));
    // Events stay in push order; the sixth report (URB 88001007) completes late.
    EXPECT_EQ(transfer(s, 13).urb_id, "88001007");
    EXPECT_EQ(transfer(s, 13).event_type, "callback");
    EXPECT_EQ(transfer(s, 13).timestamp, "2026-11-28T10:15:00.089400Z");
    const TransactionView late = s.transaction(6);
    EXPECT_EQ(late.urb_id(), "88001007");
    // The callback at 89.400 ms less 24.400 ms puts the submission at 65.000 ms.
    EXPECT_EQ(late.duration_us(), 24400u);
    EXPECT_EQ(late.complete_packet_id(), "packet-13");
    EXPECT_EQ(s.transaction(0).badge(), "HID");  // SET_PROTOCOL
    EXPECT_FALSE(s.document.decoded_events.empty());
    EXPECT_EQ(s.document.decoded_events.id(0), "ev-0");
}

TEST(LabExamples, CdcModemDialogue) {
    const CaptureSession s = build_lab_session(LabCapture::CdcAtModem);
    EXPECT_EQ(s.document.devices.at(0).key, "linux:1:9");
    EXPECT_EQ(s.document.devices.at(0).product, "EC25 LTE CDC-ACM Modem");
    // ATI's reply: 39 bytes on the callback of the fifth URB.
    const UsbTransfer reply = transfer(s, 9);
    EXPECT_EQ(reply.endpoint_label, "0x82 IN");
    EXPECT_EQ(reply.requested_length, 39u);
    EXPECT_EQ(reply.captured_length, 39u);
    EXPECT_EQ(reply.timestamp, "2026-11-28T10:15:00.022540Z");
    EXPECT_EQ(s.transaction(0).badge(), "CDC");
    // The terms add up to 103 bytes, with 39 for the ATI reply. There are eight terms for nine
    // transactions, so one transaction adds nothing.
    EXPECT_EQ(s.document.statistics.total_bytes, 4u + 4 + 5 + 39 + 8 + 17 + 10 + 16);
}

TEST(LabExamples, MassStorageReadStalls) {
    const CaptureSession s = build_lab_session(LabCapture::MscScsiSense);
    ASSERT_EQ(s.document.diagnostics.size(), 1u);
    EXPECT_EQ(s.document.diagnostics[0].related.at(0).id, "packet-9");
    EXPECT_EQ(transfer(s, 9).status, -32);
    EXPECT_EQ(transfer(s, 9).actual_length, 0u);
    // 31 bytes is the fixed size of a Bulk-Only Transport command block wrapper, sent on the
    // submission.
    EXPECT_EQ(payload(s, 0).size(), 31u);
    EXPECT_EQ(payload(s, 3).size(), 30u);
    // Every row is checked for a setup packet, since this example has no control transfers.
    for (const TransferRow& row : s.transfers)
        EXPECT_FALSE(row.setup());
    EXPECT_TRUE(s.transaction(4).is_error());
    // 80 is 0x50, the USB interface protocol code for Bulk-Only Transport.
    EXPECT_EQ(s.document.devices.at(0).interfaces.at(0).protocol_code, 80);
    EXPECT_EQ(s.document.devices.at(0).usb_version, "3.00");
}

TEST(LabBuilderTest, EmptyBuilderAndPayloadKeys) {
    UsbDeviceSummary device;
    device.key = "linux:9:9";
    // With no events there is no first row to take a time from, so the start is the fixed base
    // time and the end stays unset.
    const CaptureSession empty = finish_lab_session(new_lab_builder("lab-x", device), "X");
    EXPECT_EQ(empty.document.state.started_at, "2026-11-28T10:15:00.000000Z");
    EXPECT_FALSE(empty.document.state.ended_at);
    EXPECT_TRUE(empty.transactions.empty());

    LabBuilder b = new_lab_builder("lab-y", device);
    EXPECT_EQ(b.last_urb, 0x88001000u);
    EXPECT_EQ(b.next_packet, 0u);
    // The offset is in microseconds from the base time: 1'000'250 gives 10:15:01.000250. The
    // returned id counts from zero and the payload key from one, hence packet-0 with payload-1.
    const std::string id = push_lab_event(b, 1'000'250, "1", kEventSubmission, 0x01, "0x01 OUT",
                                          TransferDirection::Out, TransferType::Bulk, std::nullopt,
                                          4, 0, std::nullopt, {1, 2, 3, 4});
    EXPECT_EQ(id, "packet-0");
    EXPECT_EQ(b.transfers[0].data_ref, "payload-1");
    EXPECT_EQ(b.transfers[0].timestamp, "2026-11-28T10:15:01.000250Z");
    EXPECT_EQ(b.payloads.count("payload-1"), 1u);
    // A URB in an unknown direction drops its payload.
    push_lab_urb(b, 10, 5, 0x03, TransferDirection::Unknown, TransferType::Bulk, std::nullopt, 8, 0,
                 {9, 9});
    EXPECT_EQ(b.transfers[1].captured_length, 0u);
    EXPECT_EQ(b.transfers[2].captured_length, 0u);
    EXPECT_EQ(b.transfers[2].actual_length, 8u);
    EXPECT_EQ(b.transfers[2].endpoint_label, "0x03 UNK");

    // The session's rows are the records pushed, each with the payload it names.
    const std::vector<UsbTransfer> pushed = b.transfers;
    const CaptureSession s = finish_lab_session(std::move(b), "Y");
    ASSERT_EQ(s.transfers.size(), pushed.size());
    for (std::size_t i = 0; i < pushed.size(); ++i)
        EXPECT_EQ(transfer(s, i), pushed[i]) << i;
    EXPECT_EQ(payload(s, 0), (Bytes{1, 2, 3, 4}));
    EXPECT_TRUE(s.transfers.has_payload(0));
    EXPECT_FALSE(s.transfers.has_payload(1));
    EXPECT_FALSE(s.transfers.has_payload(2));
}

}  // namespace
}  // namespace korvane
