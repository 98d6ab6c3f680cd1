// Capture session records: the in-memory unit that is imported, built from an
// example, saved, loaded and exported. A CaptureSession is its self-describing
// document (identity, state, request, adapter, devices, descriptors, decoded
// events, findings, timeline, statistics, filter, notes, metadata) plus the
// title, the stored transfer rows with their payloads, and the paired
// transactions.
//
// Invariants: (1) a session is a plain value with one owner and crosses threads
// only whole; (2) `transactions` is the pairing of `transfers` and refers to
// its rows by index. Any thread may call these functions.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/transactions.hpp"
#include "usb/decoded_events.hpp"
#include "usb/diagnostics.hpp"
#include "usb/records.hpp"
#include "usb/search.hpp"
#include "usb/statistics.hpp"
#include "usb/trigger.hpp"

namespace korvane {

// ---- capture state and request ------------------------------------------------

enum class CaptureStatus : std::uint8_t {
    Idle = 0,
    Starting = 1,
    Running = 2,
    Paused = 3,
    Stopped = 4,
    Finished = 5,
    Failed = 6,
};

struct CaptureState {
    CaptureStatus status = CaptureStatus::Idle;
    std::string started_at;  // RFC 3339
    std::optional<std::string> ended_at;
    std::optional<std::string> error;

    friend bool operator==(const CaptureState&, const CaptureState&) = default;
};

// A live capture is active while starting, running or paused.
bool is_capture_active(CaptureStatus status);

enum class CaptureScope : std::uint8_t { All = 0, Device = 1 };

// What a live capture is asked to do.
struct CaptureRequest {
    std::string adapter_id;
    CaptureScope scope = CaptureScope::All;
    std::optional<std::string> device_key;
    std::optional<std::uint64_t> snaplen;
    std::optional<std::uint64_t> capture_data_bytes;
    std::optional<CaptureTrigger> trigger;

    friend bool operator==(const CaptureRequest&, const CaptureRequest&) = default;
};

// ---- adapters and devices -----------------------------------------------------------

enum class CapturePlatform : std::uint8_t { Linux = 0, Windows = 1, Macos = 2, Unknown = 3 };

enum class AdapterStatus : std::uint8_t {
    Available = 0,
    PermissionDenied = 1,
    MissingDependency = 2,
    RebootRequired = 3,
    Unsupported = 4,
};

struct CaptureAdapter {
    std::string id;
    CapturePlatform platform = CapturePlatform::Unknown;
    std::string label;
    AdapterStatus status = AdapterStatus::Unsupported;
    std::string detail;

    friend bool operator==(const CaptureAdapter&, const CaptureAdapter&) = default;
};

struct UsbInterfaceSummary {
    std::optional<std::uint8_t> number;
    std::string class_name;
    std::optional<std::uint8_t> class_code;
    std::optional<std::uint8_t> subclass_code;
    std::optional<std::uint8_t> protocol_code;
    std::optional<std::string> driver;

    friend bool operator==(const UsbInterfaceSummary&, const UsbInterfaceSummary&) = default;
};

struct UsbDeviceSummary {
    std::string key;  // the device key of the transfers
    CapturePlatform platform = CapturePlatform::Unknown;
    std::optional<std::uint16_t> bus;
    std::optional<std::uint16_t> address;
    std::optional<std::string> vid;
    std::optional<std::string> pid;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;
    std::optional<std::string> usb_version;
    std::optional<std::string> device_class;
    std::optional<std::string> speed;
    std::vector<UsbInterfaceSummary> interfaces;

    friend bool operator==(const UsbDeviceSummary&, const UsbDeviceSummary&) = default;
};

// A note or bookmark on a session item.
struct SessionAnnotation {
    std::string id;           // "note-{n}" for notes made in the workspace
    std::string target_kind;  // "packet"
    std::string target_id;    // a transfer id
    std::string text;
    std::string created_at;

    friend bool operator==(const SessionAnnotation&, const SessionAnnotation&) = default;
};

// ---- the session ------------------------------------------------------------------

// The self-describing part of a session: what the session document JSON holds.
struct SessionDocument {
    std::string session_id;
    CaptureState state;
    std::optional<CaptureRequest> request;
    std::optional<CaptureAdapter> adapter;
    std::vector<UsbDeviceSummary> devices;
    std::vector<UsbDescriptorNode> descriptors;  // top-level trees, in decode order
    DecodedEventList decoded_events;
    std::vector<Diagnostic> diagnostics;
    std::vector<TimelineEvent> timeline;
    TransferStatistics statistics;
    PacketFilter filters;
    std::vector<SessionAnnotation> annotations;
    std::map<std::string, std::string> metadata;  // ascending by key

    friend bool operator==(const SessionDocument&, const SessionDocument&) = default;
};

struct CaptureSession {
    SessionDocument document;
    std::string title;
    TransferTable transfers;       // capture order, with the payloads
    TransactionList transactions;  // seq order

    TransactionViews transaction_views() const { return {transfers, transactions}; }
    TransactionView transaction(std::size_t i) const { return {transfers, transactions, i}; }

    friend bool operator==(const CaptureSession&, const CaptureSession&) = default;
};

// An idle document with that id and start time, nothing recorded, zero
// statistics and an empty filter.
SessionDocument new_capture_session(std::string session_id, std::string started_at);

// An adapter of platform windows.
CaptureAdapter new_windows_adapter(std::string id, std::string label, AdapterStatus status,
                                   std::string detail);

}  // namespace korvane
