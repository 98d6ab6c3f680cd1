// The steps of the pcapng walk, one function per block kind.
//
// Invariants: (1) a block is interpreted only after read_pcapng_block checked
// that its total length lies inside the data and matches its trailer; (2) the
// interface list belongs to one section and is emptied by each section header.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "capture_reader/pcap.hpp"

namespace korvane::detail {

using u128 = unsigned __int128;

inline constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0A;
inline constexpr std::uint32_t kInterfaceDescriptionBlock = 1;
inline constexpr std::uint32_t kSimplePacketBlock = 3;
inline constexpr std::uint32_t kEnhancedPacketBlock = 6;

struct PcapngInterface {
    u128 ticks_per_second = 1'000'000;  // never 0
    std::uint32_t link_type = 0;
    std::uint32_t snaplen = 0;
};

struct PcapngBlock {
    std::uint32_t type = 0;  // kSectionHeaderBlock's bytes read the same in either order
    std::span<const std::uint8_t> body;
    std::uint32_t total_length = 0;
    ByteOrder order = ByteOrder::Little;  // the order the block was read in
};

// Reads the block at `offset`; `order` is the current section's byte order
// (absent before the first section header).
Result<PcapngBlock, PcapError> read_pcapng_block(std::span<const std::uint8_t> data,
                                                 std::size_t offset,
                                                 std::optional<ByteOrder> order);
// The byte order announced by the section header block at `offset`.
Result<ByteOrder, PcapError> read_section_byte_order(std::span<const std::uint8_t> data,
                                                     std::size_t offset);
Result<PcapngInterface, PcapError> parse_interface_description(std::span<const std::uint8_t> body,
                                                               ByteOrder order);
// The packet of a simple or enhanced packet block, its data borrowed from the body.
Result<PcapRecordView, PcapError> parse_simple_packet(
    std::span<const std::uint8_t> body, ByteOrder order,
    const std::vector<PcapngInterface>& interfaces, std::uint64_t index);
Result<PcapRecordView, PcapError> parse_enhanced_packet(
    std::span<const std::uint8_t> body, ByteOrder order,
    const std::vector<PcapngInterface>& interfaces, std::uint64_t index);

// parse_pcapng with the records borrowed from `bytes`; a file cut short keeps
// its whole records and notes where it ends in `views`, and more packet blocks
// than `max_records` set over_limit and give none.
Result<PcapRecordViews, PcapError> parse_pcapng_views(std::span<const std::uint8_t> bytes,
                                                      CaptureFileViews& views,
                                                      std::uint64_t max_records);

// A record's data: copied into a packet, borrowed by a view.
inline void set_record_data(PcapPacket& packet, const std::uint8_t* data, std::size_t size) {
    packet.data.assign(data, data + size);
}
inline void set_record_data(PcapRecordView& view, const std::uint8_t* data, std::size_t size) {
    view.data = std::span<const std::uint8_t>(data, size);
}

// Ticks per second of an if_tsresol byte: 10^v, or 2^(v & 0x7F) with bit 7
// set; saturates at the largest 128-bit value.
u128 pcapng_ticks_per_second(std::uint8_t resolution);

}  // namespace korvane::detail
