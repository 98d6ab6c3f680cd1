// Memory a session holds, by part: the transfer rows (with their device table
// and side texts), the payload arena, the transactions with their summaries,
// and the decoded events with their texts, each as the bytes its storage
// holds (capacity, not only what is used: reserved room that was never written
// costs address space only, but a list grown by doubling shows its spare room).
#pragma once

#include <cstdint>
#include <cstdio>

#include "domain/session.hpp"

namespace korvane::bench {

struct PartMemory {
    const char* name = "";
    std::uint64_t count = 0;  // elements of the part
    std::uint64_t bytes = 0;  // bytes its storage holds
};

struct SessionMemory {
    PartMemory rows{"rows"};
    PartMemory transactions{"transactions"};
    PartMemory events{"events"};
    PartMemory payloads{"payloads"};

    std::uint64_t total() const {
        return rows.bytes + transactions.bytes + events.bytes + payloads.bytes;
    }
};

inline SessionMemory measure_session_memory(const CaptureSession& session) {
    SessionMemory m;
    const TransferTable& rows = session.transfers;
    m.rows.count = rows.size();
    m.rows.bytes = rows.memory_bytes() - rows.payload_memory_bytes();
    m.payloads.count = rows.size();
    m.payloads.bytes = rows.payload_memory_bytes();
    m.transactions.count = session.transactions.size();
    m.transactions.bytes = session.transactions.memory_bytes();
    m.events.count = session.document.decoded_events.size();
    m.events.bytes = session.document.decoded_events.memory_bytes();
    return m;
}

// One line per part, per record of the capture.
inline void print_session_memory(const SessionMemory& m, std::uint64_t records) {
    const double n = records != 0 ? static_cast<double>(records) : 1.0;
    for (const PartMemory* part : {&m.rows, &m.transactions, &m.events, &m.payloads}) {
        std::printf("  %-13s %8llu items  %6.1f B/record\n", part->name,
                    static_cast<unsigned long long>(part->count),
                    static_cast<double>(part->bytes) / n);
    }
    std::printf("  %-13s %8s        %6.1f B/record\n", "all", "",
                static_cast<double>(m.total()) / n);
}

}  // namespace korvane::bench
