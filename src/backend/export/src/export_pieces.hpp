// An export made a piece at a time: the items are formatted a block at a time
// into one reused buffer, which goes to the sink after each block. The bytes are
// those of formatting every item in order into one buffer; the memory touched
// stays that of one block, and the kernel copies each piece from pages it has
// already mapped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "export/export.hpp"

namespace korvane::export_pieces {

// `lead(buffer)` appends what comes before the items; `format(first, last,
// buffer)` appends the bytes of items [first, last). The buffer (a std::string
// or Bytes) is emptied after each piece. False when the sink stopped it.
template <typename Buffer, typename Lead, typename Format>
bool write_in_pieces(std::size_t count, std::size_t block_items, std::size_t buffer_bytes,
                     Lead lead, Format format, const ExportSink& sink) {
    Buffer buffer;
    buffer.reserve(buffer_bytes);
    const auto flush = [&] {
        const bool ok = buffer.empty() ||
                        sink({reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()});
        buffer.clear();
        return ok;
    };
    lead(buffer);
    for (std::size_t first = 0; first < count; first += block_items) {
        format(first, std::min(count, first + block_items), buffer);
        if (!flush()) return false;
    }
    return flush();
}

}  // namespace korvane::export_pieces
