// Selection and inspector details: the one selected transaction (paired view)
// or transfer row (raw view), the inspector record of the selected row (its
// transfer, hex dump and ASCII text of its payload, and the decoded events,
// descriptors and findings that belong to it) and the payload bytes that count
// as the selected ones.
//
// Invariants: (1) a selection names a packet and, when a transaction carries
// that packet, the whole transaction (its primary, submission and completion
// ids); (2) `inspector` is rebuilt on every selection and only then; (3) the
// Markdown summary follows the selection only while no live capture is active.
// Window thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/workspace.hpp"
#include "usb/diagnostics.hpp"
#include "usb/records.hpp"

namespace korvane {

// ---- selection identity ---------------------------------------------------------

// The packet ids of a selection, and their numbers where they are "packet-{n}".
struct SelectionIdentity {
    std::array<std::string, 3> ids{};
    std::array<std::optional<std::uint32_t>, 3> numbers{};
    std::size_t count = 0;

    // Adds an id (at most three).
    void add(std::string id);
    bool contains(std::string_view id) const;
};

// The ids of the first transaction carrying `packet_id`, else the id alone.
SelectionIdentity selection_identity(const SessionWorkspace& workspace, std::string_view packet_id);

bool event_matches_selection(const SelectionIdentity& selection, const DecodedEvent& event);
// The same for event e of a list, without making the event.
bool event_matches_selection(const SelectionIdentity& selection, const DecodedEventList& events,
                             std::size_t e);
// A node without a packet id never matches.
bool descriptor_matches_selection(const SelectionIdentity& selection,
                                  const UsbDescriptorNode& node);
// Some related entry's id is in the selection (its kind is not looked at).
bool diagnostic_matches_selection(const SelectionIdentity& selection, const Diagnostic& diagnostic);
// The same from the numbers of the related entries' ids (`packets`, one per entry, as the
// workspace lookup's diagnostic_packets holds them), without comparing texts of that form.
bool diagnostic_matches_selection(const SelectionIdentity& selection, const Diagnostic& diagnostic,
                                  std::span<const std::uint64_t> packets);

// ---- selecting --------------------------------------------------------------------

// Selects the row `packet_id` (and the transaction carrying it, when one does;
// otherwise the selected seq stays) and rebuilds the inspector, absent when no
// row has the id.
void select_packet(SessionWorkspace& workspace, std::string_view packet_id);

// Selects the transaction `seq` and its primary packet; an unknown seq leaves
// the packet selection and the inspector as they were.
void select_transaction(SessionWorkspace& workspace, std::uint64_t seq);

// ---- details --------------------------------------------------------------------------

// Absent when no transfer row has the id. The payload is the transaction's
// when the packet belongs to one that has a payload, else the row's own.
std::optional<InspectorDetails> build_inspector_details(const SessionWorkspace& workspace,
                                                        std::string_view packet_id);

// The selected bytes: in the raw view the selected row's own payload first,
// then the selected transaction's payload, then the selected row's; borrowed
// from the session's rows, empty when there is none.
std::span<const std::uint8_t> selected_payload_bytes(const SessionWorkspace& workspace);

}  // namespace korvane
