// Capture file writers for tests: classic pcap (either byte order, micro- or
// nanosecond fractions) and pcapng (sections, interfaces with options,
// enhanced and simple packets, any other block). Each writer appends to one
// byte buffer; nothing is checked, so tests can also build broken files.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace korvane::testing {

using Bytes = std::vector<std::uint8_t>;

enum class Endian : std::uint8_t { Little, Big };
enum class TimeUnit : std::uint8_t { Micro, Nano };

// Appends `value` in `endian` order, `width` bytes (1, 2, 4 or 8).
void put_uint(Bytes& out, std::uint64_t value, int width, Endian endian = Endian::Little);
Bytes bytes_of(std::initializer_list<std::uint8_t> bytes);

// ---- classic pcap -----------------------------------------------------------

class PcapWriter {
  public:
    // Writes the 24-byte global header.
    explicit PcapWriter(std::uint32_t link_type, Endian endian = Endian::Little,
                        TimeUnit unit = TimeUnit::Micro, std::uint32_t snaplen = 65535);

    // One record; the captured length is data.size(), the original length
    // defaults to it. `fraction` is in the writer's time unit.
    PcapWriter& packet(std::span<const std::uint8_t> data, std::uint32_t ts_sec = 0,
                       std::uint32_t fraction = 0, std::optional<std::uint32_t> orig_len = {});
    // A record header alone, announcing `captured` bytes that the caller may
    // or may not append.
    PcapWriter& packet_header(std::uint32_t captured, std::uint32_t orig_len,
                              std::uint32_t ts_sec = 0, std::uint32_t fraction = 0);
    PcapWriter& raw(std::span<const std::uint8_t> bytes);

    const Bytes& bytes() const { return out_; }

  private:
    Endian endian_;
    Bytes out_;
};

// ---- pcapng -----------------------------------------------------------------

struct PcapngOption {
    std::uint16_t code = 0;
    Bytes value;
};
// if_tsresol (code 9) with one resolution byte.
PcapngOption tsresol_option(std::uint8_t resolution);

class PcapngWriter {
  public:
    // Starts empty: the first call is usually section().
    PcapngWriter() = default;

    // A section header block in `endian`; later blocks use that order.
    PcapngWriter& section(Endian endian = Endian::Little);
    // An interface description block; options are followed by opt_endofopt
    // when there are any.
    PcapngWriter& interface(std::uint16_t link_type, std::uint32_t snaplen = 0,
                            const std::vector<PcapngOption>& options = {});
    // An enhanced packet block; `timestamp` in the interface's ticks; the
    // original length defaults to data.size().
    PcapngWriter& enhanced(std::uint32_t interface_id, std::uint64_t timestamp,
                           std::span<const std::uint8_t> data,
                           std::optional<std::uint32_t> orig_len = {});
    // A simple packet block holding `data` (the captured bytes) as given.
    PcapngWriter& simple(std::span<const std::uint8_t> data, std::uint32_t orig_len);
    // Any block: type, body padded to a multiple of 4, both length words.
    PcapngWriter& block(std::uint32_t type, std::span<const std::uint8_t> body);
    PcapngWriter& raw(std::span<const std::uint8_t> bytes);

    const Bytes& bytes() const { return out_; }

  private:
    Endian endian_ = Endian::Little;
    Bytes out_;
};

}  // namespace korvane::testing
