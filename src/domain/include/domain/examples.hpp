// Example captures: five scripted USB conversations with one device each, built
// into complete sessions by the same decoding, statistics and pairing steps as
// an imported capture. Everything derived from them is fixed: building an
// example twice gives equal sessions.
//
// Invariants: (1) event n is "packet-{n}" and its payload key "payload-{n+1}";
// (2) URB ids count up from 88001001; (3) no clock or random value enters an
// example. Any thread may call these functions; a builder is private to a call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/session.hpp"
#include "usb/decoded_events.hpp"

namespace korvane {

// ---- catalogue ------------------------------------------------------------------

// The example to build; any value other than 1..4 builds the failing STM32 one.
enum class LabCapture : std::uint8_t {
    Stm32EnumStall = 0,
    Stm32EnumGolden = 1,
    HidKeyboardJitter = 2,
    CdcAtModem = 3,
    MscScsiSense = 4,
};

struct LabCaptureEntry {
    std::string_view id;     // "lab-stm32-enum-stall", ...
    std::string_view title;  // "STM32H7 — Bulk STALL & BOS Failure", ...
};

LabCaptureEntry lab_capture_entry(LabCapture selector);

// The session of that example, built with the catalogue's id and title.
CaptureSession build_lab_session(LabCapture selector);

// ---- the scripts --------------------------------------------------------------------

// Failing variant when `golden` is false (BOS and bulk OUT stalls, a note and a
// timeline entry), the reference capture when true.
CaptureSession build_stm32_sensor_hub_lab(std::string id, std::string title, bool golden);
CaptureSession build_hid_keyboard_lab(std::string id, std::string title);
CaptureSession build_cdc_modem_lab(std::string id, std::string title);
CaptureSession build_mass_storage_lab(std::string id, std::string title);

// ---- the builder ----------------------------------------------------------------------

// The first URB of every example gets 0x88001001.
inline constexpr std::uint64_t kLabFirstUrbBase = 0x88001000;

struct LabBuilder {
    std::string id;  // becomes the session id
    UsbDeviceSummary device;
    std::vector<UsbTransfer> transfers;  // in push order
    std::vector<UsbDescriptorNode> descriptors;
    DecodedEventList decoded_events;
    std::vector<Diagnostic> diagnostics;
    std::vector<TimelineEvent> timeline;
    std::vector<SessionAnnotation> annotations;
    std::map<std::string, Bytes> payloads;  // data reference to payload bytes
    std::uint64_t next_packet = 0;
    std::uint64_t last_urb = kLabFirstUrbBase;
};

LabBuilder new_lab_builder(std::string id, UsbDeviceSummary device);

// One URB as a submission and its callback; times in microseconds from the start
// of the capture. OUT payloads travel on the submission, IN payloads on the
// callback. Returns the callback's packet id.
std::string push_lab_urb(LabBuilder& builder, std::uint64_t time, std::uint64_t latency,
                         std::uint8_t endpoint, TransferDirection direction,
                         TransferType transfer_type, std::optional<UsbSetupPacket> setup,
                         std::uint64_t requested_length, std::int32_t status, Bytes payload);

// One event, decoded and checked for a failed completion. Returns its packet id.
std::string push_lab_event(LabBuilder& builder, std::uint64_t time, std::string urb_id,
                           std::string_view event_type, std::uint8_t endpoint,
                           std::string endpoint_label, TransferDirection direction,
                           TransferType transfer_type, std::optional<UsbSetupPacket> setup,
                           std::uint64_t requested_length, std::uint64_t actual_length,
                           std::optional<std::int32_t> status, Bytes payload);

// Rows, statistics, transactions and metadata; consumes the builder.
CaptureSession finish_lab_session(LabBuilder builder, std::string title);

}  // namespace korvane
