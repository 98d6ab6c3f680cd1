// Every real capture beside the repository reads without error, and its URB
// events agree with the tshark field dump stored beside it (tshark_fields.sh)
// for every packet that both decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "capture_reader/pcap.hpp"
#include "testsupport/paths.hpp"
#include "testsupport/tshark_dump.hpp"
#include "testsupport/usb_records.hpp"
#include "usb/helpers.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

using testing::read_tshark_dump;
using testing::TsharkDump;
constexpr auto number = testing::tshark_number;

// The dump's column names for what each link type calls the same thing.
struct Columns {
    const char* urb_id;
    // Holds a number where 0 means submission on USBPcap and macOS records, and a quoted letter
    // elsewhere; expected_event_type reads both forms.
    const char* event;
    const char* transfer_type;
    const char* endpoint;
    const char* status;
    const char* length;
    const char* bus;  // the location id for macOS records
    const char* address;
};
// Link types without a case of their own fall to the default set, the column names for Linux
// usbmon records.
Columns columns_for(std::uint32_t link_type) {
    switch (link_type) {
        case kLinkTypeUsbpcap:
            return {"usb.irp_id",           "usb.irp_info.direction", "usb.transfer_type",
                    "usb.endpoint_address", "usb.usbd_status",        "usb.data_len",
                    "usb.bus_id",           "usb.device_address"};
        case kLinkTypeDarwinUsb:
            return {"usb.darwin.io_id",         "usb.darwin.request_type",
                    "usb.darwin.endpoint_type", "usb.darwin.endpoint_address",
                    "usb.darwin.io_status",     "usb.darwin.io_len",
                    "usb.darwin.location_id",   "usb.darwin.device_address"};
        default:
            return {"usb.urb_id",     "usb.urb_type", "usb.transfer_type", "usb.endpoint_address",
                    "usb.urb_status", "usb.urb_len",  "usb.bus_id",        "usb.device_address"};
    }
}

// Turns the dump's event column into the decoder's wording. For the two numeric link types, a
// column that number() cannot read counts as 0, so it becomes "submission".
std::string expected_event_type(std::uint32_t link_type, const std::string& text) {
    if (link_type == kLinkTypeUsbpcap || link_type == kLinkTypeDarwinUsb) {
        return number(text).value_or(0) == 0 ? "submission" : "callback";
    }
    // The single quotes are part of the column's text, so a bare S would fall through to "event".
    if (text == "'S'") return "submission";
    if (text == "'C'") return "callback";
    if (text == "'E'") return "submit-error";
    return "event";
}

// For link types other than macOS this calls the library's own mapping, so there the comparison
// tests the code taken from the record and not the mapping itself. macOS codes have an independent
// table here.
TransferType expected_transfer_type(std::uint32_t link_type, std::int64_t code) {
    if (link_type != kLinkTypeDarwinUsb) {
        return transfer_type_from_link_code(static_cast<std::uint8_t>(code));
    }
    static constexpr TransferType kDarwin[] = {TransferType::Control, TransferType::Isochronous,
                                               TransferType::Bulk, TransferType::Interrupt};
    // The range test must come before the index: 3 gives Interrupt, while 4 or -1 gives Unknown
    // instead of reading outside the array.
    return code >= 0 && code < 4 ? kDarwin[code] : TransferType::Unknown;
}

// Counts of disagreements by field, with the first few described.
struct Disagreements {
    // An entry appears with the first disagreement on a field, so an empty map means full
    // agreement.
    std::map<std::string, int> by_field;
    std::vector<std::string> samples;

    void note(const std::string& field, std::uint64_t frame, const std::string& ours,
              const std::string& theirs) {
        // The old count is compared and then raised: calls one to three see 0, 1 and 2 and leave a
        // sample, and the fourth is counted without one.
        if (by_field[field]++ < 3) {
            samples.push_back("frame " + std::to_string(frame) + " " + field + ": ours " + ours +
                              ", tshark " + theirs);
        }
    }
};

// Expects row, packet and event to belong to the same record. Differences go into out and raise no
// test failure here; sweep_capture turns them into one expectation at the end.
void compare_event(const TsharkDump& dump, std::size_t row, const PcapPacket& packet,
                   const UrbEvent& event, Disagreements& out) {
    const UsbTransfer& t = event.transfer;
    const Columns cols = columns_for(packet.link_type);
    // tshark numbers frames from 1 and packet.index starts at 0, so the sample names the frame as
    // tshark shows it.
    const std::uint64_t frame = packet.index + 1;
    auto check = [&](const std::string& field, std::optional<std::int64_t> theirs,
                     std::optional<std::int64_t> ours) {
        // Compares the optionals themselves: two absent values agree, and a value on one side
        // alone is a disagreement shown with "none".
        if (theirs != ours) {
            out.note(field, frame, ours ? std::to_string(*ours) : "none",
                     theirs ? std::to_string(*theirs) : "none");
        }
    };

    const std::string event_text(dump.first(row, cols.event));
    const std::string want_event = expected_event_type(packet.link_type, event_text);
    if (want_event != t.event_type) out.note("event type", frame, t.event_type, event_text);

    const auto endpoint = number(dump.first(row, cols.endpoint));
    // Keeps the direction bit and the four endpoint number bits, so 0x81 stays 0x81 and reserved
    // bits in between cannot cause a difference.
    check("endpoint", endpoint ? std::optional(*endpoint & 0x8F) : std::nullopt, t.endpoint);
    if (endpoint) {
        const auto direction = (*endpoint & 0x80) ? TransferDirection::In : TransferDirection::Out;
        check("direction", static_cast<int>(direction), static_cast<int>(t.direction));
    }
    if (const auto code = number(dump.first(row, cols.transfer_type))) {
        check("transfer type", static_cast<int>(expected_transfer_type(packet.link_type, *code)),
              static_cast<int>(t.transfer_type));
    }
    const auto urb = number(dump.first(row, cols.urb_id));
    // Stays 0 if the text holds no hexadecimal number, which then disagrees with any nonzero id in
    // the dump.
    std::uint64_t our_urb = 0;
    std::from_chars(t.urb_id.data(), t.urb_id.data() + t.urb_id.size(), our_urb, 16);
    // The cast wraps ids with the top bit set to negative values, so number() has to deliver such
    // ids wrapped in the same way for the two to match.
    check("urb id", urb, static_cast<std::int64_t>(our_urb));
    auto bus = number(dump.first(row, cols.bus));
    // The bus is the top byte of the location id: 0x14100000 >> 24 is 0x14, bus 20.
    if (bus && packet.link_type == kLinkTypeDarwinUsb) *bus >>= 24;
    check("bus", bus, t.bus);
    check("address", number(dump.first(row, cols.address)), t.address);
    if (t.status) {
        auto theirs = number(dump.first(row, cols.status));
        // Narrowing through 32 bits gives both spellings of a status the same sign: 0xE00002BC,
        // read as 3758097084, becomes -536870212, and a value already negative, such as -32, is
        // unchanged.
        if (theirs) theirs = static_cast<std::int32_t>(static_cast<std::uint32_t>(*theirs));
        check("status", theirs, *t.status);
    }

    // The header's length field, where it is reported unchanged.
    const bool setup_stage = packet.link_type == kLinkTypeUsbpcap &&
                             t.transfer_type == TransferType::Control &&
                             number(dump.first(row, "usb.control_stage")) == 0;
    // The exception needs a stage column that reads 0. An absent column does not equal 0, so that
    // record's length is still compared.
    if (!setup_stage) {
        check("length", number(dump.first(row, cols.length)),
              static_cast<std::int64_t>(t.actual_length));
    }

    // Payload bytes: tshark shows what it left undecoded, the payload's tail.
    const std::string_view capdata = dump.first(row, "usb.capdata");
    if (!capdata.empty()) {
        std::string ours = format_hex_bytes(event.payload);
        // The dump's bytes are matched without separators, so "01 02 03" becomes "010203", and a
        // capdata of "0203" then agrees as its tail.
        std::erase(ours, ' ');
        if (!ours.ends_with(capdata)) out.note("payload", frame, ours, std::string(capdata));
    }

    // SETUP fields. tshark repeats a request's bmRequestType on the data and
    // status stages of USBPcap control transfers, which carry no SETUP bytes,
    // and leaves out the fields that it decodes under class-specific or
    // request-specific names; only what it read from the record is compared.
    const auto stage = number(dump.first(row, "usb.control_stage"));
    // Stage 0 and an absent stage both go on to the SETUP checks; a later stage ends the
    // comparison here.
    if (packet.link_type == kLinkTypeUsbpcap && stage.value_or(0) != 0) return;
    const auto bm = number(dump.first(row, "usb.bmRequestType"));
    check("setup present", bm.has_value(), t.setup.has_value());
    if (!bm || !t.setup) return;
    const UsbSetupPacket& s = *t.setup;
    check("bmRequestType", bm, s.bm_request_type);
    const std::pair<const char*, std::int64_t> fields[] = {
        {"usb.setup.bRequest", s.b_request},
        {"usb.setup.wValue", s.w_value},
        {"usb.setup.wIndex", s.w_index},
        {"usb.setup.wLength", s.w_length},
    };
    for (const auto& [name, ours] : fields) {
        // A column absent under this name is skipped, unlike in the checks above, where absence on
        // one side counts as a difference.
        if (auto theirs = number(dump.first(row, name))) check(name, theirs, ours);
    }
}

// Reads one capture, checks it against its dump, and returns the number of
// events compared.
std::size_t sweep_capture(const fs::path& capture, const fs::path& tsv) {
    const auto bytes = testing::read_file_bytes(capture);
    EXPECT_TRUE(bytes);
    // The ASSERT macros return without a value, which a function returning a count cannot do,
    // hence the EXPECT followed by a plain return. The 0 also fails the callers' own expectation
    // on the count.
    if (!bytes) return 0;
    auto packets = parse_capture_file(*bytes);
    EXPECT_TRUE(packets.ok()) << (packets.ok() ? "" : packets.error().message);
    const auto dump = read_tshark_dump(tsv);
    EXPECT_TRUE(dump) << "no tshark dump";
    if (!packets.ok() || !dump) return 0;
    EXPECT_EQ(dump->rows.size(), packets->size());
    // Rows and packets are paired by position alone, so with unequal counts the comparison could
    // pair unrelated records.
    if (dump->rows.size() != packets->size()) return 0;

    Disagreements disagreements;
    std::size_t compared = 0;
    for (const PcapPacket& packet : *packets) {
        const auto event = dispatch_link_type(packet, packet.index);
        const std::size_t row = packet.index;
        // A row without a USB source was not decoded by tshark as USB.
        const bool usb_row = !dump->first(row, "usb.src").empty();
        if (usb_row != event.has_value()) {
            disagreements.note("decoded", packet.index + 1, event ? "yes" : "no",
                               usb_row ? "yes" : "no");
        }
        // A record that one side did not decode has already been noted and has no fields to
        // compare, so it stays out of the count.
        if (!event || !usb_row) continue;
        ++compared;
        compare_event(*dump, row, packet, *event, disagreements);
    }
    std::string samples;
    for (const auto& s : disagreements.samples)
        samples += "\n  " + s;
    // One expectation covers the whole capture, so a systematic difference yields a single failure
    // with a few samples instead of one for each packet.
    EXPECT_TRUE(disagreements.by_field.empty()) << compared << " compared" << samples;
    return compared;
}

// The match on the extension is case-sensitive. A dump named x.pcap.tshark.tsv has the extension
// .tsv, so dumps in the same folder are not taken for captures.
bool is_capture(const fs::path& path) {
    const std::string ext = path.extension().string();
    return fs::is_regular_file(path) && (ext == ".pcap" || ext == ".pcapng" || ext == ".cap");
}

TEST(CapturesSweep, EveryCaptureAgreesWithTshark) {
    const auto dir = testing::captures_dir();
    if (!dir) GTEST_SKIP() << "no captures folder beside the repository";
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(*dir)) {
        if (is_capture(entry.path())) files.push_back(entry.path());
    }
    // directory_iterator gives no fixed order; sorting makes runs and their failure output
    // repeatable.
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "the captures folder holds no capture";
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // A capture from which no event could be compared fails too, so the sweep cannot pass by
        // checking nothing. EXPECT lets the remaining captures run.
        EXPECT_GT(sweep_capture(file, file.string() + ".tshark.tsv"), 0u);
    }
}

// The real captures hold no macOS record: a generated one is dumped with the
// same field script and compared the same way.
TEST(CapturesSweep, GeneratedMacosCaptureAgreesWithTshark) {
    const auto dir = testing::captures_dir();
    if (!dir || !fs::exists(*dir / "tshark_fields.sh")) GTEST_SKIP() << "no field script";
    if (std::system("tshark -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "no tshark";

    using testing::DarwinHeader;
    testing::PcapWriter writer(kLinkTypeDarwinUsb);
    auto add = [&](const DarwinHeader& h, const Bytes& payload) {
        writer.packet(testing::darwin_record(h, payload), 1000, 5);
    };
    // One header is reused for all the records below. A field keeps its value until it is set
    // again, so each add depends on the assignments before it, and moving one changes later
    // records.
    DarwinHeader h;
    h.location_id = 0x14100000;
    h.device = 5;
    // Has the top bit set, so it goes through the signed wrap in the urb id check.
    h.io_id = 0xffffff8012345678ull;
    h.endpoint_type = 0;
    h.setup = {0x80, 6, 0x00, 0x01, 0, 0, 18, 0};  // GET_DESCRIPTOR, the SETUP alone captured
    h.io_length = 18;
    add(h, {});
    h.setup.reset();
    h.io_length.reset();
    // From here a completion: 1 reads as "callback", and endpoint 0x80 is endpoint 0 in the IN
    // direction, returning the 18 bytes asked for above.
    h.request_type = 1;
    h.endpoint = 0x80;
    add(h, Bytes(18, 0x12));
    h.request_type = 0;
    h.endpoint = 0x00;
    h.setup = {0x21, 0x09, 0x00, 0x02, 0, 0, 1, 0};  // SET_REPORT with its data stage
    add(h, Bytes{0x01});
    h.setup = {0x21, 0x20, 0, 0, 0, 0, 7, 0};  // SET_LINE_CODING, the SETUP alone captured
    h.io_length = 7;
    add(h, {});
    h.setup.reset();
    h.io_length.reset();
    h.io_id = 0x1234;
    h.endpoint = 0x81;
    h.endpoint_type = 3;
    h.request_type = 1;
    // A failed completion whose status is negative as a signed 32-bit value, which exercises the
    // narrowing in the status check.
    h.io_status = static_cast<std::int32_t>(0xE00002BCu);
    add(h, Bytes{1, 2, 3, 4});
    h.endpoint = 0x02;
    h.endpoint_type = 2;
    h.request_type = 0;
    h.io_status = 0;
    add(h, Bytes(64, 0x55));

    const fs::path folder = testing::make_temp_dir("korvane-macos");
    const fs::path capture = folder / "macos.pcap";
    {
        // The inner scope closes the stream, so the whole file is written before the script reads
        // it.
        std::ofstream out(capture, std::ios::binary);
        out.write(reinterpret_cast<const char*>(writer.bytes().data()),
                  static_cast<std::streamsize>(writer.bytes().size()));
    }
    // The single quotes keep paths with spaces as one shell word. The redirect puts the dump where
    // the sweep below looks for it.
    const std::string command = "sh '" + (*dir / "tshark_fields.sh").string() + "' '" +
                                capture.string() + "' > '" + capture.string() + ".tsv' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Six is the number of add calls above: each record must be decoded by both sides, not merely
    // agree where both did.
    EXPECT_EQ(sweep_capture(capture, capture.string() + ".tsv"), 6u);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace korvane
