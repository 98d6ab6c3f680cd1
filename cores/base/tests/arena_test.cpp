/*
 * Tests the two stores that hand out handles to appended data. ByteArena spans must keep finding
 * their bytes in the arena and in its copies, whatever the block size; TextStore must give equal
 * short texts one handle and long ones a new handle each time.
 */
#include "base/arena.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// The step of 7, modulo 256, makes neighbouring bytes differ, so a span shifted by one byte fails
// the comparison.
std::vector<std::uint8_t> bytes_of(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

TEST(ByteArena, PiecesStayWhereTheyWereAddedAcrossBlocksAndCopies) {
    ByteArena arena(64);  // small blocks: most pieces start a new one
    std::vector<std::vector<std::uint8_t>> pieces;
    std::vector<ArenaSpan> spans;
    // Sizes around the 64-byte block: empty, just below, exact, one over and several times as
    // large.
    for (std::size_t n : {0u, 1u, 30u, 40u, 64u, 65u, 200u, 3u, 0u, 63u}) {
        pieces.push_back(bytes_of(n, static_cast<std::uint8_t>(n)));
        spans.push_back(arena.add(pieces.back()));
    }
    const ByteArena copy = arena;
    ByteArena moved = ByteArena(arena);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        for (const ByteArena* a : {static_cast<const ByteArena*>(&arena), &copy,
                                   static_cast<const ByteArena*>(&moved)}) {
            // The spans came from arena, so its copies must keep the same block numbers and
            // offsets.
            const auto got = a->bytes(spans[k]);
            EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.end()), pieces[k]) << k;
        }
    }
    EXPECT_EQ(arena.used_bytes(), copy.used_bytes());
    EXPECT_EQ(arena.bytes(spans[0]).size(), 0u);
    // A piece larger than a block gets a block of its own; no piece is split.
    EXPECT_EQ(spans[6].offset, 0u);
    EXPECT_GE(arena.memory_bytes(), arena.used_bytes());
    EXPECT_EQ(copy.memory_bytes(), copy.used_bytes());  // a copy keeps no spare room
}

TEST(ByteArena, ReserveMakesTheNextBlockHoldEverythingAnnounced) {
    ByteArena arena(16);
    arena.reserve(1000);
    const ArenaSpan first = arena.add(bytes_of(10, 1));
    ArenaSpan last;
    for (int k = 0; k < 99; ++k)
        last = arena.add(bytes_of(10, 2));
    // The first piece and the 99 after it make 100 times 10 bytes, exactly the 1000 reserved;
    // blocks of 16 bytes could not hold them together.
    EXPECT_EQ(first.block, last.block);
    arena.clear();
    EXPECT_EQ(arena.used_bytes(), 0u);
}

TEST(TextStore, ShortTextsAddedSharedAreStoredOnceLongOnesEveryTime) {
    TextStore store;
    // One byte over the limit, the shortest text that is no longer shared.
    const std::string long_text(TextStore::kMaxSharedBytes + 1, 'x');
    const auto a = store.add_shared("Bulk IN (8 B)");
    const auto b = store.add_shared("Bulk IN (8 B)");
    const auto c = store.add_shared(long_text);
    const auto d = store.add_shared(long_text);
    // Plain add does not look for an equal text, so it yields a new handle even for a short one.
    const auto e = store.add("Bulk IN (8 B)");
    const auto empty = store.add_shared("");
    EXPECT_EQ(a, b);
    EXPECT_NE(c, d);
    EXPECT_NE(a, e);
    EXPECT_EQ(store.text(a), "Bulk IN (8 B)");
    EXPECT_EQ(store.text(d), long_text);
    EXPECT_EQ(store.text(empty), "");
    // The five are the shared text behind a and b, then c, d, e and the empty text.
    EXPECT_EQ(store.size(), 5u);

    // A copy holds the same texts and takes new ones on its own.
    TextStore copy = store;
    EXPECT_EQ(copy.text(c), long_text);
    // Only the text behind f is checked, which leaves open whether the copy reuses a's entry. The
    // count of store must stay at 5 either way.
    const auto f = copy.add_shared("Bulk IN (8 B)");
    EXPECT_EQ(copy.text(f), "Bulk IN (8 B)");
    EXPECT_EQ(store.size(), 5u);
}

}  // namespace
}  // namespace korvane
