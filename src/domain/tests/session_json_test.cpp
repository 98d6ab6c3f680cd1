/*
 * Pins the exact JSON text of capture sessions and of the records inside them, and what the
 * readers accept or refuse. The fixture functions build small sessions by hand; small_document
 * feeds both the comparison with kSmallDocument and the round trips, so a change to it has to be
 * repeated in that literal. Whole sessions and transactions are checked in the writing direction,
 * while states, requests, devices, annotations and metadata are also read back. Error tests
 * compare complete messages: format_json_error adds line and column, json_message yields the text
 * without them.
 */
#include "domain/session_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/testing.hpp"
#include "trace_fixture.hpp"

namespace korvane {
namespace {

using testing::expect_json_round_trip;
using testing::json_message;
using testing::json_text;
using testing::squeeze_json;

// Mixes UTF-8 sequences of two, three and four bytes with quotes, a tab, a backslash and the
// control byte 0x1B, so one string covers both multi-byte text and characters that JSON has to
// escape. A hex escape takes in every hex digit after it, so text appended behind the last escape
// must not begin with one.
const std::string kUnicode = "\xC3\xA9t\xE2\x82\xAC \xF0\x9F\x94\x8C \"q\"\t\\ \x1B";

// Leaves manufacturer, product, serial, usbVersion, deviceClass and speed unset, which is why they
// come out as null in kSmallDocument.
UsbDeviceSummary hid_device() {
    UsbDeviceSummary d;
    d.key = "windows:1:2";
    d.platform = CapturePlatform::Windows;
    d.bus = 1;
    d.address = 2;
    d.vid = "046d";
    d.pid = "c077";
    d.interfaces = {{0, "HID", 3, 1, 2, std::nullopt}};
    return d;
}

// Sets just two members of the trigger; the rest keep their defaults, which the expected text
// shows as null, or false for statusError. The request is filled by position: 65535 lands in
// snaplen and the nullopt after it in captureDataBytes, so reordering the struct would shift these
// values.
CaptureRequest device_request() {
    CaptureTrigger trigger;
    trigger.enabled = true;
    trigger.packet_limit = 100;
    return CaptureRequest{"usbpcap1", CaptureScope::Device, "windows:1:2",
                          65535,      std::nullopt,         trigger};
}

// A small session with one record of each kind and an empty timeline.
SessionDocument small_document() {
    SessionDocument d;
    d.session_id = "lab-hid-mouse";
    d.state = {CaptureStatus::Finished, "2024-05-01T12:00:00.000Z", "2024-05-01T12:00:01.000Z",
               std::nullopt};
    d.request = device_request();
    d.adapter = new_windows_adapter("usbpcap1", "USBPcap1", AdapterStatus::Available, "");
    d.devices = {hid_device()};
    UsbDescriptorNode node;
    node.id = "desc-1";
    node.device_key = "windows:1:2";
    node.packet_id = "packet-2";
    node.kind = "device";
    node.title = "Device";
    node.fields = {{"bLength", "18"}};
    d.descriptors = {node};
    d.decoded_events.push_back(DecodedEvent{"ev-1", "2024-05-01T12:00:00.500000Z", "packet-4",
                                            "windows:1:2", "hid", "report", "x=1", "",
                                            Severity::Info});
    Diagnostic diag;
    diag.id = "diag-1";
    diag.severity = Severity::Error;
    diag.rule_id = "usb.transfer.failed-completion";
    // A float has to be printed with the digits a float needs, giving 0.9. Widened to double
    // first, the same value would print as 0.8999999761581421 and the byte comparison would fail.
    diag.confidence = 0.9f;
    diag.title = "Stall";
    diag.related = {{"packet", "packet-3"}};
    d.diagnostics = {diag};
    d.statistics.total_packets = 4;
    d.statistics.total_bytes = 22;
    // Set by hand, but in keeping with the rest: 22 bytes times 8 over the one second between
    // startedAt and endedAt is 176. The writer must keep the fraction and print 176.0, not 176.
    d.statistics.throughput_bps = 176.0;
    d.statistics.transfer_types = {{"control", 2}, {"interrupt", 2}};
    d.statistics.top_endpoints = {{"0x81 IN", 2, 4}};
    d.annotations = {{"note-1", "packet", "packet-4", "first move", "2024-05-01T12:00:02.000Z"}};
    // Inserted out of order on purpose of the comparison: the map sorts by byte value, where
    // capitals precede small letters, so the output reads B, a, b.
    d.metadata = {{"b", "2"}, {"a", "1"}, {"B", "0"}};
    return d;
}

// Expected text of small_document in the indented layout. Members follow a fixed order, unset
// optionals are written as null rather than dropped, and the empty timeline and children stay as
// []. There is no newline after the last brace.
constexpr std::string_view kSmallDocument = R"({
  "sessionId": "lab-hid-mouse",
  "state": {
    "status": "finished",
    "startedAt": "2024-05-01T12:00:00.000Z",
    "endedAt": "2024-05-01T12:00:01.000Z",
    "error": null
  },
  "request": {
    "adapterId": "usbpcap1",
    "scope": "device",
    "deviceKey": "windows:1:2",
    "snaplen": 65535,
    "captureDataBytes": null,
    "trigger": {
      "enabled": true,
      "endpoint": null,
      "direction": null,
      "transferType": null,
      "statusError": false,
      "text": null,
      "hex": null,
      "packetLimit": 100
    }
  },
  "adapter": {
    "id": "usbpcap1",
    "platform": "windows",
    "label": "USBPcap1",
    "status": "available",
    "detail": ""
  },
  "devices": [
    {
      "key": "windows:1:2",
      "platform": "windows",
      "bus": 1,
      "address": 2,
      "vid": "046d",
      "pid": "c077",
      "manufacturer": null,
      "product": null,
      "serial": null,
      "usbVersion": null,
      "deviceClass": null,
      "speed": null,
      "interfaces": [
        {
          "number": 0,
          "className": "HID",
          "classCode": 3,
          "subclassCode": 1,
          "protocolCode": 2,
          "driver": null
        }
      ]
    }
  ],
  "descriptors": [
    {
      "id": "desc-1",
      "deviceKey": "windows:1:2",
      "packetId": "packet-2",
      "kind": "device",
      "title": "Device",
      "fields": {
        "bLength": "18"
      },
      "children": []
    }
  ],
  "decodedEvents": [
    {
      "id": "ev-1",
      "timestamp": "2024-05-01T12:00:00.500000Z",
      "packetId": "packet-4",
      "deviceKey": "windows:1:2",
      "decoder": "hid",
      "event": "report",
      "summary": "x=1",
      "detail": "",
      "severity": "info"
    }
  ],
  "diagnostics": [
    {
      "id": "diag-1",
      "severity": "error",
      "ruleId": "usb.transfer.failed-completion",
      "confidence": 0.9,
      "title": "Stall",
      "evidence": "",
      "possibleCause": "",
      "suggestedAction": "",
      "related": [
        {
          "kind": "packet",
          "id": "packet-3"
        }
      ]
    }
  ],
  "timeline": [],
  "statistics": {
    "totalPackets": 4,
    "totalBytes": 22,
    "errorCount": 0,
    "throughputBps": 176.0,
    "transferTypes": {
      "control": 2,
      "interrupt": 2
    },
    "topEndpoints": [
      {
        "endpoint": "0x81 IN",
        "packets": 2,
        "bytes": 4
      }
    ]
  },
  "filters": {
    "deviceKey": null,
    "endpoint": null,
    "direction": null,
    "transferType": null,
    "text": null,
    "hex": null
  },
  "annotations": [
    {
      "id": "note-1",
      "targetKind": "packet",
      "targetId": "packet-4",
      "text": "first move",
      "createdAt": "2024-05-01T12:00:02.000Z"
    }
  ],
  "metadata": {
    "B": "0",
    "a": "1",
    "b": "2"
  }
})";

// ---- the session document ------------------------------------------------------------

TEST(SessionDocumentJson, SmallSessionBytes) {
    // One literal serves both layouts: the compact text is compared with the squeezed form of the
    // indented one, so keys, order and values cannot drift apart between the two styles.
    const SessionDocument d = small_document();
    const std::string indented = json_text(write_session_json, d, json::Style::Indented);
    EXPECT_EQ(indented, kSmallDocument);
    EXPECT_EQ(json_text(write_session_json, d), squeeze_json(kSmallDocument));
}

TEST(SessionDocumentJson, NewSessionIsNullsAndEmptyContainers) {
    // An absent request or adapter is a bare null, whereas filters is still a full object whose
    // members are null. Empty lists are [] and empty maps {}, each on the line of its key, and a
    // zero throughput prints as 0.0 because it is a floating value.
    const SessionDocument d = new_capture_session("import-1", "2024-05-01T12:00:00.000Z");
    EXPECT_EQ(json_text(write_session_json, d, json::Style::Indented), R"({
  "sessionId": "import-1",
  "state": {
    "status": "idle",
    "startedAt": "2024-05-01T12:00:00.000Z",
    "endedAt": null,
    "error": null
  },
  "request": null,
  "adapter": null,
  "devices": [],
  "descriptors": [],
  "decodedEvents": [],
  "diagnostics": [],
  "timeline": [],
  "statistics": {
    "totalPackets": 0,
    "totalBytes": 0,
    "errorCount": 0,
    "throughputBps": 0.0,
    "transferTypes": {},
    "topEndpoints": []
  },
  "filters": {
    "deviceKey": null,
    "endpoint": null,
    "direction": null,
    "transferType": null,
    "text": null,
    "hex": null
  },
  "annotations": [],
  "metadata": {}
})");
}

// As the value of an export's "view" key the document starts one level down.
TEST(SessionDocumentJson, AsFieldOfAnEnclosingObject) {
    CaptureSession session;
    session.document = new_capture_session("s", "t");
    session.document.request = CaptureRequest{"a", CaptureScope::All, {}, {}, {}, {}};
    // The writer starts at depth 0 and the enclosing object takes the first level, so the
    // document's own keys must be indented by four spaces and the members of its state by six.
    // Both field functions write their key themselves, which is why no key call precedes them.
    json::Writer w(json::Style::Indented);
    w.begin_object();
    w.key("sessionId").string("s");
    write_json_session_field(w, "view", session);
    write_json_transactions_field(w, "transactions", session.transaction_views());
    w.end_object();
    const std::string& text = w.text();
    EXPECT_TRUE(text.starts_with(
        "{\n  \"sessionId\": \"s\",\n  \"view\": {\n    \"sessionId\": \"s\",\n    \"state\""))
        << text;
    EXPECT_NE(text.find("\n    \"state\": {\n      \"status\": \"idle\",\n"), std::string::npos);
    EXPECT_NE(
        text.find("\n    \"request\": {\n      \"adapterId\": \"a\",\n      \"scope\": \"all\","),
        std::string::npos);
    EXPECT_NE(text.find("\n      \"trigger\": null\n    },\n"), std::string::npos);
    // Checks the seam after the document: its closing brace returns to two spaces, a comma
    // follows, and a session with no transactions writes [] instead of leaving the key out.
    EXPECT_TRUE(text.ends_with("\n    \"metadata\": {}\n  },\n  \"transactions\": []\n}")) << text;
}

// Three transactions: GET_DESCRIPTOR stalled; a pair of rows of elsewhere
// whose texts Korvane would not have written (kept as read: ids, URB id, a time
// with an offset and one in nanoseconds, the endpoint label, a length past 32
// bits); an open submission whose time does not parse, with empty texts.
CaptureSession transactions_session() {
    CaptureSession s;
    // The fourth argument is the time in microseconds: 1 becomes 12:00:00.000001, the timestamp
    // expected for the first transaction. With the completion at .000126 its duration is 126 - 1 =
    // 125.
    UsbTransfer get = testing::make_transfer("packet-1", kEventSubmission, "ffff01", 1, 0x80,
                                             TransferType::Control);
    get.device_key = "linux:1:5";
    get.address = 5;
    get.requested_length = 18;
    get.setup = UsbSetupPacket{0x80, 6, 0x0100, 0, 18};
    // Copying the submission keeps the URB id ffff01, which lets the two rows pair up. The setup
    // is then cleared on the completion, so the setup object in the output must come from the
    // submission, while status -32 and isError come from the completion.
    UsbTransfer stalled = get;
    stalled.id = "packet-2";
    stalled.event_type = std::string(kEventCallback);
    stalled.timestamp = "2024-05-01T12:00:00.000126Z";
    stalled.status = -32;
    stalled.setup.reset();

    UsbTransfer odd = testing::make_transfer("x-1", kEventSubmission, "dead1", 100);
    // With the offset applied this is 12:00:00.000100 UTC, 99 microseconds after the first row,
    // hence relMs 0.099. Ignoring the offset would put it two hours later. The text itself is
    // written out unchanged.
    odd.timestamp = "2024-05-01T14:00:00.000100+02:00";
    odd.endpoint_label = "EP1 IN";
    // 2 to the power 33 is 8589934592, which a 32-bit length would cut to 0.
    odd.requested_length = 1ull << 33;
    UsbTransfer odd_done =
        testing::make_transfer("packet-3", kEventCallback, "dead1", 0, 0x81, TransferType::Bulk, 0);
    // The digits past microseconds are dropped, not rounded: .000350999 counts as 350, so the
    // duration is 350 - 100 = 250. Rounding up to 351 would give 251.
    odd_done.timestamp = "2024-05-01T12:00:00.000350999Z";
    odd_done.endpoint_label = "EP1 IN";
    odd_done.requested_length = odd.requested_length;
    odd_done.actual_length = 4;
    odd_done.captured_length = 4;
    odd_done.data_ref = "payload-7";

    // Everything else stays at its default, so the view shows endpoint 0, an unknown direction and
    // type, and an empty URB id. The bad timestamp is no error: the text is kept, durationUs is
    // null and relMs is 1.0.
    UsbTransfer bare;
    bare.id = "packet-4";
    bare.timestamp = "not a time";
    bare.event_type = std::string(kEventSubmission);

    const Bytes bytes = {0xde, 0xad, 0xbe, 0xef};
    for (const UsbTransfer& t : {get, stalled, odd})
        s.transfers.push_back(t, {}, false);
    // This is the one row pushed with bytes, so only its transaction has a payload preview; the
    // previews of the other two are empty strings. None of the four bytes is printable ASCII,
    // which gives four dots.
    s.transfers.push_back(odd_done, bytes, true);
    s.transfers.push_back(bare, {}, false);
    // Assembly reads the rows already pushed, so it has to come after the last push_back, and the
    // label can be set only once the transactions exist. The label index counts from 0 while seq
    // counts from 1, so index 0 changes the badge and summary of tx-1; the others keep the
    // generated ones.
    s.transactions = assemble_transactions(s.transfers, s.document.decoded_events);
    s.transactions.set_label(0, "ENUM", "GET_DESCRIPTOR Device");
    return s;
}

TEST(SessionDocumentJson, TransactionsField) {
    const CaptureSession s = transactions_session();
    ASSERT_EQ(s.transactions.size(), 3u);
    // Starting at depth 1 indents the keys of the outer object by four spaces and its closing
    // brace by two. The opening brace gets no indent, since the caller is taken to have placed it
    // behind a key.
    json::Writer w(json::Style::Indented, 1);
    w.begin_object();
    write_json_transactions_field(w, "transactions", s.transaction_views());
    w.end_object();
    // The raw string needs its own delimiter because the summary ending in (ZLP) puts a
    // parenthesis directly before a quote, which would end a plain raw string there. The primary
    // packet is the completion where there is one, as in packet-2 and packet-3, and otherwise the
    // submission, as in packet-4.
    EXPECT_EQ(w.text(), R"json({
    "transactions": [
      {
        "seq": 1,
        "txId": "tx-1",
        "urbId": "ffff01",
        "primaryPacketId": "packet-2",
        "submitPacketId": "packet-1",
        "completePacketId": "packet-2",
        "timestamp": "2024-05-01T12:00:00.000001Z",
        "relMs": 0.0,
        "durationUs": 125,
        "deviceKey": "linux:1:5",
        "endpoint": 128,
        "endpointLabel": "0x80 IN",
        "direction": "in",
        "transferType": "control",
        "status": -32,
        "isError": true,
        "requestedLength": 18,
        "actualLength": 0,
        "capturedLength": 0,
        "setup": {
          "bmRequestType": 128,
          "bRequest": 6,
          "wValue": 256,
          "wIndex": 0,
          "wLength": 18
        },
        "summary": "GET_DESCRIPTOR Device",
        "badge": "ENUM",
        "payloadPreviewHex": "",
        "payloadPreviewAscii": "",
        "payloadTruncated": false
      },
      {
        "seq": 2,
        "txId": "tx-2",
        "urbId": "dead1",
        "primaryPacketId": "packet-3",
        "submitPacketId": "x-1",
        "completePacketId": "packet-3",
        "timestamp": "2024-05-01T14:00:00.000100+02:00",
        "relMs": 0.099,
        "durationUs": 250,
        "deviceKey": "linux:1:2",
        "endpoint": 129,
        "endpointLabel": "EP1 IN",
        "direction": "in",
        "transferType": "bulk",
        "status": 0,
        "isError": false,
        "requestedLength": 8589934592,
        "actualLength": 4,
        "capturedLength": 4,
        "setup": null,
        "summary": "Bulk IN (4 B) · [de ad be ef]",
        "badge": "BULK",
        "payloadPreviewHex": "de ad be ef",
        "payloadPreviewAscii": "....",
        "payloadTruncated": false
      },
      {
        "seq": 3,
        "txId": "tx-3",
        "urbId": "",
        "primaryPacketId": "packet-4",
        "submitPacketId": "packet-4",
        "completePacketId": null,
        "timestamp": "not a time",
        "relMs": 1.0,
        "durationUs": null,
        "deviceKey": "",
        "endpoint": 0,
        "endpointLabel": "",
        "direction": "unknown",
        "transferType": "unknown",
        "status": null,
        "isError": false,
        "requestedLength": 0,
        "actualLength": 0,
        "capturedLength": 0,
        "setup": null,
        "summary": "Unknown ? (ZLP)",
        "badge": "USB",
        "payloadPreviewHex": "",
        "payloadPreviewAscii": "",
        "payloadTruncated": false
      }
    ]
  })json");
    // A range from a later transaction on writes those alone, with their own seqs.
    json::Writer tail(json::Style::Compact);
    write_transaction_json(tail, s.transaction_views().from(2)[0]);
    EXPECT_TRUE(tail.text().starts_with(R"({"seq":3,"txId":"tx-3","urbId":"",)")) << tail.text();
}

// ---- records ----------------------------------------------------------------------------

TEST(SessionRecordsJson, ReadBackInBothLayouts) {
    // The braced list holds copies, so the state taken from the temporary small_document stays
    // valid for the whole loop. A default record, a typical one and an awkward one are tried for
    // each type.
    for (const CaptureState& s :
         {CaptureState{}, small_document().state,
          CaptureState{CaptureStatus::Failed, kUnicode, std::nullopt, kUnicode}}) {
        expect_json_round_trip(s, write_capture_state_json, read_capture_state_json);
    }

    // Takes values that are easily lost. UINT64_MAX would not survive a trip through a double, and
    // the empty texts and zeros must come back as present values, not as unset ones.
    CaptureRequest full{kUnicode,
                        CaptureScope::All,
                        "",
                        UINT64_MAX,
                        0,
                        CaptureTrigger{true, "0x81", TransferDirection::Out, TransferType::Bulk,
                                       true, "", kUnicode, 0}};
    for (const CaptureRequest& r : {CaptureRequest{}, device_request(), full})
        expect_json_round_trip(r, write_capture_request_json, read_capture_request_json);

    // Puts the numbers at the ends of their ranges, 65535 for a 16-bit field and 255 for the 8-bit
    // codes, and sets an empty product beside a filled manufacturer so that "" and null stay
    // distinct. The last interface is all defaults.
    UsbDeviceSummary everything = hid_device();
    everything.platform = CapturePlatform::Macos;
    everything.bus = 65535;
    everything.address = 0;
    everything.manufacturer = kUnicode;
    everything.product = "";
    everything.serial = "0001";
    everything.usb_version = "2.00";
    everything.device_class = "0x00";
    everything.speed = "high";
    everything.interfaces.push_back({255, "", 255, 0, 255, "usbhid"});
    everything.interfaces.push_back({});
    for (const UsbDeviceSummary& d : {UsbDeviceSummary{}, hid_device(), everything})
        expect_json_round_trip(d, write_device_summary_json, read_device_summary_json);

    for (const SessionAnnotation& a :
         {SessionAnnotation{}, SessionAnnotation{"note-1", "packet", "packet-1", kUnicode, "t"}})
        expect_json_round_trip(a, write_annotation_json, read_annotation_json);

    // The empty string is a valid key, and the escapes have to work in keys just as they do in
    // values.
    for (const auto& m : {std::map<std::string, std::string>{}, small_document().metadata,
                          std::map<std::string, std::string>{{"", ""}, {kUnicode, kUnicode}}})
        expect_json_round_trip(m, write_json_text_map, read_json_text_map);
}

TEST(SessionRecordsJson, StateAndRequestReading) {
    // The optional members may be left out of an object: endedAt and error are missing here and
    // read as unset. The extra parentheses in the comparison below are needed because the
    // preprocessor would split the braced value at its commas.
    auto running = read_capture_state_json(R"({"status":"running","startedAt":"t"})");
    ASSERT_TRUE(running.ok());
    EXPECT_EQ(running.value(), (CaptureState{CaptureStatus::Running, "t", {}, {}}));

    auto minimal = read_capture_request_json(R"({"adapterId":"a","scope":"all"})");
    ASSERT_TRUE(minimal.ok());
    EXPECT_EQ(minimal.value(), (CaptureRequest{"a", CaptureScope::All, {}, {}, {}, {}}));
    // An enumeration may also be spelled as an object with one key whose value is null. An empty
    // trigger object gives a present trigger full of defaults, which is not the same as no
    // trigger.
    auto empty_trigger =
        read_capture_request_json(R"({"adapterId":"a","scope":{"device":null},"trigger":{}})");
    ASSERT_TRUE(empty_trigger.ok());
    EXPECT_EQ(empty_trigger->scope, CaptureScope::Device);
    EXPECT_EQ(empty_trigger->trigger, CaptureTrigger{});
    // Records can also be arrays in member order. The request must list all six members, with null
    // for unset ones, yet the trigger may stop early: three of its eight are given here and the
    // rest take their defaults.
    auto positional = read_capture_request_json(R"(["a","device","k",64,null,[true,null,"in"]])");
    ASSERT_TRUE(positional.ok()) << json::format_json_error(positional.error());
    EXPECT_EQ(positional->snaplen, 64u);
    EXPECT_EQ(positional->trigger->direction, TransferDirection::In);

    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Columns count from 1 and name the last character consumed: in the third case the string
    // "Device" ends at column 33. Values are checked as they are met and missing members at the
    // closing brace, so the snaplen cases report the bad number although adapterId and scope are
    // absent too. An integer out of range is an invalid value, while 65535.0 is an invalid type
    // even though it is whole.
    const Case cases[] = {
        {R"({"adapterId":"a"})", "missing field `scope` at line 1 column 17"},
        {R"({"scope":"all"})", "missing field `adapterId` at line 1 column 15"},
        {R"({"adapterId":"a","scope":"Device"})",
         "unknown variant `Device`, expected `all` or `device` at line 1 column 33"},
        {R"(["a","all",null,null,null])",
         "invalid length 5, expected struct CaptureRequest with 6 elements at line 1 column 26"},
        {R"({"snaplen":-1})", "invalid value: integer `-1`, expected usize at line 1 column 13"},
        {R"({"snaplen":65535.0})",
         "invalid type: floating point `65535.0`, expected usize at line 1 column 18"},
        {R"({"trigger":{"packetLimit":10.0}})",
         "invalid type: floating point `10.0`, expected u64 at line 1 column 30"},
        {R"({"trigger":{"direction":"IN"}})",
         "unknown variant `IN`, expected one of `in`, `out`, `unknown` at line 1 column 28"},
        {R"(null)", "invalid type: null, expected struct CaptureRequest at line 1 column 4"},
    };
    for (const Case& c : cases) {
        auto read = read_capture_request_json(c.text);
        // Stops the test when a bad text is accepted, since there would be no error to format in
        // the next step.
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(json::format_json_error(read.error()), c.error) << c.text;
    }

    EXPECT_EQ(json_message(read_capture_state_json(R"({"status":"done","startedAt":"t"})")),
              "unknown variant `done`, expected one of `idle`, `starting`, `running`, `paused`, "
              "`stopped`, `finished`, `failed`");
    EXPECT_EQ(json_message(read_capture_state_json(R"({"startedAt":"t"})")),
              "missing field `status`");
    EXPECT_EQ(json_message(read_capture_state_json(R"("running")")),
              R"(invalid type: string "running", expected struct CaptureState)");
    // In array form the optional members count as well: two elements are refused here, though an
    // object with the same two members is read.
    EXPECT_EQ(json_message(read_capture_state_json(R"(["idle","t"])")),
              "invalid length 2, expected struct CaptureState with 4 elements");
}

TEST(SessionRecordsJson, DeviceReading) {
    // Only key, platform and interfaces are required; everything else stays as in a default
    // record.
    auto minimal = read_device_summary_json(R"({"key":"k","platform":"windows","interfaces":[]})");
    ASSERT_TRUE(minimal.ok());
    UsbDeviceSummary expected;
    expected.key = "k";
    expected.platform = CapturePlatform::Windows;
    EXPECT_EQ(minimal.value(), expected);

    // Thirteen elements: the key, the platform in its object spelling, the bus, nine nulls and the
    // interface list. That list mixes an array with an object whose keys are out of order, and
    // both forms must read.
    auto positional = read_device_summary_json(
        R"(["k",{"macos":null},65535,null,null,null,null,null,null,null,null,null,)"
        R"([[1,"HID",3,null,null,"usbhid"],{"className":"CDC","number":2}]])");
    ASSERT_TRUE(positional.ok()) << json::format_json_error(positional.error());
    EXPECT_EQ(positional->platform, CapturePlatform::Macos);
    EXPECT_EQ(positional->bus, 65535);
    ASSERT_EQ(positional->interfaces.size(), 2u);
    EXPECT_EQ(positional->interfaces[0].driver, "usbhid");
    EXPECT_EQ(positional->interfaces[1].number, 2);

    // Left without its closing brace, so that each case can append one more member and then close
    // the object itself.
    const std::string head = R"({"key":"k","platform":"linux","interfaces":[])";
    struct Case {
        // Owns its text, because several cases are joined at run time and a view of such a
        // temporary would dangle once the table is built. The messages are literals, so views are
        // enough for them.
        std::string text;
        std::string_view message;
    };
    // With several members missing, the first in declaration order is named: key, not platform. A
    // null counts as an occurrence, so vid given as null and then as text is a duplicate.
    // Spellings are case-sensitive.
    const Case cases[] = {
        {R"({"key":"k","platform":"windows"})", "missing field `interfaces`"},
        {R"({"interfaces":[]})", "missing field `key`"},
        {head + R"(,"bus":65536})", "invalid value: integer `65536`, expected u16"},
        {head + R"(,"bus":-1})", "invalid value: integer `-1`, expected u16"},
        {head + R"(,"bus":5.0})", "invalid type: floating point `5.0`, expected u16"},
        {head + R"(,"bus":"5"})", R"(invalid type: string "5", expected u16)"},
        {head + R"(,"vid":1155})", "invalid type: integer `1155`, expected a string"},
        {head + R"(,"vid":null,"vid":"046d"})", "duplicate field `vid`"},
        {R"({"key":"k","platform":"Windows","interfaces":[]})",
         "unknown variant `Windows`, expected one of `linux`, `windows`, `macos`, `unknown`"},
        {R"({"key":"k","platform":"linux","interfaces":null})",
         "invalid type: null, expected a sequence"},
        {R"({"key":"k","platform":"linux","interfaces":[{"number":1}]})",
         "missing field `className`"},
        {R"({"key":"k","platform":"linux","interfaces":[{"className":"x","classCode":256}]})",
         "invalid value: integer `256`, expected u8"},
        {R"({"key":"k","platform":"linux","interfaces":[null]})",
         "invalid type: null, expected struct UsbInterfaceSummary"},
        {R"({"key":"k","platform":"linux","interfaces":[[1,"x",3,4,5]]})",
         "invalid length 5, expected struct UsbInterfaceSummary with 6 elements"},
        {R"(["k","linux",null,null,null,null,null,null,null,null,null,null])",
         "invalid length 12, expected struct UsbDeviceSummary with 13 elements"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_message(read_device_summary_json(c.text)), c.message) << c.text;

    // The matcher returns the zero-based position in declaration order: key is 0, vid is 4 and
    // usbVersion is 9. A key that differs only in case is an unknown one and is ignored.
    EXPECT_EQ(match_device_summary_key("usbVersion"), 9u);
    EXPECT_EQ(match_device_summary_key("Key"), json::kIgnoredKey);
}

TEST(SessionRecordsJson, AnnotationAndMetadataReading) {
    EXPECT_EQ(json_message(read_annotation_json(R"("note")")),
              R"(invalid type: string "note", expected struct SessionAnnotation)");
    // The capitalised ID is skipped as an unknown key, so what gets reported is the absence of id.
    EXPECT_EQ(json_message(read_annotation_json(
                  R"({"ID":"n","targetKind":"packet","targetId":"p","text":"","createdAt":"t"})")),
              "missing field `id`");
    EXPECT_EQ(json_message(read_annotation_json(R"(["n","packet","p","x","t"] x)")),
              "trailing characters");

    // In a free-form map a repeated key is allowed and the last value wins, so k ends up as 2.
    // Records with fixed members report a duplicate instead.
    auto twice = read_json_text_map(R"({"k":"1","a":"x","k":"2"})");
    ASSERT_TRUE(twice.ok());
    EXPECT_EQ(twice.value(), (std::map<std::string, std::string>{{"a", "x"}, {"k", "2"}}));
    EXPECT_EQ(json_message(read_json_text_map(R"({"k":1})")),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(json_message(read_json_text_map("[]")), "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace korvane
