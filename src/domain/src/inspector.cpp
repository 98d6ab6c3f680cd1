// Selection operations and the inspector record of the selected row.
#include "domain/inspector.hpp"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "usb/helpers.hpp"

namespace korvane {

namespace {

// The payload of the first row with that id, and whether the session holds one.
std::span<const std::uint8_t> stored_payload(const SessionWorkspace& ws, std::string_view id) {
    // The result is a view of bytes held elsewhere, not a copy. An unknown id gives the same empty
    // span as a row without bytes, so a caller that must tell the two apart asks
    // has_stored_payload.
    const auto row = find_transfer_row(ws, id);
    return row ? ws.transfers.payload(*row) : std::span<const std::uint8_t>();
}

// Lets selected_payload_bytes decide whether the raw view can be served from the row itself or has
// to fall back to the selected transaction.
bool has_stored_payload(const SessionWorkspace& ws, std::string_view id) {
    const auto row = find_transfer_row(ws, id);
    return row && ws.transfers.has_payload(*row);
}

// The summary follows the selection only while no live capture is active.
void follow_selection_in_brief(SessionWorkspace& ws) {
    if (!is_capture_active(ws.document.state.status)) refresh_ai_brief(ws);
}

}  // namespace

// ---- selection identity ------------------------------------------------------------

void SelectionIdentity::add(std::string id) {
    // The caller must leave a free slot; the assertion checks this only in builds without NDEBUG.
    assert(count < ids.size());
    // The number is read before the next line moves the text away, and goes in the same slot, so
    // numbers[k] describes ids[k].
    numbers[count] = numbered_text_number(id, kRowIdPrefix);
    ids[count++] = std::move(id);
}

// Searches only the first `count` slots; the unused ones behind them must not take part, or an
// empty id could match.
bool SelectionIdentity::contains(std::string_view id) const {
    return std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count), id) !=
           ids.begin() + static_cast<std::ptrdiff_t>(count);
}

// Gathers the ids under which evidence may name the selection: the primary, submit and complete
// packets of the transaction holding the packet, three at most. Repeated ids are kept; they do no
// harm to a match, but whoever collects by id must remove duplicates.
SelectionIdentity selection_identity(const SessionWorkspace& ws, std::string_view packet_id) {
    SelectionIdentity identity;
    if (const std::optional<TransactionView> t = find_transaction_by_packet(ws, packet_id)) {
        identity.ids[identity.count++] = t->primary_packet_id();
        if (auto submit = t->submit_packet_id())
            identity.ids[identity.count++] = std::move(*submit);
        if (auto complete = t->complete_packet_id())
            identity.ids[identity.count++] = std::move(*complete);
    } else {
        // A packet outside any transaction stands for itself alone.
        identity.ids[identity.count++] = std::string(packet_id);
    }
    // The branches above fill the ids directly and not through add, so their numbers are set here,
    // slot by slot.
    for (std::size_t k = 0; k < identity.count; ++k)
        identity.numbers[k] = numbered_text_number(identity.ids[k], kRowIdPrefix);
    return identity;
}

bool event_matches_selection(const SelectionIdentity& selection, const DecodedEvent& event) {
    return selection.contains(event.packet_id);
}

// Gives the verdict of the overload above without building the event. A selected id without a
// number cannot equal an event's packet number, because an empty optional differs from a filled
// one.
bool event_matches_selection(const SelectionIdentity& selection, const DecodedEventList& events,
                             std::size_t e) {
    const std::optional<std::uint32_t> packet = events.packet_number(e);
    for (std::size_t k = 0; k < selection.count; ++k) {
        // Numbers compare as their texts do; a packet id of another form only as a text.
        if (packet ? selection.numbers[k] == packet : events.packet_id_equals(e, selection.ids[k]))
            return true;
    }
    return false;
}

// A node that records no packet belongs to no selection.
bool descriptor_matches_selection(const SelectionIdentity& selection,
                                  const UsbDescriptorNode& node) {
    return node.packet_id && selection.contains(*node.packet_id);
}

// One matching piece of evidence is enough; a diagnostic without evidence never matches.
bool diagnostic_matches_selection(const SelectionIdentity& selection,
                                  const Diagnostic& diagnostic) {
    return std::any_of(diagnostic.related.begin(), diagnostic.related.end(),
                       [&](const EvidenceRef& ref) { return selection.contains(ref.id); });
}

// `packets` runs parallel to `diagnostic.related`: entry k is the number of the k-th evidence id,
// or kUnnumberedPacket, in which case the text at the same k is compared instead. With selected
// numbers 7 and 8, packets 9 and 7 match at the second entry.
bool diagnostic_matches_selection(const SelectionIdentity& selection, const Diagnostic& diagnostic,
                                  std::span<const std::uint64_t> packets) {
    const auto numbers = std::span(selection.numbers).first(selection.count);
    for (std::size_t k = 0; k < packets.size(); ++k) {
        // Numbers compare as their texts do; an id of another form only as a text.
        const bool named = packets[k] == detail::WorkspaceLookup::kUnnumberedPacket
                               ? selection.contains(diagnostic.related[k].id)
                               : std::any_of(numbers.begin(), numbers.end(),
                                             [&](const std::optional<std::uint32_t>& n) {
                                                 return n && std::uint64_t{*n} == packets[k];
                                             });
        if (named) return true;
    }
    return false;
}

// ---- selecting ------------------------------------------------------------------------

void select_packet(SessionWorkspace& ws, std::string_view packet_id) {
    // The new string is complete before it replaces the old one, so a view into the old selection
    // is still intact while it is read.
    ws.selected_packet_id = std::string(packet_id);
    // `packet_id` may have viewed the selection just replaced: use the copy.
    const std::string& id = *ws.selected_packet_id;
    if (const auto t = find_transaction_by_packet(ws, id)) ws.selected_transaction_seq = t->seq();
    // An id without a row yields no details, which clears the inspector instead of leaving those
    // of the previous packet.
    ws.inspector = build_inspector_details(ws, id);
    follow_selection_in_brief(ws);
}

// The packet and the inspector change only when a transaction has this seq; its primary packet
// then stands for it.
void select_transaction(SessionWorkspace& ws, std::uint64_t seq) {
    ws.selected_transaction_seq = seq;
    if (const auto t = find_transaction_by_seq(ws, seq)) {
        ws.selected_packet_id = t->primary_packet_id();
        ws.inspector = build_inspector_details(ws, *ws.selected_packet_id);
    }
    follow_selection_in_brief(ws);
}

// ---- details ------------------------------------------------------------------------------

std::optional<InspectorDetails> build_inspector_details(const SessionWorkspace& ws,
                                                        std::string_view packet_id) {
    const auto row = find_transfer_row(ws, packet_id);
    if (!row) return std::nullopt;
    const SelectionIdentity identity = selection_identity(ws, packet_id);

    std::span<const std::uint8_t> payload;
    // The transaction's bytes come first, so either packet of a pair shows the same dump. The
    // row's own bytes serve when there is no transaction or its payload is empty.
    if (const auto t = find_transaction_by_packet(ws, packet_id)) payload = t->payload();
    if (payload.empty()) payload = ws.transfers.payload(*row);

    InspectorDetails details;
    details.transfer = ws.transfers.transfer(*row);
    details.hex_dump = format_hex_dump(payload);
    details.ascii_text = format_ascii_bytes(payload);
    const DecodedEventList& events = ws.document.decoded_events;
    // The range lookup needs events in ascending packet order and a number for every id. A single
    // id without one sends the whole query to the scan below.
    const bool by_number =
        events.packet_numbers_ascend() &&
        std::all_of(identity.numbers.begin(),
                    identity.numbers.begin() + static_cast<std::ptrdiff_t>(identity.count),
                    [](const std::optional<std::uint32_t>& n) { return n.has_value(); });
    if (by_number) {
        // The events of each id lie together, found by their numbers; in list order.
        std::vector<std::size_t> found;
        for (std::size_t k = 0; k < identity.count; ++k) {
            const auto [first, last] = events.packet_range(*identity.numbers[k]);
            for (std::size_t e = first; e < last; ++e)
                found.push_back(e);
        }
        // Ranges were collected in id order and ids may repeat. For primary 15, submit 12 and
        // complete 15, with events of 12 at 4 and 5 and of 15 at 8, `found` is 8, 4, 5, 8 and
        // becomes 4, 5, 8, the order the scan would give.
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const std::size_t e : found)
            details.decoded_events.push_back(events[e]);
    } else {
        for (std::size_t e = 0; e < events.size(); ++e) {
            if (event_matches_selection(identity, events, e))
                details.decoded_events.push_back(events[e]);
        }
    }
    // Only the top-level nodes are tested, not their children.
    for (const UsbDescriptorNode& node : ws.document.descriptors) {
        if (descriptor_matches_selection(identity, node)) details.descriptors.push_back(node);
    }
    // Diagnostics by the packet numbers of their evidence; an id of another form as a text.
    const detail::WorkspaceLookup& lookup = diagnostic_lookup(ws);
    const std::vector<Diagnostic>& diagnostics = ws.document.diagnostics;
    std::uint32_t begin = 0;
    // The packet numbers of all diagnostics lie in one array, and diagnostic_ends holds where each
    // one's share stops. Ends of 2, 2, 5 give the first diagnostic entries 0 and 1, the second
    // none and the third 2 to 4. The lookup must therefore describe this same list, in the same
    // order.
    for (std::size_t d = 0; d < diagnostics.size(); ++d) {
        const std::uint32_t end = lookup.diagnostic_ends[d];
        const auto packets = std::span(lookup.diagnostic_packets).subspan(begin, end - begin);
        if (diagnostic_matches_selection(identity, diagnostics[d], packets)) {
            details.diagnostics.push_back(diagnostics[d]);
        }
        begin = end;
    }
    return details;
}

// Picks the bytes in order of preference: the packet's own in the raw view, then the selected
// transaction's, then the packet's again as a fallback. The result is empty when nothing is
// selected or no bytes are found.
std::span<const std::uint8_t> selected_payload_bytes(const SessionWorkspace& ws) {
    const std::optional<std::string>& packet = ws.selected_packet_id;
    if (ws.settings.trace_view_mode == TraceViewMode::RawUrbs && packet &&
        has_stored_payload(ws, *packet)) {
        return stored_payload(ws, *packet);
    }
    if (ws.selected_transaction_seq) {
        if (const auto t = find_transaction_by_seq(ws, *ws.selected_transaction_seq)) {
            const auto bytes = t->payload();
            // An empty transaction payload does not end the search; the selected packet may still
            // have bytes.
            if (!bytes.empty()) return bytes;
        }
    }
    if (packet) return stored_payload(ws, *packet);
    return {};
}

}  // namespace korvane
