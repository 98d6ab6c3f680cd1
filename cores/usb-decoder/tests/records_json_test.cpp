/*
 * Checks the JSON form of transfers, descriptor nodes and decoded events, both writing and
 * reading. Small builders make a record, json_text runs a writer over it, and the text is compared
 * with a literal, read back, or changed in one place by edited() and read again. error_text turns
 * the outcome of a read into a string, so one comparison can cover success, message and position.
 * The transfer and event readers are also held against json::read_document on the same text, which
 * must give an equal record or an equal error.
 */
#include "usb/records_json.hpp"

#include <gtest/gtest.h>

#include "json/testing.hpp"

namespace korvane {
namespace {

using testing::expect_json_round_trip;
using testing::json_text;

// Leaves status and data_ref unset, so the writer gives null for both; tests that need them set do
// so on their own copy. The numbers are written in decimal: endpoint 0x80 becomes 128, wValue
// 0x0100 becomes 256 and wLength 0x0012 becomes 18. Other tests search for these exact spellings,
// so a changed value here also changes what they must look for.
UsbTransfer control_transfer() {
    UsbTransfer t;
    t.id = "packet-1";
    t.timestamp = "2024-05-01T12:00:00.000001Z";
    t.urb_id = "ffff8e2b0a1c3d00";
    t.event_type = std::string(kEventSubmission);
    t.device_key = "linux:1:5";
    t.bus = 1;
    t.address = 5;
    t.direction = TransferDirection::In;
    t.endpoint = 0x80;
    t.endpoint_label = "0x80 IN";
    t.transfer_type = TransferType::Control;
    t.requested_length = 18;
    t.setup = UsbSetupPacket{0x80, 0x06, 0x0100, 0x0000, 0x0012};
    return t;
}

// The error of a read with its position, or "ok".
template <typename R>
std::string error_text(const R& read) {
    // error() is read only when the read failed. Success collapses to the fixed word "ok", which
    // lets a test expect acceptance and rejection through the same string comparison.
    return read.ok() ? "ok" : json::format_json_error(read.error());
}

// `text` with its first `from` replaced by `to`.
std::string edited(std::string text, std::string_view from, std::string_view to) {
    // A `from` that is not in the text would leave the case testing the unedited record, so it is
    // reported as a failure. The check is the non-fatal kind because a fatal one returns without a
    // value, which a function returning a string does not allow; the text then goes back
    // unchanged.
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The record or the error that the general reader gives for the same text.
template <typename R>
void expect_reads_as_the_general_reader(const std::string& text, const R& read, const R& general) {
    SCOPED_TRACE(text);
    // The fatal check leaves this helper when just one of the two readers accepts the text, since
    // the value and error comparisons below need both on the same side. It returns from the helper
    // alone, so the caller's loop still goes on to the next text.
    ASSERT_EQ(read.ok(), general.ok()) << error_text(read) << " / " << error_text(general);
    if (read.ok()) {
        EXPECT_EQ(read.value(), general.value());
    } else {
        EXPECT_EQ(read.error(), general.error());
    }
}

std::string transfer_error(std::string_view text) {
    return error_text(read_transfer_json(text));
}

// Pins the key order, the decimal numbers and the absence of blanks, because the whole text is
// compared. Unset optionals must appear as null instead of being dropped, as status and dataRef
// show.
TEST(TransferJson, CompactTextIsExact) {
    UsbTransfer t = control_transfer();
    EXPECT_EQ(json_text(write_transfer_json, t),
              R"({"id":"packet-1","timestamp":"2024-05-01T12:00:00.000001Z",)"
              R"("urbId":"ffff8e2b0a1c3d00","eventType":"submission","deviceKey":"linux:1:5",)"
              R"("bus":1,"address":5,"direction":"in","endpoint":128,"endpointLabel":"0x80 IN",)"
              R"("transferType":"control","status":null,"requestedLength":18,"actualLength":0,)"
              R"("capturedLength":0,"setup":{"bmRequestType":128,"bRequest":6,"wValue":256,)"
              R"("wIndex":0,"wLength":18},"dataRef":null})");

    // Sets bus to 0 and leaves address unset: a present zero must be written as 0 and only an
    // absent value as null. Fragments are enough here, as the full layout is pinned above. The
    // last one ends with the closing brace, so it also proves that dataRef is the final key.
    UsbTransfer bulk;
    bulk.endpoint = 0x81;
    bulk.status = -32;
    bulk.bus = 0;
    bulk.direction = TransferDirection::In;
    bulk.transfer_type = TransferType::Bulk;
    bulk.data_ref = "payload-1";
    const std::string text = json_text(write_transfer_json, bulk);
    EXPECT_NE(text.find(R"("bus":0,"address":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"("endpoint":129,)"), std::string::npos);
    EXPECT_NE(text.find(R"("status":-32,)"), std::string::npos);
    EXPECT_NE(text.find(R"("setup":null,"dataRef":"payload-1"})"), std::string::npos);
}

TEST(TransferJson, WrittenTextsReadBack) {
    // Takes values that a careless number path would lose. UINT64_MAX does not fit a signed 64-bit
    // integer or a double exactly, and the status is a large negative 32-bit number. The
    // default-built record in the loop adds empty strings and unset optionals.
    UsbTransfer full = control_transfer();
    full.status = -1073741820;
    full.actual_length = UINT64_MAX;
    full.data_ref = "payload-7";
    for (const UsbTransfer& t : {control_transfer(), full, UsbTransfer{}})
        expect_json_round_trip(t, write_transfer_json, read_transfer_json);
}

TEST(TransferJson, OptionalFieldsNullOrLeftOut) {
    // Holds the required fields without the braces, so each text below can append its own keys
    // before closing the object. The five optional ones, bus, address, status, setup and dataRef,
    // are absent here on purpose.
    const std::string base =
        R"("id":"p","timestamp":"t","urbId":"u","eventType":"callback","deviceKey":"d",)"
        R"("direction":"out","endpoint":1,"endpointLabel":"0x01 OUT","transferType":"bulk",)"
        R"("requestedLength":0,"actualLength":0,"capturedLength":0)";
    auto left_out = read_transfer_json("{" + base + "}");
    auto nulls = read_transfer_json(
        "{" + base + R"(,"bus":null,"address":null,"status":null,"setup":null,"dataRef":null})");
    ASSERT_TRUE(left_out.ok());
    ASSERT_TRUE(nulls.ok());
    EXPECT_EQ(left_out.value(), nulls.value());
    // Equality of the two records alone would also hold if both readings filled in 0; this shows
    // that an absent bus stays unset.
    EXPECT_FALSE(left_out->bus.has_value());

    // Unknown keys are skipped; a key in another case names no field.
    EXPECT_EQ(transfer_error("{" + base + R"(,"comment":{"a":[1,{}]},"Bus":5})"), "ok");
    // DeviceKey is skipped as an unknown key, so the object ends with nothing read. Absent fields
    // are noticed at the closing brace, the 17th character, and the first required one, `id`, is
    // named.
    EXPECT_EQ(transfer_error(R"({"DeviceKey":"x"})"), "missing field `id` at line 1 column 17");
}

// The compact text the writer makes is read on a path of its own; every text,
// near that form or not, gives what the general record reader gives.
TEST(TransferJson, CompactPathReadsAsTheGeneralReader) {
    // Sets the optionals that control_transfer leaves out, so that the edits below find a negative
    // status and a string dataRef to replace.
    UsbTransfer full = control_transfer();
    full.status = -32;
    full.data_ref = "payload-7";
    const std::string written = json_text(write_transfer_json, full);
    // Gives the compact form with null in each optional position, the counterpart to the fully
    // filled text.
    UsbTransfer sparse;
    sparse.id = "packet-2";
    const std::string nulls = json_text(write_transfer_json, sparse);
    const std::string texts[] = {
        written,
        nulls,
        " " + written,
        written + " ",
        written + "\n",
        written.substr(0, written.size() / 2),
        written.substr(0, written.size() - 1),
        written + "{}",
        // Orderings, missing, extra and repeated keys.
        edited(written, R"("id":"packet-1","timestamp":"2024-05-01T12:00:00.000001Z")",
               R"("timestamp":"2024-05-01T12:00:00.000001Z","id":"packet-1")"),
        edited(written, R"("urbId":"ffff8e2b0a1c3d00",)", ""),
        edited(written, R"(,"dataRef":"payload-7")", ""),
        edited(written, R"("bus":1,)", R"("bus":1,"note":[1,{"a":"b"}],)"),
        edited(written, R"("dataRef":"payload-7")", R"("dataRef":"payload-7","x":null)"),
        edited(written, R"("bus":1,)", R"("bus":1,"bus":2,)"),
        edited(written, R"("bus":1,)", R"("bus" : 1 ,)"),
        edited(written, R"("wIndex":0,"wLength":18)", R"("wLength":18,"wIndex":0)"),
        // Escapes and texts past ASCII.
        edited(written, "packet-1", R"(packet\u002d1)"),
        edited(written, "packet-1", R"(packet\n1)"),
        edited(written, "packet-1", R"(packet\x1)"),
        edited(written, "0x80 IN", "0x80 \xC3\xA9"),
        edited(written, "0x80 IN", "0x80 \xC3"),
        edited(written, "0x80 IN", "0x80\tIN"),
        edited(written, "0x80 IN", "0x80 \x7F"),
        // Numbers at and past their limits, and in other notations.
        edited(written, R"("endpoint":128)", R"("endpoint":255)"),
        edited(written, R"("endpoint":128)", R"("endpoint":256)"),
        edited(written, R"("endpoint":128)", R"("endpoint":0128)"),
        edited(written, R"("endpoint":128)", R"("endpoint":0)"),
        edited(written, R"("endpoint":128)", R"("endpoint":00)"),
        edited(written, R"("endpoint":128)", R"("endpoint":128.0)"),
        edited(written, R"("endpoint":128)", R"("endpoint":1e2)"),
        edited(written, R"("endpoint":128)", R"("endpoint":-1)"),
        edited(written, R"("bus":1)", R"("bus":65535)"),
        edited(written, R"("bus":1)", R"("bus":65536)"),
        edited(written, R"("status":-32)", R"("status":-2147483648)"),
        edited(written, R"("status":-32)", R"("status":-2147483649)"),
        edited(written, R"("status":-32)", R"("status":2147483647)"),
        edited(written, R"("status":-32)", R"("status":2147483648)"),
        edited(written, R"("status":-32)", R"("status":-0)"),
        edited(written, R"("status":-32)", R"("status":-)"),
        edited(written, R"("requestedLength":18)", R"("requestedLength":9999999999999999999)"),
        edited(written, R"("requestedLength":18)", R"("requestedLength":18446744073709551615)"),
        edited(written, R"("requestedLength":18)", R"("requestedLength":18446744073709551616)"),
        edited(written, R"("wLength":18)", R"("wLength":65536)"),
        // Wrong types and spellings.
        edited(written, R"("bus":1)", R"("bus":"1")"),
        edited(written, R"("id":"packet-1")", R"("id":1)"),
        edited(written, R"("id":"packet-1")", R"("id":null)"),
        edited(written, R"("direction":"in")", R"("direction":"IN")"),
        edited(written, R"("direction":"in")", R"("direction":{"in":null})"),
        edited(written, R"("transferType":"control")", R"("transferType":"isochronous")"),
        edited(written, R"("setup":{"bmRequestType":128,)", R"("setup":{"bmRequestType":"x",)"),
        edited(written, R"("dataRef":"payload-7")", R"("dataRef":7)"),
        edited(written, R"("dataRef":"payload-7")", R"("dataRef":nul)"),
        R"(["p","t","u","e","d",null,3,"out",2,"l","bulk",-32,1,2,3,null,"r"])",
    };
    // Only agreement is tested here, so a text may be accepted or refused as long as both readers
    // do the same. What the results should be is pinned by literals in the other tests,
    // ReadingErrors above all. When the compact path learns a new shortcut, a text near its
    // boundary belongs in this list.
    for (const std::string& text : texts)
        expect_reads_as_the_general_reader(text, read_transfer_json(text),
                                           json::read_document<UsbTransfer>(text, read_transfer));
}

// Gives the event reader the same treatment as the transfer reader. Each field gets a non-empty
// value, and the edits below rely on these exact spellings, such as summary "A" and severity
// "warning".
TEST(DecodedEventJson, CompactPathReadsAsTheGeneralReader) {
    DecodedEvent event;
    event.id = "ev-1";
    event.timestamp = "2024-05-01T12:00:00.000001Z";
    event.packet_id = "packet-3";
    event.device_key = "linux:1:2";
    event.decoder = "hid";
    event.event = "Key Press";
    event.summary = "A";
    event.detail = "modifiers=none keys=A";
    event.severity = Severity::Warning;
    const std::string written = json_text(write_decoded_event_json, event);
    const auto edit = [&](std::string_view from, std::string_view to) {
        return edited(written, from, to);
    };
    // The cut at 40 characters ends inside the timestamp string: 13 go to the id member, 12 to the
    // next key and its colon, 1 to the opening quote and 14 to the value. The repeated id comes
    // after the last field, where a reader that expects the object to end must still notice it.
    // The é is given once as a JSON escape and once as its two UTF-8 bytes, the latter in an
    // ordinary literal because a raw one would keep the backslashes.
    const std::string texts[] = {
        written,
        json_text(write_decoded_event_json, DecodedEvent{}),
        written + " ",
        written.substr(0, 40),
        edit(R"("id":"ev-1","timestamp")", R"("timestamp")"),
        edit(R"("id":"ev-1",)", ""),
        edit(R"("summary":"A",)", R"("summary":"A","summary":"B",)"),
        edit(R"("summary":"A",)", R"("summary":"A","x":[],)"),
        edit(R"("severity":"warning")", R"("severity":"warning","id":"again")"),
        edit(R"("severity":"warning")", R"("severity":"fatal")"),
        edit(R"("severity":"warning")", R"("severity":{"error":null})"),
        edit(R"("summary":"A")", R"("summary":"\u00e9\"")"),
        edit(R"("summary":"A")", "\"summary\":\"\xC3\xA9\""),
        edit(R"("summary":"A")", R"("summary":null)"),
        edit(R"("summary":"A")", R"("summary":1)"),
        R"(["e","t","p","d","hid","ev","s","x","error"])",
    };
    for (const std::string& text : texts)
        expect_reads_as_the_general_reader(
            text, read_decoded_event_json(text),
            json::read_document<DecodedEvent>(text, read_decoded_event));
}

TEST(TransferJson, ReadingErrors) {
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Columns count from 1 and usually name the last character consumed: in {"bus":65536} the
    // number ends at 12. A bad value is reported when it is met, before absent fields are looked
    // for, so the first text complains about id and not about the missing rest. Of several absent
    // fields, the first required one is named; bus and address are passed over as optional. Status
    // 3221225476 has the same 32 bits as -1073741820, yet it is refused instead of wrapped.
    const Case cases[] = {
        {R"({"bus":65535,"id":1})",
         "invalid type: integer `1`, expected a string at line 1 column 19"},
        {R"({"bus":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 12"},
        {R"({"endpoint":256})", "invalid value: integer `256`, expected u8 at line 1 column 15"},
        {R"({"status":3221225476})",
         "invalid value: integer `3221225476`, expected i32 at line 1 column 20"},
        {R"({"actualLength":-1})",
         "invalid value: integer `-1`, expected usize at line 1 column 18"},
        {R"({"setup":{"bmRequestType":128,"bRequest":6,"wValue":256,"wIndex":0}})",
         "missing field `wLength` at line 1 column 67"},
        {R"({"setup":[300,6,256,0,18]})",
         "invalid value: integer `300`, expected u8 at line 1 column 13"},
        {R"({"setup":null,"setup":[1,2,3,4,5]})", "duplicate field `setup` at line 1 column 21"},
        {R"({"direction":"IN"})",
         "unknown variant `IN`, expected one of `in`, `out`, `unknown` at line 1 column 17"},
        {R"({"direction":null})", "expected value at line 1 column 14"},
        {R"({"transferType":"Bulk"})",
         "unknown variant `Bulk`, expected one of `control`, `bulk`, `interrupt`, `isochronous`, "
         "`unknown` at line 1 column 22"},
        {R"({"transferType":{"bulk":0}})",
         "invalid type: integer `0`, expected unit at line 1 column 25"},
        {R"({"transferType":{"bulk":null,"in":null}})", "expected value at line 1 column 28"},
        {R"({"timestamp":"t","endpoint":1})", "missing field `id` at line 1 column 30"},
        {R"({"id":"p","timestamp":"t","urbId":"u","eventType":"e","deviceKey":"d",)"
         R"("direction":"in","endpointLabel":"l","transferType":"bulk"})",
         "missing field `endpoint` at line 1 column 129"},
        {R"(["p","t","u","e","d",null,null,"in",1,"l","bulk",null,0,0,0,null])",
         "invalid length 16, expected struct UsbTransfer with 17 elements at line 1 column 65"},
        {R"("packet-1")",
         R"(invalid type: string "packet-1", expected struct UsbTransfer at line 1 column 10)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transfer_error(c.text), c.error) << c.text;

    // A record may also come as an array of its 17 fields in written order, and setup as an array
    // of five. A variant may be a plain string or an object with the variant as its key and null
    // as its value, so {"out":null} reads as Out.
    auto positional = read_transfer_json(
        R"(["p","t","u","e","d",null,3,{"out":null},2,"l",{"bulk":null},-32,1,2,3,[128,6,256,0,18],"r"])");
    ASSERT_TRUE(positional.ok()) << json::format_json_error(positional.error());
    EXPECT_EQ(positional->address, 3);
    EXPECT_EQ(positional->direction, TransferDirection::Out);
    EXPECT_EQ(positional->transfer_type, TransferType::Bulk);
    EXPECT_EQ(positional->setup, (UsbSetupPacket{128, 6, 256, 0, 18}));
}

// Leaves packet_id unset and both fields and children empty, so a node written from it shows null,
// {} and [].
UsbDescriptorNode leaf(std::string id) {
    UsbDescriptorNode n;
    n.id = std::move(id);
    n.device_key = "linux:1:5";
    n.kind = "endpoint";
    n.title = "Endpoint 0x81";
    return n;
}

TEST(DescriptorNodeJson, FormsAndOrder) {
    UsbDescriptorNode root = leaf("desc-1");
    root.packet_id = "packet-3";
    root.kind = "device";
    // The labels are given out of order and with mixed case. Byte order puts Zeta first, then
    // bcdUSB, then idVendor, because capitals sort before small letters.
    root.fields = {{"idVendor", "0x1234"}, {"bcdUSB", "2.00"}, {"Zeta", "z"}};
    root.children = {leaf("desc-2"), leaf("desc-3")};

    EXPECT_EQ(json_text(write_descriptor_node_json, leaf("desc-9")),
              R"({"id":"desc-9","deviceKey":"linux:1:5","packetId":null,"kind":"endpoint",)"
              R"("title":"Endpoint 0x81","fields":{},"children":[]})");

    // Two labels that differ only in case must stay two entries, with B (0x42) ahead of b (0x62).
    // The indented text also pins that an empty list stays on one line as [].
    UsbDescriptorNode small = leaf("desc-1");
    small.fields = {{"b", "2"}, {"B", "1"}};
    EXPECT_EQ(json_text(write_descriptor_node_json, small, json::Style::Indented), R"({
  "id": "desc-1",
  "deviceKey": "linux:1:5",
  "packetId": null,
  "kind": "endpoint",
  "title": "Endpoint 0x81",
  "fields": {
    "B": "1",
    "b": "2"
  },
  "children": []
})");

    // Covers what the leaf texts above do not: a set packetId, several fields and nested children.
    expect_json_round_trip(root, write_descriptor_node_json, read_descriptor_node_json);
}

TEST(DescriptorNodeJson, ReadingRules) {
    auto error = [](std::string_view text) { return error_text(read_descriptor_node_json(text)); };
    // packetId is absent here too but is not what the error names, so a node may leave it out,
    // while fields must be present even when there are none.
    EXPECT_EQ(error(R"({"id":"a","deviceKey":"d","kind":"k","title":"t","children":[]})"),
              "missing field `fields` at line 1 column 63");
    // Null does not stand for an empty list.
    EXPECT_EQ(error(R"({"children":null})"),
              "invalid type: null, expected a sequence at line 1 column 16");
    EXPECT_EQ(error(R"({"fields":{"bcdUSB":2}})"),
              "invalid type: integer `2`, expected a string at line 1 column 21");
    EXPECT_EQ(error(R"({"children":[null]})"),
              "invalid type: null, expected struct UsbDescriptorNode at line 1 column 17");

    // A label repeated inside fields is accepted and the last value wins, unlike a repeated record
    // key such as setup, which is an error in the transfer reader. The child is itself in array
    // form, which shows that the form works at each level.
    auto twice = read_descriptor_node_json(
        R"(["a","d",null,"k","t",{"bcdUSB":"1.10","bcdUSB":"2.00"},[["b","d","p","k","t",{},[]]]])");
    ASSERT_TRUE(twice.ok()) << json::format_json_error(twice.error());
    EXPECT_EQ(twice->fields.at("bcdUSB"), "2.00");
    ASSERT_EQ(twice->children.size(), 1u);
    EXPECT_EQ(twice->children[0].packet_id, "p");

    // 63 levels of nodes read; a 64th exceeds the nesting budget.
    auto deep = [](int levels) {
        UsbDescriptorNode root = leaf("n");
        // Walks down by pointer while the tree grows. Each children vector gets one element, and
        // the pointer to it is taken after the insertion, so no later push_back moves the node it
        // points to.
        UsbDescriptorNode* at = &root;
        for (int i = 1; i < levels; ++i) {
            at->children.push_back(leaf("n"));
            at = &at->children.back();
        }
        return json_text(write_descriptor_node_json, root);
    };
    // Each level adds two nested containers, the node's object and its children array. So 63
    // levels nest 126 deep, counting the innermost empty array, and 64 levels nest 128 deep.
    EXPECT_EQ(error(deep(63)), "ok");
    // Compares the 24 characters of the message and leaves out the position after it, which would
    // shift with any change to the leaf's text.
    EXPECT_EQ(error(deep(64)).substr(0, 24), "recursion limit exceeded");
}

TEST(DecodedEventJson, FormsAndRules) {
    DecodedEvent e;
    e.id = "ev-1";
    e.timestamp = "2024-05-01T12:00:00.000001Z";
    e.packet_id = "packet-4";
    e.device_key = "windows:1:2";
    e.decoder = "cdc";
    e.event = "at-command";
    e.summary = "AT+CGMI";
    // An empty detail must still be written as "" because the reader requires the key, as the
    // removal below shows.
    e.detail = "";
    e.severity = Severity::Warning;
    const std::string text = json_text(write_decoded_event_json, e);
    EXPECT_EQ(text,
              R"({"id":"ev-1","timestamp":"2024-05-01T12:00:00.000001Z","packetId":"packet-4",)"
              R"("deviceKey":"windows:1:2","decoder":"cdc","event":"at-command",)"
              R"("summary":"AT+CGMI","detail":"","severity":"warning"})");
    expect_json_round_trip(e, write_decoded_event_json, read_decoded_event_json);

    std::string without_detail = text;
    // The 12 characters are the key with its quotes (8), the colon, the two quotes of the empty
    // value and the comma. Taking the comma along keeps the rest valid JSON, so the failure comes
    // from the absent field and not from syntax.
    without_detail.replace(without_detail.find(R"("detail":"",)"), 12, "");
    auto missing = read_decoded_event_json(without_detail);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "missing field `detail`");

    // Variant names are case-sensitive. The other fields are absent as well, but the bad variant
    // is met first and is the error returned. The message member holds the text without its
    // position.
    auto severity = read_decoded_event_json(R"({"severity":"Warning"})");
    ASSERT_FALSE(severity.ok());
    EXPECT_EQ(severity.error().message,
              "unknown variant `Warning`, expected one of `info`, `warning`, `error`");
}

}  // namespace
}  // namespace korvane
