/*
 * Checks how raw USB descriptor bytes become labelled nodes, from one descriptor up to a whole
 * configuration tree. Hand-written byte rows go through the gate decode_standard_descriptor, which
 * accepts or refuses them by transfer, type and length; one test calls the type-specific decoders
 * directly to reach their own checks. The configuration tests follow the walk that hangs endpoints
 * and class descriptors under the current interface. The last test goes one level up, where a
 * payload yields descriptors, class events or nothing. The tests share constant bytes and builders
 * but no changing state, so they can run in any order.
 */
#include "usb/descriptors.hpp"

#include <gtest/gtest.h>

#include "decoders_fixture.hpp"

namespace korvane {
namespace {

using fixture::B;
using Fields = std::map<std::string, std::string>;

// A whole 18-byte device descriptor (bLength 0x12). Multi-byte values are low byte first: bytes 8
// and 9 are 0x09 0x12, so the VID is 0x1209, and bytes 10 and 11 give PID 0xb501. Other tests cut
// or patch copies of it, so its offsets matter to them too.
const B kDevice{0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x09,
                0x12, 0x01, 0xB5, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};

// A control transfer from the device for which no setup packet is filled in. The gate has no
// request to check here and must judge by the payload alone.
UsbTransfer completion() {
    return fixture::transfer(TransferType::Control, 0x80);
}

// Collects the titles of one level in order and does not descend, so nested children need a call
// of their own.
std::vector<std::string> titles(const std::vector<UsbDescriptorNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes)
        out.push_back(n.title);
    return out;
}

TEST(StandardDescriptor, DeviceDescriptorFields) {
    const auto node = decode_standard_descriptor(completion(), kDevice);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->kind, "device-descriptor");
    EXPECT_EQ(node->title, "Device Descriptor");
    // The decoder leaves the id empty; the link back to the capture is the packet id and device
    // key taken from the transfer.
    EXPECT_EQ(node->id, "");
    EXPECT_EQ(node->device_key, "windows:1:3");
    EXPECT_EQ(node->packet_id, "packet-7");
    EXPECT_TRUE(node->children.empty());
    EXPECT_EQ(node->fields, (Fields{{"USB Version", "2.00"},
                                    {"Device Class", "Per-interface"},
                                    {"Max Packet Size", "64"},
                                    {"VID", "0x1209"},
                                    {"PID", "0xb501"},
                                    {"Device Version", "1.00"},
                                    {"Configurations", "1"}}));
    // The fields sit in a std::map, so they come out sorted by label and not in wire order.
    // Configurations, the last byte of the descriptor, is therefore the first label.
    std::vector<std::string> labels;
    for (const auto& [label, value] : node->fields)
        labels.push_back(label);
    EXPECT_EQ(labels.front(), "Configurations");

    // Versions are binary-coded decimal, read digit by digit: 0x0210 gives 2.10 and 0x1234 gives
    // 12.34. The major part loses its leading zero, while the minor part keeps two digits.
    B usb21 = kDevice;
    usb21[2] = 0x10;  // bcdUSB 0x0210
    usb21[3] = 0x02;
    usb21[13] = 0x12;  // bcdDevice 0x1234
    usb21[12] = 0x34;
    // Byte 4 is the device class, shown by name through the same table that the ClassNames test
    // checks.
    usb21[4] = 0xEF;
    const auto other = decode_standard_descriptor(completion(), usb21);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->fields.at("USB Version"), "2.10");
    EXPECT_EQ(other->fields.at("Device Version"), "12.34");
    EXPECT_EQ(other->fields.at("Device Class"), "Miscellaneous");
}

TEST(StandardDescriptor, GateAndLengthRules) {
    // Both prefixes still claim 18 bytes in bLength, so they are refused as incomplete. The 8-byte
    // one is what a host gets when it first asks only for enough to learn the packet size of
    // endpoint 0.
    const B cut17(kDevice.begin(), kDevice.begin() + 17);
    const B prefix8(kDevice.begin(), kDevice.begin() + 8);
    EXPECT_FALSE(decode_standard_descriptor(completion(), cut17));
    EXPECT_FALSE(decode_standard_descriptor(completion(), prefix8));
    EXPECT_FALSE(decode_standard_descriptor(completion(), B{}));
    EXPECT_FALSE(decode_standard_descriptor(completion(), B{0x12}));
    // A bLength of 0 or 1 cannot even cover the two header bytes, length and type.
    EXPECT_FALSE(decode_standard_descriptor(completion(), B{0x00, 0x01}));
    EXPECT_FALSE(decode_standard_descriptor(completion(), B{0x01, 0x01}));

    // Device descriptor with a wrong bLength, even with enough bytes.
    B long_device = kDevice;
    // All 18 bytes are present, but bLength says 17. The claimed length must be right as well as
    // the number of bytes.
    long_device[0] = 0x11;
    EXPECT_FALSE(decode_standard_descriptor(completion(), long_device));

    // Not GET_DESCRIPTOR, or a vendor request, or not a control transfer.
    EXPECT_FALSE(decode_standard_descriptor(fixture::control_submission(0x00, 9), kDevice));
    // Request number 6 means GET_DESCRIPTOR only for suitable request types. In 0xC0 the type bits
    // say vendor, so the same number has a meaning private to the device.
    EXPECT_FALSE(decode_standard_descriptor(fixture::control_submission(0xC0, 6), kDevice));
    EXPECT_FALSE(decode_standard_descriptor(fixture::transfer(TransferType::Bulk), kDevice));
    EXPECT_FALSE(decode_standard_descriptor(fixture::transfer(TransferType::Interrupt), kDevice));
    // A standard or class GET_DESCRIPTOR submission carrying the bytes decodes.
    EXPECT_TRUE(decode_standard_descriptor(fixture::control_submission(0x80, 6, 0x0100), kDevice));
    // 0xA1 is a class request to an interface, and its wValue names type 0x22 while the bytes hold
    // a device descriptor. It still decodes, because the descriptor type is read from the payload
    // and not from the request.
    EXPECT_TRUE(decode_standard_descriptor(fixture::control_submission(0xA1, 6, 0x2200), kDevice));

    // An unknown type gives nothing.
    EXPECT_FALSE(decode_standard_descriptor(completion(), B{0x04, 0x25, 0x01, 0x00}));
}

TEST(StandardDescriptor, StringDescriptor) {
    // The length 10 is the two header bytes plus four UTF-16 units of two bytes, low byte first:
    // 0x0048, 0x0049, 0x0044 and 0x0021.
    const B hid{0x0A, 0x03, 0x48, 0x00, 0x49, 0x00, 0x44, 0x00, 0x21, 0x00};
    const auto node = decode_standard_descriptor(completion(), hid);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->kind, "string-descriptor");
    EXPECT_EQ(node->title, "String Descriptor");
    EXPECT_EQ(node->fields, (Fields{{"Length", "10"}, {"String", "HID!"}}));

    // An empty text means that no node is expected. For strings, bLength must equal the payload
    // size exactly, and be even and at least 4. A lone surrogate becomes U+FFFD and decoding goes
    // on with the next unit, so the A after it survives. A proper pair is joined: 0xD83D 0xDE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    struct Case {
        B bytes;
        std::optional<std::string> text;
    } cases[] = {
        {{0x09, 0x03, 0x48, 0x00, 0x49, 0x00, 0x44, 0x00, 0x21}, std::nullopt},  // odd length
        {{0x02, 0x03}, std::nullopt},                                            // below 4
        {{0x06, 0x03, 0x48, 0x00}, std::nullopt},              // shorter than bLength
        {{0x04, 0x03, 0x48, 0x00, 0x49, 0x00}, std::nullopt},  // longer than bLength
        {{0x04, 0x03, 0x00, 0xD8}, "\xEF\xBF\xBD"},            // lone high surrogate
        {{0x06, 0x03, 0x00, 0xDC, 0x41, 0x00},
         "\xEF\xBF\xBD"
         "A"},                                                       // lone low surrogate
        {{0x06, 0x03, 0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},  // U+1F600 as a pair
        {{0x04, 0x03, 0x2D, 0x4E}, "\xE4\xB8\xAD"},                  // U+4E2D
        {{0x04, 0x03, 0x09, 0x04}, "\xD0\x89"},  // language id table 0x0409 reads as U+0409
    };
    for (const auto& c : cases) {
        const auto got = decode_standard_descriptor(completion(), c.bytes);
        // Stops the test when one side has a value and the other has none, so the dereference of
        // c.text below happens only when both are present.
        ASSERT_EQ(got.has_value(), c.text.has_value()) << c.bytes.size();
        if (got) {
            EXPECT_EQ(got->fields.at("String"), *c.text);
        }
    }
}

TEST(StandardDescriptor, SingleDescriptorsOfEachKind) {
    // The endpoint size word packs two values. In 0x1400 the low 11 bits are 0x400 = 1024 and bits
    // 12..11 are 2, meaning two extra transactions, hence 3x. 0x0FFF gives 2047 and 1, hence 2x.
    // The transfer type is the low two bits of the attributes, so 0x0D is isochronous. The second
    // number in an association title is first interface plus count, kept to one byte: 255 and 2
    // give 255..1. The 5-byte BOS row reports a total length of 22 without needing those bytes.
    struct Case {
        B bytes;
        const char* kind;
        const char* title;
        // Compared as a whole map, so a field that is missing, added or renamed fails the row.
        Fields fields;
    } cases[] = {
        {{0x09, 0x04, 0x01, 0x02, 0x03, 0x0A, 0x00, 0xFE, 0x05},
         "interface-descriptor",
         "Interface 1 CDC Data",
         {{"Interface", "1"},
          {"Alternate Setting", "2"},
          {"Endpoints", "3"},
          {"Class", "CDC Data"},
          {"Subclass", "0x00"},
          {"Protocol", "0xfe"}}},
        {{0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00},
         "endpoint-descriptor",
         "Endpoint 0x81 IN",
         {{"Endpoint", "0x81 IN"},
          {"Transfer Type", "Bulk"},
          {"Max Packet Size", "64"},
          {"Interval", "0"}}},
        {{0x07, 0x05, 0x02, 0x0D, 0x00, 0x14, 0x01},
         "endpoint-descriptor",
         "Endpoint 0x02 OUT",
         {{"Endpoint", "0x02 OUT"},
          {"Transfer Type", "Isochronous"},
          {"Max Packet Size", "1024 (3x/uframe)"},
          {"Interval", "1"}}},
        // Audio endpoints carry 9 bytes; the extra bytes are not shown.
        {{0x09, 0x05, 0x83, 0x03, 0xFF, 0x0F, 0x0A, 0x00, 0x00},
         "endpoint-descriptor",
         "Endpoint 0x83 IN",
         {{"Endpoint", "0x83 IN"},
          {"Transfer Type", "Interrupt"},
          {"Max Packet Size", "2047 (2x/uframe)"},
          {"Interval", "10"}}},
        {{0x07, 0x05, 0x00, 0x00, 0x08, 0x00, 0x00},
         "endpoint-descriptor",
         "Endpoint 0x00 OUT",
         {{"Endpoint", "0x00 OUT"},
          {"Transfer Type", "Control"},
          {"Max Packet Size", "8"},
          {"Interval", "0"}}},
        {{0x08, 0x0B, 0x02, 0x02, 0x0E, 0x03, 0x00, 0x05},
         "iad-descriptor",
         "Interface Association (if 2..4)",
         {{"First Interface", "2"},
          {"Interface Count", "2"},
          {"Function Class", "Video"},
          {"Subclass", "0x03"},
          {"Protocol", "0x00"}}},
        {{0x08, 0x0B, 0xFF, 0x02, 0x42, 0x00, 0x00, 0x00},
         "iad-descriptor",
         "Interface Association (if 255..1)",
         {{"First Interface", "255"},
          {"Interface Count", "2"},
          {"Function Class", "Unknown"},
          {"Subclass", "0x00"},
          {"Protocol", "0x00"}}},
        {{0x05, 0x0F, 0x16, 0x00, 0x02},
         "bos-descriptor",
         "BOS Descriptor",
         {{"Total Length", "22"}, {"Device Capabilities", "2"}}},
        // The capability descriptors behind a BOS header are ignored.
        {{0x05, 0x0F, 0x0C, 0x00, 0x01, 0x07, 0x10, 0x02, 0x02, 0x00, 0x00, 0x00},
         "bos-descriptor",
         "BOS Descriptor",
         {{"Total Length", "12"}, {"Device Capabilities", "1"}}},
        {{0x0A, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00},
         "device-qualifier",
         "Device Qualifier",
         {{"Length", "10"}, {"Descriptor Type", "0x06"}}},
        {{0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00},
         "hid-descriptor",
         "HID Descriptor",
         {{"Length", "9"}, {"Descriptor Type", "0x21"}}},
        {{0x09, 0x29, 0x04, 0x00, 0x00, 0x32, 0x64, 0x00, 0xFF},
         "hub-descriptor",
         "Hub Descriptor",
         {{"Length", "9"}, {"Descriptor Type", "0x29"}}},
        {{0x06, 0x30, 0x0F, 0x00, 0x00, 0x00},
         "ss-endpoint-companion",
         "SuperSpeed Endpoint Companion",
         {{"Length", "6"}, {"Descriptor Type", "0x30"}}},
    };
    for (const auto& c : cases) {
        const auto node = decode_standard_descriptor(completion(), c.bytes);
        ASSERT_TRUE(node) << c.title;
        EXPECT_EQ(node->kind, c.kind);
        EXPECT_EQ(node->title, c.title);
        EXPECT_EQ(node->fields, c.fields) << c.title;
        // Nesting comes from the configuration walk; a descriptor decoded on its own stays a leaf.
        EXPECT_TRUE(node->children.empty());
    }
}

TEST(StandardDescriptor, ExactLengthRulesPerType) {
    // Apart from the two rows marked as having an extra byte, bLength agrees with the number of
    // bytes given. Those rows are refused by the rule for their type and not as truncated input.
    // The last row has a sound length, but type 0x24 has a meaning only relative to the interface
    // before it, which a lone descriptor lacks.
    const B rejected[] = {
        {0x08, 0x04, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00},              // interface of 8
        {0x0A, 0x04, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00},  // interface of 10
        {0x06, 0x05, 0x81, 0x02, 0x40, 0x00},                          // endpoint of 6
        {0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00, 0x00},              // endpoint, extra byte
        {0x09, 0x0B, 0x00, 0x02, 0x02, 0x02, 0x01, 0x00, 0x00},        // IAD of 9
        {0x06, 0x0F, 0x06, 0x00, 0x00, 0x00},                          // BOS of 6
        {0x04, 0x0F, 0x04, 0x00},                                      // BOS of 4
        {0x09, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x01},        // qualifier of 9
        {0x08, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F},              // HID of 8
        {0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00, 0x00},  // HID, extra byte
        {0x07, 0x29, 0x04, 0x00, 0x00, 0x32, 0x64},                    // hub of 7
        {0x05, 0x30, 0x0F, 0x00, 0x00},                                // companion of 5
        {0x0A, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32, 0x00},  // configuration of 10
        {0x05, 0x24, 0x00, 0x10, 0x01},  // class-specific outside a configuration
    };
    for (const auto& bytes : rejected) {
        // The casts make the length and type print as numbers; a std::uint8_t would be streamed as
        // a character.
        EXPECT_FALSE(decode_standard_descriptor(completion(), bytes))
            << int(bytes[0]) << " " << int(bytes[1]);
    }
}

// These calls bypass the gate, so each decoder has to defend itself against short input or a wrong
// type byte.
TEST(StandardDescriptor, DirectDecodersRejectShortInput) {
    const UsbTransfer t = completion();
    const B four{0x04, 0x03, 0x41, 0x00};
    // The parentheses matter: B(17, 0) is 17 zero bytes, one fewer than a device descriptor needs,
    // while B{17, 0} would be a vector of two bytes.
    EXPECT_FALSE(decode_device_descriptor(t, B(17, 0)));
    EXPECT_FALSE(decode_configuration(t, B(8, 0)));
    EXPECT_FALSE(decode_interface_descriptor(t, B(8, 0)));
    EXPECT_FALSE(decode_endpoint_descriptor(t, B(6, 0)));
    // The length of 8 is right for an association, but type 0x0C is not 0x0B, so the decoder must
    // look at the type byte itself.
    EXPECT_FALSE(decode_iad_descriptor(t, B{0x08, 0x0C, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(decode_bos_descriptor(t, B{0x04, 0x0F, 0, 0}));
    EXPECT_FALSE(decode_string_descriptor(t, B{0x04, 0x02, 0x41, 0x00}));
    EXPECT_TRUE(decode_string_descriptor(t, four));
    // The generic decoder returns a node even for empty input. What it cannot read becomes a
    // length of 0 and an empty type.
    const auto empty = decode_generic_descriptor(t, {}, "k", "T");
    EXPECT_EQ(empty.fields, (Fields{{"Length", "0"}, {"Descriptor Type", ""}}));
    EXPECT_EQ(empty.kind, "k");
    EXPECT_EQ(empty.title, "T");
    // Length shows the first byte, here 7, and not the number of bytes passed, which is 1.
    const auto one = decode_generic_descriptor(t, B{0x07}, "k", "T");
    EXPECT_EQ(one.fields, (Fields{{"Length", "7"}, {"Descriptor Type", ""}}));
}

// A CDC-ACM composite configuration: IAD, interface 0 with class-specific
// functional descriptors and its notification endpoint, interface 1 with two
// bulk endpoints.
B composite_configuration() {
    // The order is what the walk depends on: a class-specific or endpoint descriptor belongs to
    // the interface most recently seen. Moving a row moves its node in the tree.
    B body = fixture::concat({
        {0x08, 0x0B, 0x00, 0x02, 0x02, 0x02, 0x01, 0x00},        // IAD
        {0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00},  // interface 0
        {0x05, 0x24, 0x00, 0x10, 0x01},                          // CS header
        {0x05, 0x24, 0x01, 0x00, 0x01},                          // CS call management
        {0x04, 0x24, 0x02, 0x02},                                // CS ACM
        {0x05, 0x24, 0x06, 0x00, 0x01},                          // CS union
        {0x07, 0x05, 0x83, 0x03, 0x08, 0x00, 0x10},              // endpoint 0x83
        {0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00},  // interface 1
        {0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00},              // endpoint 0x02
        {0x05, 0x25, 0x01, 0x00, 0x00},                          // CS endpoint: skipped
        {0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00},              // endpoint 0x81
    });
    // The body is 71 bytes, so the total is 80. Only the low byte of wTotalLength is computed and
    // the high byte below is fixed at zero, so the whole configuration must stay under 256 bytes
    // for the field to be true.
    const auto total = static_cast<std::uint8_t>(9 + body.size());
    // The last byte counts in steps of 2 mA: 0xFA is 250, shown as 500 mA.
    return fixture::concat({{0x09, 0x02, total, 0x00, 0x02, 0x01, 0x00, 0x80, 0xFA}, body});
}

TEST(Configuration, CompositeTree) {
    const B bytes = composite_configuration();
    const auto config = decode_standard_descriptor(completion(), bytes);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->kind, "configuration-descriptor");
    EXPECT_EQ(config->title, "Configuration Descriptor");
    EXPECT_EQ(config->fields, (Fields{{"Total Length", std::to_string(bytes.size())},
                                      {"Interfaces", "2"},
                                      {"Configuration Value", "1"},
                                      {"Attributes", "0x80"},
                                      {"Max Power", "500 mA"}}));
    // The association is a sibling in front of its interfaces and does not contain them. This has
    // to be an ASSERT, because the lines below index into the children.
    ASSERT_EQ(titles(config->children),
              (std::vector<std::string>{"Interface Association (if 0..2)",
                                        "Interface 0 CDC Control", "Interface 1 CDC Data"}));
    const auto& if0 = config->children[1];
    EXPECT_EQ(titles(if0.children),
              (std::vector<std::string>{
                  "Class-Specific Interface Descriptor", "Class-Specific Interface Descriptor",
                  "Class-Specific Interface Descriptor", "Class-Specific Interface Descriptor",
                  "Endpoint 0x83 IN"}));
    // Child 2 is the ACM descriptor, the only four-byte one of the four, which shows that each
    // keeps its own length and its place in the order.
    EXPECT_EQ(if0.children[2].fields, (Fields{{"Length", "4"}, {"Descriptor Type", "0x24"}}));
    EXPECT_EQ(if0.children[0].kind, "class-interface-descriptor");
    const auto& if1 = config->children[2];
    // The 0x25 descriptor between the two endpoints leaves no node, yet the walk steps over it by
    // its length and still reaches 0x81.
    EXPECT_EQ(titles(if1.children),
              (std::vector<std::string>{"Endpoint 0x02 OUT", "Endpoint 0x81 IN"}));
    // Nested nodes carry the same packet id and device key as the root, so each can be traced to
    // its packet without its parent.
    for (const auto& child : if1.children) {
        EXPECT_EQ(child.id, "");
        EXPECT_EQ(child.packet_id, "packet-7");
        EXPECT_EQ(child.device_key, "windows:1:3");
    }
}

TEST(Configuration, PlacementWithoutCurrentInterface) {
    // The header states a total length of 0, and the descriptors after it are walked all the same:
    // the payload's real size bounds the walk. With no interface current, a descriptor lands
    // directly on the configuration.
    const B bytes = fixture::concat({
        {0x09, 0x02, 0x00, 0x00, 0x01, 0x01, 0x00, 0xC0, 0x00},
        {0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A},              // before any interface
        {0x06, 0x30, 0x00, 0x00, 0x00, 0x00},                    // companion, no interface
        {0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00},  // interface 0 HID
        {0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00},  // HID under interface
        {0x08, 0x0B, 0x01, 0x01, 0x0E, 0x03, 0x00, 0x00},        // IAD clears interface
        {0x07, 0x05, 0x82, 0x02, 0x00, 0x02, 0x00},              // after the IAD
        {0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x3F, 0x00},  // HID after the IAD
    });
    const auto config = decode_configuration(completion(), bytes);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->fields.at("Max Power"), "0 mA");
    EXPECT_EQ(config->fields.at("Attributes"), "0xc0");
    EXPECT_EQ(titles(config->children),
              (std::vector<std::string>{"Endpoint 0x81 IN", "SuperSpeed Endpoint Companion",
                                        "Interface 0 HID", "Interface Association (if 1..2)",
                                        "Endpoint 0x82 IN", "HID Descriptor"}));
    // The same HID descriptor occurs twice. Only the one before the association hangs under
    // interface 0, because the association ends that interface's hold on what follows.
    EXPECT_EQ(titles(config->children[2].children), (std::vector<std::string>{"HID Descriptor"}));
}

TEST(Configuration, SuperSpeedCompanionPlacement) {
    // A companion goes to the endpoint just before it. With an interface but no endpoint yet, it
    // falls back to the interface, and without an interface to the configuration, as the previous
    // test shows.
    const B bytes = fixture::concat({
        {0x09, 0x02, 0x00, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32},
        {0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06, 0x50, 0x00},  // interface 0
        {0x06, 0x30, 0x00, 0x00, 0x00, 0x00},                    // no child yet: interface
        {0x07, 0x05, 0x81, 0x02, 0x00, 0x04, 0x00},
        {0x06, 0x30, 0x0F, 0x00, 0x00, 0x00},  // after the endpoint: its child
        {0x07, 0x05, 0x02, 0x02, 0x00, 0x04, 0x00},
        {0x06, 0x30, 0x0F, 0x00, 0x00, 0x00},
    });
    const auto config = decode_configuration(completion(), bytes);
    ASSERT_TRUE(config);
    // Everything here belongs to interface 0, so a second child would mean that a companion or
    // endpoint had escaped to the configuration.
    ASSERT_EQ(config->children.size(), 1u);
    const auto& iface = config->children[0];
    ASSERT_EQ(titles(iface.children),
              (std::vector<std::string>{"SuperSpeed Endpoint Companion", "Endpoint 0x81 IN",
                                        "Endpoint 0x02 OUT"}));
    // One companion under each endpoint shows that the target moves on with every new endpoint and
    // does not stay with the first.
    EXPECT_EQ(titles(iface.children[1].children),
              (std::vector<std::string>{"SuperSpeed Endpoint Companion"}));
    EXPECT_EQ(titles(iface.children[2].children),
              (std::vector<std::string>{"SuperSpeed Endpoint Companion"}));
    EXPECT_TRUE(iface.children[0].children.empty());
}

TEST(Configuration, MalformedContentEndsOrSkips) {
    // The total length claims 65535 bytes in every case built on this header, so each row also
    // checks that the walk stops at the bytes it really has.
    const B header{0x09, 0x02, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x80, 0x32};
    const B iface{0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00};
    const B ep{0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A};
    // Two kinds of damage are told apart. A length of zero, or one running past the end, leaves no
    // way to find the next descriptor, so the walk ends and keeps what it has. A descriptor whose
    // length is usable but wrong for its type is stepped over, and the walk goes on. Neither makes
    // the whole configuration fail. The expected titles cover only the top level.
    struct Case {
        const char* what;
        B bytes;
        std::vector<std::string> top;
    } cases[] = {
        {"header only (a host's first 9-byte request)", header, {}},
        {"wTotalLength beyond the bytes is not followed",
         fixture::concat({header, iface}),
         {"Interface 0 HID"}},
        {"zero length ends the walk",
         fixture::concat({header, iface, {0x00, 0x05}, ep}),
         {"Interface 0 HID"}},
        {"length past the end ends the walk",
         fixture::concat({header, iface, {0x09, 0x05, 0x81}}),
         {"Interface 0 HID"}},
        {"one trailing byte is ignored",
         fixture::concat({header, iface, {0x07}}),
         {"Interface 0 HID"}},
        // A short interface is skipped and does not become the current one,
        // so the endpoint after it lands on the configuration.
        {"short interface skipped",
         fixture::concat({header, {0x05, 0x04, 0x00, 0x00, 0x01}, ep}),
         {"Endpoint 0x81 IN"}},
        {"short endpoint skipped",
         fixture::concat({header, {0x04, 0x05, 0x81, 0x03}, iface}),
         {"Interface 0 HID"}},
        {"vendor descriptors skipped",
         fixture::concat({header, {0x03, 0xFF, 0x00}, iface}),
         {"Interface 0 HID"}},
    };
    for (const auto& c : cases) {
        const auto config = decode_standard_descriptor(completion(), c.bytes);
        ASSERT_TRUE(config) << c.what;
        EXPECT_EQ(titles(config->children), c.top) << c.what;
    }
    // The same pieces in good order, as a contrast: the endpoint that landed on the configuration
    // after a short interface hangs under a valid one.
    EXPECT_TRUE(decode_standard_descriptor(completion(), fixture::concat({header, iface, ep}))
                    ->children[0]
                    .children.size() == 1);
}

TEST(ClassNames, Table) {
    // The last two rows are codes the table does not name. They must give Unknown and not an empty
    // name.
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x00, "Per-interface"}, {0x01, "Audio"},         {0x02, "CDC Control"},
        {0x03, "HID"},           {0x08, "Mass Storage"},  {0x0A, "CDC Data"},
        {0x0E, "Video"},         {0xEF, "Miscellaneous"}, {0xFF, "Vendor Specific"},
        {0x07, "Unknown"},       {0xE0, "Unknown"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(usb_class_name(code), name) << int(code);
}

TEST(TransferPayload, DescriptorsThenClassEvents) {
    const DecodedPayload device = decode_transfer_payload(completion(), kDevice);
    // Descriptor bytes on a control transfer give a node and no class event, so one payload is not
    // reported twice.
    ASSERT_EQ(device.descriptors.size(), 1u);
    EXPECT_TRUE(device.events.empty());

    // An eight-byte keyboard report: modifiers, a reserved byte, then up to six key codes. Two
    // keys are down, 0x04 and 0x05, yet the whole report gives one event.
    const B keys{0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
    const DecodedPayload report =
        decode_transfer_payload(fixture::transfer(TransferType::Interrupt), keys);
    EXPECT_TRUE(report.descriptors.empty());
    ASSERT_EQ(report.events.size(), 1u);
    EXPECT_EQ(report.events[0].decoder, "hid");

    // A class control request carrying a descriptor-looking payload: the CDC
    // decoder speaks, the descriptor gate does not.
    const DecodedPayload coding = decode_transfer_payload(
        fixture::control_submission(0x21, 0x20), B{0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08});
    // Request 0x20 of type 0x21 is a class request to an interface, which the CDC decoder knows.
    // Its first four bytes, low byte first, are 0x0001C200 = 115200 baud, and the last one is 8
    // data bits.
    EXPECT_TRUE(coding.descriptors.empty());
    ASSERT_EQ(coding.events.size(), 1u);
    EXPECT_EQ(coding.events[0].event, "SET_LINE_CODING");

    // An empty payload is no error: the result equals a default one, with no descriptors and no
    // events.
    EXPECT_EQ(decode_transfer_payload(completion(), B{}), DecodedPayload{});
}

}  // namespace
}  // namespace korvane
