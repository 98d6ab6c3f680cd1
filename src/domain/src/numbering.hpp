// Session-wide numbering of decoded records, shared by the importer and the
// example builder: "desc-{k}", "ev-{k}" and "diag-{k}" with k the number of
// records already in the list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "usb/diagnostics.hpp"
#include "usb/records.hpp"

namespace korvane::detail {

// Gives the node "desc-{k}" unless the decoder named it.
inline void number_descriptor(UsbDescriptorNode& node, const std::vector<UsbDescriptorNode>& list) {
    if (node.id.empty()) node.id = numbered_text("desc-", list.size());
}

// Appends the events, naming those the decoder left unnamed "ev-{k}".
template <typename List>
void append_numbered_events(List& list, std::vector<DecodedEvent> events) {
    for (DecodedEvent& event : events) {
        if (event.id.empty()) event.id = numbered_text("ev-", list.size());
        list.push_back(std::move(event));
    }
}

// Appends the findings, each renamed "diag-{k}".
inline void append_numbered_diagnostics(std::vector<Diagnostic>& list,
                                        std::vector<Diagnostic> diagnostics) {
    for (Diagnostic& d : diagnostics) {
        d.id = numbered_text("diag-", list.size());
        list.push_back(std::move(d));
    }
}

}  // namespace korvane::detail
