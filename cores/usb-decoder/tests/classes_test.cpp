/*
 * Feeds hand-built transfers and payload bytes to the HID, CDC, mass storage and UVC decoders and
 * compares the events they return. Accepted payloads mostly go through expect_one, which wants
 * exactly one event and checks its text, severity and the identity fields taken over from the
 * fixture's transfer; rejected ones must give an empty list. HID reports can also depend on state:
 * HidPointerEndpoints first learns from a decoded configuration and then tells whether a transfer
 * belongs to a mouse. The tests through decode_transfer_payload check that the decoders work
 * together, both in sharing that state and in not claiming the same payload twice.
 */
#include "usb/classes.hpp"

#include <gtest/gtest.h>

#include "decoders_fixture.hpp"
#include "usb/descriptors.hpp"

namespace korvane {
namespace {

using fixture::B;

struct Expected {
    const char* event;
    std::string summary;
    std::string detail;
    // Rows that leave this out expect Info, so a warning has to be named in the table.
    Severity severity = Severity::Info;
};

// The ASSERT protects events[0] but leaves just this helper, so the calling test goes on with its
// next case. The packet, device and time constants have to match what the fixture's transfers
// carry, and the id is expected to be still empty.
void expect_one(const std::vector<DecodedEvent>& events, std::string_view decoder,
                const Expected& want, const std::string& what) {
    ASSERT_EQ(events.size(), 1u) << what;
    const DecodedEvent& e = events[0];
    EXPECT_EQ(e.decoder, decoder) << what;
    EXPECT_EQ(e.event, want.event) << what;
    EXPECT_EQ(e.summary, want.summary) << what;
    EXPECT_EQ(e.detail, want.detail) << what;
    EXPECT_EQ(e.severity, want.severity) << what;
    EXPECT_EQ(e.id, "") << what;
    EXPECT_EQ(e.packet_id, "packet-7") << what;
    EXPECT_EQ(e.device_key, "windows:1:3") << what;
    EXPECT_EQ(e.timestamp, "2024-05-01T12:34:56.123456Z") << what;
}

B bulk_text(std::string_view text) {
    return fixture::bytes_of(text);
}

// ---- HID --------------------------------------------------------------------

TEST(HidReport, Reports) {
    // Without endpoint knowledge the shape decides. Eight bytes with byte 1 zero read as a
    // keyboard: modifier bits in byte 0, usages in bytes 2 to 7, zeros skipped and repeats kept. A
    // usage such as 0xF0 turns that reading down. Three to five bytes read as a mouse: the low
    // five button bits (0xFF gives 0x1f), signed x and y (0xFF is -1, 0x80 is -128) and a wheel
    // that is 0 if absent. Other sizes give the generic report.
    struct Case {
        B payload;
        Expected want;
    } cases[] = {
        {{0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00},
         {"Key Press", "A + B", "modifiers=Left Shift keys=A, B"}},
        {B(8, 0x00), {"Key Release", "No active keys", "modifiers=none keys=none"}},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {"Key Press", "No active keys", "modifiers=Left Shift keys=none"}},
        {{0xFF, 0x00, 0x1D, 0x1E, 0x27, 0x28, 0x2C, 0x39},
         {"Key Press", "Z + 1 + 0 + Enter + Space + Usage 0x39",
          "modifiers=Left Ctrl+Left Shift+Left Alt+Left Meta+Right Ctrl+Right Shift+Right "
          "Alt+Right Meta keys=Z, 1, 0, Enter, Space, Usage 0x39"}},
        {{0x00, 0x00, 0x04, 0x00, 0x04, 0x00, 0x00, 0xE7},
         {"Key Press", "A + A + Usage 0xe7", "modifiers=none keys=A, A, Usage 0xe7"}},
        {{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0xF0},
         {"Interrupt Report", "8 bytes (report 0x00)", "Interrupt transfer payload (8 bytes)"}},
        {{0x01, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},  // byte 1 is not reserved 0
         {"Interrupt Report", "8 bytes (report 0x01)", "Interrupt transfer payload (8 bytes)"}},
        {{0x01, 0xFF, 0x02},
         {"Button Click", "buttons=0x01 x=-1 y=2 wheel=0", "HID mouse-style interrupt report"}},
        {{0x00, 0x05, 0x00, 0xFE},
         {"Mouse Movement", "buttons=0x00 x=5 y=0 wheel=-2", "HID mouse-style interrupt report"}},
        {{0xE0, 0x80, 0x7F, 0x01, 0x09},
         {"Mouse Movement", "buttons=0x00 x=-128 y=127 wheel=1",
          "HID mouse-style interrupt report"}},
        {{0xFF, 0x00, 0x00},
         {"Button Click", "buttons=0x1f x=0 y=0 wheel=0", "HID mouse-style interrupt report"}},
        {{0x02},
         {"Interrupt Report", "1 bytes (report 0x02)", "Interrupt transfer payload (1 bytes)"}},
        {{0xAB, 0x00},
         {"Interrupt Report", "2 bytes (report 0xab)", "Interrupt transfer payload (2 bytes)"}},
        {B(64, 0x11),
         {"Interrupt Report", "64 bytes (report 0x11)", "Interrupt transfer payload (64 bytes)"}},
    };
    for (const auto& c : cases) {
        // The same result is wanted for IN and OUT, since the shape test does not look at the
        // direction.
        for (std::uint8_t ep : {std::uint8_t{0x81}, std::uint8_t{0x01}}) {
            expect_one(decode_hid_report(fixture::transfer(TransferType::Interrupt, ep), c.payload),
                       "hid", c.want, c.want.summary);
        }
    }
}

// The key bytes are a valid key press on an interrupt transfer, as the table above shows, so the
// empty results come from the transfer type alone.
TEST(HidReport, GateNeedsInterruptAndBytes) {
    const B keys{0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(decode_hid_report(fixture::transfer(TransferType::Interrupt), B{}).empty());
    for (TransferType t : {TransferType::Control, TransferType::Bulk, TransferType::Isochronous,
                           TransferType::Unknown}) {
        EXPECT_TRUE(decode_hid_report(fixture::transfer(t), keys).empty());
    }
}

// A configuration of two HID boot interfaces: a mouse on 0x81 and a keyboard
// on 0x82, each with its HID descriptor before its endpoint.
B mouse_and_keyboard_configuration() {
    // The total length 0x3B is 59: 9 bytes of configuration and twice 9 + 9 + 7 for an interface
    // with its HID and endpoint descriptors. Adding or removing a descriptor means changing that
    // field and the offset that the mouse test below overwrites.
    return {0x09, 0x02, 0x3B, 0x00, 0x02, 0x01, 0x00, 0xA0, 0x32,  // configuration
            0x09, 0x04, 0x00, 0x00, 0x01, 0x03, 0x01, 0x02, 0x00,  // interface 0: HID mouse
            0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x34, 0x00,  // HID
            0x07, 0x05, 0x81, 0x03, 0x08, 0x00, 0x0A,              // endpoint 0x81 IN
            0x09, 0x04, 0x01, 0x00, 0x01, 0x03, 0x01, 0x01, 0x00,  // interface 1: HID keyboard
            0x09, 0x21, 0x11, 0x01, 0x00, 0x01, 0x22, 0x41, 0x00,  // HID
            0x07, 0x05, 0x82, 0x03, 0x08, 0x00, 0x0A};             // endpoint 0x82 IN
}

TEST(HidReport, MouseInterfaceReportsAreNeverKeys) {
    HidPointerEndpoints pointers;
    // Starts empty; is_pointer can answer true after learn has seen a configuration that describes
    // the mouse.
    const UsbTransfer answer = fixture::control_submission(0x80, 0x06, 0x0200, 0, 0x3B);
    const auto config = decode_configuration(answer, mouse_and_keyboard_configuration());
    ASSERT_TRUE(config.has_value());
    pointers.learn(*config);

    // An 8-byte report that passes the keyboard test, on the mouse's endpoint.
    const B report{0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    const UsbTransfer mouse = fixture::transfer(TransferType::Interrupt, 0x81);
    // The transfer has to be known as a pointer first, because the flag passed below overrides the
    // keyboard reading. Byte 0 is then the buttons, byte 1 x, byte 2 y (0xFF is -1) and byte 3 the
    // wheel; the last four bytes are not shown.
    ASSERT_TRUE(pointers.is_pointer(mouse));
    expect_one(
        decode_hid_report(mouse, report, pointers.is_pointer(mouse)), "hid",
        {"Mouse Movement", "buttons=0x00 x=0 y=-1 wheel=0", "HID mouse-style interrupt report"},
        "mouse endpoint");
    expect_one(decode_hid_report(mouse, B{0x01, 0x02, 0x03, 0x00, 0x02, 0x00, 0x03, 0x00}, true),
               "hid",
               {"Button Click", "buttons=0x01 x=2 y=3 wheel=0", "HID mouse-style interrupt report"},
               "a button held");
    // The flag does not force a mouse reading: eight bytes are still accepted above, nine are not.
    expect_one(
        decode_hid_report(mouse, B(9, 0x00), true), "hid",
        {"Interrupt Report", "9 bytes (report 0x00)", "Interrupt transfer payload (9 bytes)"},
        "longer than a boot mouse report");
    // Two bytes hold the buttons and x but no y, so the generic report is used.
    expect_one(
        decode_hid_report(mouse, B{0x01, 0x02}, true), "hid",
        {"Interrupt Report", "2 bytes (report 0x01)", "Interrupt transfer payload (2 bytes)"},
        "shorter than a mouse report");

    // The keyboard's endpoint, another device and the other direction stay as they were.
    const UsbTransfer keyboard = fixture::transfer(TransferType::Interrupt, 0x82);
    EXPECT_FALSE(pointers.is_pointer(keyboard));
    // Same endpoint address, different device key: what was learned belongs to one device and must
    // not spread to another with the same layout.
    UsbTransfer other_device = mouse;
    other_device.device_key = "windows:1:4";
    EXPECT_FALSE(pointers.is_pointer(other_device));
    EXPECT_FALSE(pointers.is_pointer(fixture::transfer(TransferType::Interrupt, 0x01)));
    const B keys{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The same eight bytes give the letter A on the keyboard's endpoint and a movement on the
    // mouse's, so the endpoint alone makes the difference.
    EXPECT_EQ(decode_hid_report(keyboard, keys, pointers.is_pointer(keyboard))[0].summary, "A");
    EXPECT_EQ(decode_hid_report(mouse, keys, true)[0].event, "Mouse Movement");

    // Reading the 9-byte header again forgets nothing; a new configuration of
    // the device (a keyboard only) replaces the mouse.
    B header = mouse_and_keyboard_configuration();
    // A host commonly reads these 9 bytes first to find the total length. They decode as a
    // configuration without interfaces, which must not be taken for a device that has lost its
    // mouse.
    header.resize(9);
    pointers.learn(*decode_configuration(answer, header));
    EXPECT_TRUE(pointers.is_pointer(mouse));
    B keyboard_only = mouse_and_keyboard_configuration();
    // Offset 16 is the protocol byte of interface 0: its descriptor starts at 9, after the
    // configuration's, and the protocol is byte 7 within it.
    keyboard_only[16] = 0x01;  // interface 0 becomes a keyboard too
    // Endpoint 0x81 is still described, now as a keyboard, so learn has to replace the device's
    // earlier entries and not just add to them.
    pointers.learn(*decode_configuration(answer, keyboard_only));
    EXPECT_FALSE(pointers.is_pointer(mouse));
}

// Here the caller never calls learn: decode_transfer_payload has to update the passed state itself
// when a configuration goes by, so the order of the calls is what is tested.
TEST(HidReport, StreamDecodingLearnsFromTheConfiguration) {
    HidPointerEndpoints pointers;
    const B report{0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00};
    const UsbTransfer mouse = fixture::transfer(TransferType::Interrupt, 0x81);
    // No configuration has been seen yet, so the shape decides and usage 0x04 reads as a key.
    EXPECT_EQ(decode_transfer_payload(mouse, report, pointers).events.at(0).event, "Key Press");
    UsbTransfer answer = fixture::control_submission(0x80, 0x06, 0x0200, 0, 0x3B);
    const auto decoded =
        decode_transfer_payload(answer, mouse_and_keyboard_configuration(), pointers);
    ASSERT_EQ(decoded.descriptors.size(), 1u);
    // Identical bytes to the first call; with the mouse now known, byte 2 becomes y=4 instead of a
    // key.
    const auto events = decode_transfer_payload(mouse, report, pointers).events;
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "Mouse Movement");
    EXPECT_EQ(events[0].summary, "buttons=0x00 x=0 y=4 wheel=0");
}

// Checks the ends of each run: letters from 0x04 to 0x1D, digits 1 to 9 from 0x1E to 0x26, and 0
// after the 9 at 0x27. The usages just outside, 0x03 and 0x2D, fall back to the hexadecimal form,
// as does the modifier usage 0xE0.
TEST(HidKeyName, Table) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x04, "A"},          {0x1D, "Z"},          {0x1E, "1"},          {0x26, "9"},
        {0x27, "0"},          {0x28, "Enter"},      {0x29, "Escape"},     {0x2A, "Backspace"},
        {0x2B, "Tab"},        {0x2C, "Space"},      {0x00, "Usage 0x00"}, {0x03, "Usage 0x03"},
        {0x2D, "Usage 0x2d"}, {0xE0, "Usage 0xe0"},
    };
    for (const auto& [usage, name] : cases)
        EXPECT_EQ(hid_key_name(usage), name);
}

// ---- CDC --------------------------------------------------------------------

TEST(CdcPayload, ClassControlRequests) {
    // The speed is four bytes, lowest first: 0x0001C200 is 115200. Then come the stop bit code,
    // the parity code and the data bits, so the summary's 8N1 shows them in the reverse of their
    // order in the payload.
    const B coding{0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08};
    expect_one(decode_cdc_payload(fixture::control_submission(0x21, 0x20, 0, 0), coding), "cdc",
               {"SET_LINE_CODING", "115200 8N1 (if=0)",
                "CDC-ACM line coding: 115200 bps, 8 data bits, parity N, 1 stop bits"},
               "line coding");
    // 0x2580 is 9600, and code 2 means two stop bits in byte 4 but even parity in byte 5. The
    // eighth byte lies past the structure and is ignored.
    const B odd{0x80, 0x25, 0x00, 0x00, 0x02, 0x02, 0x07, 0xAA};
    expect_one(decode_cdc_payload(fixture::control_submission(0xA1, 0x20, 0, 2), odd), "cdc",
               {"SET_LINE_CODING", "9600 7E2 (if=2)",
                "CDC-ACM line coding: 9600 bps, 7 data bits, parity E, 2 stop bits"},
               "line coding, any direction and recipient");
    // The largest speed must print as unsigned. Stop code 9 and parity code 5 have no meaning and
    // show as question marks, while the 5 data bits are printed as they stand.
    const B unknown{0xFF, 0xFF, 0xFF, 0xFF, 0x09, 0x05, 0x05};
    expect_one(decode_cdc_payload(fixture::control_submission(0x22, 0x20, 0, 1), unknown), "cdc",
               {"SET_LINE_CODING", "4294967295 5?? (if=1)",
                "CDC-ACM line coding: 4294967295 bps, 5 data bits, parity ?, ? stop bits"},
               "unknown codes");
    // Stop code 1 is one and a half stop bits, not one, and parity 3 is mark. The next two
    // payloads cover parity 4, space, and parity 1, odd.
    const B stops{0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x08};
    EXPECT_EQ(decode_cdc_payload(fixture::control_submission(0x21, 0x20), stops)[0].summary,
              "0 8M1.5 (if=0)");
    const B space{0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x08};
    EXPECT_EQ(decode_cdc_payload(fixture::control_submission(0x21, 0x20), space)[0].summary,
              "0 8S1 (if=0)");
    const B oddp{0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08};
    EXPECT_EQ(decode_cdc_payload(fixture::control_submission(0x21, 0x20), oddp)[0].summary,
              "0 8O1 (if=0)");

    // The state is carried in wValue and needs no payload: bit 0 is DTR and bit 1 is RTS, so 3
    // sets both.
    expect_one(
        decode_cdc_payload(fixture::control_submission(0x21, 0x22, 3, 2), B{}), "cdc",
        {"SET_CONTROL_LINE_STATE", "DTR=1 RTS=1 (if=2)", "CDC-ACM control line state update"},
        "line state");
    // 0xFFFE has bit 0 clear and bit 1 set; the higher bits and the payload must not affect the
    // result.
    expect_one(
        decode_cdc_payload(fixture::control_submission(0x21, 0x22, 0xFFFE, 0), coding), "cdc",
        {"SET_CONTROL_LINE_STATE", "DTR=0 RTS=1 (if=0)", "CDC-ACM control line state update"},
        "line state with payload");

    // Short line coding, other requests, standard or vendor requests, no SETUP.
    EXPECT_TRUE(decode_cdc_payload(fixture::control_submission(0x21, 0x20), B(6, 0)).empty());
    EXPECT_TRUE(decode_cdc_payload(fixture::control_submission(0xA1, 0x21), coding).empty());
    // Bits 5 and 6 of the request type tell the kind of request: 0x01 is standard and 0x41 vendor,
    // so neither is a class request, although the request number matches.
    EXPECT_TRUE(decode_cdc_payload(fixture::control_submission(0x01, 0x22, 3), B{}).empty());
    EXPECT_TRUE(decode_cdc_payload(fixture::control_submission(0x41, 0x22, 3), B{}).empty());
    EXPECT_TRUE(decode_cdc_payload(fixture::transfer(TransferType::Control), coding).empty());
}

TEST(CdcPayload, BulkText) {
    const std::string ok_framed = "\r\nOK\r\n";
    // The byte count in the detail covers the payload before trimming: "at+cgmi" with its line end
    // is 9. A leading AT in either case makes a command, and a text with OK in it is a response,
    // so LOOKUP counts as one too. The summary stops at 96 characters, as the 100 letters x show.
    // The three bytes USB are one short of a mass storage signature and stay text.
    struct Case {
        B payload;
        Expected want;
    } cases[] = {
        {bulk_text("at+cgmi\r\n"), {"AT Command", "at+cgmi", "9 text bytes"}},
        {bulk_text(ok_framed), {"AT Response", "OK", "6 text bytes"}},
        {bulk_text("LOOKUP"), {"AT Response", "LOOKUP", "6 text bytes"}},
        {bulk_text("+CME error: 10"), {"AT Response", "+CME error: 10", "14 text bytes"}},
        {bulk_text("hello world"), {"Serial Text", "hello world", "11 text bytes"}},
        {bulk_text(" \tAtI"), {"AT Command", "AtI", "5 text bytes"}},
        {bulk_text("USB"), {"Serial Text", "USB", "3 text bytes"}},
        // NUL bytes are stripped from the ends before white space is trimmed.
        {fixture::concat({bulk_text("AT+CSQ\r\n"), B(1, 0x00)}),
         {"AT Command", "AT+CSQ", "9 text bytes"}},
        // Invalid UTF-8 becomes U+FFFD.
        {fixture::concat({bulk_text("temperature 21.5C ok"), B{0xB0}}),
         {"AT Response", "temperature 21.5C ok\xEF\xBF\xBD", "21 text bytes"}},
        {bulk_text(std::string(100, 'x') + "\n"),
         {"Serial Text", std::string(96, 'x'), "101 text bytes"}},
    };
    for (const auto& c : cases) {
        for (std::uint8_t ep : {std::uint8_t{0x82}, std::uint8_t{0x02}}) {
            expect_one(decode_cdc_payload(fixture::transfer(TransferType::Bulk, ep), c.payload),
                       "cdc", c.want, c.want.summary);
        }
    }
}

// The share of printable bytes decides. With 20 bytes, 16 printable fail and 17 pass, so the limit
// lies between 80 and 85 percent; the test does not fix it more closely.
TEST(CdcPayload, BulkTextRejected) {
    B eighty = bulk_text("0123456789012345");
    eighty.insert(eighty.end(), {0x00, 0x01, 0x02, 0x80});  // 16 of 20 printable: 80 %
    B eighty_five = bulk_text("01234567890123456");
    eighty_five.insert(eighty_five.end(), {0x00, 0x01, 0x0B});  // 17 of 20: 85 %
    const UsbTransfer bulk = fixture::transfer(TransferType::Bulk, 0x82);
    EXPECT_TRUE(decode_cdc_payload(bulk, eighty).empty());
    EXPECT_EQ(decode_cdc_payload(bulk, eighty_five).size(), 1u);
    EXPECT_TRUE(decode_cdc_payload(bulk, B{}).empty());
    // Nothing remains after trimming, and an event with an empty summary is not wanted.
    EXPECT_TRUE(decode_cdc_payload(bulk, bulk_text(" \r\n\t")).empty());
    EXPECT_TRUE(decode_cdc_payload(bulk, B(4, 0x00)).empty());
    // The first four bytes are a command wrapper's signature, which rules the payload out however
    // readable the rest is. The next check does the same for a status wrapper that consists of the
    // signature alone.
    EXPECT_TRUE(decode_cdc_payload(bulk, bulk_text("USBC text that looks printable")).empty());
    EXPECT_TRUE(decode_cdc_payload(bulk, bulk_text("USBS")).empty());
    EXPECT_TRUE(
        decode_cdc_payload(fixture::transfer(TransferType::Interrupt), bulk_text("AT")).empty());
    EXPECT_TRUE(
        decode_cdc_payload(fixture::transfer(TransferType::Isochronous), bulk_text("AT")).empty());
    // A vertical tab is not text.
    EXPECT_TRUE(decode_cdc_payload(bulk, B{'A', 0x0B, 0x0B}).empty());
}

TEST(CdcPayload, SummaryCountsCharacters) {
    // The 100 accented letters take 200 bytes that do not count as printable. With 1200 ASCII
    // letters the share is 1200 of 1400, about 86 percent, enough to pass the text test.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "\xC3\xA9";  // é, two bytes each
    // Two-byte characters are not printable ASCII: pad with enough ASCII text.
    text += std::string(1200, 'a');
    const auto events =
        decode_cdc_payload(fixture::transfer(TransferType::Bulk), fixture::bytes_of(text));
    ASSERT_EQ(events.size(), 1u);
    // 96 characters are 192 bytes here. A cut by bytes would keep just 48 of these letters, so
    // this tells the two apart.
    std::string want;
    for (int i = 0; i < 96; ++i)
        want += "\xC3\xA9";
    EXPECT_EQ(events[0].summary, want);
}

// ---- mass storage -----------------------------------------------------------

B cbw(std::uint32_t tag, std::uint8_t opcode) {
    // Builds a 31-byte command wrapper: signature, tag, transfer length, flags, unit, command
    // length, then the command itself.
    B out{'U', 'S', 'B', 'C'};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    // Fills up to the full size with zeros; the indexed writes below need these bytes to exist.
    out.resize(31, 0x00);
    out[8] = 0x00;
    out[9] = 0x02;  // data transfer length 512
    // The direction flag, device to host. It stays the same for every opcode, writes included,
    // because the tests vary just the tag and the opcode.
    out[12] = 0x80;
    out[14] = 10;
    // Byte 15 is the first byte of the command block, where SCSI keeps the opcode.
    out[15] = opcode;
    return out;
}

// Builds a 13-byte status wrapper: signature, tag and residue, both lowest byte first, then the
// status byte.
B csw(std::uint32_t tag, std::uint32_t residue, std::uint8_t status) {
    B out{'U', 'S', 'B', 'S'};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(residue >> (8 * i)));
    out.push_back(status);
    return out;
}

TEST(MassStorage, CommandBlocks) {
    // The last two opcodes are not in the decoder's name table and must still give an event, under
    // the general name.
    const std::pair<std::uint8_t, const char*> ops[] = {
        {0x00, "TEST UNIT READY"}, {0x03, "REQUEST SENSE"},     {0x12, "INQUIRY"},
        {0x1A, "MODE SENSE(6)"},   {0x25, "READ CAPACITY(10)"}, {0x28, "READ(10)"},
        {0x2A, "WRITE(10)"},       {0x35, "SYNCHRONIZE CACHE"}, {0x5A, "MODE SENSE(10)"},
        {0x23, "SCSI Command"},    {0xFF, "SCSI Command"},
    };
    const UsbTransfer out = fixture::transfer(TransferType::Bulk, 0x02, "submission");
    for (const auto& [opcode, name] : ops) {
        char detail[64];
        std::snprintf(detail, sizeof detail, "CBW tag=0x00000007 opcode=0x%02x", opcode);
        expect_one(decode_mass_storage(out, cbw(7, opcode)), "mass-storage",
                   {name, std::string("SCSI ") + name, detail}, name);
    }
    // A wrapper of 36 bytes is accepted and one of 30, below, is not, so 31 is a minimum and not
    // an exact size. The tag is stored as EF BE AD DE and must print as 0xdeadbeef.
    expect_one(decode_mass_storage(out, fixture::concat({cbw(0xDEADBEEF, 0x28), B(5, 0)})),
               "mass-storage", {"READ(10)", "SCSI READ(10)", "CBW tag=0xdeadbeef opcode=0x28"},
               "longer CBW");
    B short_cbw = cbw(7, 0x28);
    short_cbw.pop_back();
    EXPECT_TRUE(decode_mass_storage(out, short_cbw).empty());
}

TEST(MassStorage, CommandStatus) {
    const UsbTransfer in = fixture::transfer(TransferType::Bulk, 0x81);
    expect_one(decode_mass_storage(in, csw(7, 0, 0)), "mass-storage",
               {"Command Status", "CSW status=passed", "residue=0 tag=0x00000007"}, "passed");
    // A status other than 0 raises the severity to Warning, including the unknown code 7 further
    // down.
    expect_one(
        decode_mass_storage(in, csw(7, 512, 1)), "mass-storage",
        {"Command Status", "CSW status=failed", "residue=512 tag=0x00000007", Severity::Warning},
        "failed");
    // The residue is unsigned: all bits set must print as 4294967295, not -1.
    expect_one(decode_mass_storage(in, csw(0xA, 4294967295u, 2)), "mass-storage",
               {"Command Status", "CSW status=phase error", "residue=4294967295 tag=0x0000000a",
                Severity::Warning},
               "phase error");
    expect_one(
        decode_mass_storage(in, csw(7, 0, 7)), "mass-storage",
        {"Command Status", "CSW status=unknown", "residue=0 tag=0x00000007", Severity::Warning},
        "unknown");
    // Twelve bytes have an intact signature but no status byte, so there is nothing to report.
    B short_csw = csw(7, 0, 0);
    short_csw.pop_back();
    EXPECT_TRUE(decode_mass_storage(in, short_csw).empty());
    EXPECT_TRUE(decode_mass_storage(in, B{'U', 'S', 'B'}).empty());
    EXPECT_TRUE(decode_mass_storage(in, B(512, 0x00)).empty());  // a data stage
    // Both wrappers are complete here, so the transfer type alone is the reason for the empty
    // results.
    EXPECT_TRUE(
        decode_mass_storage(fixture::transfer(TransferType::Interrupt), csw(7, 0, 0)).empty());
    EXPECT_TRUE(decode_mass_storage(fixture::transfer(TransferType::Control), cbw(7, 0)).empty());
}

TEST(MassStorage, WrappersAreNotCdcText) {
    const UsbTransfer bulk = fixture::transfer(TransferType::Bulk, 0x02, "submission");
    // A CBW of printable bytes: mass storage only.
    B printable = cbw(0x41414141, 0x28);
    // Overwrites everything after the tag except the opcode, and 0x28 is itself a printable
    // character. All 31 bytes are now printable, so the signature is what keeps the text decoder
    // from adding a second event.
    for (std::size_t i = 8; i < printable.size(); ++i) {
        if (i != 15) printable[i] = 'A';
    }
    const DecodedPayload decoded = decode_transfer_payload(bulk, printable);
    ASSERT_EQ(decoded.events.size(), 1u);
    EXPECT_EQ(decoded.events[0].decoder, "mass-storage");
}

// ---- UVC --------------------------------------------------------------------

TEST(UvcPayload, Headers) {
    const UsbTransfer iso = fixture::transfer(TransferType::Isochronous, 0x81);
    // Byte 0 is the header length and byte 1 the flags. 0x8E sets bit 1 for the frame end, bit 2
    // for the presentation time and bit 3 for the source clock. These need 2 + 4 + 6 = 12 bytes,
    // and of the 112 bytes given the other 100 are payload.
    B full = fixture::concat({{0x0C, 0x8E}, B(10, 0x00), B(100, 0x55)});
    expect_one(decode_uvc_payload(iso, full), "uvc",
               {"Frame End", "fid=0 eof=1 payload=100 bytes",
                "headerLen=12 pts=true scr=true still=false error=false flags=0x8e"},
               "full header");
    // Two bytes are the smallest header. Bit 0 is the frame id, and a header without any video
    // data still gives an event.
    expect_one(decode_uvc_payload(iso, B{0x02, 0x01}), "uvc",
               {"Video Payload", "fid=1 eof=0 payload=0 bytes",
                "headerLen=2 pts=false scr=false still=false error=false flags=0x01"},
               "minimal header");
    // 0x66 sets bits 1, 2, 5 and 6: frame end, presentation time, still image and error. The error
    // bit is what makes this event a warning.
    expect_one(
        decode_uvc_payload(iso, fixture::concat({{0x06, 0x66}, B(4, 0), B(3, 0)})), "uvc",
        {"Frame End", "fid=0 eof=1 payload=3 bytes",
         "headerLen=6 pts=true scr=false still=true error=true flags=0x66", Severity::Warning},
        "error bit");
    // The source clock takes 6 bytes without a presentation time before it, so the header is 2 + 6
    // = 8.
    expect_one(decode_uvc_payload(iso, fixture::concat({{0x08, 0x08}, B(6, 0)})), "uvc",
               {"Video Payload", "fid=0 eof=0 payload=0 bytes",
                "headerLen=8 pts=false scr=true still=false error=false flags=0x08"},
               "source clock only");

    // A header must be 2 to 12 bytes long, fit inside the payload and have room for the times that
    // its flags announce. The first row supplies 14 bytes, so it fails for its length of 13 and
    // not for lack of data.
    const B rejected[] = {
        {0x0D, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // header length 13
        {0x01, 0x80},                                      // header length 1
        {0x02, 0x0C},                                      // times announced, no room
        {0x0B, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // one byte short of 12
        {0x05, 0x04, 0, 0},                                // longer than the payload
        {0x02},
        {},
    };
    for (const auto& bytes : rejected)
        EXPECT_TRUE(decode_uvc_payload(iso, bytes).empty());
    // The first header above is accepted on an isochronous transfer; on bulk the same bytes give
    // nothing.
    EXPECT_TRUE(decode_uvc_payload(fixture::transfer(TransferType::Bulk), full).empty());
}

}  // namespace
}  // namespace korvane
