// The test-session writer: one fixed session of one device and one transfer,
// saved as a session file, answered with a one-line JSON summary.
#include <span>

#include "app/acceptance.hpp"
#include "domain/transactions.hpp"
#include "json/json.hpp"
#include "storage/session_store.hpp"
#include "usb/statistics.hpp"

namespace korvane {
namespace {

// Both stamps are literals, so the session does not vary with the clock. kFixtureStart is also the
// transfer's timestamp, which puts the transfer at the very beginning of the one-millisecond span
// given to the statistics.
constexpr std::string_view kFixtureStart = "2026-01-01T00:00:00.000Z";
constexpr std::string_view kFixtureEnd = "2026-01-01T00:00:00.001Z";
// The device and its transfer both carry this key. Its last two parts, 1 and 7, repeat the bus and
// address that both builders below set as plain numbers, so they have to change together.
constexpr std::string_view kFixtureDeviceKey = "acceptance:1:7";
constexpr std::string_view kFixtureTransferId = "packet-0";

UsbDeviceSummary fixture_device() {
    UsbDeviceSummary device;
    device.key = kFixtureDeviceKey;
    device.platform = CapturePlatform::Windows;
    device.bus = 1;
    device.address = 7;
    device.vid = "1209";
    device.pid = "B501";
    device.manufacturer = "Ostrel Software";
    device.product = "Deterministic USB Probe";
    device.serial = "NATIVE-QA";
    device.usb_version = "2.00";
    device.device_class = "Vendor Specific";
    device.speed = "480";
    UsbInterfaceSummary vendor;
    vendor.number = 0;
    vendor.class_name = "Vendor Specific";
    vendor.class_code = 255;
    vendor.subclass_code = 0;
    vendor.protocol_code = 0;
    vendor.driver = "acceptance-fixture";
    device.interfaces.push_back(std::move(vendor));
    return device;
}

// The three lengths are all the payload's size, so the transfer reads as complete: nothing short
// on the wire, nothing cut by the capture.
UsbTransfer fixture_transfer(std::uint64_t payload_length) {
    UsbTransfer transfer;
    transfer.id = kFixtureTransferId;
    transfer.timestamp = kFixtureStart;
    transfer.urb_id = "acceptance-urb-0001";
    transfer.event_type = kEventCallback;
    transfer.device_key = kFixtureDeviceKey;
    transfer.bus = 1;
    transfer.address = 7;
    transfer.direction = TransferDirection::In;
    // In a USB endpoint address bit 7 (0x80) means IN and the low four bits are the number, so
    // 0x81 is endpoint 1 IN; direction and endpoint_label have to agree with it.
    transfer.endpoint = 0x81;
    transfer.endpoint_label = "0x81 IN";
    transfer.transfer_type = TransferType::Bulk;
    transfer.status = 0;
    transfer.requested_length = payload_length;
    transfer.actual_length = payload_length;
    transfer.captured_length = payload_length;
    transfer.data_ref = "payload-0";
    return transfer;
}

}  // namespace

CaptureSession build_fixture_session() {
    const Bytes payload(kFixturePayload.begin(), kFixturePayload.end());
    const UsbTransfer transfer = fixture_transfer(payload.size());

    CaptureSession session;
    SessionDocument& document = session.document;
    document.session_id = kFixtureSessionId;
    document.state.status = CaptureStatus::Finished;
    document.state.started_at = kFixtureStart;
    document.state.ended_at = std::string(kFixtureEnd);
    document.devices.push_back(fixture_device());
    // The span covers the one local transfer, so the statistics do not depend on
    // session.transfers, which is still empty here.
    document.statistics =
        compute_transfer_statistics(std::span(&transfer, 1), kFixtureStart, kFixtureEnd);
    document.metadata.emplace("title", kFixtureTitle);

    session.title = kFixtureTitle;
    session.transfers.push_back(transfer, payload, true);
    // This reads session.transfers, so it has to follow the push_back above; earlier it would be
    // given no transfer to work on.
    session.transactions = assemble_transactions(session.transfers, document.decoded_events);
    return session;
}

std::string write_fixture_summary_json(const FixtureSummary& summary) {
    json::Writer w(json::Style::Compact);
    w.begin_object();
    w.key("schema").string(summary.schema);
    w.key("sessionId").string(summary.session_id);
    w.key("packetCount").u64(summary.packet_count);
    w.key("payloadAscii").string(summary.payload_ascii);
    w.end_object();
    return std::move(w).take();
}

Result<FixtureSummary, std::string> write_native_acceptance_fixture(std::string_view target) {
    const CaptureSession session = build_fixture_session();
    // The summary is built after the save has succeeded, so a caller that receives one also has
    // the file; a failed save comes back as its formatted text.
    if (auto saved = save_fixture_session(target, session); !saved) {
        return make_error(format_backend_error(saved.error()));
    }
    FixtureSummary summary;
    // The payload is plain ASCII; the JSON writer would write any byte that is
    // not UTF-8 as U+FFFD.
    summary.payload_ascii = kFixturePayload;
    return summary;
}

}  // namespace korvane
