/*
 * Feeds classic pcap streams to push_pcap_stream_bytes in pieces and checks which packets come out
 * and what the PcapStreamReader keeps between pushes. Bytes that do not yet complete the file
 * header or a record wait in pending for a later push. However a stream is cut, its records must
 * equal those parse_classic_pcap gives for the whole. Unknown magic and an oversized record must
 * fail without pending growing further.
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

// Views the half-open range [from, to) without copying, so bytes must outlive the view; from <= to
// <= size is not checked.
std::span<const std::uint8_t> slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return std::span<const std::uint8_t>(bytes).subspan(from, to - from);
}

Bytes sample_stream() {
    PcapWriter writer(249, Endian::Big, TimeUnit::Nano);
    // Packet i holds 7 * i bytes, so sizes run from 0 to 56 and the stream has 24 + 9 * 16 + 252 =
    // 420 bytes.
    for (std::uint8_t i = 0; i < 9; ++i) {
        writer.packet(Bytes(i * 7u, i), 1000 + i, i * 1'000'000u);
    }
    return writer.bytes();
}

TEST(PcapStream, HeaderArrivesInTwoPieces) {
    const Bytes header = PcapWriter(249).bytes();
    PcapStreamReader reader;
    auto first = push_pcap_stream_bytes(reader, slice(header, 0, 10));
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first->empty());
    // Ten bytes include the magic, yet nothing is decoded until all 24 bytes of the file header
    // are there.
    EXPECT_FALSE(reader.byte_order.has_value());
    EXPECT_EQ(reader.link_type, 0u);
    auto second = push_pcap_stream_bytes(reader, slice(header, 10, 24));
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second->empty());
    EXPECT_EQ(reader.byte_order, ByteOrder::Little);
    EXPECT_EQ(reader.link_type, 249u);
    EXPECT_TRUE(reader.pending.empty());
}

TEST(PcapStream, RecordSplitOverThreePushes) {
    const Bytes stream =
        PcapWriter(220).packet(bytes_of({1})).packet(bytes_of({2, 3, 4, 5, 6, 7, 8, 9})).bytes();
    // The file header takes 24 bytes and the first record 16 + 1. The cuts 5 and 20 bytes further
    // on fall inside the second record's header and after 4 of its 8 data bytes.
    const std::size_t second_start = 24 + 17;
    PcapStreamReader reader;
    auto a = push_pcap_stream_bytes(reader, slice(stream, 0, second_start + 5));
    auto b = push_pcap_stream_bytes(reader, slice(stream, second_start + 5, second_start + 20));
    auto c = push_pcap_stream_bytes(reader, slice(stream, second_start + 20, stream.size()));
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    ASSERT_EQ(a->size(), 1u);
    EXPECT_EQ((*a)[0].index, 0u);
    EXPECT_TRUE(b->empty());
    ASSERT_EQ(c->size(), 1u);
    EXPECT_EQ((*c)[0].index, 1u);
    EXPECT_EQ((*c)[0].data, bytes_of({2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(reader.pending.empty());
    EXPECT_EQ(reader.records_emitted, 2u);
    EXPECT_EQ(reader.bytes_consumed, stream.size());
}

TEST(PcapStream, AnyChunkingGivesTheFileRecords) {
    const Bytes stream = sample_stream();
    auto whole = parse_classic_pcap(stream);
    ASSERT_TRUE(whole.ok());
    // One-byte pushes split every field, while 24 ends exactly with the file header and 40 exactly
    // with the empty first record.
    for (std::size_t chunk = 1; chunk <= 40; ++chunk) {
        PcapStreamReader reader;
        PcapPackets got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            auto part = push_pcap_stream_bytes(
                reader, slice(stream, at, std::min(stream.size(), at + chunk)));
            ASSERT_TRUE(part.ok()) << chunk;
            for (auto& p : *part)
                got.push_back(std::move(p));
            // Only the unconsumed tail stays: never more than one record.
            EXPECT_LT(reader.pending.size(), 16u + 8 * 7 + chunk);
        }
        EXPECT_EQ(got, *whole) << chunk;
        EXPECT_TRUE(reader.pending.empty());
    }
}

TEST(PcapStream, UnknownMagicFailsEveryPushAndHoldsNoMore) {
    Bytes header = PcapWriter(249).bytes();
    header[3] = 0x00;
    PcapStreamReader reader;
    for (int i = 0; i < 3; ++i) {
        auto result =
            push_pcap_stream_bytes(reader, i == 0 ? std::span(header) : slice(header, 0, 8));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, PcapErrorKind::Unsupported);
        EXPECT_EQ(result.error().message, "unsupported pcap magic");
    }
    EXPECT_FALSE(reader.byte_order.has_value());
    // The first push left its 24 bytes pending; the two later ones of 8 bytes must add nothing.
    EXPECT_EQ(reader.pending, header);
}

TEST(PcapStream, RecordAtTheLimitWaitsWithoutAllocating) {
    // This record header announces the largest allowed size with no data after it. Reserving the
    // announced size up front would break the capacity check below.
    const Bytes stream =
        PcapWriter(249).packet_header(static_cast<std::uint32_t>(kMaxStreamRecordBytes), 0).bytes();
    PcapStreamReader reader;
    auto result = push_pcap_stream_bytes(reader, stream);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->empty());
    EXPECT_EQ(reader.pending.size(), 16u);
    EXPECT_LT(reader.pending.capacity(), 4096u);
}

TEST(PcapStream, RecordBeyondTheLimitFailsTheStream) {
    const Bytes first = bytes_of({1, 2, 3});
    const Bytes stream =
        PcapWriter(249)
            .packet(first)
            .packet_header(static_cast<std::uint32_t>(kMaxStreamRecordBytes + 1), 0)
            .bytes();
    PcapStreamReader reader;
    auto result = push_pcap_stream_bytes(reader, stream);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, PcapErrorKind::Malformed);
    EXPECT_EQ(result.error().message,
              "pcap packet record of 67108865 bytes exceeds the limit of 67108864 bytes");
    // The error points to the start of the oversized record, byte 43.
    EXPECT_EQ(result.error().offset, 24u + 16 + 3);
    EXPECT_EQ(result.error().record, 1u);
    // The record completed by the failed push is not delivered and stays pending.
    EXPECT_EQ(reader.records_emitted, 0u);
    // Pending keeps 16 + 3 + 16 = 35 bytes, the whole first record and the second header; the file
    // header is already consumed.
    EXPECT_EQ(reader.pending.size(), stream.size() - 24);
    // A failed stream takes no more bytes and repeats its error.
    auto again = push_pcap_stream_bytes(reader, Bytes(4096, 0));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), result.error());
    EXPECT_EQ(reader.pending.size(), stream.size() - 24);
}

}  // namespace
}  // namespace korvane
