// The rows of the Descriptors workspace's tree: one row per device of the session, each
// followed by the descriptor trees that belong to it, flattened depth first. The list is the
// one model the tree pane, the detail pane and its cards read.
//
// Invariants: (1) ids are unique within one list ("dev-{i}-{key}" for device i, "{path}-{id}"
// for a descriptor, the path "d{j}" for root j in session order and "{path}_{k}" for child k);
// (2) every `parent_id` names a row earlier in the list; (3) entry i of `guides` tells
// whether the ancestor at level i + 1 (the row itself for the last entry) has a sibling after
// it. Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/session.hpp"

namespace korvane::descriptors {

// One stat cell of a device row: the catalog key of its label and its value.
struct DescriptorStat {
    std::string_view key;
    std::string value;
    friend bool operator==(const DescriptorStat&, const DescriptorStat&) = default;
};

using FieldPair = std::pair<std::string, std::string>;
using Crumb = std::pair<std::string, std::string>;  // (row id, title)

struct DescriptorTreeRow {
    std::string id;
    std::vector<bool> guides;
    std::string title;
    std::string subtitle;
    std::vector<Crumb> crumbs;
    std::string kind_label;
    std::vector<FieldPair> fields;
    std::optional<std::string> parent_id;
    std::optional<std::string> packet_id;
    std::optional<std::array<DescriptorStat, 4>> stats;
    std::string_view badge;  // "USB", "DEV", "CFG", "IF", "EP", "BOS" or "DESC"
    std::uint64_t depth = 0;
    bool is_last = false;
    std::uint8_t tone = 0;  // 0 muted, 1 accent, 2 success, 3 warning, 4 danger

    friend bool operator==(const DescriptorTreeRow&, const DescriptorTreeRow&) = default;
};

// The rows of the session's devices and descriptor roots: each device row followed by the
// roots whose device key is its key, in session order; roots of no listed device hang under
// the first device; without devices every root sits at depth 0.
std::vector<DescriptorTreeRow> build_descriptor_tree_rows(
    const std::vector<UsbDeviceSummary>& devices, const std::vector<UsbDescriptorNode>& roots);

// Appends `node` and its subtree, depth first (the node before its children).
void flatten_descriptor_node(const UsbDescriptorNode& node,
                             const std::optional<std::string>& parent_id, std::uint64_t depth,
                             bool is_last, std::vector<bool> guides,
                             const std::vector<Crumb>& parent_crumbs, const std::string& path,
                             std::vector<DescriptorTreeRow>& out);

// "USB" for an absent or blank speed; the known speeds by name ("480" "480 Mbps
// (High-Speed)"); any other text trimmed.
std::string link_speed_name(const std::optional<std::string>& speed);

// The first `n` entries as "{label}: {value}".
std::vector<std::string> format_field_lines(const std::map<std::string, std::string>& fields,
                                            std::size_t n);
std::vector<FieldPair> collect_field_pairs(const std::map<std::string, std::string>& fields);
// Every row whose parent is `row`, in list order.
std::vector<const DescriptorTreeRow*> collect_child_entries(
    const std::vector<DescriptorTreeRow>& rows, const DescriptorTreeRow& row);
std::vector<std::string> format_field_pair_lines(const std::vector<FieldPair>& pairs);

}  // namespace korvane::descriptors
