// Selection operations and the inspector record of the selected row.
#include "domain/inspector.hpp"

#include <algorithm>
#include <string>

#include "usb/helpers.hpp"

namespace korvane {

namespace {

std::span<const std::uint8_t> stored_payload(const SessionWorkspace& ws, std::string_view id) {
    const auto it = ws.payloads.find(id);
    if (it == ws.payloads.end()) return {};
    return it->second;
}

bool has_stored_payload(const SessionWorkspace& ws, std::string_view id) {
    return ws.payloads.find(id) != ws.payloads.end();
}

// The summary follows the selection only while no live capture is active.
void follow_selection_in_brief(SessionWorkspace& ws) {
    if (!is_capture_active(ws.document.state.status)) refresh_ai_brief(ws);
}

}  // namespace

// ---- selection identity ------------------------------------------------------------

bool SelectionIdentity::contains(std::string_view id) const {
    return std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count), id) !=
           ids.begin() + static_cast<std::ptrdiff_t>(count);
}

SelectionIdentity selection_identity(const SessionWorkspace& ws, std::string_view packet_id) {
    SelectionIdentity identity;
    const UsbTransaction* t = find_transaction_by_packet(ws, packet_id);
    if (!t) {
        identity.ids[identity.count++] = packet_id;
        return identity;
    }
    identity.ids[identity.count++] = t->primary_packet_id;
    if (t->submit_packet_id) identity.ids[identity.count++] = *t->submit_packet_id;
    if (t->complete_packet_id) identity.ids[identity.count++] = *t->complete_packet_id;
    return identity;
}

bool event_matches_selection(const SelectionIdentity& selection, const DecodedEvent& event) {
    return selection.contains(event.packet_id);
}

bool descriptor_matches_selection(const SelectionIdentity& selection,
                                  const UsbDescriptorNode& node) {
    return node.packet_id && selection.contains(*node.packet_id);
}

bool diagnostic_matches_selection(const SelectionIdentity& selection,
                                  const Diagnostic& diagnostic) {
    return std::any_of(diagnostic.related.begin(), diagnostic.related.end(),
                       [&](const EvidenceRef& ref) { return selection.contains(ref.id); });
}

// ---- selecting ------------------------------------------------------------------------

void select_packet(SessionWorkspace& ws, std::string_view packet_id) {
    ws.selected_packet_id = std::string(packet_id);
    // `packet_id` may have viewed the selection just replaced: use the copy.
    const std::string& id = *ws.selected_packet_id;
    if (const UsbTransaction* t = find_transaction_by_packet(ws, id)) {
        ws.selected_transaction_seq = t->seq;
    }
    ws.inspector = build_inspector_details(ws, id);
    follow_selection_in_brief(ws);
}

void select_transaction(SessionWorkspace& ws, std::uint64_t seq) {
    ws.selected_transaction_seq = seq;
    if (const UsbTransaction* t = find_transaction_by_seq(ws, seq)) {
        ws.selected_packet_id = t->primary_packet_id;
        ws.inspector = build_inspector_details(ws, t->primary_packet_id);
    }
    follow_selection_in_brief(ws);
}

// ---- details ------------------------------------------------------------------------------

std::optional<InspectorDetails> build_inspector_details(const SessionWorkspace& ws,
                                                        std::string_view packet_id) {
    const TransferRow* row = find_transfer_row(ws, packet_id);
    if (!row) return std::nullopt;
    const SelectionIdentity identity = selection_identity(ws, packet_id);

    std::span<const std::uint8_t> payload;
    if (const UsbTransaction* t = find_transaction_by_packet(ws, packet_id)) {
        payload = transaction_payload(*t, ws.payloads);
    }
    if (payload.empty()) payload = stored_payload(ws, packet_id);

    InspectorDetails details;
    details.transfer = row->transfer;
    details.hex_dump = format_hex_dump(payload);
    details.ascii_text = format_ascii_bytes(payload);
    for (const DecodedEvent& event : ws.document.decoded_events) {
        if (event_matches_selection(identity, event)) details.decoded_events.push_back(event);
    }
    for (const UsbDescriptorNode& node : ws.document.descriptors) {
        if (descriptor_matches_selection(identity, node)) details.descriptors.push_back(node);
    }
    for (const Diagnostic& diagnostic : ws.document.diagnostics) {
        if (diagnostic_matches_selection(identity, diagnostic)) {
            details.diagnostics.push_back(diagnostic);
        }
    }
    return details;
}

std::span<const std::uint8_t> selected_payload_bytes(const SessionWorkspace& ws) {
    const std::optional<std::string>& packet = ws.selected_packet_id;
    if (ws.settings.trace_view_mode == TraceViewMode::RawUrbs && packet &&
        has_stored_payload(ws, *packet)) {
        return stored_payload(ws, *packet);
    }
    if (ws.selected_transaction_seq) {
        if (const UsbTransaction* t = find_transaction_by_seq(ws, *ws.selected_transaction_seq)) {
            const auto bytes = transaction_payload(*t, ws.payloads);
            if (!bytes.empty()) return bytes;
        }
    }
    if (packet) return stored_payload(ws, *packet);
    return {};
}

}  // namespace korvane
