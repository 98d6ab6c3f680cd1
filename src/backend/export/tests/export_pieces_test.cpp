// Exports made a piece at a time, on the calling thread or on workers: the
// pieces reach the sink in order and hold the bytes of formatting every item in
// order, a sink that stops or a formatter that fails ends the export without
// leaving a worker behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "export_pieces.hpp"

namespace korvane {
namespace {

// Item i is its number and a comma; the lead is "L:".
void lead(std::string& out) {
    out.append("L:");
}

void format(std::size_t first, std::size_t last, std::string& out) {
    for (std::size_t i = first; i < last; ++i)
        out.append(std::to_string(i)).push_back(',');
}

std::string expected_bytes(std::size_t count) {
    std::string out;
    lead(out);
    format(0, count, out);
    return out;
}

TEST(ExportPieces, PiecesArriveInOrderWithEveryItemOnAnyNumberOfWorkers) {
    constexpr std::size_t kBlock = 8;
    for (const std::size_t workers : {0u, 1u, 2u, 3u, 5u}) {
        for (const std::size_t count : {0u, 1u, 7u, 8u, 9u, 64u, 203u}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, " << count << " items");
            std::string written;
            std::size_t pieces = 0;
            const bool ok = export_pieces::write_in_pieces_on<std::string>(
                workers, count, kBlock, 16, lead, format, [&](std::span<const std::uint8_t> piece) {
                    written.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                    ++pieces;
                    return true;
                });
            EXPECT_TRUE(ok);
            EXPECT_EQ(written, expected_bytes(count));
            // One piece a block, the lead with the first; the lead alone when empty.
            EXPECT_EQ(pieces, count == 0 ? 1 : (count + kBlock - 1) / kBlock);
        }
    }
}

TEST(ExportPieces, StoppedSinkOrFailedFormatEndsTheExport) {
    for (const std::size_t workers : {1u, 3u}) {
        SCOPED_TRACE(::testing::Message() << workers << " workers");
        for (const std::size_t stop_at : {0u, 1u, 4u}) {
            std::size_t pieces = 0;
            EXPECT_FALSE(export_pieces::write_in_pieces_on<std::string>(
                workers, 1000, 4, 16, lead, format,
                [&](std::span<const std::uint8_t>) { return pieces++ < stop_at; }));
            EXPECT_EQ(pieces, stop_at + 1);
        }

        // The block from item 40 on fails: the pieces before it were handed over
        // in order, and the failure reaches the caller.
        std::string written;
        const auto failing = [](std::size_t first, std::size_t last, std::string& out) {
            if (first == 40) throw std::runtime_error("no memory for the block");
            format(first, last, out);
        };
        EXPECT_THROW(export_pieces::write_in_pieces_on<std::string>(
                         workers, 1000, 4, 16, lead, failing,
                         [&](std::span<const std::uint8_t> piece) {
                             written.append(reinterpret_cast<const char*>(piece.data()),
                                            piece.size());
                             return true;
                         }),
                     std::runtime_error);
        EXPECT_EQ(written, expected_bytes(40));
    }
}

}  // namespace
}  // namespace korvane
