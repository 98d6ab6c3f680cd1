// Capture containers: classic pcap and pcapng files held in memory, and the
// chunked classic pcap stream of a live capture.
//
// Contract of every reader: it returns the records in file order, or the first
// error met; no partial list is ever returned.
// Invariants: (1) PcapPacket::index counts the records delivered so far from one
// file or stream; (2) a PcapStreamReader never allocates by an announced length
// beyond kMaxStreamRecordBytes. Pure functions; a stream reader belongs to the
// one thread that pushes into it.
#pragma once

#include <cstdint>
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

enum class PcapErrorKind : std::uint8_t { Io = 0, Unsupported = 1, Malformed = 2 };

struct PcapError {
    PcapErrorKind kind = PcapErrorKind::Malformed;
    std::string message;  // for Io: the system's own text
    int os_error = 0;     // for Io: the errno value

    static PcapError unsupported(std::string text) {
        return {PcapErrorKind::Unsupported, std::move(text), 0};
    }
    static PcapError malformed(std::string text) {
        return {PcapErrorKind::Malformed, std::move(text), 0};
    }
    static PcapError io(int code, std::string text) { return {PcapErrorKind::Io, std::move(text), code}; }

    friend bool operator==(const PcapError&, const PcapError&) = default;
};

// The error's display text (the message; for Io the system's own text).
std::string format_pcap_error(const PcapError& error);

enum class ByteOrder : std::uint8_t { Little, Big };

// The state of one classic pcap byte stream.
struct PcapStreamReader {
    std::vector<std::uint8_t> pending;
    std::uint64_t records_emitted = 0;
    std::uint32_t link_type = 0;
    bool nanosecond = false;
    std::optional<ByteOrder> byte_order;
};

// A single stream record larger than this is refused: a hostile or broken
// stream must not make the reader hold unbounded memory waiting for it.
inline constexpr std::uint64_t kMaxStreamRecordBytes = 64ull * 1024 * 1024;

Result<std::vector<PcapPacket>, PcapError> parse_capture_file(std::span<const std::uint8_t> bytes);
Result<std::vector<PcapPacket>, PcapError> parse_classic_pcap(std::span<const std::uint8_t> bytes);
Result<std::vector<PcapPacket>, PcapError> parse_pcapng(std::span<const std::uint8_t> bytes);
Result<std::vector<PcapPacket>, PcapError> push_pcap_stream_bytes(
    PcapStreamReader& reader, std::span<const std::uint8_t> chunk);

}  // namespace korvane
