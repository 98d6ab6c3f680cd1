/*
 * Builds the built-in example captures from fixed scripts, so the traffic is the same on each run.
 * build_lab_session picks a script, which creates a LabBuilder, pushes URBs into it and hands it
 * to finish_lab_session. push_lab_urb turns one scripted URB into a submission event and a
 * callback event; push_lab_event stores each one as a transfer and decodes its payload into
 * descriptors, events and diagnostics. The builder carries the counters and lists between the
 * calls, and finishing moves its contents into the session.
 */
#include "domain/examples.hpp"

#include <algorithm>
#include <cstdio>

#include "analysis_text.hpp"
#include "numbering.hpp"
#include "usb/descriptors.hpp"
#include "usb/diagnostics.hpp"
#include "usb/helpers.hpp"
#include "usb/statistics.hpp"

namespace korvane {
namespace {

// Start time of a session without transfers. It has to agree with the prefix in lab_timestamp,
// which spells out the same start again.
constexpr std::string_view kLabStartTime = "2026-11-28T10:15:00.000000Z";

// Indexed by the numeric value of LabCapture, so the entries must stay in the order of the enum.
// Entry 0 also serves for values out of range.
constexpr LabCaptureEntry kCatalogue[] = {
    {"lab-stm32-enum-stall", "STM32H7 \xE2\x80\x94 Bulk STALL & BOS Failure"},
    {"lab-stm32-enum-golden", "STM32H7 \xE2\x80\x94 Reference Capture"},
    {"lab-hid-keyboard-jitter", "HID Keyboard & Mouse \xE2\x80\x94 Jitter"},
    {"lab-cdc-at-modem", "CDC-ACM Modem \xE2\x80\x94 AT Handshake"},
    {"lab-msc-scsi-sense", "Mass Storage BOT \xE2\x80\x94 SCSI Error"},
};

// `time_us` counts from the start of the script: 36250 gives second 00 and fraction 036250.
// Seconds don't carry into the minutes, so scripts have to stay below 60,000,000.
std::string lab_timestamp(std::uint64_t time_us) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "2026-11-28T10:15:%02llu.%06lluZ",
                  static_cast<unsigned long long>(time_us / 1'000'000),
                  static_cast<unsigned long long>(time_us % 1'000'000));
    return buf;
}

Bytes text_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Pads with zeros at the end: 16 bytes plus 15 zeros make the 31-byte commands of the mass storage
// script.
Bytes concat(Bytes head, std::size_t zeros) {
    head.resize(head.size() + zeros, 0x00);
    return head;
}

// The field holds text, hence the comparison with "0". A node without a Length field doesn't count
// as zero-length and is kept.
bool has_zero_length(const UsbDescriptorNode& node) {
    const auto it = node.fields.find("Length");
    return it != node.fields.end() && it->second == "0";
}

UsbInterfaceSummary interface(std::uint8_t number, std::string class_name, std::uint8_t cls,
                              std::uint8_t subclass, std::uint8_t protocol, std::string driver) {
    return {number, std::move(class_name), cls, subclass, protocol, std::move(driver)};
}

// Filled by position in the scripts, so the order of the members matters. The pointers must not be
// null, because lab_device makes strings from them.
struct DeviceFacts {
    const char* key;
    std::uint16_t bus, address;
    const char *vid, *pid, *manufacturer, *product, *serial, *usb_version, *device_class, *speed;
};

UsbDeviceSummary lab_device(const DeviceFacts& f, std::vector<UsbInterfaceSummary> interfaces) {
    UsbDeviceSummary d;
    d.key = f.key;
    d.platform = CapturePlatform::Linux;
    d.bus = f.bus;
    d.address = f.address;
    d.vid = f.vid;
    d.pid = f.pid;
    d.manufacturer = f.manufacturer;
    d.product = f.product;
    d.serial = f.serial;
    d.usb_version = f.usb_version;
    d.device_class = f.device_class;
    d.speed = f.speed;
    d.interfaces = std::move(interfaces);
    return d;
}

constexpr auto kIn = TransferDirection::In;
constexpr auto kOut = TransferDirection::Out;
constexpr auto kControl = TransferType::Control;
constexpr auto kBulk = TransferType::Bulk;
constexpr auto kInterrupt = TransferType::Interrupt;

}  // namespace

// ---- catalogue ------------------------------------------------------------------

LabCaptureEntry lab_capture_entry(LabCapture selector) {
    const auto index = static_cast<std::size_t>(selector);
    // An unknown value gets entry 0, which matches the default branch of build_lab_session, so id,
    // title and traffic still belong together.
    return index < std::size(kCatalogue) ? kCatalogue[index] : kCatalogue[0];
}

CaptureSession build_lab_session(LabCapture selector) {
    const LabCaptureEntry entry = lab_capture_entry(selector);
    std::string id(entry.id), title(entry.title);
    switch (selector) {
        case LabCapture::Stm32EnumGolden:
            return build_stm32_sensor_hub_lab(std::move(id), std::move(title), true);
        case LabCapture::HidKeyboardJitter:
            return build_hid_keyboard_lab(std::move(id), std::move(title));
        case LabCapture::CdcAtModem:
            return build_cdc_modem_lab(std::move(id), std::move(title));
        case LabCapture::MscScsiSense:
            return build_mass_storage_lab(std::move(id), std::move(title));
        case LabCapture::Stm32EnumStall:
        default:
            return build_stm32_sensor_hub_lab(std::move(id), std::move(title), false);
    }
}

// ---- the builder ----------------------------------------------------------------------

LabBuilder new_lab_builder(std::string id, UsbDeviceSummary device) {
    LabBuilder builder;
    builder.id = std::move(id);
    builder.device = std::move(device);
    return builder;
}

// Adds the submission and its completion, `latency` later, under one URB id. The returned id is
// that of the callback packet, the one that carries the status.
std::string push_lab_urb(LabBuilder& builder, std::uint64_t time, std::uint64_t latency,
                         std::uint8_t endpoint, TransferDirection direction,
                         TransferType transfer_type, std::optional<UsbSetupPacket> setup,
                         std::uint64_t requested_length, std::int32_t status, Bytes payload) {
    // Counted up before use and written in hex without padding, so count 10 gives "a".
    builder.last_urb += 1;
    std::string urb_id;
    detail::append_hex(urb_id, builder.last_urb, 1);
    const std::string label = format_endpoint_label(endpoint, direction);

    Bytes submitted, returned;
    // Outgoing data exists at submission, incoming data at completion, so the payload goes to one
    // of the two events and the other stays empty.
    if (direction == TransferDirection::Out) submitted = std::move(payload);
    if (direction == TransferDirection::In) returned = std::move(payload);

    const std::uint64_t submitted_length =
        direction == TransferDirection::Out ? submitted.size() : 0;
    (void)push_lab_event(builder, time, urb_id, kEventSubmission, endpoint, label, direction,
                         transfer_type, setup, requested_length, submitted_length, std::nullopt,
                         std::move(submitted));

    // A failed URB reports 0. On success this is the requested length capped at 64, or the payload
    // size if that is larger: an OUT of 16 gives 16. With IN data, push_lab_event replaces it by
    // the payload size.
    const std::uint64_t returned_length =
        status != 0 ? 0
                    : std::max<std::uint64_t>(std::min<std::uint64_t>(requested_length, 64),
                                              returned.size());
    return push_lab_event(builder, time + latency, urb_id, kEventCallback, endpoint, label,
                          direction, transfer_type, std::nullopt, requested_length, returned_length,
                          status, std::move(returned));
}

std::string push_lab_event(LabBuilder& builder, std::uint64_t time, std::string urb_id,
                           std::string_view event_type, std::uint8_t endpoint,
                           std::string endpoint_label, TransferDirection direction,
                           TransferType transfer_type, std::optional<UsbSetupPacket> setup,
                           std::uint64_t requested_length, std::uint64_t actual_length,
                           std::optional<std::int32_t> status, Bytes payload) {
    UsbTransfer t;
    // Uses the counter before it moves on; the payload name uses it after, so packet and payload
    // numbers differ by one. Look payloads up through data_ref, not through the packet number.
    t.id = numbered_text("packet-", builder.next_packet);
    builder.next_packet += 1;
    if (!payload.empty()) t.data_ref = numbered_text("payload-", builder.next_packet);
    t.timestamp = lab_timestamp(time);
    t.urb_id = std::move(urb_id);
    t.event_type = std::string(event_type);
    t.device_key = builder.device.key;
    t.bus = builder.device.bus;
    t.address = builder.device.address;
    t.direction = direction;
    t.endpoint = endpoint;
    t.endpoint_label = std::move(endpoint_label);
    t.transfer_type = transfer_type;
    t.status = status;
    t.requested_length = requested_length;
    // The payload size overrides the given length: a sensor line of 17 bytes on an 18-byte request
    // yields 17. An empty payload keeps the caller's value, as in the callbacks of OUT transfers.
    t.actual_length = payload.empty() ? actual_length : payload.size();
    t.captured_length = payload.size();
    t.setup = setup;

    // Needs the filled transfer and the bytes, so it comes before the payload is moved into the
    // builder below.
    DecodedPayload decoded = decode_transfer_payload(t, payload);
    for (UsbDescriptorNode& node : decoded.descriptors) {
        if (has_zero_length(node)) continue;
        // Numbered against the list so far, so this has to happen before the node joins it.
        detail::number_descriptor(node, builder.descriptors);
        builder.descriptors.push_back(std::move(node));
    }
    detail::append_numbered_events(builder.decoded_events, std::move(decoded.events));
    detail::append_numbered_diagnostics(builder.diagnostics, diagnose_failed_completion(t));

    // data_ref is set just for a non-empty payload, so no empty entries are added. After the move
    // `payload` must not be read.
    if (t.data_ref) builder.payloads.emplace(*t.data_ref, std::move(payload));
    builder.transfers.push_back(std::move(t));
    // `t` has been moved from, so the id is read from the stored transfer.
    return builder.transfers.back().id;
}

CaptureSession finish_lab_session(LabBuilder builder, std::string title) {
    CaptureSession session;
    SessionDocument& doc = session.document;
    doc.session_id = std::move(builder.id);
    doc.state.status = CaptureStatus::Finished;
    // Without transfers front() and back() would be invalid; the session then gets a fixed start
    // and no end.
    if (builder.transfers.empty()) {
        doc.state.started_at = std::string(kLabStartTime);
    } else {
        // First and last in push order; the transfers are not sorted by time.
        doc.state.started_at = builder.transfers.front().timestamp;
        doc.state.ended_at = builder.transfers.back().timestamp;
    }
    const std::optional<std::string_view> end =
        doc.state.ended_at ? std::optional<std::string_view>(*doc.state.ended_at) : std::nullopt;
    doc.statistics = compute_transfer_statistics(builder.transfers, doc.state.started_at, end);

    session.transfers.reserve(builder.transfers.size());
    for (UsbTransfer& t : builder.transfers) {
        Bytes payload;
        if (t.data_ref) {
            const auto it = builder.payloads.find(*t.data_ref);
            if (it != builder.payloads.end()) payload = std::move(it->second);
        }
        session.transfers.push_back(t, payload, !payload.empty());
    }
    // Reads the decoded events, so it must run before they are moved into the document.
    session.transactions = assemble_transactions(session.transfers, builder.decoded_events);

    doc.metadata.emplace("title", title);
    doc.metadata.emplace("origin", "built-in-lab");
    doc.devices.push_back(std::move(builder.device));
    doc.descriptors = std::move(builder.descriptors);
    doc.decoded_events = std::move(builder.decoded_events);
    doc.diagnostics = std::move(builder.diagnostics);
    doc.timeline = std::move(builder.timeline);
    doc.annotations = std::move(builder.annotations);
    session.title = std::move(title);
    return session;
}

// ---- the scripts --------------------------------------------------------------------

CaptureSession build_stm32_sensor_hub_lab(std::string id, std::string title, bool golden) {
    // `golden` changes three spots: the reply to get_bos, the 16-byte bulk OUT, and the request,
    // note and timeline entry that follow its failure. The rest of the traffic is shared, so a
    // change there affects both captures.
    LabBuilder b = new_lab_builder(
        std::move(id),
        lab_device({"linux:1:7", 1, 7, "0483", "5740", "STMicroelectronics",
                    "STM32H7 Sensor Hub (HID+CDC)", "396A34593132", "2.00", "Miscellaneous", "480"},
                   {interface(0, "CDC Control", 2, 2, 1, "cdc_acm"),
                    interface(1, "CDC Data", 10, 0, 0, "cdc_acm"),
                    interface(2, "HID", 3, 0, 0, "usbhid")}));

    push_lab_urb(b, 1200, 180, 0x00, kIn, kControl, UsbSetupPacket{0x80, 0x06, 0x0100, 0, 18}, 18,
                 0,
                 {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40, 0x83, 0x04, 0x40, 0x57, 0x00,
                  0x02, 0x01, 0x02, 0x03, 0x01});
    push_lab_urb(b, 2400, 320, 0x00, kIn, kControl, UsbSetupPacket{0x80, 0x06, 0x0200, 0, 32}, 32,
                 0, {0x09, 0x02, 0x20, 0x00, 0x02, 0x01, 0x00, 0x80, 0xFA, 0x09, 0x04,
                     0x00, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x07, 0x05, 0x82, 0x02,
                     0x40, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00});
    // One setup packet for both variants, so they differ here in latency, status and payload but
    // not in the request.
    const UsbSetupPacket get_bos{0x80, 0x06, 0x0F00, 0, 5};
    if (golden) {
        push_lab_urb(b, 4100, 210, 0x00, kIn, kControl, get_bos, 5, 0,
                     {0x05, 0x0F, 0x0C, 0x00, 0x01});
    } else {
        push_lab_urb(b, 4100, 490, 0x00, kIn, kControl, get_bos, 5, -32, {});
    }
    push_lab_urb(b, 6500, 140, 0x00, kOut, kControl, UsbSetupPacket{0x00, 0x09, 1, 0, 0}, 0, 0, {});
    push_lab_urb(b, 9200, 195, 0x00, kOut, kControl, UsbSetupPacket{0x21, 0x20, 0, 0, 7}, 7, 0,
                 {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08});
    push_lab_urb(b, 14800, 240, 0x02, kOut, kBulk, std::nullopt, 9, 0, text_bytes("AT+VER?\r\n"));
    push_lab_urb(b, 16200, 310, 0x82, kIn, kBulk, std::nullopt, 24, 0,
                 text_bytes("FW=2.4.1-STM32H7\r\nOK\r\n"));
    push_lab_urb(b, 22500, 1120, 0x81, kIn, kInterrupt, std::nullopt, 8, 0,
                 {0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00});
    if (golden) {
        push_lab_urb(b, 31400, 290, 0x02, kOut, kBulk, std::nullopt, 16, 0,
                     {0xA5, 0x5A, 0x01, 0x0C, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                      0x08, 0xD4, 0x1B});
    } else {
        // The callback's id is kept for the note and the timeline entry below. The bytes differ
        // from the golden frame at offsets 3, 14 and 15.
        const std::string stalled =
            push_lab_urb(b, 31400, 4850, 0x02, kOut, kBulk, std::nullopt, 16, -32,
                         {0xA5, 0x5A, 0x01, 0xFF, 0x10, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                          0x07, 0x08, 0x00, 0x00});
        // The golden script has no such request, so a comparison with it as the reference shows an
        // extra row.
        push_lab_urb(b, 38900, 260, 0x00, kOut, kControl, UsbSetupPacket{0x02, 0x01, 0, 2, 0}, 0, 0,
                     {});
        // 31400 + 4850, the completion time of the stalled URB; change it together with those two
        // numbers.
        const std::string when = lab_timestamp(36250);
        b.annotations.push_back(
            {"note-1", "packet", stalled,
             "Length byte 0xFF + zero CRC triggered Bulk OUT STALL (-EPIPE) on EP 0x02.", when});
        b.timeline.push_back({"tl-1",
                              when,
                              Severity::Error,
                              "Bulk EP 0x02 OUT stalled (-EPIPE)",
                              "Firmware rejected malformed 0xA55A frame length field.",
                              {EvidenceRef{"packet", stalled}}});
    }
    // Six reads 7.5 ms apart, starting at 45000 and ending at 82500, with latency growing from 260
    // to 435. One-digit values of i keep the line at 17 bytes.
    for (int i = 0; i < 6; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "SENS:%02d,T=24.%dC\r\n", i, i);
        push_lab_urb(b, 45000 + 7500 * static_cast<std::uint64_t>(i),
                     260 + 35 * static_cast<std::uint64_t>(i), 0x82, kIn, kBulk, std::nullopt, 18,
                     0, text_bytes(line));
    }
    return finish_lab_session(std::move(b), std::move(title));
}

CaptureSession build_hid_keyboard_lab(std::string id, std::string title) {
    LabBuilder b = new_lab_builder(
        std::move(id),
        lab_device({"linux:2:4", 2, 4, "3434", "0361", "Keychron", "Q1 Pro Mechanical Keyboard",
                    "KC-Q1-8891", "2.00", "Per-interface", "12"},
                   {interface(0, "HID", 3, 1, 1, "usbhid")}));
    push_lab_urb(b, 1000, 220, 0x00, kOut, kControl, UsbSetupPacket{0x21, 0x0B, 1, 0, 0}, 0, 0, {});
    // a, b, c, release, then h, e, l, l, o, release.
    constexpr std::uint8_t kKeys[10] = {0x04, 0x05, 0x06, 0x00, 0x0B, 0x08, 0x0F, 0x0F, 0x12, 0x00};
    for (std::uint64_t i = 0; i < 10; ++i) {
        // Report 5 starts at 65000 and completes at 89400, after the next two reports have started
        // at 77000 and 89000. Its callback still precedes them in the list, because events are
        // stored in push order.
        const std::uint64_t latency = i == 5 ? 24400 : 1050;  // the sixth report completes late
        push_lab_urb(b, 5000 + 12000 * i, latency, 0x81, kIn, kInterrupt, std::nullopt, 8, 0,
                     {0x00, 0x00, kKeys[i], 0x00, 0x00, 0x00, 0x00, 0x00});
    }
    return finish_lab_session(std::move(b), std::move(title));
}

CaptureSession build_cdc_modem_lab(std::string id, std::string title) {
    LabBuilder b = new_lab_builder(
        std::move(id),
        lab_device({"linux:1:9", 1, 9, "2C7C", "0125", "Quectel", "EC25 LTE CDC-ACM Modem",
                    "QEC25-4410", "2.00", "CDC Control", "480"},
                   {interface(0, "CDC Control", 2, 2, 1, "cdc_acm")}));
    push_lab_urb(b, 1000, 190, 0x00, kOut, kControl, UsbSetupPacket{0x21, 0x22, 3, 0, 0}, 0, 0, {});
    constexpr std::string_view kDialogue[4][2] = {
        {"AT\r\n", "OK\r\n"},
        {"ATI\r\n", "Quectel EC25 Rev EC25EFAR06A08M4G\r\nOK\r\n"},
        {"AT+CSQ\r\n", "+CSQ: 24,99\r\nOK\r\n"},
        {"AT+CREG?\r\n", "+CREG: 0,1\r\nOK\r\n"},
    };
    // Rounds of 15 ms. The reply is submitted 2200 microseconds after the command, which has
    // completed by then: round 0 runs from 5000 to 5180, then from 7200 to 7540.
    for (std::uint64_t i = 0; i < 4; ++i) {
        const std::string_view command = kDialogue[i][0], reply = kDialogue[i][1];
        push_lab_urb(b, 5000 + 15000 * i, 180, 0x02, kOut, kBulk, std::nullopt, command.size(), 0,
                     text_bytes(command));
        push_lab_urb(b, 7200 + 15000 * i, 340, 0x82, kIn, kBulk, std::nullopt, reply.size(), 0,
                     text_bytes(reply));
    }
    return finish_lab_session(std::move(b), std::move(title));
}

CaptureSession build_mass_storage_lab(std::string id, std::string title) {
    LabBuilder b = new_lab_builder(
        std::move(id),
        lab_device({"linux:3:2", 3, 2, "0781", "5583", "SanDisk", "Ultra Fit Flash Probe",
                    "SD-FIT-9920", "3.00", "Mass Storage", "5000"},
                   {interface(0, "Mass Storage", 8, 6, 80, "usb-storage")}));
    // Tag 1: INQUIRY, 36 bytes IN.
    push_lab_urb(b, 2000, 180, 0x02, kOut, kBulk, std::nullopt, 31, 0,
                 concat({0x55, 0x53, 0x42, 0x43, 0x01, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00,
                         0x80, 0x00, 0x06, 0x12},
                        15));
    // 8 bytes here plus 22 of text make 30, less than the 36 requested, so the actual length is
    // 30.
    Bytes inquiry = {0x00, 0x80, 0x06, 0x02, 0x1F, 0x00, 0x00, 0x00};
    const Bytes vendor = text_bytes("SanDisk Ultra Fit 1.00");
    inquiry.insert(inquiry.end(), vendor.begin(), vendor.end());
    push_lab_urb(b, 2600, 290, 0x81, kIn, kBulk, std::nullopt, 36, 0, std::move(inquiry));
    push_lab_urb(b, 3200, 140, 0x81, kIn, kBulk, std::nullopt, 13, 0,
                 {0x55, 0x53, 0x42, 0x53, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    // Tag 2: READ(10) of 512 bytes; the data stage stalls and the status says failed.
    push_lab_urb(b, 8000, 210, 0x02, kOut, kBulk, std::nullopt, 31, 0,
                 concat({0x55, 0x53, 0x42, 0x43, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
                         0x80, 0x00, 0x0A, 0x28},
                        15));
    // No bytes and a failed status, so the actual length is 0 although 512 were requested.
    push_lab_urb(b, 8900, 3400, 0x81, kIn, kBulk, std::nullopt, 512, -32, {});
    // The URB itself succeeds with status 0; the failure shows in the last payload byte, which is
    // 0x01 here and 0x00 in the reply for tag 1.
    push_lab_urb(b, 13100, 190, 0x81, kIn, kBulk, std::nullopt, 13, 0,
                 {0x55, 0x53, 0x42, 0x53, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    return finish_lab_session(std::move(b), std::move(title));
}

}  // namespace korvane
