// Capture containers: classic pcap and pcapng files held in memory, and the
// chunked classic pcap stream of a live capture.
//
// Contract of every reader: it returns the records in file order, or the first
// error met; no partial list is ever returned.
// Invariants: (1) PcapPacket::index counts the records delivered so far from one
// file or stream; (2) a PcapStreamReader never allocates by an announced length
// beyond kMaxStreamRecordBytes; (3) no length read from the input is trusted
// before it has been checked against the bytes actually held. Pure functions; a
// stream reader belongs to the one thread that pushes into it.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace korvane {

struct PcapPacket {
    std::vector<std::uint8_t> data;
    std::uint64_t index = 0;
    std::uint32_t ts_sec = 0;
    std::uint32_t ts_usec = 0;
    std::uint32_t link_type = 0;
    std::uint32_t orig_len = 0;

    friend bool operator==(const PcapPacket&, const PcapPacket&) = default;
};

// One record of a capture file as it lies in the file's bytes: the same fields
// as a PcapPacket, the data borrowed from the bytes given to the reader.
struct PcapRecordView {
    std::span<const std::uint8_t> data;
    std::uint64_t index = 0;
    std::uint32_t ts_sec = 0;
    std::uint32_t ts_usec = 0;
    std::uint32_t link_type = 0;
    std::uint32_t orig_len = 0;
};

// The view of a packet's record (valid while the packet lives).
inline PcapRecordView view_of(const PcapPacket& packet) {
    return {packet.data,    packet.index,     packet.ts_sec,
            packet.ts_usec, packet.link_type, packet.orig_len};
}

enum class PcapErrorKind : std::uint8_t { Io = 0, Unsupported = 1, Malformed = 2 };

struct PcapError {
    PcapErrorKind kind = PcapErrorKind::Malformed;
    std::string message;  // for Io: the system's own text
    int os_error = 0;     // for Io: the errno value
    // Where the reader stopped: the byte offset (from the start of the file or
    // stream) of the header, block or record at fault, and the index the next
    // record would have had. Zero for Io errors.
    std::uint64_t offset = 0;
    std::uint64_t record = 0;

    static PcapError unsupported(std::string text, std::uint64_t offset = 0,
                                 std::uint64_t record = 0) {
        return {PcapErrorKind::Unsupported, std::move(text), 0, offset, record};
    }
    static PcapError malformed(std::string text, std::uint64_t offset = 0,
                               std::uint64_t record = 0) {
        return {PcapErrorKind::Malformed, std::move(text), 0, offset, record};
    }
    static PcapError io(int code, std::string text) {
        return {PcapErrorKind::Io, std::move(text), code, 0, 0};
    }

    friend bool operator==(const PcapError&, const PcapError&) = default;
};

// The error's display text (the message; for Io the system's own text).
std::string format_pcap_error(const PcapError& error);

enum class ByteOrder : std::uint8_t { Little, Big };

// The state of one classic pcap byte stream. A new reader is value-initialised.
struct PcapStreamReader {
    std::vector<std::uint8_t> pending;  // received, not yet consumed
    std::uint64_t records_emitted = 0;  // the next record's index
    std::uint32_t link_type = 0;        // from the global header; 0 before it
    bool nanosecond = false;
    std::optional<ByteOrder> byte_order;  // absent until the global header is read
    std::uint64_t bytes_consumed = 0;     // stream bytes consumed (header included)
    // Set by the first failed push; the reader then keeps its bytes, takes no
    // more and returns this error from every later push.
    std::optional<PcapError> failure;
};

// A single stream record larger than this is refused: a hostile or broken
// stream must not make the reader hold unbounded memory waiting for it.
inline constexpr std::uint64_t kMaxStreamRecordBytes = 64ull * 1024 * 1024;

using PcapPackets = std::vector<PcapPacket>;
using PcapRecordViews = std::vector<PcapRecordView>;

// ---- whole files held in memory --------------------------------------------

// Chooses the container by its first bytes (pcapng, else classic pcap; Network
// Monitor files are refused), never by a file name.
Result<PcapPackets, PcapError> parse_capture_file(std::span<const std::uint8_t> bytes);

// The records of a capture file borrowed from its bytes, as the importer reads
// them: a file that ends inside a record or block (cut short, or still being
// written by another program) keeps the whole records before that point.
struct CaptureFileViews {
    PcapRecordViews records;
    // Where the file is cut short: the error parse_capture_file reports there
    // (its `record` is the number of whole records kept). None for a whole file.
    std::optional<PcapError> cut_short;
    // The file holds more records than the limit asked for: none is kept.
    bool over_limit = false;
};

// The same records as parse_capture_file, borrowed from `bytes` instead of
// copied: nothing is allocated per record. Only the end of the file differs
// (CaptureFileViews). The records are counted before the list is made, and a
// count above `max_records` ends the parse there with over_limit.
Result<CaptureFileViews, PcapError> parse_capture_file_views(
    std::span<const std::uint8_t> bytes,
    std::uint64_t max_records = std::numeric_limits<std::uint64_t>::max());

// The bytes that decide whether a file is a capture at all.
inline constexpr std::size_t kCaptureFileStartBytes = 24;

// What parse_capture_file would refuse the file with before its first record,
// judged from its first min(size, kCaptureFileStartBytes) bytes and its size:
// too short, Network Monitor, an unknown pcap magic, an invalid pcapng
// byte-order magic. None when the file may be a capture. Lets a reader refuse
// a large file without reading it whole.
std::optional<PcapError> check_capture_file_start(std::span<const std::uint8_t> start,
                                                  std::uint64_t file_size);
// A classic pcap file: the global header, then whole records up to the end.
Result<PcapPackets, PcapError> parse_classic_pcap(std::span<const std::uint8_t> bytes);
// A pcapng file: one or more sections; packets of every interface in file order.
Result<PcapPackets, PcapError> parse_pcapng(std::span<const std::uint8_t> bytes);

// ---- live classic pcap stream ----------------------------------------------

// Feeds one chunk and returns the records it completed (possibly none); a
// record cut short stays pending until its last byte arrives. A record whose
// captured length exceeds kMaxStreamRecordBytes fails the stream (Malformed).
Result<PcapPackets, PcapError> push_pcap_stream_bytes(PcapStreamReader& reader,
                                                      std::span<const std::uint8_t> chunk);

// The same push for a live capture, which keeps what arrived before a fault:
// appends every record the chunk completes to `out`, also those before a
// fault, and returns the fault (the reader's failure from then on).
std::optional<PcapError> push_pcap_stream_records(PcapStreamReader& reader,
                                                  std::span<const std::uint8_t> chunk,
                                                  PcapPackets& out);

}  // namespace korvane
