// Records that the live capture side hands to the window: one flush of the
// capture thread (LiveBatch), and the capture-access records the workspace
// keeps whole for the access dialogs (the usbmon access state of the last
// environment refresh and the outcomes of the two access repairs).
//
// Invariants: (1) a batch only ever adds to a session: its lists hold what is
// new since the previous batch, except `statistics`, which is cumulative;
// (2) `devices` is present in the first batch of a capture and in the first
// batch after the capture's device list changed, whole each time; (3) the
// batch's rows hold their own payloads. Plain values built on the capture or
// worker thread and moved whole to the window thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/session.hpp"
#include "domain/transactions.hpp"
#include "usb/diagnostics.hpp"
#include "usb/records.hpp"
#include "usb/statistics.hpp"

namespace korvane {

// ---- one flush of a live capture ----------------------------------------------

struct LiveBatch {
    std::string capture_id;         // "live-{uuid}", becomes the session id
    std::string started_at;         // RFC 3339, the capture's start
    TransferStatistics statistics;  // of the whole capture so far
    TransferTable transfers;        // with their payloads
    std::vector<UsbDescriptorNode> descriptors;
    DecodedEventList events;
    std::vector<Diagnostic> diagnostics;
    std::optional<std::vector<UsbDeviceSummary>> devices;  // when new or changed (invariant 2)
    std::uint64_t dropped_batches = 0;  // batches not delivered since the previous one
    std::uint64_t kernel_dropped = 0;   // records the kernel dropped, over the capture so far

    friend bool operator==(const LiveBatch&, const LiveBatch&) = default;
};

// ---- capture access -----------------------------------------------------------

// The Linux usbmon access state reported by an environment refresh. On a
// platform without usbmon every list is empty, the status is "unsupported"
// and every flag is false.
struct UsbmonAccess {
    std::vector<std::string> readable_adapters;
    std::vector<std::string> extra_entries;
    std::vector<std::string> extra_notes;
    std::string status = "unsupported";
    std::vector<std::string> access_commands;  // one terminal command each
    bool ready = false;                        // capture access is in place
    bool extra_flag = false;
    bool extra_flag_2 = false;

    friend bool operator==(const UsbmonAccess&, const UsbmonAccess&) = default;
};

// The outcome of a Linux usbmon access repair.
struct UsbmonRepairReport {
    std::vector<std::string> steps;
    std::string message;
    bool ready = false;
    bool extra_flag = false;

    friend bool operator==(const UsbmonRepairReport&, const UsbmonRepairReport&) = default;
};

// The outcome of a USBPcap driver repair.
struct UsbpcapSetupReport {
    std::vector<std::string> ready_components;  // "USBPcap" when an interface is active
    std::vector<std::string> extra_components;
    std::vector<std::string> extra_notes;
    std::string message;
    bool ready = false;  // at least one root-hub interface is active
    bool extra_flag = false;
    bool restart_required = false;  // no interface active, driver service registered

    friend bool operator==(const UsbpcapSetupReport&, const UsbpcapSetupReport&) = default;
};

}  // namespace korvane
