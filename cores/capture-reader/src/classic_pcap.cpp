// Classic pcap files and streams, and the choice of container for a file.
//
// One walk serves both entry points: walk_records consumes whole records from
// the start of a byte span. A file is walked where it lies in memory; a stream
// is walked in its chunk when nothing is pending, else in its pending buffer,
// which after each push holds only the unconsumed tail (at most one record).
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "byte_cursor.hpp"
#include "capture_reader/pcap.hpp"
#include "pcapng.hpp"

namespace korvane {
namespace {

using detail::load_u32;

constexpr std::size_t kGlobalHeaderBytes = 24;
constexpr std::size_t kRecordHeaderBytes = 16;

struct ClassicMagic {
    std::uint8_t bytes[4];
    ByteOrder order;
    bool nanosecond;
};

// By the four bytes as they stand at the start of the data.
constexpr ClassicMagic kClassicMagics[] = {
    {{0xD4, 0xC3, 0xB2, 0xA1}, ByteOrder::Little, false},
    {{0xA1, 0xB2, 0xC3, 0xD4}, ByteOrder::Big, false},
    {{0x4D, 0x3C, 0xB2, 0xA1}, ByteOrder::Little, true},
    {{0xA1, 0xB2, 0x3C, 0x4D}, ByteOrder::Big, true},
};

constexpr std::uint8_t kPcapngMagic[4] = {0x0A, 0x0D, 0x0D, 0x0A};
constexpr std::uint8_t kNetworkMonitorMagic[4] = {'G', 'M', 'B', 'U'};

// Reads the global header at the start of `bytes` (at least 24 of them) into
// the reader: byte order, timestamp unit and link type.
std::optional<PcapError> read_global_header(PcapStreamReader& reader,
                                            std::span<const std::uint8_t> bytes) {
    for (const ClassicMagic& magic : kClassicMagics) {
        if (std::memcmp(bytes.data(), magic.bytes, 4) != 0) continue;
        reader.byte_order = magic.order;
        reader.nanosecond = magic.nanosecond;
        reader.link_type = load_u32(bytes.data() + 20, magic.order);
        return std::nullopt;
    }
    return PcapError::unsupported("unsupported pcap magic", reader.bytes_consumed,
                                  reader.records_emitted);
}

// Appends every whole record at the start of `input` to `out` (indexes from
// the reader's count) and returns the bytes consumed; a record whose bytes
// have not all arrived ends the walk. With `capped`, a record announcing more
// than kMaxStreamRecordBytes is an error. `base_offset` is the stream offset of
// input[0], for error reports.
//
// A list of views (the importer's) keeps no record that holds no bytes but the
// first: an empty record can hold no USB data, and a file of nothing but empty
// records would otherwise cost a view per sixteen bytes. The first stays, so that
// the list still tells the file's link type. `walked` counts every record.
template <typename Records>
Result<std::size_t, PcapError> walk_records(const PcapStreamReader& reader,
                                            std::span<const std::uint8_t> input, bool capped,
                                            std::uint64_t base_offset, Records& out,
                                            std::uint64_t* walked = nullptr) {
    constexpr bool kViews = std::is_same_v<Records, PcapRecordViews>;
    const ByteOrder order = *reader.byte_order;
    const std::uint32_t fraction_divisor = reader.nanosecond ? 1000 : 1;
    std::size_t pos = 0;
    std::uint64_t count = 0;
    for (; input.size() - pos >= kRecordHeaderBytes; ++count) {
        const std::uint8_t* header = input.data() + pos;
        const std::uint32_t captured = load_u32(header + 8, order);
        if (capped && captured > kMaxStreamRecordBytes) {
            return make_error(
                PcapError::malformed("pcap packet record of " + std::to_string(captured) +
                                         " bytes exceeds the limit of " +
                                         std::to_string(kMaxStreamRecordBytes) + " bytes",
                                     base_offset + pos, reader.records_emitted + out.size()));
        }
        if (captured > input.size() - pos - kRecordHeaderBytes) break;
        if (kViews && captured == 0 && reader.records_emitted + count > 0) {
            pos += kRecordHeaderBytes;
            continue;
        }
        const std::uint8_t* data = header + kRecordHeaderBytes;
        auto& packet = out.emplace_back();
        detail::set_record_data(packet, data, captured);
        packet.index =
            kViews ? reader.records_emitted + count : reader.records_emitted + out.size() - 1;
        packet.ts_sec = load_u32(header, order);
        packet.ts_usec = load_u32(header + 4, order) / fraction_divisor;
        packet.link_type = reader.link_type;
        packet.orig_len = load_u32(header + 12, order);
        pos += kRecordHeaderBytes + captured;
    }
    if (walked) *walked = count;
    return pos;
}

// The whole records after the global header that a list of views keeps (see
// walk_records), counted by a walk over their headers alone; the count stops
// once it passes `limit`.
std::size_t count_records(const PcapStreamReader& reader, std::span<const std::uint8_t> input,
                          std::uint64_t limit) {
    std::size_t count = 0;
    for (std::size_t pos = 0; input.size() - pos >= kRecordHeaderBytes && count <= limit;) {
        const std::uint32_t captured = load_u32(input.data() + pos + 8, *reader.byte_order);
        if (captured > input.size() - pos - kRecordHeaderBytes) break;
        if (captured != 0 || pos == 0) ++count;
        pos += kRecordHeaderBytes + captured;
    }
    return count;
}

// Views are small and many: their list is made at its final size at once
// instead of growing through copies (after the count was checked against the
// limit). Owned packets grow as they come.
bool reserve_records(PcapRecordViews& views, const PcapStreamReader& reader,
                     std::span<const std::uint8_t> input, std::uint64_t limit) {
    const std::size_t count = count_records(reader, input, limit);
    if (count > limit) return false;
    views.reserve(count);
    return true;
}
bool reserve_records(PcapPackets&, const PcapStreamReader&, std::span<const std::uint8_t>,
                     std::uint64_t) {
    return true;
}

// With `tolerant` (the importer's read), a file cut short keeps its whole
// records and notes where it ends, and more records than its limit end the
// parse with over_limit; without it any fault fails the parse.
template <typename Records>
Result<Records, PcapError> parse_classic(std::span<const std::uint8_t> bytes,
                                         CaptureFileViews* tolerant, std::uint64_t limit) {
    if (bytes.size() < kGlobalHeaderBytes) {
        return make_error(PcapError::malformed("pcap stream is shorter than global header"));
    }
    PcapStreamReader reader;
    if (auto error = read_global_header(reader, bytes)) return make_error(std::move(*error));
    Records packets;
    if (!reserve_records(packets, reader, bytes.subspan(kGlobalHeaderBytes), limit)) {
        if (tolerant) tolerant->over_limit = true;
        return Records{};
    }
    std::uint64_t records = 0;
    auto walked = walk_records(reader, bytes.subspan(kGlobalHeaderBytes), /*capped=*/false,
                               kGlobalHeaderBytes, packets, &records);
    if (!walked) return make_error(std::move(walked).error());
    const std::size_t end = kGlobalHeaderBytes + *walked;
    if (end != bytes.size()) {
        auto cut = PcapError::malformed("pcap packet record is truncated", end, records);
        if (!tolerant) return make_error(std::move(cut));
        tolerant->cut_short = std::move(cut);
    }
    return packets;
}

}  // namespace

std::string format_pcap_error(const PcapError& error) {
    return error.message;
}

Result<PcapPackets, PcapError> parse_capture_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4) return make_error(PcapError::malformed("capture file is too short"));
    if (std::memcmp(bytes.data(), kNetworkMonitorMagic, 4) == 0) {
        return make_error(
            PcapError::unsupported("unsupported capture file format: Microsoft Network Monitor"));
    }
    if (std::memcmp(bytes.data(), kPcapngMagic, 4) == 0) return parse_pcapng(bytes);
    return parse_classic_pcap(bytes);
}

Result<CaptureFileViews, PcapError> parse_capture_file_views(std::span<const std::uint8_t> bytes,
                                                             std::uint64_t max_records) {
    if (bytes.size() < 4) return make_error(PcapError::malformed("capture file is too short"));
    if (std::memcmp(bytes.data(), kNetworkMonitorMagic, 4) == 0) {
        return make_error(
            PcapError::unsupported("unsupported capture file format: Microsoft Network Monitor"));
    }
    CaptureFileViews views;
    auto records = std::memcmp(bytes.data(), kPcapngMagic, 4) == 0
                       ? detail::parse_pcapng_views(bytes, views, max_records)
                       : parse_classic<PcapRecordViews>(bytes, &views, max_records);
    if (!records) return make_error(std::move(records).error());
    views.records = std::move(records).value();
    return views;
}

std::optional<PcapError> check_capture_file_start(std::span<const std::uint8_t> start,
                                                  std::uint64_t file_size) {
    if (file_size < 4 || start.size() < 4) return PcapError::malformed("capture file is too short");
    if (std::memcmp(start.data(), kNetworkMonitorMagic, 4) == 0) {
        return PcapError::unsupported("unsupported capture file format: Microsoft Network Monitor");
    }
    if (std::memcmp(start.data(), kPcapngMagic, 4) == 0) {
        if (file_size < 12 || start.size() < 12) {
            return PcapError::malformed("pcapng block header is truncated");
        }
        auto order = detail::read_section_byte_order(start, 0);
        if (!order) return std::move(order).error();
        return std::nullopt;
    }
    if (file_size < kGlobalHeaderBytes || start.size() < kGlobalHeaderBytes) {
        return PcapError::malformed("pcap stream is shorter than global header");
    }
    PcapStreamReader reader;
    return read_global_header(reader, start);
}

Result<PcapPackets, PcapError> parse_classic_pcap(std::span<const std::uint8_t> bytes) {
    return parse_classic<PcapPackets>(bytes, nullptr, std::numeric_limits<std::uint64_t>::max());
}

namespace {

// One push: the records it completes go to `packets`. On a failure the reader
// keeps its failure; with `deliver_before_failure` the records before the
// fault are consumed and stay in `packets`, otherwise none is delivered.
std::optional<PcapError> push_stream(PcapStreamReader& reader, std::span<const std::uint8_t> chunk,
                                     PcapPackets& packets, bool deliver_before_failure) {
    if (reader.failure) return *reader.failure;
    // With nothing pending the chunk is walked where it lies and only its
    // unconsumed tail is kept.
    const bool in_place = reader.pending.empty() && reader.byte_order.has_value();
    if (!in_place) reader.pending.insert(reader.pending.end(), chunk.begin(), chunk.end());
    const std::span<const std::uint8_t> input =
        in_place ? chunk : std::span<const std::uint8_t>(reader.pending);

    // Keeps `input` from `from` on as the pending bytes.
    auto keep_from = [&](std::size_t from) {
        if (in_place) {
            reader.pending.assign(chunk.begin() + static_cast<std::ptrdiff_t>(from), chunk.end());
        } else {
            reader.pending.erase(reader.pending.begin(),
                                 reader.pending.begin() + static_cast<std::ptrdiff_t>(from));
        }
    };

    std::size_t header = 0;
    if (!reader.byte_order) {
        if (input.size() < kGlobalHeaderBytes) return std::nullopt;
        if (auto error = read_global_header(reader, input)) {
            reader.failure = *error;
            return error;
        }
        header = kGlobalHeaderBytes;
    }
    const std::size_t first = packets.size();
    const std::uint64_t base = reader.bytes_consumed + header;
    auto walked = walk_records(reader, input.subspan(header), /*capped=*/true, base, packets);
    reader.bytes_consumed += header;
    if (!walked) {
        reader.failure = walked.error();
        if (!deliver_before_failure) {
            // The records completed by this push are not delivered: they stay pending.
            packets.resize(first);
            keep_from(header);
            return walked.error();
        }
        // The records before the fault are consumed; the fault stays pending.
        const std::size_t consumed = static_cast<std::size_t>(walked.error().offset - base);
        keep_from(header + consumed);
        reader.bytes_consumed += consumed;
        reader.records_emitted += packets.size() - first;
        return walked.error();
    }
    keep_from(header + *walked);
    reader.bytes_consumed += *walked;
    reader.records_emitted += packets.size() - first;
    return std::nullopt;
}

}  // namespace

Result<PcapPackets, PcapError> push_pcap_stream_bytes(PcapStreamReader& reader,
                                                      std::span<const std::uint8_t> chunk) {
    PcapPackets packets;
    if (auto error = push_stream(reader, chunk, packets, false))
        return make_error(std::move(*error));
    return packets;
}

std::optional<PcapError> push_pcap_stream_records(PcapStreamReader& reader,
                                                  std::span<const std::uint8_t> chunk,
                                                  PcapPackets& out) {
    return push_stream(reader, chunk, out, true);
}

}  // namespace korvane
