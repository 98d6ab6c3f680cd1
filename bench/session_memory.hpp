// Memory a session holds, by part: the transfer rows, the transactions, the
// decoded events and the payload store, each as the bytes of the list's
// elements in use and the heap blocks their texts and bytes own. Heap blocks
// are counted as glibc's allocator sizes them (the request plus its 8-byte
// header, rounded up to 16, at least 32 bytes), so a text's capacity beyond
// its size shows. Capacity that was reserved and never written costs address
// space only and is not counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "domain/session.hpp"

namespace korvane::bench {

struct PartMemory {
    const char* name = "";
    std::uint64_t count = 0;  // elements of the part
    std::uint64_t fixed = 0;  // bytes of the elements themselves
    std::uint64_t heap = 0;   // bytes of the heap blocks they own

    std::uint64_t total() const { return fixed + heap; }
};

struct SessionMemory {
    PartMemory rows{"rows"};
    PartMemory transactions{"transactions"};
    PartMemory events{"events"};
    PartMemory payloads{"payloads"};
    // Heap of the rows' texts, by field group.
    std::uint64_t row_id = 0, row_timestamp = 0, row_urb_id = 0, row_other = 0, row_previews = 0;
};

inline std::uint64_t heap_block(std::uint64_t request) {
    const std::uint64_t size = (request + 8 + 15) & ~std::uint64_t{15};
    return size < 32 ? 32 : size;
}

// The heap block of a text: none while it sits in its own small buffer.
inline std::uint64_t heap_of(const std::string& text) {
    constexpr std::size_t kSmallCapacity = 15;
    return text.capacity() > kSmallCapacity ? heap_block(text.capacity() + 1) : 0;
}

inline std::uint64_t heap_of(const std::optional<std::string>& text) {
    return text ? heap_of(*text) : 0;
}

inline SessionMemory measure_session_memory(const CaptureSession& session) {
    SessionMemory m;
    m.rows.count = session.transfers.size();
    m.rows.fixed = m.rows.count * sizeof(TransferRow);
    for (const TransferRow& row : session.transfers) {
        const UsbTransfer& t = row.transfer;
        m.row_id += heap_of(t.id);
        m.row_timestamp += heap_of(t.timestamp);
        m.row_urb_id += heap_of(t.urb_id);
        m.row_other += heap_of(t.event_type) + heap_of(t.device_key) + heap_of(t.endpoint_label) +
                       heap_of(t.data_ref);
        m.row_previews += heap_of(row.payload_preview_hex) + heap_of(row.payload_preview_ascii);
    }
    m.rows.heap = m.row_id + m.row_timestamp + m.row_urb_id + m.row_other + m.row_previews;

    m.transactions.count = session.transactions.size();
    m.transactions.fixed = m.transactions.count * sizeof(UsbTransaction);
    for (const UsbTransaction& t : session.transactions) {
        m.transactions.heap += heap_of(t.tx_id) + heap_of(t.urb_id) + heap_of(t.primary_packet_id) +
                               heap_of(t.submit_packet_id) + heap_of(t.complete_packet_id) +
                               heap_of(t.timestamp) + heap_of(t.device_key) +
                               heap_of(t.endpoint_label) + heap_of(t.summary) + heap_of(t.badge) +
                               heap_of(t.payload_preview_hex) + heap_of(t.payload_preview_ascii);
    }

    const auto& events = session.document.decoded_events;
    m.events.count = events.size();
    m.events.fixed = m.events.count * sizeof(DecodedEvent);
    for (const DecodedEvent& e : events) {
        m.events.heap += heap_of(e.id) + heap_of(e.timestamp) + heap_of(e.packet_id) +
                         heap_of(e.device_key) + heap_of(e.decoder) + heap_of(e.event) +
                         heap_of(e.summary) + heap_of(e.detail);
    }

    // A node of the table: the link to the next node and the key with its bytes.
    constexpr std::uint64_t kNodeBytes = sizeof(void*) + sizeof(PayloadStore::value_type);
    m.payloads.count = session.payloads.size();
    m.payloads.fixed = session.payloads.bucket_count() * sizeof(void*);
    for (const auto& [key, bytes] : session.payloads) {
        m.payloads.heap += heap_block(kNodeBytes) + heap_of(key) +
                           (bytes.capacity() != 0 ? heap_block(bytes.capacity()) : 0);
    }
    return m;
}

// One line per part, per record of the capture.
inline void print_session_memory(const SessionMemory& m, std::uint64_t records) {
    const double n = records != 0 ? static_cast<double>(records) : 1.0;
    for (const PartMemory* part : {&m.rows, &m.transactions, &m.events, &m.payloads}) {
        std::printf("  %-13s %8llu items  %6.1f B/record in the list + %6.1f B/record heap\n",
                    part->name, static_cast<unsigned long long>(part->count),
                    static_cast<double>(part->fixed) / n, static_cast<double>(part->heap) / n);
    }
    std::printf(
        "  row heap per record: id %.1f, timestamp %.1f, URB id %.1f, other texts %.1f, "
        "previews %.1f\n",
        static_cast<double>(m.row_id) / n, static_cast<double>(m.row_timestamp) / n,
        static_cast<double>(m.row_urb_id) / n, static_cast<double>(m.row_other) / n,
        static_cast<double>(m.row_previews) / n);
}

}  // namespace korvane::bench
