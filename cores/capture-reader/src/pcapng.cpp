// The pcapng walk: blocks in file order, one interface list per section.
#include "pcapng.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "byte_cursor.hpp"

namespace korvane {
namespace detail {
namespace {

constexpr std::size_t kBlockFrameBytes = 12;  // type, total length, trailing length
constexpr std::uint32_t kMinSectionHeaderBytes = 28;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionTimestampResolution = 9;
constexpr std::size_t kEnhancedPacketFixedBytes = 20;
constexpr std::uint64_t kMaxRecordSeconds = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint64_t pad4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

Err<PcapError> malformed(const char* text) {
    return make_error(PcapError::malformed(text));
}

}  // namespace

Result<ByteOrder, PcapError> read_section_byte_order(std::span<const std::uint8_t> data,
                                                     std::size_t offset) {
    if (data.size() < 12 || offset > data.size() - 12)
        return malformed("capture file is truncated");
    static constexpr std::uint8_t kLittle[4] = {0x4D, 0x3C, 0x2B, 0x1A};
    static constexpr std::uint8_t kBig[4] = {0x1A, 0x2B, 0x3C, 0x4D};
    const std::uint8_t* magic = data.data() + offset + 8;
    if (std::memcmp(magic, kLittle, 4) == 0) return ByteOrder::Little;
    if (std::memcmp(magic, kBig, 4) == 0) return ByteOrder::Big;
    return make_error(PcapError::unsupported("pcapng byte-order magic is invalid"));
}

Result<PcapngBlock, PcapError> read_pcapng_block(std::span<const std::uint8_t> data,
                                                 std::size_t offset,
                                                 std::optional<ByteOrder> order) {
    if (offset > data.size() || data.size() - offset < kBlockFrameBytes) {
        return malformed("pcapng block header is truncated");
    }
    PcapngBlock block;
    const std::uint8_t* start = data.data() + offset;
    if (load_u32(start, ByteOrder::Little) == kSectionHeaderBlock) {
        auto section_order = read_section_byte_order(data, offset);
        if (!section_order) return make_error(std::move(section_order).error());
        block.order = *section_order;
        block.type = kSectionHeaderBlock;
    } else if (!order) {
        return malformed("pcapng section header is missing");
    } else {
        block.order = *order;
        block.type = load_u32(start, block.order);
    }
    block.total_length = load_u32(start + 4, block.order);
    const std::uint32_t minimum = block.type == kSectionHeaderBlock
                                      ? kMinSectionHeaderBytes
                                      : static_cast<std::uint32_t>(kBlockFrameBytes);
    if (block.total_length < minimum || block.total_length % 4 != 0 ||
        block.total_length > data.size() - offset) {
        return malformed("pcapng block is truncated");
    }
    if (load_u32(start + block.total_length - 4, block.order) != block.total_length) {
        return malformed("pcapng block length trailer mismatch");
    }
    block.body = data.subspan(offset + 8, block.total_length - kBlockFrameBytes);
    return block;
}

u128 pcapng_ticks_per_second(std::uint8_t resolution) {
    const unsigned exponent = resolution & 0x7F;
    const u128 base = (resolution & 0x80) ? 2 : 10;
    const u128 saturated = ~u128{0};
    u128 ticks = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        if (ticks > saturated / base) return saturated;
        ticks *= base;
    }
    return ticks;
}

Result<PcapngInterface, PcapError> parse_interface_description(std::span<const std::uint8_t> body,
                                                               ByteOrder order) {
    if (body.size() < 8) return malformed("truncated pcapng interface description block");
    PcapngInterface interface;
    interface.link_type = load_u16(body.data(), order);
    interface.snaplen = load_u32(body.data() + 4, order);
    if (body.size() < 12) return interface;
    ByteCursor options(body.subspan(8), order);
    while (options.has(4)) {
        const std::uint16_t code = *options.u16();
        const std::uint16_t length = *options.u16();
        if (code == kOptionEnd || !options.has(length)) break;
        if (code == kOptionTimestampResolution && length == 1) {
            interface.ticks_per_second = pcapng_ticks_per_second(*options.u8());
            break;
        }
        if (!options.skip(static_cast<std::size_t>(pad4(length)))) break;
    }
    return interface;
}

Result<PcapRecordView, PcapError> parse_simple_packet(
    std::span<const std::uint8_t> body, ByteOrder order,
    const std::vector<PcapngInterface>& interfaces, std::uint64_t index) {
    if (body.size() < 4) return malformed("truncated pcapng simple packet");
    if (interfaces.empty()) return malformed("pcapng simple packet has no interface");
    const PcapngInterface& interface = interfaces.front();
    const std::uint32_t original = load_u32(body.data(), order);
    const std::uint32_t captured =
        interface.snaplen == 0 ? original : std::min(interface.snaplen, original);
    if (body.size() != 4 + pad4(captured)) {
        return malformed("pcapng simple packet length does not match interface snaplen");
    }
    PcapRecordView packet;
    packet.data = body.subspan(4, captured);
    packet.index = index;
    packet.link_type = interface.link_type;
    packet.orig_len = original;
    return packet;
}

Result<PcapRecordView, PcapError> parse_enhanced_packet(
    std::span<const std::uint8_t> body, ByteOrder order,
    const std::vector<PcapngInterface>& interfaces, std::uint64_t index) {
    if (body.size() < kEnhancedPacketFixedBytes) {
        return malformed("truncated pcapng enhanced packet block");
    }
    const std::uint8_t* fixed = body.data();
    const std::uint32_t interface_id = load_u32(fixed, order);
    if (interface_id >= interfaces.size()) {
        return make_error(PcapError::malformed("pcapng packet references missing interface " +
                                               std::to_string(interface_id)));
    }
    const PcapngInterface& interface = interfaces[interface_id];
    const std::uint32_t captured = load_u32(fixed + 12, order);
    if (body.size() - kEnhancedPacketFixedBytes < captured) {
        return malformed("pcapng enhanced packet is truncated");
    }
    const std::uint64_t ticks =
        (std::uint64_t{load_u32(fixed + 4, order)} << 32) | load_u32(fixed + 8, order);
    const u128 rate = interface.ticks_per_second;
    const u128 seconds = ticks / rate;
    if (seconds > kMaxRecordSeconds) {
        return malformed("pcapng timestamp seconds exceed record range");
    }
    // The remainder is below both the rate and 2^64, so the product fits.
    const u128 micros = ((ticks - seconds * rate) * 1'000'000) / rate;

    PcapRecordView packet;
    packet.data = body.subspan(kEnhancedPacketFixedBytes, captured);
    packet.index = index;
    packet.ts_sec = static_cast<std::uint32_t>(seconds);
    packet.ts_usec = static_cast<std::uint32_t>(micros);
    packet.link_type = interface.link_type;
    packet.orig_len = load_u32(fixed + 16, order);
    return packet;
}

namespace {

PcapPacket owned(const PcapRecordView& view) {
    PcapPacket packet;
    packet.data.assign(view.data.begin(), view.data.end());
    packet.index = view.index;
    packet.ts_sec = view.ts_sec;
    packet.ts_usec = view.ts_usec;
    packet.link_type = view.link_type;
    packet.orig_len = view.orig_len;
    return packet;
}
PcapRecordView owned_or_view(const PcapRecordView& view, PcapRecordViews*) {
    return view;
}
PcapPacket owned_or_view(const PcapRecordView& view, PcapPackets*) {
    return owned(view);
}

// The packet blocks of the file, counted by a walk over the block headers
// alone; the walk stops at the first block it cannot read (the real walk
// reports it), or once the count passes `limit`.
// Packet blocks that a list of views keeps no view of (see walk_pcapng) are not
// counted.
std::size_t count_packet_blocks(std::span<const std::uint8_t> bytes, std::uint64_t limit) {
    std::optional<ByteOrder> order;
    std::size_t count = 0;
    bool first = true;
    for (std::size_t offset = 0; offset < bytes.size() && count <= limit;) {
        auto block = read_pcapng_block(bytes, offset, order);
        if (!block) break;
        if (block->type == kSectionHeaderBlock) order = block->order;
        if (block->type == kSimplePacketBlock || block->type == kEnhancedPacketBlock) {
            // The captured length of an enhanced block; a simple block captures
            // nothing exactly when its original length is zero.
            const std::size_t at = block->type == kEnhancedPacketBlock ? 12 : 0;
            const bool empty = block->body.size() >= at + 4 &&
                               load_u32(block->body.data() + at, block->order) == 0;
            if (first || !empty) ++count;
            first = false;
        }
        offset += block->total_length;
    }
    return count;
}

// Views are small and many: their list is made at its final size at once
// instead of growing through copies (after the count was checked against the
// limit). Owned packets grow as they come.
bool reserve_packets(PcapRecordViews& views, std::span<const std::uint8_t> bytes,
                     std::uint64_t limit) {
    const std::size_t count = count_packet_blocks(bytes, limit);
    if (count > limit) return false;
    views.reserve(count);
    return true;
}
bool reserve_packets(PcapPackets&, std::span<const std::uint8_t>, std::uint64_t) {
    return true;
}

// Whether the block at `offset` is one the file ends inside: fewer bytes left
// than a block header, or a well-formed length that runs past the end. A file
// still being written, or cut short, ends so; any other fault is the block's own.
bool ends_inside_block(std::span<const std::uint8_t> bytes, std::size_t offset,
                       std::optional<ByteOrder> order) {
    const std::size_t left = bytes.size() - offset;
    if (left < kBlockFrameBytes) return true;
    const std::uint8_t* start = bytes.data() + offset;
    const bool section = load_u32(start, ByteOrder::Little) == kSectionHeaderBlock;
    if (section) {
        auto section_order = read_section_byte_order(bytes, offset);
        if (!section_order) return false;
        order = *section_order;
    }
    if (!order) return false;
    const std::uint32_t length = load_u32(start + 4, *order);
    const std::uint32_t minimum =
        section ? kMinSectionHeaderBytes : static_cast<std::uint32_t>(kBlockFrameBytes);
    return length >= minimum && length % 4 == 0 && length > left;
}

// With `tolerant` (the importer's read), a file that ends inside a block keeps
// the packets before it and notes where it ends, and more packet blocks than
// `limit` end the walk with over_limit; without it any fault fails the walk.
template <typename Records>
Result<Records, PcapError> walk_pcapng(std::span<const std::uint8_t> bytes,
                                       CaptureFileViews* tolerant, std::uint64_t limit) {
    std::optional<ByteOrder> order;
    std::vector<PcapngInterface> interfaces;
    Records packets;
    if (!reserve_packets(packets, bytes, limit)) {
        if (tolerant) tolerant->over_limit = true;
        return Records{};
    }
    std::size_t offset = 0;
    // Every packet block read, kept or not.
    std::uint64_t walked = 0;
    // Every failure names the block it was met in and the next packet index.
    auto fail = [&](PcapError error) {
        error.offset = offset;
        error.record = walked;
        return make_error(std::move(error));
    };
    while (offset < bytes.size()) {
        auto block = read_pcapng_block(bytes, offset, order);
        if (!block) {
            if (!tolerant || !ends_inside_block(bytes, offset, order)) {
                return fail(std::move(block).error());
            }
            PcapError cut = std::move(block).error();
            cut.offset = offset;
            cut.record = walked;
            tolerant->cut_short = std::move(cut);
            return packets;
        }
        if (block->type == kSectionHeaderBlock) {
            order = block->order;
            interfaces.clear();
        } else if (block->type == kInterfaceDescriptionBlock) {
            auto interface = parse_interface_description(block->body, *order);
            if (!interface) return fail(std::move(interface).error());
            interfaces.push_back(*interface);
        } else if (block->type == kSimplePacketBlock || block->type == kEnhancedPacketBlock) {
            auto packet = block->type == kSimplePacketBlock
                              ? parse_simple_packet(block->body, *order, interfaces, walked)
                              : parse_enhanced_packet(block->body, *order, interfaces, walked);
            if (!packet) return fail(std::move(packet).error());
            // A list of views keeps no packet that holds no bytes but the first:
            // it can hold no USB data, and the first still tells the link type.
            const bool skipped =
                std::is_same_v<Records, PcapRecordViews> && packet->data.empty() && walked > 0;
            if (!skipped) packets.push_back(owned_or_view(*packet, &packets));
            ++walked;
        }
        offset += block->total_length;
    }
    return packets;
}

}  // namespace

Result<PcapRecordViews, PcapError> parse_pcapng_views(std::span<const std::uint8_t> bytes,
                                                      CaptureFileViews& views,
                                                      std::uint64_t max_records) {
    return walk_pcapng<PcapRecordViews>(bytes, &views, max_records);
}

}  // namespace detail

Result<PcapPackets, PcapError> parse_pcapng(std::span<const std::uint8_t> bytes) {
    return detail::walk_pcapng<PcapPackets>(bytes, nullptr,
                                            std::numeric_limits<std::uint64_t>::max());
}

}  // namespace korvane
