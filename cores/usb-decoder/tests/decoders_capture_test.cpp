// The payload decoders over the real captures beside the repository, checked
// against the tshark field dumps stored with them (see tshark_fields.sh there):
// device descriptors (VID, PID), the descriptor types of every descriptor
// response, interface classes, CDC text lines and SCSI commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture_reader/pcap.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/tshark_dump.hpp"
#include "usb/classes.hpp"
#include "usb/descriptors.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// A tshark dump read by frame number (frame n is row n - 1).
struct Dump {
    testing::TsharkDump table;

    std::string cell(std::size_t frame, std::string_view name) const {
        return frame == 0 ? std::string() : std::string(table.cell(frame - 1, name));
    }
};

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, separator))
        out.push_back(piece);
    return out;
}

unsigned hex_number(const std::string& text) {
    return std::stoul(text, nullptr, 16);
}

Bytes hex_bytes(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// One record of a capture with what the decoders made of it.
struct Frame {
    std::size_t number = 0;  // tshark's frame number
    UrbEvent event;
    DecodedPayload decoded;
};

struct Capture {
    std::string name;
    Dump dump;
    std::vector<Frame> frames;
};

const char* const kCaptures[] = {
    "usbmon-tools__usbpcap1.pcap",
    "usbmon-tools__test1.pcap",
    "iausbpcap_hid_keys__example.pcapng",
    "usb_cdc-bootloader__usb-linux.pcapng",
    "usb_cdc-bootloader__usb-windows.pcapng",
    "stm32f103_hal_dual_cdc__usb.pcapng",
    "usbrevue__handset_dump2.pcap",
    "USB-HID-decoders__picoCTF-2017-Just_Keyp_Trying__capture.pcap",
    "USB-HID-decoders__ECSC_Slovenian_Quals-2022-Locked_Admin__capture.pcapng",
    "derived189__usbrevue__keyboard_manual_blinks.pcap",
};

// Decodes one capture; fails the test when the files are there but unreadable.
std::optional<Capture> load(const std::string& name) {
    const auto dir = testing::captures_dir();
    if (!dir) return std::nullopt;
    const auto bytes = testing::read_file_bytes(*dir / name);
    auto dump = testing::read_tshark_dump(*dir / (name + ".tshark.tsv"));
    if (!bytes || !dump) {
        ADD_FAILURE() << "cannot read " << name;
        return std::nullopt;
    }
    auto packets = parse_capture_file(*bytes);
    if (!packets) {
        ADD_FAILURE() << name << ": " << format_pcap_error(packets.error());
        return std::nullopt;
    }
    Capture capture{name, Dump{std::move(*dump)}, {}};
    for (std::size_t n = 0; n < packets.value().size(); ++n) {
        auto event = dispatch_link_type(packets.value()[n], n);
        if (!event) continue;
        DecodedPayload decoded = decode_transfer_payload(event->transfer, event->payload);
        capture.frames.push_back(Frame{n + 1, std::move(*event), std::move(decoded)});
    }
    return capture;
}

std::vector<Capture> load_all() {
    std::vector<Capture> out;
    for (const char* name : kCaptures) {
        if (auto capture = load(name)) out.push_back(std::move(*capture));
    }
    return out;
}

#define SKIP_WITHOUT_CAPTURES() \
    if (!testing::captures_dir()) GTEST_SKIP() << "no captures folder beside the repository"

const std::map<std::string, std::uint8_t> kKindType = {
    {"device-descriptor", 0x01},   {"configuration-descriptor", 0x02},
    {"string-descriptor", 0x03},   {"interface-descriptor", 0x04},
    {"endpoint-descriptor", 0x05}, {"device-qualifier", 0x06},
    {"iad-descriptor", 0x0B},      {"bos-descriptor", 0x0F},
    {"hid-descriptor", 0x21},      {"class-interface-descriptor", 0x24},
    {"hub-descriptor", 0x29},      {"ss-endpoint-companion", 0x30},
};

// Descriptor types of a node tree in wire order (pre-order).
void flatten(const UsbDescriptorNode& node, std::vector<unsigned>& types,
             std::vector<std::string>& classes) {
    types.push_back(kKindType.at(node.kind));
    if (node.kind == "interface-descriptor") classes.push_back(node.fields.at("Class"));
    for (const auto& child : node.children)
        flatten(child, types, classes);
}

TEST(DecodersOnCaptures, DeviceDescriptorsMatchTshark) {
    SKIP_WITHOUT_CAPTURES();
    std::size_t compared = 0, beyond_tshark = 0;
    for (const Capture& c : load_all()) {
        for (const Frame& f : c.frames) {
            const std::string vid = c.dump.cell(f.number, "usb.idVendor");
            const UsbDescriptorNode* device = nullptr;
            for (const auto& node : f.decoded.descriptors) {
                if (node.kind == "device-descriptor") device = &node;
            }
            if (!vid.empty()) {
                ASSERT_NE(device, nullptr) << c.name << " frame " << f.number;
                EXPECT_EQ(device->fields.at("VID"), vid) << c.name << " frame " << f.number;
                EXPECT_EQ(device->fields.at("PID"), c.dump.cell(f.number, "usb.idProduct"))
                    << c.name << " frame " << f.number;
                ++compared;
            } else if (device) {
                // tshark did not take the record for a descriptor (old USBPcap
                // records the data stage on endpoint 0x00); its raw bytes agree.
                const Bytes raw = hex_bytes(c.dump.cell(f.number, "usb.capdata"));
                ASSERT_GE(raw.size(), 18u) << c.name << " frame " << f.number;
                char want[8];
                std::snprintf(want, sizeof want, "0x%02x%02x", raw[9], raw[8]);
                EXPECT_EQ(device->fields.at("VID"), want) << c.name << " frame " << f.number;
                ++beyond_tshark;
            }
        }
    }
    EXPECT_GT(compared, 30u);
    std::cout << "device descriptors: " << compared << " as tshark, " << beyond_tshark
              << " that tshark does not decode\n";
}

std::vector<unsigned> tshark_list(const Dump& dump, std::size_t frame, const std::string& name) {
    std::vector<unsigned> out;
    for (const auto& t : split(dump.cell(frame, name), ','))
        out.push_back(hex_number(t));
    return out;
}

// Every descriptor response that tshark dissects gives the same descriptor
// types in the same order, less the class-specific endpoint descriptors (0x25)
// that the configuration walk skips; the interfaces carry tshark's classes.
// A response cut short by the host's request (fewer bytes than bLength) gives
// no node. Where only we decode (BOS, and old USBPcap data stages recorded on
// endpoint 0x00), tshark's raw bytes are the bytes we decoded.
TEST(DecodersOnCaptures, DescriptorTypesAndInterfaceClassesMatchTshark) {
    SKIP_WITHOUT_CAPTURES();
    std::size_t trees = 0, cut_short = 0, only_ours = 0, interfaces = 0;
    for (const Capture& c : load_all()) {
        for (const Frame& f : c.frames) {
            const std::string where = c.name + " frame " + std::to_string(f.number);
            const bool setup_row = !c.dump.cell(f.number, "usb.bmRequestType").empty();
            std::vector<unsigned> ours;
            std::vector<std::string> classes;
            for (const auto& node : f.decoded.descriptors)
                flatten(node, ours, classes);
            if (setup_row) {
                // Submissions carry the request; the types tshark lists are the request's.
                EXPECT_TRUE(ours.empty()) << where;
                continue;
            }
            std::vector<unsigned> theirs = tshark_list(c.dump, f.number, "usb.bDescriptorType");
            std::erase(theirs, 0x25u);
            if (theirs.empty() && ours.empty()) continue;
            if (theirs.empty()) {
                const Bytes raw = hex_bytes(c.dump.cell(f.number, "usb.capdata"));
                EXPECT_TRUE(ours == std::vector<unsigned>{0x0F} || raw == f.event.payload) << where;
                ++only_ours;
                continue;
            }
            if (ours.empty()) {
                const Bytes& p = f.event.payload;
                ASSERT_GE(p.size(), 2u) << where;
                EXPECT_LT(p.size(), p[0]) << where << ": a whole descriptor gave no node";
                ++cut_short;
                continue;
            }
            EXPECT_EQ(ours, theirs) << where;
            ++trees;
            if (std::find(theirs.begin(), theirs.end(), 0x04u) != theirs.end()) {
                std::vector<std::string> names;
                for (unsigned code : tshark_list(c.dump, f.number, "usb.bInterfaceClass")) {
                    names.emplace_back(usb_class_name(static_cast<std::uint8_t>(code)));
                }
                EXPECT_EQ(classes, names) << where;
                interfaces += classes.size();
            }
        }
    }
    EXPECT_GT(trees, 100u);
    EXPECT_GT(interfaces, 50u);
    std::cout << "descriptor responses: " << trees << " as tshark (" << interfaces
              << " interfaces), " << cut_short << " cut short by the request, " << only_ours
              << " that tshark does not decode\n";
}

// The two ports of the dual CDC device: every bulk payload that is plain text
// (printable ASCII, tab, CR, LF) is one CDC text event whose summary is the
// text without surrounding white space; binary payloads give none.
// The keyboard-and-mouse capture decoded as one stream: the mouse interfaces'
// endpoints (tshark's usb.bInterfaceProtocol 2: device 10 endpoint 0x81 and
// device 2 endpoint 0x82) give mouse events, never keys, whose buttons and
// movement are the report's first bytes as tshark shows them.
TEST(DecodersOnCaptures, MouseInterfaceReports) {
    SKIP_WITHOUT_CAPTURES();
    const auto capture = load("iausbpcap_hid_keys__example.pcapng");
    ASSERT_TRUE(capture);
    HidPointerEndpoints pointers;
    std::size_t mouse_reports = 0, eight_byte_reports = 0;
    for (const Frame& f : capture->frames) {
        const UsbTransfer& t = f.event.transfer;
        const DecodedPayload decoded = decode_transfer_payload(t, f.event.payload, pointers);
        const bool on_mouse =
            t.direction == TransferDirection::In &&
            ((t.address == 10 && t.endpoint == 0x81) || (t.address == 2 && t.endpoint == 0x82));
        if (!on_mouse || t.transfer_type != TransferType::Interrupt) continue;
        const Bytes report = hex_bytes(capture->dump.cell(f.number, "usbhid.data"));
        if (report.empty()) continue;
        ASSERT_EQ(report, f.event.payload) << "frame " << f.number;
        ASSERT_EQ(decoded.events.size(), 1u) << "frame " << f.number;
        const DecodedEvent& e = decoded.events[0];
        EXPECT_TRUE(e.event == "Mouse Movement" || e.event == "Button Click")
            << "frame " << f.number << ": " << e.event;
        if (report.size() >= 3) {
            EXPECT_TRUE(e.summary.find(" x=" + std::to_string(static_cast<std::int8_t>(report[1])) +
                                       " y=" + std::to_string(static_cast<std::int8_t>(report[2])) +
                                       " ") != std::string::npos)
                << "frame " << f.number << ": " << e.summary;
        }
        ++mouse_reports;
        eight_byte_reports += report.size() == 8;
    }
    EXPECT_GT(mouse_reports, 1000u);
    EXPECT_GT(eight_byte_reports, 1000u);
}

TEST(DecodersOnCaptures, CdcTextLines) {
    SKIP_WITHOUT_CAPTURES();
    const auto capture = load("stm32f103_hal_dual_cdc__usb.pcapng");
    ASSERT_TRUE(capture);
    std::size_t lines = 0, testusb = 0;
    for (const Frame& f : capture->frames) {
        if (f.event.transfer.transfer_type != TransferType::Bulk) continue;
        // tshark hands line ends alone to its AT dissector and then shows no raw bytes.
        const bool at = capture->dump.cell(f.number, "frame.protocols").ends_with(":at");
        const Bytes raw =
            at ? f.event.payload : hex_bytes(capture->dump.cell(f.number, "usb.capdata"));
        ASSERT_EQ(raw, f.event.payload) << "frame " << f.number;
        if (raw.empty()) {
            EXPECT_TRUE(f.decoded.events.empty());
            continue;
        }
        std::size_t text_bytes = 0;
        for (std::uint8_t b : raw) {
            text_bytes += (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n';
        }
        if (text_bytes == raw.size()) {
            std::string text(raw.begin(), raw.end());
            text.erase(text.find_last_not_of(" \t\r\n") + 1);
            text.erase(0, text.find_first_not_of(" \t\r\n"));
            if (text.empty()) {
                EXPECT_TRUE(f.decoded.events.empty()) << "frame " << f.number;
                continue;
            }
            ASSERT_EQ(f.decoded.events.size(), 1u) << "frame " << f.number;
            EXPECT_EQ(f.decoded.events[0].decoder, "cdc");
            EXPECT_EQ(f.decoded.events[0].summary, text) << "frame " << f.number;
            ++lines;
            if (text == "testusb") {
                EXPECT_EQ(f.decoded.events[0].event, "Serial Text");
                EXPECT_EQ(f.event.transfer.endpoint_label, "0x81 IN");
                ++testusb;
            }
        } else if (text_bytes * 100 / raw.size() < 85) {
            EXPECT_TRUE(f.decoded.events.empty()) << "frame " << f.number;
        }
    }
    EXPECT_EQ(testusb, 7u);
    EXPECT_GT(lines, 100u);
}

// The bootloader's mass-storage function on Linux: one event per command block
// wrapper and per status wrapper, on the frames tshark dissects as such. The
// operations were counted with tshark's usbms and SCSI dissectors
// (usbms.dCBWSignature, scsi_sbc.opcode, usbms.dCSWStatus).
TEST(DecodersOnCaptures, ScsiCommands) {
    SKIP_WITHOUT_CAPTURES();
    const auto capture = load("usb_cdc-bootloader__usb-linux.pcapng");
    ASSERT_TRUE(capture);
    std::map<std::string, int> operations;
    int failed_status = 0;
    for (const Frame& f : capture->frames) {
        const bool usbms =
            capture->dump.cell(f.number, "frame.protocols").find("usbms") != std::string::npos;
        const bool bulk = f.event.transfer.transfer_type == TransferType::Bulk;
        std::vector<const DecodedEvent*> msc;
        for (const auto& e : f.decoded.events) {
            if (e.decoder == "mass-storage") msc.push_back(&e);
        }
        // Wrappers are 31 (command) or 13 (status) bytes on the bulk pipes.
        const bool wrapper =
            bulk && usbms && (f.event.payload.size() == 31 || f.event.payload.size() == 13);
        EXPECT_EQ(msc.size(), wrapper ? 1u : 0u) << "frame " << f.number;
        if (wrapper) {
            EXPECT_EQ(f.decoded.events.size(), 1u) << "frame " << f.number;
        }
        for (const DecodedEvent* e : msc) {
            ++operations[e->event];
            if (e->severity == Severity::Warning) ++failed_status;
        }
    }
    EXPECT_EQ(operations, (std::map<std::string, int>{{"Command Status", 269},
                                                      {"INQUIRY", 1},
                                                      {"MODE SENSE(6)", 6},
                                                      {"READ CAPACITY(10)", 3},
                                                      {"READ(10)", 43},
                                                      {"REQUEST SENSE", 1},
                                                      {"SCSI Command", 1},
                                                      {"TEST UNIT READY", 212},
                                                      {"WRITE(10)", 2}}));
    EXPECT_EQ(failed_status, 1);
}

}  // namespace
}  // namespace korvane
