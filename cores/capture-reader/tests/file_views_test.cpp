// The importer's read of a capture file: the whole records of a file cut short,
// the bound on the number of records, and the refusal from the first bytes.
#include <gtest/gtest.h>

#include <vector>

#include "capture_reader/pcap.hpp"
#include "testsupport/pcap_writer.hpp"

namespace korvane {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::Endian;
using testing::PcapngWriter;
using testing::PcapWriter;

Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

TEST(CaptureFileViews, FileCutShortKeepsItsWholeRecords) {
    const Bytes classic = PcapWriter(249)
                              .packet(bytes_of({1, 2, 3}))
                              .packet(bytes_of({4}))
                              .packet(bytes_of({5, 6, 7, 8, 9}))
                              .bytes();
    const Bytes pcapng = PcapngWriter()
                             .section()
                             .interface(249)
                             .enhanced(0, 1, bytes_of({1, 2, 3}))
                             .enhanced(0, 2, bytes_of({4}))
                             .enhanced(0, 3, bytes_of({5, 6, 7, 8, 9}))
                             .bytes();
    const Bytes big_endian_pcapng = PcapngWriter()
                                        .section(Endian::Big)
                                        .interface(249)
                                        .enhanced(0, 1, bytes_of({1, 2, 3}))
                                        .enhanced(0, 2, bytes_of({4}))
                                        .bytes();
    struct Case {
        const char* label;
        Bytes input;
        std::size_t kept;
        const char* message;  // the whole-file parse's error where the file ends
    } cases[] = {
        {"classic, inside the last record's data", cut(classic, 2), 2,
         "pcap packet record is truncated"},
        {"classic, inside the last record's header", cut(classic, 5 + 9), 2,
         "pcap packet record is truncated"},
        {"classic, stray bytes after the header", PcapWriter(249).raw(Bytes(5, 0xEE)).bytes(), 0,
         "pcap packet record is truncated"},
        {"pcapng, inside the last block", cut(pcapng, 6), 2, "pcapng block is truncated"},
        {"pcapng, inside the last block's header", cut(pcapng, 40 - 8), 2,
         "pcapng block header is truncated"},
        {"pcapng big-endian, inside the last block", cut(big_endian_pcapng, 1), 1,
         "pcapng block is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(parse_capture_file(c.input).ok());  // the strict parse still refuses
        auto read = parse_capture_file_views(c.input);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_FALSE(read->over_limit);
        ASSERT_EQ(read->records.size(), c.kept);
        ASSERT_TRUE(read->cut_short.has_value());
        EXPECT_EQ(read->cut_short->message, c.message);
        EXPECT_EQ(read->cut_short->record, c.kept);
        if (c.kept > 0) {
            EXPECT_EQ(read->records[0].data.size(), 3u);
            EXPECT_EQ(read->records[c.kept - 1].index, c.kept - 1);
        }
    }

    // A whole file is not cut short.
    for (const Bytes& whole : {classic, pcapng}) {
        auto read = parse_capture_file_views(whole);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(read->records.size(), 3u);
        EXPECT_FALSE(read->cut_short.has_value());
    }
}

TEST(CaptureFileViews, FaultsInsideTheFileStillFailIt) {
    // A block whose length is no multiple of four, and one whose trailer does not
    // match, lie wholly inside the file: they are damage, not an end cut short.
    Bytes odd_length = PcapngWriter().section().interface(249).enhanced(0, 1, {}).bytes();
    odd_length[28 + 20 + 4] = 33;
    Bytes bad_trailer = PcapngWriter().section().interface(249).enhanced(0, 1, {}).bytes();
    bad_trailer.back() = 0x7F;
    for (const Bytes& damaged : {odd_length, bad_trailer}) {
        auto read = parse_capture_file_views(damaged);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().kind, PcapErrorKind::Malformed);
    }
}

TEST(CaptureFileViews, RecordCountIsBoundedBeforeTheListIsMade) {
    // Records of one byte: seventeen bytes each.
    PcapWriter classic(220);
    PcapngWriter pcapng;
    pcapng.section().interface(220);
    for (int i = 0; i < 5; ++i) {
        classic.packet(bytes_of({1}));
        pcapng.enhanced(0, 0, bytes_of({1}));
    }
    for (const Bytes& file : {classic.bytes(), pcapng.bytes()}) {
        auto at_limit = parse_capture_file_views(file, 5);
        ASSERT_TRUE(at_limit.ok());
        EXPECT_FALSE(at_limit->over_limit);
        EXPECT_EQ(at_limit->records.size(), 5u);

        auto over = parse_capture_file_views(file, 4);
        ASSERT_TRUE(over.ok());
        EXPECT_TRUE(over->over_limit);
        EXPECT_TRUE(over->records.empty());
        EXPECT_EQ(over->records.capacity(), 0u);
    }
}

// A record that holds no bytes can hold no USB data: the list keeps none of them
// but the first (which tells the link type), however many the file holds, and
// the records it keeps have their places in the file as their indexes.
TEST(CaptureFileViews, EmptyRecordsCostNoView) {
    constexpr std::size_t kEmpty = 100'000;
    // A pcap header, then nothing but zeros: each sixteen of them an empty record.
    Bytes zeros = PcapWriter(220).bytes();
    zeros.resize(zeros.size() + kEmpty * 16, 0);
    PcapWriter classic(220);
    PcapngWriter pcapng;
    pcapng.section().interface(220);
    for (std::size_t i = 0; i < kEmpty; ++i) {
        if (i == 40'000 || i == 70'000) {
            classic.packet(bytes_of({7, 7}));
            pcapng.enhanced(0, 0, bytes_of({7, 7}));
        }
        classic.packet({});
        pcapng.enhanced(0, 0, {});
    }
    struct Case {
        const char* label;
        Bytes file;
        std::vector<std::uint64_t> indexes;
    } cases[] = {
        {"pcap header then zeros", zeros, {0}},
        {"classic, two records among empty ones", classic.bytes(), {0, 40'000, 70'001}},
        {"pcapng, two records among empty ones", pcapng.bytes(), {0, 40'000, 70'001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A limit of three records is no limit for them.
        auto read = parse_capture_file_views(c.file, 3);
        ASSERT_TRUE(read.ok()) << read.error().message;
        EXPECT_FALSE(read->over_limit);
        EXPECT_FALSE(read->cut_short.has_value());
        EXPECT_LE(read->records.capacity(), c.indexes.size());
        std::vector<std::uint64_t> indexes;
        for (const PcapRecordView& r : read->records)
            indexes.push_back(r.index);
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(read->records[0].link_type, 220u);

        // Cut short, the error still counts every whole record.
        Bytes short_file = c.file;
        short_file.resize(short_file.size() - 3);
        auto cut_read = parse_capture_file_views(short_file);
        ASSERT_TRUE(cut_read.ok());
        ASSERT_TRUE(cut_read->cut_short.has_value());
        EXPECT_EQ(cut_read->cut_short->record, kEmpty + c.indexes.size() - 2);
        EXPECT_LE(cut_read->records.capacity(), c.indexes.size());
    }
}

TEST(CaptureFileViews, FirstBytesRefuseWhatIsNoCapture) {
    const Bytes header = PcapWriter(249).bytes();
    Bytes bad_magic = header;
    bad_magic[0] = 0;
    Bytes bad_order = PcapngWriter().section().bytes();
    bad_order[8] = 0;
    const Bytes pcapng = PcapngWriter().section().bytes();
    struct Case {
        const char* label;
        Bytes start;
        std::uint64_t size;
        const char* message;  // empty: may be a capture
    } cases[] = {
        {"empty", {}, 0, "capture file is too short"},
        {"three bytes", bytes_of({0xD4, 0xC3, 0xB2}), 3, "capture file is too short"},
        {"network monitor", bytes_of({'G', 'M', 'B', 'U', 0, 2}), 1u << 30,
         "unsupported capture file format: Microsoft Network Monitor"},
        {"short classic", Bytes(10, 0x55), 10, "pcap stream is shorter than global header"},
        {"unknown magic of a huge file", bad_magic, 4ull << 30, "unsupported pcap magic"},
        {"pcapng magic alone", bytes_of({0x0A, 0x0D, 0x0D, 0x0A}), 4,
         "pcapng block header is truncated"},
        {"pcapng byte order", bad_order, bad_order.size(), "pcapng byte-order magic is invalid"},
        {"classic header", header, 1u << 30, ""},
        {"pcapng section", pcapng, 1u << 30, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto refused = check_capture_file_start(c.start, c.size);
        if (*c.message == '\0') {
            EXPECT_FALSE(refused.has_value());
            continue;
        }
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->message, c.message);
        // The whole-file parse begins with the same refusal.
        if (c.start.size() == c.size) {
            auto whole = parse_capture_file(c.start);
            ASSERT_FALSE(whole.ok());
            EXPECT_EQ(whole.error().message, c.message);
        }
    }
}

}  // namespace
}  // namespace korvane
