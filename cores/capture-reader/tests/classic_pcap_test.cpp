/*
 * Checks how capture bytes held in memory, mostly classic pcap, become owned packets, and which
 * error a refused input gives. The tests build their input with PcapWriter or from literal bytes,
 * parse it, then compare packet fields or hand the failed result to expect_error. That helper
 * holds the result against an ErrorCase row, so kind, message, offset and record are pinned
 * together.
 */
#include <gtest/gtest.h>

#include "capture_reader/pcap.hpp"
#include "testsupport/pcap_writer.hpp"

namespace korvane {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::Endian;
using testing::PcapWriter;
using testing::TimeUnit;

struct ErrorCase {
    const char* name;
    Bytes input;
    PcapErrorKind kind;
    const char* message;
    // Where the failing record starts, not where the bytes ran out; 0 when the file header itself
    // is refused.
    std::uint64_t offset;
    // Zero-based index of the failing record, which equals the number of whole records before it.
    std::uint64_t record;
};

void expect_error(const Result<PcapPackets, PcapError>& result, const ErrorCase& c) {
    // Must be fatal, since error() is read below; it leaves only this helper, so the caller's loop
    // goes on to its next row.
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_EQ(format_pcap_error(result.error()), c.message) << c.name;
    EXPECT_EQ(result.error().offset, c.offset) << c.name;
    EXPECT_EQ(result.error().record, c.record) << c.name;
}

TEST(CaptureFile, RefusesWhatIsNoCapture) {
    const Bytes header = PcapWriter(249).bytes();
    Bytes bad_magic = header;
    // The length stays a full header, so the magic check is what refuses it.
    bad_magic[0] = 0x00;
    const Bytes stray_after_header = PcapWriter(249).raw(Bytes(5, 0xEE)).bytes();
    // The third record starts at 24 + (16 + 2) + (16 + 1) = 59. Its header is whole and announces
    // 8 bytes, but only 3 follow.
    const Bytes two_records_then_cut = PcapWriter(249)
                                           .packet(bytes_of({1, 2}))
                                           .packet(bytes_of({3}))
                                           .packet_header(8, 8)
                                           .raw(Bytes(3, 0))
                                           .bytes();
    const ErrorCase cases[] = {
        {"three bytes", bytes_of({0xD4, 0xC3, 0xB2}), PcapErrorKind::Malformed,
         "capture file is too short", 0, 0},
        {"network monitor", bytes_of({'G', 'M', 'B', 'U', 0, 2, 0, 0}), PcapErrorKind::Unsupported,
         "unsupported capture file format: Microsoft Network Monitor", 0, 0},
        {"ten bytes", Bytes(10, 0x55), PcapErrorKind::Malformed,
         "pcap stream is shorter than global header", 0, 0},
        {"unknown magic", bad_magic, PcapErrorKind::Unsupported, "unsupported pcap magic", 0, 0},
        {"stray bytes after the header", stray_after_header, PcapErrorKind::Malformed,
         "pcap packet record is truncated", 24, 0},
        {"third record cut short", two_records_then_cut, PcapErrorKind::Malformed,
         "pcap packet record is truncated", 24 + 18 + 17, 2},
        {"pcapng magic alone", bytes_of({0x0A, 0x0D, 0x0D, 0x0A}), PcapErrorKind::Malformed,
         "pcapng block header is truncated", 0, 0},
    };
    for (const auto& c : cases)
        expect_error(parse_capture_file(c.input), c);
}

TEST(CaptureFile, HeaderAloneIsAnEmptyCapture) {
    auto packets = parse_capture_file(PcapWriter(220).bytes());
    ASSERT_TRUE(packets.ok());
    EXPECT_TRUE(packets->empty());
}

TEST(ClassicPcap, ByteOrdersAndTimeUnits) {
    struct Case {
        Endian endian;
        TimeUnit unit;
        std::uint32_t fraction;
        std::uint32_t usec;
    } cases[] = {
        {Endian::Little, TimeUnit::Micro, 123'456, 123'456},
        {Endian::Big, TimeUnit::Micro, 654'321, 654'321},
        // A malformed microsecond fraction passes through; formatting clamps it later.
        {Endian::Little, TimeUnit::Micro, 1'200'000, 1'200'000},
        {Endian::Little, TimeUnit::Nano, 123'456'789, 123'456},
        {Endian::Big, TimeUnit::Nano, 999'999'999, 999'999},
    };
    for (const auto& c : cases) {
        // A snapshot length of 128 MiB in the header changes nothing.
        PcapWriter writer(189, c.endian, c.unit, 128u << 20);
        // Three bytes are captured of an original 300, so orig_len must come from the record
        // header and not from the data size.
        writer.packet(bytes_of({0xAA, 0xBB, 0xCC}), 1'700'000'000, c.fraction, 300)
            .packet({}, 7, 0);
        auto packets = parse_capture_file(writer.bytes());
        ASSERT_TRUE(packets.ok()) << c.fraction;
        ASSERT_EQ(packets->size(), 2u);
        const PcapPacket& first = (*packets)[0];
        EXPECT_EQ(first.data, bytes_of({0xAA, 0xBB, 0xCC}));
        EXPECT_EQ(first.index, 0u);
        EXPECT_EQ(first.ts_sec, 1'700'000'000u);
        // Nanoseconds are divided by 1000 and truncated: 999'999'999 gives 999'999, where rounding
        // would reach a full second.
        EXPECT_EQ(first.ts_usec, c.usec) << c.fraction;
        EXPECT_EQ(first.link_type, 189u);
        EXPECT_EQ(first.orig_len, 300u);
        const PcapPacket& second = (*packets)[1];
        // An empty record still takes a place and an index in the owned list.
        EXPECT_TRUE(second.data.empty());
        EXPECT_EQ(second.index, 1u);
        EXPECT_EQ(second.ts_sec, 7u);
    }
}

TEST(ClassicPcap, HugeAnnouncedLengthIsTruncationNotAllocation) {
    // Adding the 16-byte record header to 0xFFFFFFF0 wraps to 0 in 32 bits, so a bounds check done
    // that way would let this length through.
    const Bytes file = PcapWriter(249).packet_header(0xFFFFFFF0u, 0xFFFFFFF0u).bytes();
    expect_error(
        parse_classic_pcap(file),
        {"huge record", {}, PcapErrorKind::Malformed, "pcap packet record is truncated", 24, 0});
}

}  // namespace
}  // namespace korvane
