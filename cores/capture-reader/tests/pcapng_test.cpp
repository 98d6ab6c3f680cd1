/*
 * Builds pcapng captures in memory, block by block, and checks what the parser makes of them.
 * Well-formed captures go through parse_capture_file, mostly by way of parse_ok, and their packets
 * are compared field by field. Malformed ones go straight to parse_pcapng, and the error's kind,
 * message and offset are compared. The timestamp resolution byte is tested alone and then through
 * interface options.
 */
#include <gtest/gtest.h>

#include "capture_reader/pcap.hpp"
#include "pcapng.hpp"
#include "testsupport/pcap_writer.hpp"

namespace korvane {
namespace {

using detail::u128;
using testing::Bytes;
using testing::bytes_of;
using testing::Endian;
using testing::PcapngOption;
using testing::PcapngWriter;
using testing::put_uint;
using testing::tsresol_option;

// A failed parse is recorded without stopping the test and gives an empty list, so callers must
// assert the packet count before they index into it.
PcapPackets parse_ok(const Bytes& file) {
    auto packets = parse_capture_file(file);
    EXPECT_TRUE(packets.ok()) << (packets.ok() ? "" : packets.error().message);
    return packets.ok() ? std::move(packets).value() : PcapPackets{};
}

TEST(Pcapng, PacketsOfEveryByteOrderAndBlockKind) {
    for (Endian endian : {Endian::Little, Endian::Big}) {
        PcapngWriter w;
        // With no resolution option a tick is a microsecond, so the timestamp splits into
        // 1,700,000,000 seconds and 123,456 microseconds. The original length, 99, may exceed the
        // three captured bytes.
        w.section(endian)
            .interface(220, 0)
            .enhanced(0, 1'700'000'000'123'456ull, bytes_of({1, 2, 3}), 99)
            .block(5, Bytes(20, 0))  // interface statistics: skipped
            .block(0x00000BAD, bytes_of({9}))
            .simple(bytes_of({4, 5}), 2);
        const PcapPackets packets = parse_ok(w.bytes());
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].data, bytes_of({1, 2, 3}));
        EXPECT_EQ(packets[0].ts_sec, 1'700'000'000u);
        EXPECT_EQ(packets[0].ts_usec, 123'456u);
        EXPECT_EQ(packets[0].link_type, 220u);
        EXPECT_EQ(packets[0].orig_len, 99u);
        // Skipped blocks take no index: the simple packet is the fifth block after the section
        // header, yet has index 1.
        EXPECT_EQ(packets[1].index, 1u);
        EXPECT_EQ(packets[1].data, bytes_of({4, 5}));
        EXPECT_EQ(packets[1].ts_sec, 0u);
        EXPECT_EQ(packets[1].link_type, 220u);
    }
}

TEST(Pcapng, InterfacesAreCountedPerSection) {
    PcapngWriter w;
    // Interface numbers start again at 0 with a new section: number 0 means link type 1 in the
    // first section and 189 in the second.
    w.section()
        .interface(1)
        .interface(249)
        .enhanced(1, 0, bytes_of({0xA}))
        .enhanced(0, 0, bytes_of({0xB}))
        .section(Endian::Big)
        .interface(189)
        .enhanced(0, 0, bytes_of({0xC}));
    const PcapPackets packets = parse_ok(w.bytes());
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[0].link_type, 249u);
    EXPECT_EQ(packets[1].link_type, 1u);
    EXPECT_EQ(packets[2].link_type, 189u);
    EXPECT_EQ(packets[2].index, 2u);

    // The writer is still in the second section, which has one interface, so number 1 must not
    // fall back to the first section's. Packet indexes do run on across sections, hence record 3.
    w.enhanced(1, 0, bytes_of({0xD}));
    auto missing = parse_capture_file(w.bytes());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message, "pcapng packet references missing interface 1");
    EXPECT_EQ(missing.error().record, 3u);
}

TEST(Pcapng, TimestampResolutionByte) {
    const u128 max = ~u128{0};
    // The top bit picks the base, 2 when set and 10 when clear, and the low seven bits are the
    // exponent: 0x86 is 2^6 = 64 and 6 is 10^6.
    const struct {
        std::uint8_t byte;
        u128 ticks;
    } cases[] = {
        {0, 1},
        {6, 1'000'000},
        {9, 1'000'000'000},
        {0x86, 64},
        {0x80, 1},
        {0x7F, max},             // 10^127 saturates
        {0xFF, u128{1} << 127},  // 2^127 still fits
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(detail::pcapng_ticks_per_second(c.byte) == c.ticks) << int(c.byte);
    }
    // 10^38 is the last power of ten below 2^128, about 3.4 * 10^38, so 38 must still grow and 39
    // must saturate.
    EXPECT_TRUE(detail::pcapng_ticks_per_second(38) > detail::pcapng_ticks_per_second(37));
    EXPECT_TRUE(detail::pcapng_ticks_per_second(39) == max);
}

TEST(Pcapng, InterfaceOptionsChooseTheResolution) {
    const PcapngOption name{2, bytes_of({'u', 's', 'b', '0', 0})};
    const struct {
        const char* label;
        std::vector<PcapngOption> options;
        // The ticks make 3500 s at the default 10^6 per second, 3 s and 500,000 us at 10^9, and
        // 218,750,000 s at 2^4 = 16. A saturated rate leaves less than a microsecond, hence zero.
        std::uint32_t sec, usec;  // of timestamp 3,500,000,000
    } cases[] = {
        {"no options", {}, 3500, 0},
        {"nanoseconds after a name", {name, tsresol_option(9)}, 3, 500'000},
        {"powers of two", {tsresol_option(0x84)}, 218'750'000, 0},
        {"wrong length is ignored", {{9, bytes_of({9, 0})}}, 3500, 0},
        {"end of options first", {{0, {}}, tsresol_option(9)}, 3500, 0},
        {"saturated resolution", {tsresol_option(0x7F)}, 0, 0},
    };
    for (const auto& c : cases) {
        PcapngWriter w;
        w.section().interface(249, 0, c.options).enhanced(0, 3'500'000'000ull, bytes_of({1}));
        const PcapPackets packets = parse_ok(w.bytes());
        ASSERT_EQ(packets.size(), 1u) << c.label;
        EXPECT_EQ(packets[0].ts_sec, c.sec) << c.label;
        EXPECT_EQ(packets[0].ts_usec, c.usec) << c.label;
    }
}

TEST(Pcapng, SimplePacketTakesTheFirstInterfaceSnaplen) {
    PcapngWriter whole;
    // A simple packet names no interface and belongs to the first. Its snaplen of 0 sets no limit,
    // so all five bytes stay; the second interface's 2 must not apply.
    whole.section().interface(249, 0).interface(220, 2).simple(bytes_of({1, 2, 3, 4, 5}), 5);
    PcapPackets packets = parse_ok(whole.bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data, bytes_of({1, 2, 3, 4, 5}));
    EXPECT_EQ(packets[0].link_type, 249u);

    PcapngWriter cut;
    // The block stores the original length alone; the captured length is the smaller of it and the
    // snaplen, here min(10, 3) = 3.
    cut.section().interface(249, 3).simple(bytes_of({1, 2, 3}), 10);
    packets = parse_ok(cut.bytes());
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].data, bytes_of({1, 2, 3}));
    EXPECT_EQ(packets[0].orig_len, 10u);
}

// The offset counts from the start of the file, so block lengths and trailers can be overwritten
// as well as bodies. Offset plus 4 must not pass the end, since std::copy does not check.
Bytes with_body_word(Bytes bytes, std::size_t offset, std::uint32_t value) {
    Bytes word;
    put_uint(word, value, 4);
    std::copy(word.begin(), word.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
}

TEST(Pcapng, MalformedBlocks) {
    const Bytes shb = PcapngWriter().section().bytes();
    const std::size_t shb_len = shb.size();  // 28
    const Bytes with_idb = PcapngWriter().section().interface(249).bytes();
    const std::size_t epb_at = with_idb.size();
    // The one data byte is padded to four. The captured length sits 12 bytes into the body, after
    // the 8-byte block header; the table raises it to 5, one more than the body holds.
    const Bytes epb = PcapngWriter().section().interface(249).enhanced(0, 0, bytes_of({1})).bytes();
    const Bytes stray_after_shb =
        PcapngWriter().section().raw(bytes_of({1, 0, 0, 0, 12, 0, 0, 0})).bytes();
    Bytes bad_magic = shb;
    bad_magic[8] = 0x00;
    Bytes short_idb = PcapngWriter().section().block(1, Bytes(4, 0)).bytes();
    Bytes short_epb = PcapngWriter().section().interface(249).block(6, Bytes(16, 0)).bytes();
    Bytes short_spb = PcapngWriter().section().interface(249).block(3, {}).bytes();
    Bytes orphan_spb = PcapngWriter().section().simple(bytes_of({1}), 1).bytes();
    Bytes spb_mismatch =
        PcapngWriter().section().interface(249, 0).simple(bytes_of({1}), 9).bytes();
    // At one tick per second, 2^32 ticks are one second more than 32 bits hold. The packet block
    // takes 8 + 20 + 4 = 32 bytes, so it starts 32 before the end; epb_at does not fit, as the
    // option lengthens the interface block.
    Bytes far_future = PcapngWriter()
                           .section()
                           .interface(249, 0, {tsresol_option(0)})
                           .enhanced(0, 1ull << 32, {})
                           .bytes();
    struct Case {
        const char* label;
        Bytes input;
        PcapErrorKind kind;
        const char* message;
        std::uint64_t offset;
    } cases[] = {
        {"stray bytes after a block", stray_after_shb, PcapErrorKind::Malformed,
         "pcapng block header is truncated", shb_len},
        {"no section header", PcapngWriter().interface(249).bytes(), PcapErrorKind::Malformed,
         "pcapng section header is missing", 0},
        {"section header below 28", with_body_word(shb, 4, 24), PcapErrorKind::Malformed,
         "pcapng block is truncated", 0},
        {"length not a multiple of 4", with_body_word(with_idb, shb_len + 4, 21),
         PcapErrorKind::Malformed, "pcapng block is truncated", shb_len},
        {"block past the end", with_body_word(with_idb, shb_len + 4, 4000),
         PcapErrorKind::Malformed, "pcapng block is truncated", shb_len},
        {"trailer mismatch", with_body_word(shb, shb_len - 4, 32), PcapErrorKind::Malformed,
         "pcapng block length trailer mismatch", 0},
        {"byte-order magic", bad_magic, PcapErrorKind::Unsupported,
         "pcapng byte-order magic is invalid", 0},
        {"short interface block", short_idb, PcapErrorKind::Malformed,
         "truncated pcapng interface description block", shb_len},
        {"short enhanced block", short_epb, PcapErrorKind::Malformed,
         "truncated pcapng enhanced packet block", epb_at},
        {"enhanced data past its body", with_body_word(epb, epb_at + 8 + 12, 5),
         PcapErrorKind::Malformed, "pcapng enhanced packet is truncated", epb_at},
        {"packet before any interface", PcapngWriter().section().enhanced(0, 0, {}).bytes(),
         PcapErrorKind::Malformed, "pcapng packet references missing interface 0", shb_len},
        {"short simple block", short_spb, PcapErrorKind::Malformed,
         "truncated pcapng simple packet", epb_at},
        {"simple packet without interface", orphan_spb, PcapErrorKind::Malformed,
         "pcapng simple packet has no interface", shb_len},
        {"simple packet length", spb_mismatch, PcapErrorKind::Malformed,
         "pcapng simple packet length does not match interface snaplen", epb_at},
        {"seconds beyond 32 bits", far_future, PcapErrorKind::Malformed,
         "pcapng timestamp seconds exceed record range", far_future.size() - 32},
    };
    for (const auto& c : cases) {
        auto result = parse_pcapng(c.input);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.error().kind, c.kind) << c.label;
        EXPECT_EQ(result.error().message, c.message) << c.label;
        EXPECT_EQ(result.error().offset, c.offset) << c.label;
    }
}

}  // namespace
}  // namespace korvane
