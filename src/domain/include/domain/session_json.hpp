// JSON forms of the session records: CaptureState, CaptureRequest (with its
// CaptureTrigger), CaptureAdapter, UsbDeviceSummary with its interfaces,
// SessionAnnotation, UsbTransaction, the metadata map and the whole session
// document; the enumerations CapturePlatform, CaptureStatus, CaptureScope and
// AdapterStatus. Each record's form is one field list (json/fields.hpp) in
// session_json.cpp, from which its key table, writer and reader follow.
//
// Invariants: (1) every key of a record's table is written, in table order,
// absent values as null; (2) the readers accept what the writers write, in
// either layout, and the positional (array) form; (3) a read either returns
// the whole record or the first error, never a part; (4) CaptureAdapter,
// UsbTransaction and the session document are written only, never read back.
// Any thread may call these functions.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "domain/session.hpp"
#include "domain/transactions.hpp"
#include "json/json.hpp"

namespace korvane {

// ---- spellings and key tables ---------------------------------------------------

inline constexpr std::string_view kCapturePlatformSpellings[] = {"linux", "windows", "macos",
                                                                 "unknown"};
inline constexpr std::string_view kCaptureStatusSpellings[] = {
    "idle", "starting", "running", "paused", "stopped", "finished", "failed"};
inline constexpr std::string_view kCaptureScopeSpellings[] = {"all", "device"};
inline constexpr std::string_view kAdapterStatusSpellings[] = {
    "available", "permission-denied", "missing-dependency", "reboot-required", "unsupported"};

extern const json::RecordTable kCaptureStateTable;         // "struct CaptureState", 4 keys
extern const json::RecordTable kCaptureRequestTable;       // "struct CaptureRequest", 6
extern const json::RecordTable kUsbInterfaceSummaryTable;  // "struct UsbInterfaceSummary", 6
extern const json::RecordTable kUsbDeviceSummaryTable;     // "struct UsbDeviceSummary", 13
extern const json::RecordTable kSessionAnnotationTable;    // "struct SessionAnnotation", 5

// The field a key names (its index in the table), or json::kIgnoredKey.
std::size_t match_device_summary_key(std::string_view key);

// ---- writers (one value at the writer's position, either layout) -----------------

void write_capture_state_json(json::Writer& writer, const CaptureState& state);
// The trigger by write_capture_trigger_json, or null.
void write_capture_request_json(json::Writer& writer, const CaptureRequest& request);
void write_capture_adapter_json(json::Writer& writer, const CaptureAdapter& adapter);
void write_interface_summary_json(json::Writer& writer, const UsbInterfaceSummary& summary);
void write_device_summary_json(json::Writer& writer, const UsbDeviceSummary& device);
void write_annotation_json(json::Writer& writer, const SessionAnnotation& annotation);
// The 25 keys of a paired transaction (the JSON export's "transactions").
void write_transaction_json(json::Writer& writer, const TransactionView& transaction);
// A text map as an object, keys in ascending byte order (the session metadata).
void write_json_text_map(json::Writer& writer, const std::map<std::string, std::string>& map);

// The session document: sessionId, state, request, adapter, devices,
// descriptors, decodedEvents, diagnostics, timeline, statistics, filters,
// annotations, metadata; opened at the writer's position and depth.
void write_session_json(json::Writer& writer, const SessionDocument& document);

// Members of an enclosing object: the key, then the session's document, or the
// array of transactions ([] when empty).
void write_json_session_field(json::Writer& writer, std::string_view key,
                              const CaptureSession& session);
void write_json_transactions_field(json::Writer& writer, std::string_view key,
                                   TransactionViews transactions);

// ---- value readers at the reader's position --------------------------------------

bool read_platform(json::Reader& reader, CapturePlatform& out);
bool read_capture_target(json::Reader& reader, CaptureScope& out);
bool read_capture_phase(json::Reader& reader, CaptureStatus& out);

bool read_capture_state(json::Reader& reader, CaptureState& out);
bool read_capture_request(json::Reader& reader, CaptureRequest& out);
bool read_interface_summary(json::Reader& reader, UsbInterfaceSummary& out);
// The elements of an array of interfaces, appended to `out`.
bool read_interface_summary_list(json::Reader& reader, std::vector<UsbInterfaceSummary>& out);
bool read_device_summary(json::Reader& reader, UsbDeviceSummary& out);
bool read_annotation(json::Reader& reader, SessionAnnotation& out);

// ---- whole texts (one value, only white space after it) --------------------------

Result<CaptureState, json::JsonError> read_capture_state_json(std::string_view text);
Result<CaptureRequest, json::JsonError> read_capture_request_json(std::string_view text);
Result<UsbDeviceSummary, json::JsonError> read_device_summary_json(std::string_view text);
Result<SessionAnnotation, json::JsonError> read_annotation_json(std::string_view text);
// An object whose values are all texts; a key given twice keeps its last value.
Result<std::map<std::string, std::string>, json::JsonError> read_json_text_map(
    std::string_view text);

}  // namespace korvane
