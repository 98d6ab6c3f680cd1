// JSON export: the session's id and title, its document, its paired
// transactions, the number of transfer rows and every payload as hex, in one
// indented object.
#include <algorithm>

#include "base/huge_pages.hpp"
#include "domain/session_json.hpp"
#include "export/export.hpp"

namespace korvane {

std::string build_json_export(const CaptureSession& session) {
    // Payload entries in ascending byte order of their transfer ids.
    std::vector<const PayloadStore::value_type*> payloads;
    payloads.reserve(session.payloads.size());
    for (const auto& entry : session.payloads)
        payloads.push_back(&entry);
    std::sort(payloads.begin(), payloads.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });

    // The indented text runs to about 1.2 KB per transaction and 0.4 KB per
    // decoded event; room reserved generously is never touched, and a text that
    // grows by doubling would copy and fault in nearly twice its size.
    const SessionDocument& doc = session.document;
    std::size_t estimate = 64 * 1024 + session.transactions.size() * 1600 +
                           doc.decoded_events.size() * 640 + doc.diagnostics.size() * 1024 +
                           doc.timeline.size() * 512 + doc.descriptors.size() * 4096 +
                           doc.annotations.size() * 512;
    for (const auto* entry : payloads)
        estimate += 64 + entry->first.size() + 3 * entry->second.size();
    json::Writer writer(json::Style::Indented);
    writer.reserve(estimate);
    writer.begin_object();
    writer.key("sessionId").string(session.document.session_id);
    writer.key("title").string(session.title);
    write_json_session_field(writer, "view", session);
    write_json_transactions_field(writer, "transactions", session.transactions);
    writer.key("packetCount").u64(session.transfers.size());
    writer.key("payloadsHex").begin_object();
    for (const auto* entry : payloads)
        writer.key(entry->first).string(format_hex_bytes(entry->second));
    writer.end_object();
    writer.end_object();
    return std::move(writer).take();
}

}  // namespace korvane
