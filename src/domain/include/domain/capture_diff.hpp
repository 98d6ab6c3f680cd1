// Capture comparison: the active capture (target, "Current B") set beside a
// reference capture (baseline, "Reference A"). Which descriptor fields differ,
// how the two transaction lists align, and where they first diverge.
//
// Invariants: (1) rows[i].index == i; (2) identical + changed + missing + extra
// == rows.size(); (3) a row holds at most kMaxByteDiffs byte differences;
// (4) lists of kMaxAlignedTransactions or more on either side are paired by
// position, shorter ones by a longest common subsequence. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/transactions.hpp"
#include "usb/records.hpp"

namespace korvane {

// ---- result records --------------------------------------------------------------

enum class DiffKind : std::uint8_t {
    Identical = 0,
    StatusChanged = 1,
    Mismatch = 2,  // transfer mismatch or payload divergence
    LatencyRegressed = 3,
    Missing = 4,  // only in the reference
    Extra = 5,    // only in the target
};

struct ByteDiff {
    std::uint64_t offset = 0;
    std::optional<std::uint8_t> reference;  // absent past the end of that payload
    std::optional<std::uint8_t> target;

    friend bool operator==(const ByteDiff&, const ByteDiff&) = default;
};

struct DescriptorFieldDiff {
    std::string descriptor;  // the node's title
    std::string field;       // the field label
    std::optional<std::string> reference;
    std::optional<std::string> target;

    friend bool operator==(const DescriptorFieldDiff&, const DescriptorFieldDiff&) = default;
};

// One aligned pair of transactions.
struct DiffRow {
    std::optional<std::uint64_t> reference_seq;
    std::optional<std::uint64_t> target_seq;
    std::optional<std::int64_t> latency_delta_us;  // target minus reference duration
    std::string endpoint_label;                    // the target's, else the reference's
    std::string reference_summary;
    std::string target_summary;
    std::vector<ByteDiff> byte_diffs;
    std::string verdict;
    std::optional<std::int32_t> reference_status;
    std::optional<std::int32_t> target_status;
    std::size_t index = 0;
    DiffKind kind = DiffKind::Identical;

    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

struct CaptureDiff {
    std::optional<std::size_t> first_divergence;  // index of the first non-identical row
    std::string reference_title;
    std::string target_title;
    // One-line verdict of the whole comparison.
    std::string summary;
    std::vector<DescriptorFieldDiff> descriptor_diffs;  // ascending key order
    std::vector<DiffRow> rows;
    std::uint64_t identical = 0;
    std::uint64_t changed = 0;  // both sides present, kind not identical
    std::uint64_t missing = 0;
    std::uint64_t extra = 0;

    friend bool operator==(const CaptureDiff&, const CaptureDiff&) = default;
};

// Byte differences recorded per row.
inline constexpr std::size_t kMaxByteDiffs = 64;
// Lists this long or longer are paired by position (the alignment table would
// grow with the product of both lengths).
inline constexpr std::size_t kMaxAlignedTransactions = 601;
// A target slower by at least this many microseconds has regressed.
inline constexpr std::int64_t kLatencyRegressionUs = 5000;

// ---- comparison --------------------------------------------------------------------

// One side of a comparison: borrowed parts of a session.
struct DiffSide {
    std::string_view title;
    std::span<const UsbDescriptorNode> descriptors;  // top-level nodes
    TransactionViews transactions;                   // capture order, with their rows and payloads
};

CaptureDiff diff_captures(const DiffSide& reference, const DiffSide& target);

// Adds "{title}::{label}" -> value for every field of every node and all their
// descendants, each node before its children; a repeated key takes the value
// visited later.
void collect_descriptor_fields(std::span<const UsbDescriptorNode> descriptors,
                               TextMap<std::string>& fields);

}  // namespace korvane
