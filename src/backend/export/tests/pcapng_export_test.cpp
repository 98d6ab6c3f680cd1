/*
 * Checks the pcapng bytes that build_pcapng_export makes from a capture session, first against
 * fixed bytes and then through two readers. The early tests build small sessions with add_row and
 * look at single fields through le at computed offsets. The later ones share read_back_session,
 * which joins the example captures, and expected_records, which states each row in usbmon terms.
 * The project's own parser and tshark are both compared with that list by position, so the export
 * has to keep the row order. The tshark test is skipped where the program is not installed.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "capture_reader/pcap.hpp"
#include "domain/examples.hpp"
#include "export/export.hpp"
#include "fixtures.hpp"
#include "usb/parsers.hpp"

namespace korvane {
namespace {

using exports_test::add_row;
using exports_test::empty_session;
using exports_test::RowSpec;

// Starts at the highest byte and shifts down to the lowest, so 0x9A 0x3E 0x03 0x73 gives
// 0x73033E9A, or 1929592474. The result is zero-extended: a signed field has to be cast to its own
// width by the caller. width may be at most 8, and at + width must stay inside b.
std::uint64_t le(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// The blocks take 28 and 20 bytes, which is why the other tests look for the first packet block at
// offset 48. The eight 0xFF bytes leave the section length unspecified, 220 is the link type for
// usbmon records with a 64-byte header, and 0xFFFF is the snapshot length. Both blocks repeat
// their own length as their last word.
TEST(PcapngExport, EmptySessionIsTheTwoLeadingBlocks) {
    const Bytes expected = {0x0A, 0x0D, 0x0D, 0x0A, 28, 0, 0,    0,    0x4D, 0x3C,
                            0x2B, 0x1A, 1,    0,    0,  0, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 28, 0, 0,    0,  //
                            1,    0,    0,    0,    20, 0, 0,    0,    220,  0,
                            0,    0,    0xFF, 0xFF, 0,  0, 20,   0,    0,    0};
    EXPECT_EQ(build_pcapng_export(empty_session()), expected);
}

// Pins a whole packet block without payload: 28 bytes of block fields, 64 of usbmon header and 4
// for the repeated length make 96. The block time counts microseconds in two words, upper first:
// 418131 * 2^32 + 1929592474 = 1795860900036250, the same instant that ts_sec and ts_usec give
// inside the header.
TEST(PcapngExport, BlockOfTheTimestampExample) {
    CaptureSession session = empty_session();
    add_row(session, {.id = "packet-0", .payload = {}});
    const Bytes out = build_pcapng_export(session);
    // Has to be fatal, because the slice compared below starts at byte 48 and needs an output at
    // least that long.
    ASSERT_EQ(out.size(), 48u + 96u);
    const Bytes expected_block = {
        6,    0,    0,    0,    96,   0,    0,    0,    0, 0, 0,  0,  // type, length, interface
        0x53, 0x61, 0x06, 0x00,                                       // upper word 418131
        0x9A, 0x3E, 0x03, 0x73,                                       // lower word 1929592474
        64,   0,    0,    0,    64,   0,    0,    0,     // captured and original length
        0x00, 0x56, 0x34, 0x12, 0x3A, 0x8D, 0xFF, 0xFF,  // URB id
        'S',  3,    0x02, 7,    3,    0,    '-',  '<',   // type .. data flag
        0xA4, 0xA9, 0x0A, 0x6B, 0,    0,    0,    0,     // ts_sec 1795860900
        0x9A, 0x8D, 0,    0,                             // ts_usec 36250
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,  0,  // status, length, len_cap
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0,  0, 0, 0,
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 96, 0, 0, 0};
    EXPECT_EQ(Bytes(out.begin() + 48, out.end()), expected_block);
}

TEST(PcapngExport, HeaderFieldsFollowTheRow) {
    CaptureSession session = empty_session();
    const UsbSetupPacket get_descriptor{0x80, 6, 0x0100, 0, 18};
    add_row(session, {.id = "a",
                      .urb_id = "+1f",
                      .event_type = "callback",
                      .direction = TransferDirection::In,
                      .endpoint = 0x81,
                      .transfer_type = TransferType::Interrupt,
                      .status = -32,
                      .payload = {0xAB}});
    add_row(session, {.id = "b",
                      .timestamp = "not a time",
                      .urb_id = "0x10",
                      .event_type = "submit-error",
                      .direction = TransferDirection::Unknown,
                      .endpoint = 0x83,
                      .transfer_type = TransferType::Unknown,
                      .payload = {1, 2, 3, 4}});
    add_row(session, {.id = "c",
                      .timestamp = "also bad",
                      .urb_id = "",
                      .event_type = "event",
                      .endpoint = 0x00,
                      .transfer_type = TransferType::Control,
                      .setup = get_descriptor,
                      .payload = {9, 9}});
    // The id has one hex digit more than 64 bits can hold. The time lies 1.75 s before 1970 and is
    // split into -1 s and -750000 us: the seconds are cut toward zero and both parts carry the
    // sign.
    add_row(session, {.id = "d",
                      .timestamp = "1969-12-31T23:59:58.250000Z",
                      .urb_id = "1ffffffffffffffff",
                      .transfer_type = TransferType::Isochronous});
    // 11:15 at +01:00 is 10:15 UTC, so this row must give the same seconds and microseconds as the
    // block example above.
    add_row(
        session,
        {.id = "e", .timestamp = "2026-11-28T11:15:00.036250+01:00", .urb_id = "FFFFFFFFFFFFFFFF"});
    const Bytes out = build_pcapng_export(session);

    // Blocks: 100 (1 byte + 3 padding), 100 (4 bytes), 100 (2 + 2), 96, 96.
    const std::size_t starts[] = {48, 148, 248, 348, 444, 540};
    // Stops the test on a wrong total, as the offsets used below are all derived from starts.
    ASSERT_EQ(out.size(), starts[5]);
    for (std::size_t i = 0; i < 5; ++i) {
        // The length stands both 4 bytes into a block and in its last 4 bytes, so that a file can
        // be walked in either direction. Both copies must equal the distance to the next start,
        // padding included.
        const std::size_t total = starts[i + 1] - starts[i];
        EXPECT_EQ(le(out, starts[i] + 4, 4), total);
        EXPECT_EQ(le(out, starts[i + 1] - 4, 4), total);
    }
    // Steps over the seven 4-byte block fields (type, length, interface, two time words, captured
    // and original length) to the usbmon header. Payload begins 64 bytes after the offset returned
    // here.
    auto header = [&](std::size_t i) { return starts[i] + 28; };
    // a: "+1f", callback IN 0x81 interrupt, status -32, one byte, 3 padding bytes.
    EXPECT_EQ(le(out, header(0), 8), 31u);
    EXPECT_EQ(out[header(0) + 8], 'C');
    EXPECT_EQ(out[header(0) + 9], 1);
    EXPECT_EQ(out[header(0) + 10], 0x81);
    EXPECT_EQ(out[header(0) + 14], '-');
    EXPECT_EQ(out[header(0) + 15], 0);
    // le returns 4294967264 for these four bytes; the cast to 32 bits signed turns that back into
    // -32.
    EXPECT_EQ(static_cast<std::int32_t>(le(out, header(0) + 28, 4)), -32);
    EXPECT_EQ(le(out, header(0) + 36, 4), 1u);
    EXPECT_EQ(out[header(0) + 64], 0xAB);
    EXPECT_EQ(Bytes(out.begin() + header(0) + 65, out.begin() + header(0) + 68), Bytes(3, 0));
    // b: "0x10" falls back to the 1-based position; unknown direction clears 0x80;
    // unknown type is bulk; the unparsable time is the fallback of position 1.
    EXPECT_EQ(le(out, header(1), 8), 2u);
    EXPECT_EQ(out[header(1) + 8], 'E');
    EXPECT_EQ(out[header(1) + 9], 3);
    EXPECT_EQ(out[header(1) + 10], 0x03);
    EXPECT_EQ(le(out, header(1) + 16, 8), 1730000000u);
    EXPECT_EQ(le(out, header(1) + 24, 4), 500u);
    // c: position 2 fallback time, SETUP bytes at offset 40, event letter "C".
    EXPECT_EQ(le(out, header(2), 8), 3u);
    EXPECT_EQ(out[header(2) + 8], 'C');
    EXPECT_EQ(out[header(2) + 9], 2);
    // A setup flag of 0 means that the eight SETUP bytes are present, and "-" that they are not,
    // as in row a.
    EXPECT_EQ(out[header(2) + 14], 0);
    // Each time word is little-endian but the upper one comes first, so a single 8-byte read would
    // swap the halves. Row d can be read in one go only because both of its words are 0.
    EXPECT_EQ(le(out, starts[2] + 12, 4) << 32 | le(out, starts[2] + 16, 4), 1730000000001000u);
    EXPECT_EQ(le(out, header(2) + 16, 8), 1730000000u);
    EXPECT_EQ(le(out, header(2) + 24, 4), 1000u);
    // The 16-bit SETUP fields are written low byte first: value 0x0100 becomes 00 01 and length 18
    // becomes 12 00.
    EXPECT_EQ(Bytes(out.begin() + header(2) + 40, out.begin() + header(2) + 48),
              (Bytes{0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00}));
    // d: a 17-digit id overflows; before 1970 the header goes negative and the
    // block time is 0; isochronous is 0; no payload sets "<".
    EXPECT_EQ(le(out, header(3), 8), 4u);
    EXPECT_EQ(out[header(3) + 9], 0);
    EXPECT_EQ(out[header(3) + 15], '<');
    EXPECT_EQ(static_cast<std::int64_t>(le(out, header(3) + 16, 8)), -1);
    EXPECT_EQ(static_cast<std::int32_t>(le(out, header(3) + 24, 4)), -750000);
    EXPECT_EQ(le(out, starts[3] + 12, 8), 0u);
    // e: a numeric offset is applied; upper-case hex is read.
    EXPECT_EQ(le(out, header(4), 8), ~std::uint64_t{0});
    EXPECT_EQ(le(out, header(4) + 16, 8), 1795860900u);
    EXPECT_EQ(le(out, header(4) + 24, 4), 36250u);
}

// ---- read back ------------------------------------------------------------------

// Every example capture, with the rows the examples lack.
CaptureSession read_back_session() {
    // The first capture is the base, and the rows of the other three are appended to it, so one
    // export covers them all.
    CaptureSession session = build_lab_session(LabCapture::Stm32EnumStall);
    for (LabCapture other :
         {LabCapture::HidKeyboardJitter, LabCapture::CdcAtModem, LabCapture::MscScsiSense}) {
        const CaptureSession more = build_lab_session(other);
        for (std::size_t i = 0; i < more.transfers.size(); ++i) {
            UsbTransfer t = more.transfers.transfer(i);
            // Keeps these ids apart from those of the first capture. The three added captures
            // share the prefix, which does no harm to the tests: they pair rows by position and
            // use ids in failure messages only.
            t.id = "more-" + t.id;
            // The flag goes along with the bytes because an empty span alone cannot tell a missing
            // payload from a recorded empty one.
            session.transfers.push_back(t, more.transfers.payload(i),
                                        more.transfers.has_payload(i));
        }
    }
    // Three bytes force one byte of padding (28 + 64 + 3 + 1 + 4 = 100), which a reader must not
    // count as data. The event type gives the letter E.
    add_row(
        session,
        {.id = "odd", .event_type = "submit-error", .status = -19, .payload = {0xDE, 0xAD, 0xBE}});
    return session;
}

// The session's view of a row, as usbmon carries it.
struct Expected {
    std::uint64_t urb_id;
    char letter;
    // Endpoint number in the low four bits, with 0x80 added for IN.
    std::uint8_t endpoint;
    // The usbmon numbering: 0 isochronous, 1 interrupt, 2 control, 3 bulk.
    std::uint8_t type_code;
    // 0 for a row that has no status.
    std::int32_t status;
    Bytes data;
};

// Derives the wanted values from the rows without calling the exporter, and keeps their order so
// that index i belongs to row i. Ids must be hexadecimal here: std::stoull throws on others, and
// the positional ids that the exporter puts in their place are not modelled.
std::vector<Expected> expected_records(const CaptureSession& session) {
    std::vector<Expected> out;
    for (std::size_t i = 0; i < session.transfers.size(); ++i) {
        const UsbTransfer t = session.transfers.transfer(i);
        const auto payload = session.transfers.payload(i);
        // Indexed by the numeric value of TransferType, so the entries must follow the order of
        // the enumerators, and a value above 4 has no entry. Code 3 stands twice because an
        // unknown type is written as bulk.
        const std::uint8_t codes[] = {2, 3, 1, 0, 3};
        // An event type other than the two named ones becomes C, so "event" and "callback" look
        // alike in the file.
        out.push_back({std::stoull(t.urb_id, nullptr, 16),
                       t.event_type == "submission"     ? 'S'
                       : t.event_type == "submit-error" ? 'E'
                                                        : 'C',
                       static_cast<std::uint8_t>((t.endpoint & 0x0F) |
                                                 (t.direction == TransferDirection::In ? 0x80 : 0)),
                       codes[static_cast<int>(t.transfer_type)], t.status.value_or(0),
                       Bytes(payload.begin(), payload.end())});
    }
    return out;
}

// Compares the rows with what the project's own reader returns, allowing for what the format or
// the reader does not keep: "event" comes back as "callback", a direction other than In as Out,
// and a SETUP packet on submissions only.
TEST(PcapngExport, OurReaderReadsBackEveryRecord) {
    const CaptureSession session = read_back_session();
    const auto expected = expected_records(session);
    auto packets = parse_pcapng(build_pcapng_export(session));
    ASSERT_TRUE(packets.ok()) << format_pcap_error(packets.error());
    // Equal counts are needed before a packet's position may index both expected and the session's
    // rows.
    ASSERT_EQ(packets->size(), session.transfers.size());
    for (std::size_t i = 0; i < packets->size(); ++i) {
        const PcapPacket& packet = (*packets)[i];
        const UsbTransfer t = session.transfers.transfer(i);
        ASSERT_EQ(packet.link_type, 220u);
        auto event = parse_usbmon_record(packet, i);
        ASSERT_TRUE(event.has_value()) << t.id;
        const UsbTransfer& back = event->transfer;
        EXPECT_EQ(std::stoull(back.urb_id, nullptr, 16), expected[i].urb_id) << t.id;
        EXPECT_EQ(back.event_type, t.event_type == "event" ? "callback" : t.event_type) << t.id;
        EXPECT_EQ(back.endpoint, expected[i].endpoint) << t.id;
        EXPECT_EQ(back.transfer_type, t.transfer_type) << t.id;
        EXPECT_EQ(back.direction, t.direction == TransferDirection::In ? TransferDirection::In
                                                                       : TransferDirection::Out)
            << t.id;
        // A submitted URB has no result yet, so only the statuses of C and E records are compared.
        if (expected[i].letter != 'S') {
            EXPECT_EQ(back.status, expected[i].status) << t.id;
        }
        EXPECT_EQ(back.actual_length, t.actual_length) << t.id;
        EXPECT_EQ(back.setup, t.event_type == "submission" ? t.setup : std::nullopt) << t.id;
        EXPECT_EQ(event->payload, expected[i].data) << t.id;
        // The first 19 characters reach down to whole seconds, as in 2026-11-28T10:15:00. The
        // fraction is left out of the comparison.
        EXPECT_EQ(back.timestamp.substr(0, 19), t.timestamp.substr(0, 19)) << t.id;
    }
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string piece;
    std::stringstream in(text);
    while (std::getline(in, piece, separator))
        out.push_back(piece);
    // std::getline yields no piece after a final separator. Adding the empty one keeps a blank
    // last column: "a", "b" and a closing separator give three pieces. Empty text gives none.
    if (!text.empty() && text.back() == separator) out.emplace_back();
    return out;
}

// The frames of a `tshark -x` hex dump: lines "0000  de ad ..  text", a blank
// line after each frame. A frame with more data sources than the frame itself
// (reassembled data) heads each with "Name (N bytes):"; only the first is kept.
std::vector<Bytes> hex_dump_frames(const std::string& dump) {
    // Bytes go to the last element, so one empty frame has to be there before the first line is
    // read.
    std::vector<Bytes> frames(1);
    bool later_source = false;
    for (const std::string& line : split(dump, '\n')) {
        if (line.empty()) {
            // Opens a new frame only after one that has bytes, so repeated blank lines add no
            // empty frames. The unused one left at the end is removed after the loop.
            if (!frames.back().empty()) frames.emplace_back();
            later_source = false;
            continue;
        }
        if (line.ends_with("bytes):")) {
            // A heading met before the frame has bytes names the frame itself. One met afterwards
            // names a further source, whose lines are skipped up to the next blank line.
            later_source = !frames.back().empty();
            continue;
        }
        if (later_source) continue;
        // Bytes start at column 6, after a four-digit offset and two blanks, and take three
        // columns each: 16 of them fill 48 columns. The bound keeps the text column at the right
        // from being read as hex.
        for (std::size_t at = 6; at + 2 <= line.size() && at < 6 + 48; at += 3) {
            // A short last line has blanks where further bytes would be. With three bytes at
            // columns 6, 9 and 12, the blank at 15 ends the line.
            if (!std::isxdigit(static_cast<unsigned char>(line[at]))) break;
            frames.back().push_back(
                static_cast<std::uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
        }
    }
    if (frames.back().empty()) frames.pop_back();
    return frames;
}

// Gives the same session to an independent reader. One tshark run prints chosen header fields as a
// table, and a second run dumps the frames in hex so that the payloads can be compared too.
TEST(PcapngExport, TsharkReadsBackEveryRecord) {
    const auto tshark = exports_test::find_program("tshark");
    if (!tshark) GTEST_SKIP() << "tshark is not installed";
    const CaptureSession session = read_back_session();
    const auto expected = expected_records(session);
    exports_test::TempFolder dir;
    const auto path = dir / "export.pcapng";
    const Bytes bytes = build_pcapng_export(session);
    exports_test::write_file_bytes(path, bytes);

    // With occurrence=f only the first value of a repeated field is printed, which keeps one value
    // per column. The order of the -e options is the order in which f is indexed below.
    const auto result = exports_test::run_program(
        *tshark, {"-r", path.string(),       "-T", "fields",         "-E", "occurrence=f",
                  "-e", "usb.urb_id",        "-e", "usb.urb_type",   "-e", "usb.endpoint_address",
                  "-e", "usb.transfer_type", "-e", "usb.urb_status", "-e", "usb.urb_len",
                  "-e", "frame.len"});
    ASSERT_EQ(result.status, 0);
    const auto lines = split(result.output, '\n');
    ASSERT_EQ(lines.size(), session.transfers.size() + 1);  // the last line is empty
    for (std::size_t i = 0; i < session.transfers.size(); ++i) {
        const std::string id = session.transfers.id(i);
        const auto f = split(lines[i], '\t');
        // Stops before the columns are indexed. An empty last column still counts, because split
        // keeps it.
        ASSERT_EQ(f.size(), 7u) << lines[i];
        const Expected& e = expected[i];
        EXPECT_EQ(std::stoull(f[0], nullptr, 16), e.urb_id) << id;
        EXPECT_EQ(f[1], (std::string{'\'', e.letter, '\''})) << id;
        EXPECT_EQ(std::stoul(f[2], nullptr, 16), e.endpoint) << id;
        EXPECT_EQ(std::stoul(f[3], nullptr, 16), e.type_code) << id;
        EXPECT_EQ(std::stol(f[4]), e.status) << id;
        EXPECT_EQ(std::stoull(f[5]), session.transfers.actual_length(i)) << id;
        // The frame length covers the 64-byte usbmon header and the payload but not the padding of
        // the block.
        EXPECT_EQ(std::stoull(f[6]), 64 + e.data.size()) << id;
    }

    // The payload behind each header, from tshark's dump of the frames.
    const auto dump = exports_test::run_program(*tshark, {"-r", path.string(), "-x"});
    ASSERT_EQ(dump.status, 0);
    const auto frames = hex_dump_frames(dump.output);
    ASSERT_EQ(frames.size(), session.transfers.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The size check makes it valid to step 64 bytes into the frame below. Padding counted as
        // data would also show up here.
        ASSERT_EQ(frames[i].size(), 64 + expected[i].data.size());
        EXPECT_EQ(Bytes(frames[i].begin() + 64, frames[i].end()), expected[i].data)
            << session.transfers.id(i);
    }
}

}  // namespace
}  // namespace korvane
