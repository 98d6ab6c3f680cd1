// Fuzzes the live stream reader: the first two bytes seed the chunk sizes, the
// rest is the stream. A stream that ends cleanly must give the records of the
// same bytes read as a file.
#include <algorithm>
#include <cstdlib>

#include "capture_reader/pcap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::uint32_t state = (std::uint32_t{data[0]} << 8 | data[1]) | 1u;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    korvane::PcapStreamReader reader;
    korvane::PcapPackets got;
    bool failed = false;
    for (std::size_t at = 0; at < stream.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t chunk = std::min<std::size_t>(1 + (state >> 16) % 97, stream.size() - at);
        auto part = korvane::push_pcap_stream_bytes(reader, stream.subspan(at, chunk));
        at += chunk;
        if (!part.ok()) {
            failed = true;
            // A failed stream repeats its error and takes no more bytes.
            const std::size_t held = reader.pending.size();
            auto again = korvane::push_pcap_stream_bytes(reader, stream.subspan(0, 1));
            if (again.ok() || !(again.error() == part.error()) || reader.pending.size() != held) {
                std::abort();
            }
            break;
        }
        for (auto& p : *part)
            got.push_back(std::move(p));
        if (reader.pending.size() > 16 + korvane::kMaxStreamRecordBytes + 97) std::abort();
    }
    if (failed || !reader.pending.empty() || stream.size() < 24) return 0;
    auto whole = korvane::parse_classic_pcap(stream);
    if (!whole.ok() || !(*whole == got)) std::abort();
    return 0;
}
