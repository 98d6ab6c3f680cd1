/*
 * Checks the readable description that describe_setup_packet builds from the eight bytes of a USB
 * SETUP packet. One test compares a complete description with its table of field rows, one runs a
 * list of packets through the request name and summary, and one isolates the direction, type and
 * recipient packed into bmRequestType. The expected texts are compared exactly, so a change of
 * wording, separator or hex width in the describer has to be made here as well.
 */
#include <gtest/gtest.h>

#include "usb/setup.hpp"

namespace korvane {
namespace {

TEST(SetupDescriber, DeviceDescriptorRequestInFull) {
    // The braces follow the wire order: bmRequestType, bRequest, wValue, wIndex, wLength. The high
    // byte of wValue 0x0100 is descriptor type 1 (Device) and the low byte is index 0, which the
    // summary leaves out here; 0x0101 in the next test gives "Device #1".
    const SetupDescription d = describe_setup_packet({0x80, 6, 0x0100, 0, 18});
    EXPECT_EQ(d.request_name, "GET_DESCRIPTOR");
    EXPECT_EQ(d.summary_text, "GET_DESCRIPTOR (Device · 18 B)");
    EXPECT_EQ(d.direction_text, "Device → Host (IN)");
    EXPECT_EQ(d.request_type, "Standard");
    EXPECT_EQ(d.recipient_text, "Device");
    // The rows are compared by position, so their order is part of the contract. The first four
    // values print in hex, while wLength prints in decimal with its unit.
    const std::pair<std::string, std::string> rows[] = {
        {"bmRequestType", "0x80 (Device → Host (IN) · Standard · Device)"},
        {"bRequest", "0x06 (GET_DESCRIPTOR)"},
        {"wValue", "0x0100"},
        {"wIndex", "0x0000"},
        {"wLength", "18 bytes"},
    };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(d.field_rows[i], rows[i]) << i;
}

TEST(SetupDescriber, NamesAndSummaries) {
    // The same bRequest means different things depending on bmRequestType: request 1 is
    // CLEAR_FEATURE with 0x02, HID_GET_REPORT with 0xA1 and only CLASS_0x01 with 0x21, because
    // GET_REPORT has to be an IN request. Some summaries decode wValue further. SET_IDLE with
    // 0x7D00 takes the high byte, 0x7D = 125, in units of 4 ms and gives 500 ms.
    // SET_CONTROL_LINE_STATE reads bit 0 as DTR and bit 1 as RTS, so 2 gives DTR=0 RTS=1.
    const struct {
        UsbSetupPacket setup;
        const char* name;
        const char* summary;
    } cases[] = {
        // standard
        {{0x80, 6, 0x0302, 0x0409, 255}, "GET_DESCRIPTOR", "GET_DESCRIPTOR (String #2 · 255 B)"},
        {{0x80, 6, 0x0101, 0, 18}, "GET_DESCRIPTOR", "GET_DESCRIPTOR (Device #1 · 18 B)"},
        {{0x80, 6, 0x3000, 0, 18}, "GET_DESCRIPTOR", "GET_DESCRIPTOR (Descriptor #0 · 18 B)"},
        {{0x80, 6, 0x2200, 0, 64}, "GET_DESCRIPTOR", "GET_DESCRIPTOR (HID Report #0 · 64 B)"},
        {{0x80, 6, 0x0B00, 0, 8},
         "GET_DESCRIPTOR",
         "GET_DESCRIPTOR (Interface Association #0 · 8 B)"},
        {{0x00, 6, 0x0100, 0, 18}, "GET_DESCRIPTOR", "GET_DESCRIPTOR (Device · 18 B)"},
        {{0x80, 0, 0, 0x0002, 2}, "GET_STATUS", "GET_STATUS (idx=0x0002)"},
        {{0x00, 5, 7, 0, 0}, "SET_ADDRESS", "SET_ADDRESS (7)"},
        {{0x00, 9, 1, 0, 0}, "SET_CONFIGURATION", "SET_CONFIGURATION (1)"},
        {{0x80, 8, 0, 0, 1}, "GET_CONFIGURATION", "GET_CONFIGURATION"},
        {{0x02, 1, 0, 0x81, 0}, "CLEAR_FEATURE", "CLEAR_FEATURE (ENDPOINT_HALT, idx=0x0081)"},
        {{0x02, 1, 5, 0x81, 0}, "CLEAR_FEATURE", "CLEAR_FEATURE (FEATURE, idx=0x0081)"},
        {{0x00, 3, 1, 0, 0}, "SET_FEATURE", "SET_FEATURE (DEVICE_REMOTE_WAKEUP, idx=0x0000)"},
        {{0x00, 3, 2, 0x0300, 0}, "SET_FEATURE", "SET_FEATURE (TEST_MODE, idx=0x0300)"},
        {{0x00, 7, 0x0203, 0, 9}, "SET_DESCRIPTOR", "SET_DESCRIPTOR (0x0203)"},
        {{0x81, 10, 0, 3, 1}, "GET_INTERFACE", "GET_INTERFACE (if=3)"},
        {{0x01, 11, 1, 2, 0}, "SET_INTERFACE", "SET_INTERFACE (if=2 alt=1)"},
        {{0x82, 12, 0, 0x0081, 2}, "SYNCH_FRAME", "SYNCH_FRAME (ep=0x81)"},
        {{0x82, 12, 0, 0x0181, 2}, "SYNCH_FRAME", "SYNCH_FRAME (ep=0x181)"},
        {{0x00, 2, 0, 0, 0}, "STD_0x02", "STD 0x02 (0 B)"},
        {{0x80, 4, 0, 0, 4}, "STD_0x04", "STD 0x04 (4 B)"},
        // class
        {{0xA1, 1, 0x0100, 0, 8}, "HID_GET_REPORT", "HID GET_REPORT (Input #0, 8 B)"},
        {{0xA1, 1, 0x0305, 0, 8}, "HID_GET_REPORT", "HID GET_REPORT (Feature #5, 8 B)"},
        {{0xA1, 1, 0x0000, 0, 8}, "HID_GET_REPORT", "HID GET_REPORT (Report #0, 8 B)"},
        {{0x21, 1, 0x0100, 0, 8}, "CLASS_0x01", "CLASS 0x01 · val=0x0100 idx=0x0000 (8 B)"},
        {{0x21, 9, 0x0200, 1, 1}, "HID_SET_REPORT", "HID SET_REPORT (Output #0, 1 B)"},
        {{0x21, 0x0A, 0x7D00, 0, 0}, "HID_SET_IDLE", "HID SET_IDLE (dur=500 ms, if=0)"},
        {{0x21, 0x0A, 0, 0, 0}, "HID_SET_IDLE", "HID SET_IDLE (dur=0 ms, if=0)"},
        {{0x21, 0x0B, 0, 0, 0}, "HID_SET_PROTOCOL", "HID SET_PROTOCOL (Boot, if=0)"},
        {{0x21, 0x0B, 1, 0, 0}, "HID_SET_PROTOCOL", "HID SET_PROTOCOL (Report, if=0)"},
        {{0x21, 0x20, 0, 1, 7}, "CDC_SET_LINE_CODING", "CDC SET_LINE_CODING (if=1)"},
        {{0xA1, 0x21, 0, 0, 7}, "CDC_GET_LINE_CODING", "CDC GET_LINE_CODING (if=0)"},
        {{0x21, 0x22, 3, 0, 0}, "CDC_SET_CONTROL_LINE_STATE", "CDC SET_CTRL_LINE (DTR=1 RTS=1)"},
        {{0x21, 0x22, 2, 0, 0}, "CDC_SET_CONTROL_LINE_STATE", "CDC SET_CTRL_LINE (DTR=0 RTS=1)"},
        {{0xA1, 0xFE, 0, 0, 1}, "MSC_GET_MAX_LUN", "MSC GET_MAX_LUN (if=0)"},
        {{0x21, 0xFF, 0, 0, 0}, "MSC_BOT_RESET", "MSC BOT_RESET (if=0)"},
        {{0x21, 0xFE, 0, 0, 1}, "CLASS_0xfe", "CLASS 0xfe · val=0x0000 idx=0x0000 (1 B)"},
        {{0xA1, 0x22, 0, 0, 0}, "CLASS_0x22", "CLASS 0x22 · val=0x0000 idx=0x0000 (0 B)"},
        // vendor and reserved
        {{0x40, 1, 0x1234, 1, 0}, "VENDOR_REQ(0x01)", "VENDOR 0x01 · val=0x1234 idx=0x0001 (0 B)"},
        {{0x60, 7, 0, 0, 4}, "REQ_0x07", "CTRL 0x07 (4 B)"},
    };
    for (const auto& c : cases) {
        const SetupDescription d = describe_setup_packet(c.setup);
        EXPECT_EQ(d.request_name, c.name) << c.summary;
        EXPECT_EQ(d.summary_text, c.summary);
        // Row 1 is bRequest. Dropping five characters removes the "0x06 " in front, leaving
        // "(GET_DESCRIPTOR)", so the row has to carry the same name as request_name.
        EXPECT_EQ(d.field_rows[1].second.substr(5), std::string("(") + c.name + ")");
    }
}

// Bit 7 is the direction, bits 6 and 5 the type, bits 4 to 0 the recipient. For 0xA1 that is 1, 01
// and 00001: IN, Class, Interface. Recipients above 3 read as Reserved, as with 5 in 0x05 and 31
// in 0x9F.
TEST(SetupDescriber, RequestTypeParts) {
    const struct {
        std::uint8_t bm;
        const char* direction;
        const char* type;
        const char* recipient;
    } cases[] = {
        {0x40, "Host → Device (OUT)", "Vendor", "Device"},
        {0x60, "Host → Device (OUT)", "Reserved", "Device"},
        {0xA1, "Device → Host (IN)", "Class", "Interface"},
        {0x02, "Host → Device (OUT)", "Standard", "Endpoint"},
        {0x23, "Host → Device (OUT)", "Class", "Other"},
        {0x05, "Host → Device (OUT)", "Standard", "Reserved"},
        {0x9F, "Device → Host (IN)", "Standard", "Reserved"},
    };
    for (const auto& c : cases) {
        const SetupDescription d = describe_setup_packet({c.bm, 0, 0, 0, 0});
        // The cast to int makes a failure print the byte as a number; streamed as uint8_t it would
        // appear as a character.
        EXPECT_EQ(d.direction_text, c.direction) << int(c.bm);
        EXPECT_EQ(d.request_type, c.type) << int(c.bm);
        EXPECT_EQ(d.recipient_text, c.recipient) << int(c.bm);
    }
}

}  // namespace
}  // namespace korvane
