/*
 * Builds transactions from small specs, has generate_reproducer turn them into Python, Rust, C and
 * Wireshark text, and compares that text with what is expected. The table in snippet_cases covers
 * control, bulk and interrupt transfers in both directions, and the tests after it take up the
 * edges: buffer sizes, device IDs, read lengths, long payloads, unknown directions and statuses.
 * Many comparisons are of the whole text, so a change of spacing or line breaks in the generator
 * needs the same change here.
 */
#include "domain/repro.hpp"

#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace korvane {
namespace {

using testing::analysis_tx;
using testing::session_of;
using testing::setup_packet;
using testing::TxSpec;

// What a snippet reads of the transaction `spec` describes.
ReproTransaction repro_of(const TxSpec& spec) {
    // The session holds just this one transaction, so it is found at index 0.
    return repro_transaction(session_of({spec}).transaction(0));
}

// The heads are the opening lines for device 0483:5740, kept apart so that the table below lists
// only what depends on the transfer. A test that expects one of them has to pass a device with
// these two IDs.
const std::string kPythonHead =
    "import usb.core\n"
    "\n"
    "dev = usb.core.find(idVendor=0x0483, idProduct=0x5740)\n"
    "assert dev is not None, \"USB device not found\"\n";
const std::string kRustHead =
    "// Cargo.toml: nusb = \"0.1\"\n"
    "let info = nusb::list_devices()?.find(|d| d.vendor_id() == 0x0483 && d.product_id() == "
    "0x5740).expect(\"device\");\n"
    "let dev = info.open()?;\n"
    "let iface = dev.claim_interface(0)?;\n";
const std::string kCHead =
    "// gcc repro.c -lusb-1.0 -o repro\n"
    "libusb_device_handle *h = libusb_open_device_with_vid_pid(NULL, 0x0483, 0x5740);\n";

// Both IDs are optional so that a test can tell an absent ID from one that is present but
// unusable. The key is the same for all devices made here, and no expected text contains it.
UsbDeviceSummary device(std::optional<std::string> vid, std::optional<std::string> pid) {
    UsbDeviceSummary d;
    d.key = "linux:1:2";
    d.vid = std::move(vid);
    d.pid = std::move(pid);
    return d;
}

// One transfer with its payload and the text expected in each language. The Wireshark filter has
// no head, so that member holds the complete output.
struct SnippetCase {
    std::string name;
    ReproTransaction tx;
    Bytes payload;
    std::string python, rust, c, wireshark;  // after the common head lines
};

std::vector<SnippetCase> snippet_cases() {
    std::vector<SnippetCase> cases;

    TxSpec control_in = analysis_tx(1, 0x80, TransferType::Control);
    // Request type 0x80 has the top bit set for device to host, and its type and recipient bits
    // are zero, which gives Standard and Device. The C buffer has the 18 bytes of wLength although
    // the payload lists four; C fills the rest with zeros.
    control_in.setup = setup_packet(0x80, 0x06, 0x0100, 0, 18);
    cases.push_back({"control IN",
                     repro_of(control_in),
                     {0x12, 0x01, 0x00, 0x02},
                     "resp = dev.ctrl_transfer(0x80, 0x06, 0x0100, 0x0000, 18)\n"
                     "print(resp)\n",
                     "let data = iface.control_in(nusb::transfer::ControlIn {\n"
                     "    control_type: nusb::transfer::ControlType::Standard,\n"
                     "    recipient: nusb::transfer::Recipient::Device,\n"
                     "    request: 0x06, value: 0x0100, index: 0x0000, length: 18,\n"
                     "}).await.into_result()?;\n",
                     "unsigned char buf[18] = { 0x12, 0x01, 0x00, 0x02 };\n"
                     "int rc = libusb_control_transfer(h, 0x80, 0x06, 0x0100, 0x0000, buf, 18, "
                     "1000);\n",
                     "usb.endpoint_address == 0x80 && usb.setup.bRequest == 0x06"});

    TxSpec control_out = analysis_tx(2, 0x00, TransferType::Control);
    // 0x21 splits into direction 0 (host to device), type 1 (Class) and recipient 1 (Interface).
    // With the top bit clear, Python and Rust send the payload itself instead of a length to read.
    control_out.setup = setup_packet(0x21, 0x20, 0, 1, 7);
    cases.push_back({"control OUT",
                     repro_of(control_out),
                     {0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x08},
                     "resp = dev.ctrl_transfer(0x21, 0x20, 0x0000, 0x0001, "
                     "b\"\\x00\\xc2\\x01\\x00\\x00\\x00\\x08\")\n"
                     "print(resp)\n",
                     "iface.control_out(nusb::transfer::ControlOut {\n"
                     "    control_type: nusb::transfer::ControlType::Class,\n"
                     "    recipient: nusb::transfer::Recipient::Interface,\n"
                     "    request: 0x20, value: 0x0000, index: 0x0001, data: &[0x00, 0xc2, 0x01, "
                     "0x00, 0x00, 0x00, 0x08],\n"
                     "}).await.into_result()?;\n",
                     "unsigned char buf[7] = { 0x00, 0xc2, 0x01, 0x00, 0x00, 0x00, 0x08 };\n"
                     "int rc = libusb_control_transfer(h, 0x21, 0x20, 0x0000, 0x0001, buf, 7, "
                     "1000);\n",
                     "usb.endpoint_address == 0x00 && usb.setup.bRequest == 0x20"});

    TxSpec bulk_out = analysis_tx(3, 0x02);
    // The same as the payload's length, so this case cannot tell which of the two sizes the C
    // buffer; CBufferSizeSources does that.
    bulk_out.requested_length = 4;
    cases.push_back({"bulk OUT",
                     repro_of(bulk_out),
                     {'A', 'T', '\r', '\n'},
                     "written = dev.write(0x02, b\"\\x41\\x54\\x0d\\x0a\", timeout=1000)\n"
                     "print(f\"wrote {written} bytes\")\n",
                     "iface.bulk_out(0x02, vec![0x41, 0x54, 0x0d, 0x0a]).await.into_result()?;\n",
                     "unsigned char buf[4] = { 0x41, 0x54, 0x0d, 0x0a };\n"
                     "int transferred = 0;\n"
                     "int rc = libusb_bulk_transfer(h, 0x02, buf, sizeof(buf), &transferred, "
                     "1000);\n",
                     "usb.endpoint_address == 0x02"});

    // A failed read with no payload: the C buffer falls back to the 512 requested bytes, is filled
    // with zeros, and the call gets the number 512 instead of sizeof(buf). The negative status
    // adds a second condition to the filter.
    TxSpec bulk_in = analysis_tx(4, 0x82);
    bulk_in.requested_length = 512;
    bulk_in.status = -32;
    cases.push_back({"bulk IN stall",
                     repro_of(bulk_in),
                     {},
                     "data = dev.read(0x82, 512, timeout=1000)\n"
                     "print(bytes(data).hex())\n",
                     "let buf = iface.bulk_in(0x82, nusb::transfer::RequestBuffer::new(512))"
                     ".await.into_result()?;\n",
                     "unsigned char buf[512] = { 0 };\n"
                     "int transferred = 0;\n"
                     "int rc = libusb_bulk_transfer(h, 0x82, buf, 512, &transferred, 1000);\n",
                     "usb.endpoint_address == 0x82 && usb.urb_status == -32"});

    TxSpec interrupt_in = analysis_tx(5, 0x81, TransferType::Interrupt);
    // Four bytes are below the smallest read that the Python and Rust snippets ask for. Python
    // raises the length to 64 and Rust's interrupt read to 8, while the C buffer stays at 4.
    interrupt_in.requested_length = 4;
    cases.push_back({"interrupt IN",
                     repro_of(interrupt_in),
                     {0x00, 0x00, 0x04, 0x00},
                     "data = dev.read(0x81, 64, timeout=1000)\n"
                     "print(bytes(data).hex())\n",
                     "let buf = iface.interrupt_in(0x81, nusb::transfer::RequestBuffer::new(8))"
                     ".await.into_result()?;\n",
                     "unsigned char buf[4] = { 0x00, 0x00, 0x04, 0x00 };\n"
                     "int transferred = 0;\n"
                     "int rc = libusb_interrupt_transfer(h, 0x81, buf, sizeof(buf), &transferred, "
                     "1000);\n",
                     "usb.endpoint_address == 0x81"});

    TxSpec interrupt_out = analysis_tx(6, 0x01, TransferType::Interrupt);
    interrupt_out.requested_length = 2;
    // The filter prints the status as a signed decimal number: 0xC0000004 is 3221225476, and less
    // 4294967296 that is -1073741820. The cast gives the spec the same signed value.
    interrupt_out.status = static_cast<std::int32_t>(0xC0000004u);
    cases.push_back({"interrupt OUT, Windows stall",
                     repro_of(interrupt_out),
                     {},
                     "written = dev.write(0x01, b\"\", timeout=1000)\n"
                     "print(f\"wrote {written} bytes\")\n",
                     "iface.interrupt_out(0x01, vec![]).await.into_result()?;\n",
                     "unsigned char buf[2] = { 0 };\n"
                     "int transferred = 0;\n"
                     "int rc = libusb_interrupt_transfer(h, 0x01, buf, 2, &transferred, 1000);\n",
                     "usb.endpoint_address == 0x01 && usb.urb_status == -1073741820"});
    return cases;
}

TEST(Reproducer, EveryLanguageForEachKindOfTransfer) {
    const UsbDeviceSummary stm32 = device("0483", "5740");
    for (const SnippetCase& c : snippet_cases()) {
        // Names the table entry in a failure message, since the comparisons below are shared by
        // all the cases.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(generate_reproducer(c.tx, c.payload, &stm32, ReproLanguage::Python),
                  kPythonHead + c.python);
        EXPECT_EQ(generate_reproducer(c.tx, c.payload, &stm32, ReproLanguage::Rust),
                  kRustHead + c.rust);
        EXPECT_EQ(generate_reproducer(c.tx, c.payload, &stm32, ReproLanguage::C), kCHead + c.c);
        EXPECT_EQ(generate_reproducer(c.tx, c.payload, &stm32, ReproLanguage::Wireshark),
                  c.wireshark);
    }
}

// The table's OUT cases send as many bytes as they announce; here the sizes
// differ, so each C buffer shows where its size comes from: wLength with a
// SETUP packet, the payload's length without one (not requestedLength).
TEST(Reproducer, CBufferSizeSources) {
    const UsbDeviceSummary d = device("0483", "5740");
    TxSpec control_out = analysis_tx(1, 0x00, TransferType::Control);
    // wLength is 7 but three bytes are given, so the buffer has room for 7 and the last four are
    // zero. The length passed to libusb matches the buffer, not the payload.
    control_out.setup = setup_packet(0x21, 0x20, 0, 1, 7);
    EXPECT_EQ(
        generate_reproducer(repro_of(control_out), Bytes{0x00, 0xC2, 0x01}, &d, ReproLanguage::C),
        kCHead +
            "unsigned char buf[7] = { 0x00, 0xc2, 0x01 };\n"
            "int rc = libusb_control_transfer(h, 0x21, 0x20, 0x0000, 0x0001, buf, 7, 1000);\n");

    TxSpec bulk_out = analysis_tx(2, 0x02);
    // 512 bytes were requested but two are at hand, and the buffer gets two. Passing sizeof(buf)
    // keeps the length sent equal to the array that is really there.
    bulk_out.requested_length = 512;
    EXPECT_EQ(
        generate_reproducer(repro_of(bulk_out), Bytes{0x41, 0x54}, &d, ReproLanguage::C),
        kCHead +
            "unsigned char buf[2] = { 0x41, 0x54 };\n"
            "int transferred = 0;\n"
            "int rc = libusb_bulk_transfer(h, 0x02, buf, sizeof(buf), &transferred, 1000);\n");
}

// An ID is used as it stands if it is one to four ASCII hex digits; otherwise the placeholder,
// 1209 or B501, takes its place. Each ID is judged by itself, so a bad vid leaves a good pid
// alone. An ID becomes part of the source text of the snippet, so a value with other characters
// must be replaced whole, not trimmed to its usable part.
TEST(Reproducer, DeviceIdsEnterProgramTextOnlyAsShortHex) {
    struct Case {
        std::optional<std::string> vid, pid;
        std::string expected_vid, expected_pid;
    };
    const Case cases[] = {
        {"0483", "5740", "0483", "5740"},
        {"1", "aBcD", "1", "aBcD"},  // written as stored
        {std::nullopt, std::nullopt, "1209", "B501"},
        {"", "5740", "1209", "5740"},
        {"12345", "5740", "1209", "5740"},
        {"0x04", "5740", "1209", "5740"},
        {"04 83", "5740", "1209", "5740"},
        {"0483", "g1", "0483", "B501"},
        {"0483, idProduct=0x1); import os; os.system(\"id\") #", "5740", "1209", "5740"},
        {"0483", "5740\n", "0483", "B501"},
        {"0483", "\xD9\xA0", "0483", "B501"},  // a non-ASCII digit
    };
    const ReproTransaction tx = repro_of(analysis_tx(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vid.value_or("(absent)") + " / " + c.pid.value_or("(absent)"));
        const UsbDeviceSummary d = device(c.vid, c.pid);
        const std::string python = generate_reproducer(tx, {}, &d, ReproLanguage::Python);
        // The searched text includes what follows each ID, up to the closing bracket, so an ID
        // with anything left over behind it would not match. The Rust and C searches below work
        // the same way.
        EXPECT_NE(python.find("usb.core.find(idVendor=0x" + c.expected_vid + ", idProduct=0x" +
                              c.expected_pid + ")\n"),
                  std::string::npos)
            << python;
        const std::string rust = generate_reproducer(tx, {}, &d, ReproLanguage::Rust);
        EXPECT_NE(rust.find("d.vendor_id() == 0x" + c.expected_vid + " && d.product_id() == 0x" +
                            c.expected_pid + ")"),
                  std::string::npos);
        const std::string cc = generate_reproducer(tx, {}, &d, ReproLanguage::C);
        EXPECT_NE(cc.find("(NULL, 0x" + c.expected_vid + ", 0x" + c.expected_pid + ");\n"),
                  std::string::npos);
    }
    // No device at all gives the placeholders too.
    EXPECT_NE(generate_reproducer(tx, {}, nullptr, ReproLanguage::Python)
                  .find("idVendor=0x1209, idProduct=0xB501"),
              std::string::npos);
}

TEST(Reproducer, ReadLengthsHaveAFloor) {
    const UsbDeviceSummary d = device("0483", "5740");
    TxSpec bulk = analysis_tx(1, 0x82);
    // 13 is raised to 64 in the Python read and in the Rust bulk buffer. An interrupt read in Rust
    // has a lower floor, 8, as the table shows.
    bulk.requested_length = 13;
    EXPECT_EQ(generate_reproducer(repro_of(bulk), {}, &d, ReproLanguage::Python),
              kPythonHead + "data = dev.read(0x82, 64, timeout=1000)\nprint(bytes(data).hex())\n");
    EXPECT_NE(generate_reproducer(repro_of(bulk), {}, &d, ReproLanguage::Rust)
                  .find("RequestBuffer::new(64)"),
              std::string::npos);

    // In C the floor applies to the array and not to the transfer: standard C has no arrays of
    // size zero, so the buffer gets one byte while the call still passes 0.
    TxSpec zero = analysis_tx(2, 0x82);
    zero.requested_length = 0;
    EXPECT_NE(generate_reproducer(repro_of(zero), {}, &d, ReproLanguage::C)
                  .find("unsigned char buf[1] = { 0 };\nint transferred = 0;\n"
                        "int rc = libusb_bulk_transfer(h, 0x82, buf, 0, &transferred, 1000);\n"),
              std::string::npos);
}

TEST(Reproducer, PayloadIsCutTo64Bytes) {
    const UsbDeviceSummary d = device("0483", "5740");
    // Each byte holds its own index, so the text shows where the cut falls: the last byte kept is
    // number 63, 0x3f, and the first one dropped is number 64, 0x40. The search for "0x40" does
    // not trip over the product ID, which is written 0x5740.
    Bytes payload(100);
    for (std::size_t k = 0; k < payload.size(); ++k)
        payload[k] = static_cast<std::uint8_t>(k);
    const TxSpec out = analysis_tx(1, 0x02);
    const std::string c = generate_reproducer(repro_of(out), payload, &d, ReproLanguage::C);
    EXPECT_NE(c.find("unsigned char buf[64] = { 0x00, 0x01, "), std::string::npos);
    EXPECT_NE(c.find(", 0x3e, 0x3f };\n"), std::string::npos);
    EXPECT_EQ(c.find("0x40"), std::string::npos);
    const std::string py = generate_reproducer(repro_of(out), payload, &d, ReproLanguage::Python);
    EXPECT_NE(py.find("\\x3f\", timeout=1000)"), std::string::npos);
    EXPECT_EQ(py.find("\\x40"), std::string::npos);
}

TEST(Reproducer, ControlWithoutDataAndUnknownDirection) {
    const UsbDeviceSummary d = device("0483", "5740");
    TxSpec set_config = analysis_tx(1, 0x00, TransferType::Control);
    // A request with no data stage: wLength is 0. C still declares a one-byte buffer but passes
    // length 0, and Python and Rust send empty data because the request type marks the transfer as
    // OUT.
    set_config.setup = setup_packet(0x00, 0x09, 1, 0, 0);
    EXPECT_EQ(
        generate_reproducer(repro_of(set_config), {}, &d, ReproLanguage::C),
        kCHead +
            "unsigned char buf[1] = { 0 };\n"
            "int rc = libusb_control_transfer(h, 0x00, 0x09, 0x0001, 0x0000, buf, 0, 1000);\n");
    EXPECT_NE(generate_reproducer(repro_of(set_config), {}, &d, ReproLanguage::Python)
                  .find("resp = dev.ctrl_transfer(0x00, 0x09, 0x0001, 0x0000, b\"\")\n"),
              std::string::npos);
    EXPECT_NE(
        generate_reproducer(repro_of(set_config), {}, &d, ReproLanguage::Rust).find("data: &[],\n"),
        std::string::npos);

    // Vendor request to an endpoint, reserved recipients read as Device.
    TxSpec vendor = set_config;
    // 0xC2 is 1100 0010 in binary: the top bit means IN, the next two (10) Vendor, and the low
    // five (2) Endpoint.
    vendor.setup = setup_packet(0xC2, 0x01, 0, 0, 2);
    EXPECT_NE(
        generate_reproducer(repro_of(vendor), {}, &d, ReproLanguage::Rust)
            .find("ControlType::Vendor,\n    recipient: nusb::transfer::Recipient::Endpoint,"),
        std::string::npos);
    // In 0xFF both the type bits (3) and the recipient bits (31) are reserved values. They fall
    // back to Standard and Device, so the Rust text still names existing variants.
    vendor.setup = setup_packet(0xFF, 0x01, 0, 0, 2);
    EXPECT_NE(
        generate_reproducer(repro_of(vendor), {}, &d, ReproLanguage::Rust)
            .find("ControlType::Standard,\n    recipient: nusb::transfer::Recipient::Device,"),
        std::string::npos);

    // A record whose direction is not known (its endpoint number is written as is).
    ReproTransaction unknown = repro_of(analysis_tx(2, 0x83));
    // The record was made for address 0x83, yet the snippets show 0x03: the IN bit is added from
    // the direction, and an unknown direction adds none. Python then treats the transfer as a
    // write.
    unknown.direction = TransferDirection::Unknown;
    EXPECT_NE(generate_reproducer(unknown, {}, &d, ReproLanguage::Python)
                  .find("written = dev.write(0x03, b\"\", timeout=1000)"),
              std::string::npos);
    EXPECT_EQ(generate_reproducer(unknown, {}, &d, ReproLanguage::Wireshark),
              "usb.endpoint_address == 0x03");
}

TEST(Reproducer, WiresharkAddsOnlyNegativeStatuses) {
    // An IN record on endpoint number 1: the address comes from the direction.
    const auto wireshark = [](std::optional<std::int32_t> status) {
        TxSpec spec = analysis_tx(1, 0x01);
        spec.status = status;
        ReproTransaction t = repro_of(spec);
        // Makes sure the status, an absent one included, reaches the transaction unchanged.
        // Otherwise a filter without a status condition could merely mean that the status was lost
        // on the way.
        EXPECT_EQ(t.status, status);
        // Set by hand because the spec's address 0x01 lacks the IN bit; the filter must then show
        // 0x80 + 1 = 0x81.
        t.direction = TransferDirection::In;
        return generate_reproducer(t, {}, nullptr, ReproLanguage::Wireshark);
    };
    // Zero, a positive number and no status at all give the address alone, while -32 below adds
    // the urb_status condition.
    const std::optional<std::int32_t> harmless[] = {0, 5, std::nullopt};
    for (const auto& status : harmless)
        EXPECT_EQ(wireshark(status), "usb.endpoint_address == 0x81");
    EXPECT_EQ(wireshark(-32), "usb.endpoint_address == 0x81 && usb.urb_status == -32");
}

TEST(Reproducer, HexFormsAndLanguageNames) {
    // The three bytes check the padding to two digits (0x00) and the lower-case letters (0xAB
    // becomes ab). Escapes are joined into one string, as a Python bytes literal needs them, while
    // the literals stay separate items. Empty input gives an empty string and an empty list.
    const Bytes bytes = {0x00, 0x7F, 0xAB};
    EXPECT_EQ(format_hex_escapes(bytes), "\\x00\\x7f\\xab");
    EXPECT_EQ(format_hex_escapes({}), "");
    EXPECT_EQ(format_hex_byte_literals(bytes), (std::vector<std::string>{"0x00", "0x7f", "0xab"}));
    EXPECT_TRUE(format_hex_byte_literals({}).empty());

    EXPECT_EQ(repro_language_label(ReproLanguage::Python), "Python (pyusb)");
    EXPECT_EQ(repro_language_label(ReproLanguage::Rust), "Rust (nusb)");
    EXPECT_EQ(repro_language_label(ReproLanguage::C), "C (libusb)");
    EXPECT_EQ(repro_language_label(ReproLanguage::Wireshark), "Wireshark Filter");
    EXPECT_EQ(repro_language_fence(ReproLanguage::Python), "python");
    EXPECT_EQ(repro_language_fence(ReproLanguage::Rust), "rust");
    EXPECT_EQ(repro_language_fence(ReproLanguage::C), "c");
    EXPECT_EQ(repro_language_fence(ReproLanguage::Wireshark), "text");
    // A value outside the enumerators still gets a usable fence name, the same plain "text" as the
    // Wireshark filter.
    EXPECT_EQ(repro_language_fence(static_cast<ReproLanguage>(9)), "text");
}

}  // namespace
}  // namespace korvane
