/*
 * Writes the session's records as JSON and reads some of them back. Each constant form pairs JSON
 * keys with struct members, and where a record can be both written and read one form serves both
 * ways, so the key names agree. Bigger forms embed smaller ones, which must therefore be declared
 * first. Readers fill a record passed by reference and return whether it worked; the functions
 * that take a whole text wrap those readers and return the value or an error. Sessions, adapters
 * and transactions are only written here.
 */
#include "domain/session_json.hpp"

#include "json/fields.hpp"
#include "usb/analysis_json.hpp"
#include "usb/records_json.hpp"

namespace korvane {

using json::Reader;
using json::RecordTable;
using json::Writer;

namespace {

// clang-format off
constexpr auto kStateForm = json::form<CaptureState>(
    "struct CaptureState",
    json::enumeration("status", &CaptureState::status, kCaptureStatusSpellings),
    json::text("startedAt", &CaptureState::started_at),
    json::text("endedAt", &CaptureState::ended_at),
    json::text("error", &CaptureState::error));

// The trigger has its own writer and reader elsewhere, and this form only gives its key. Both
// functions are named because requests are read as well as written; the nested records of the
// write-only forms need just a writer.
constexpr auto kRequestForm = json::form<CaptureRequest>(
    "struct CaptureRequest",
    json::text("adapterId", &CaptureRequest::adapter_id),
    json::enumeration("scope", &CaptureRequest::scope, kCaptureScopeSpellings, CaptureScope::All),
    json::text("deviceKey", &CaptureRequest::device_key),
    json::usize("snaplen", &CaptureRequest::snaplen),
    json::usize("captureDataBytes", &CaptureRequest::capture_data_bytes),
    json::record("trigger", &CaptureRequest::trigger, write_capture_trigger_json,
                 read_capture_trigger_json));

// Written only.
constexpr auto kAdapterForm = json::form<CaptureAdapter>(
    "struct CaptureAdapter",
    json::text("id", &CaptureAdapter::id),
    json::enumeration("platform", &CaptureAdapter::platform, kCapturePlatformSpellings),
    json::text("label", &CaptureAdapter::label),
    json::enumeration("status", &CaptureAdapter::status, kAdapterStatusSpellings),
    json::text("detail", &CaptureAdapter::detail));

// Also embedded in the device form, so a key changed here changes both a standalone interface and
// the interfaces inside a device.
constexpr auto kInterfaceForm = json::form<UsbInterfaceSummary>(
    "struct UsbInterfaceSummary",
    json::u8("number", &UsbInterfaceSummary::number),
    json::text("className", &UsbInterfaceSummary::class_name),
    json::u8("classCode", &UsbInterfaceSummary::class_code),
    json::u8("subclassCode", &UsbInterfaceSummary::subclass_code),
    json::u8("protocolCode", &UsbInterfaceSummary::protocol_code),
    json::text("driver", &UsbInterfaceSummary::driver));

// The bus and address are 16-bit numbers, while vid and pid are text. Nothing in the form requires
// the ids to be hex, so code that needs digits has to check them itself, as the reproducer
// templates do.
constexpr auto kDeviceForm = json::form<UsbDeviceSummary>(
    "struct UsbDeviceSummary",
    json::text("key", &UsbDeviceSummary::key),
    json::enumeration("platform", &UsbDeviceSummary::platform, kCapturePlatformSpellings),
    json::u16("bus", &UsbDeviceSummary::bus),
    json::u16("address", &UsbDeviceSummary::address),
    json::text("vid", &UsbDeviceSummary::vid),
    json::text("pid", &UsbDeviceSummary::pid),
    json::text("manufacturer", &UsbDeviceSummary::manufacturer),
    json::text("product", &UsbDeviceSummary::product),
    json::text("serial", &UsbDeviceSummary::serial),
    json::text("usbVersion", &UsbDeviceSummary::usb_version),
    json::text("deviceClass", &UsbDeviceSummary::device_class),
    json::text("speed", &UsbDeviceSummary::speed),
    json::list("interfaces", &UsbDeviceSummary::interfaces, kInterfaceForm));

// The target kind is plain text and not an enumeration, so the form does not hold it to a list of
// spellings.
constexpr auto kAnnotationForm = json::form<SessionAnnotation>(
    "struct SessionAnnotation",
    json::text("id", &SessionAnnotation::id),
    json::text("targetKind", &SessionAnnotation::target_kind),
    json::text("targetId", &SessionAnnotation::target_id),
    json::text("text", &SessionAnnotation::text),
    json::text("createdAt", &SessionAnnotation::created_at));

// Written only. A value may come from a member function of the transaction as
// well as from a member.
constexpr auto kTransactionForm = json::form<TransactionView>(
    "struct UsbTransaction",
    json::u64("seq", &TransactionView::seq),
    json::text("txId", &TransactionView::tx_id),
    json::text("urbId", &TransactionView::urb_id),
    json::text("primaryPacketId", &TransactionView::primary_packet_id),
    json::text("submitPacketId", &TransactionView::submit_packet_id),
    json::text("completePacketId", &TransactionView::complete_packet_id),
    json::text("timestamp", &TransactionView::timestamp),
    json::f64("relMs", &TransactionView::rel_ms),
    json::u64("durationUs", &TransactionView::duration_us),
    json::text("deviceKey", &TransactionView::device_key),
    json::u8("endpoint", &TransactionView::endpoint),
    json::text("endpointLabel", &TransactionView::endpoint_label),
    json::enumeration("direction", &TransactionView::direction, kTransferDirectionSpellings),
    json::enumeration("transferType", &TransactionView::transfer_type, kTransferTypeSpellings),
    json::i32("status", &TransactionView::status),
    json::boolean("isError", &TransactionView::is_error),
    json::u64("requestedLength", &TransactionView::requested_length),
    json::u64("actualLength", &TransactionView::actual_length),
    json::u64("capturedLength", &TransactionView::captured_length),
    json::record("setup", &TransactionView::setup, write_setup_packet_json),
    json::text("summary", &TransactionView::summary),
    json::text("badge", &TransactionView::badge),
    json::text("payloadPreviewHex",
               static_cast<std::string (TransactionView::*)() const>(
                   &TransactionView::payload_preview_hex)),
    json::text("payloadPreviewAscii",
               static_cast<std::string (TransactionView::*)() const>(
                   &TransactionView::payload_preview_ascii)),
    json::boolean("payloadTruncated", &TransactionView::payload_truncated));

// Written only.
constexpr auto kSessionForm = json::form<SessionDocument>(
    "struct SessionDocument",
    json::text("sessionId", &SessionDocument::session_id),
    json::record("state", &SessionDocument::state, kStateForm),
    json::record("request", &SessionDocument::request, kRequestForm),
    json::record("adapter", &SessionDocument::adapter, kAdapterForm),
    json::list("devices", &SessionDocument::devices, kDeviceForm),
    json::list("descriptors", &SessionDocument::descriptors, write_descriptor_node_json),
    json::list("decodedEvents", &SessionDocument::decoded_events, write_decoded_event_json),
    json::list("diagnostics", &SessionDocument::diagnostics, write_diagnostic_json),
    json::list("timeline", &SessionDocument::timeline, write_timeline_event_json),
    json::record("statistics", &SessionDocument::statistics, write_statistics_json),
    json::record("filters", &SessionDocument::filters, write_packet_filter_json),
    json::list("annotations", &SessionDocument::annotations, kAnnotationForm),
    json::text_map("metadata", &SessionDocument::metadata));
// clang-format on

}  // namespace

// The tables come from the same forms that read and write the records, so a key lookup and the
// actual fields cannot drift apart. The write-only forms have no table here.
const RecordTable kCaptureStateTable = kStateForm.table();
const RecordTable kCaptureRequestTable = kRequestForm.table();
const RecordTable kUsbInterfaceSummaryTable = kInterfaceForm.table();
const RecordTable kUsbDeviceSummaryTable = kDeviceForm.table();
const RecordTable kSessionAnnotationTable = kAnnotationForm.table();

// Looks the key up among the device's own keys; those of a nested interface belong to the
// interface table.
std::size_t match_device_summary_key(std::string_view key) {
    return json::match_key(kUsbDeviceSummaryTable, key);
}

// ---- writers --------------------------------------------------------------------

void write_capture_state_json(Writer& w, const CaptureState& state) {
    // The form is passed as a template argument, which is why the forms have to be constexpr. The
    // other record writers below work the same way.
    json::write_form<kStateForm>(w, state);
}

// Reaches write_capture_trigger_json through the form for the nested trigger.
void write_capture_request_json(Writer& w, const CaptureRequest& request) {
    json::write_form<kRequestForm>(w, request);
}

// A session embeds the adapter form directly and does not call this function. A change to the
// adapter's JSON belongs in the form; made only here, it would not show up inside a session. The
// same goes for the state, request, device and annotation writers.
void write_capture_adapter_json(Writer& w, const CaptureAdapter& adapter) {
    json::write_form<kAdapterForm>(w, adapter);
}

// Writes one interface on its own; inside a device the list uses the form.
void write_interface_summary_json(Writer& w, const UsbInterfaceSummary& summary) {
    json::write_form<kInterfaceForm>(w, summary);
}

// The interfaces are nested in the device object as an array, in the order of the vector.
void write_device_summary_json(Writer& w, const UsbDeviceSummary& device) {
    json::write_form<kDeviceForm>(w, device);
}

void write_annotation_json(Writer& w, const SessionAnnotation& annotation) {
    json::write_form<kAnnotationForm>(w, annotation);
}

// Most values come from calls on the view, among them the two payload previews, which are returned
// as strings. The casts in the form pick the overload without arguments, because the bare name of
// an overloaded member function would be ambiguous there.
void write_transaction_json(Writer& w, const TransactionView& transaction) {
    json::write_form<kTransactionForm>(w, transaction);
}

// For a map that stands alone; a session's metadata goes through the text_map entry of its form.
void write_json_text_map(Writer& w, const std::map<std::string, std::string>& map) {
    w.text_map(map);
}

// The document has no field for transactions. A caller that wants them in the output adds them
// with write_json_transactions_field.
void write_session_json(Writer& w, const SessionDocument& document) {
    json::write_form<kSessionForm>(w, document);
}

// Needs an object already open in the writer, because it writes a key followed by its value. Only
// the document of the session is written, none of its other state.
void write_json_session_field(Writer& w, std::string_view key, const CaptureSession& session) {
    // The key has to come first, as the document's object is the value that belongs to it.
    w.key(key);
    write_session_json(w, session.document);
}

// The counterpart for the transactions, which are kept apart from the document. Each element goes
// through write_transaction_json, so an array entry looks the same as a transaction written alone.
void write_json_transactions_field(Writer& w, std::string_view key, TransactionViews transactions) {
    write_array_member(w, key, transactions, write_transaction_json);
}

// ---- readers --------------------------------------------------------------------

bool read_platform(Reader& r, CapturePlatform& out) {
    // Uses the spelling table that the adapter and device forms also use, so a platform read alone
    // accepts the same words as one inside a record.
    return r.read_enum(kCapturePlatformSpellings, out);
}
// The value is a CaptureScope, read with the spellings of the request's "scope" field.
bool read_capture_target(Reader& r, CaptureScope& out) {
    return r.read_enum(kCaptureScopeSpellings, out);
}
// The value is a CaptureStatus, read with the spellings of the state's "status" field.
bool read_capture_phase(Reader& r, CaptureStatus& out) {
    return r.read_enum(kCaptureStatusSpellings, out);
}

// Fills a record owned by the caller. The result has to be checked before the record is used,
// since a failure part way may leave some members already set.
bool read_capture_state(Reader& r, CaptureState& s) {
    return json::read_form<kStateForm>(r, s);
}

// The nested trigger is read by read_capture_trigger_json, named in the form.
bool read_capture_request(Reader& r, CaptureRequest& q) {
    return json::read_form<kRequestForm>(r, q);
}

bool read_interface_summary(Reader& r, UsbInterfaceSummary& s) {
    return json::read_form<kInterfaceForm>(r, s);
}

// Appends to the vector and does not clear it first, so a caller that wants only the new elements
// passes an empty one.
bool read_interface_summary_list(Reader& r, std::vector<UsbInterfaceSummary>& out) {
    // The element is added before it is read, which avoids a copy. If reading it fails, the partly
    // filled element stays at the end of the vector.
    return r.read_list([&] { return read_interface_summary(r, out.emplace_back()); });
}

// Interfaces are read as part of the device through the embedded form, not through
// read_interface_summary_list.
bool read_device_summary(Reader& r, UsbDeviceSummary& d) {
    return json::read_form<kDeviceForm>(r, d);
}

// Works on a reader that is already inside a larger text; read_annotation_json takes a text of its
// own.
bool read_annotation(Reader& r, SessionAnnotation& a) {
    return json::read_form<kAnnotationForm>(r, a);
}

// Passes the field reader to read_document, which supplies the reader and the record, so the
// caller gets either a finished state or an error and no half-filled one. The three functions
// below follow the same pattern.
Result<CaptureState, json::JsonError> read_capture_state_json(std::string_view text) {
    return json::read_document<CaptureState>(text, read_capture_state);
}

// The trigger is part of this text, so an error inside it fails the whole request.
Result<CaptureRequest, json::JsonError> read_capture_request_json(std::string_view text) {
    return json::read_document<CaptureRequest>(text, read_capture_request);
}

// Covers the device with its interfaces in one result.
Result<UsbDeviceSummary, json::JsonError> read_device_summary_json(std::string_view text) {
    return json::read_document<UsbDeviceSummary>(text, read_device_summary);
}

Result<SessionAnnotation, json::JsonError> read_annotation_json(std::string_view text) {
    return json::read_document<SessionAnnotation>(text, read_annotation);
}

// The map has no form, since its keys are data and not fixed names.
Result<std::map<std::string, std::string>, json::JsonError> read_json_text_map(
    std::string_view text) {
    // The lambda adapts the reader's member function to the shape read_document calls: a reader
    // and a value to fill, returning success.
    return json::read_document<std::map<std::string, std::string>>(
        text,
        [](Reader& r, std::map<std::string, std::string>& out) { return r.read_text_map(out); });
}

}  // namespace korvane
