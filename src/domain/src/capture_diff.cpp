/*
 * Compares a target capture with a reference capture and explains the result row by row.
 * diff_captures flattens both descriptor trees into text maps and compares those, then pairs up
 * the transactions, by longest common subsequence for short lists and by position for longer ones.
 * Pairs with both sides go through judge_pair; one-sided pairs become missing or extra rows. The
 * closing summary is built from the finished rows and counters, so it has to come last.
 */
#include "domain/capture_diff.hpp"

#include <algorithm>

#include "analysis_text.hpp"

namespace korvane {
namespace {

using detail::kEmDash;

constexpr std::string_view kFieldKeySeparator = "::";

// Alignment match: same endpoint and type, and the same SETUP packet apart
// from wLength (or none on both sides).
bool aligns_with(const TransactionView& a, const TransactionView& b) {
    if (a.endpoint() != b.endpoint() || a.transfer_type() != b.transfer_type()) return false;
    const std::optional<UsbSetupPacket> sa = a.setup();
    const std::optional<UsbSetupPacket> sb = b.setup();
    if (sa.has_value() != sb.has_value()) return false;
    if (!sa) return true;
    const UsbSetupPacket& x = *sa;
    const UsbSetupPacket& y = *sb;
    // With wLength left out, the same request with another length still pairs up and becomes one
    // mismatch row; otherwise it would split into a missing and an extra row.
    return x.bm_request_type == y.bm_request_type && x.b_request == y.b_request &&
           x.w_value == y.w_value && x.w_index == y.w_index;
}

// Transfer identity for the verdict: the alignment match plus wLength.
bool same_transfer(const TransactionView& a, const TransactionView& b) {
    // aligns_with has already made sure that both or neither carry a SETUP packet, so b can be
    // dereferenced once a has one.
    return aligns_with(a, b) && (!a.setup() || a.setup()->w_length == b.setup()->w_length);
}

// Positions in the two lists.
struct Pair {
    std::optional<std::size_t> reference;
    std::optional<std::size_t> target;
};

std::vector<Pair> align_by_position(TransactionViews ref, TransactionViews tgt) {
    std::vector<Pair> pairs(std::max(ref.size(), tgt.size()));
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        if (k < ref.size()) pairs[k].reference = k;
        if (k < tgt.size()) pairs[k].target = k;
    }
    return pairs;
}

std::vector<Pair> align_by_subsequence(TransactionViews ref, TransactionViews tgt) {
    const std::size_t n = ref.size();
    const std::size_t m = tgt.size();
    // The extra row and column stay 0 and stand for an empty remainder, so i + 1 and j + 1 need no
    // bounds test.
    const std::size_t stride = m + 1;
    // L[i][j]: longest common subsequence of ref[i..] and tgt[j..].
    std::vector<std::uint32_t> table((n + 1) * stride, 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
        return table[i * stride + j];
    };
    // Filled from the end because a cell needs its neighbours below, to the right and diagonally
    // below.
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            at(i, j) = aligns_with(ref[i], tgt[j]) ? at(i + 1, j + 1) + 1
                                                   : std::max(at(i + 1, j), at(i, j + 1));
        }
    }

    std::vector<Pair> pairs;
    pairs.reserve(n + m);
    std::size_t i = 0;
    std::size_t j = 0;
    // Walks forward along a longest alignment. On a tie the reference side moves first, so
    // reference A B against target A C gives A with A, then B as missing, then C as extra.
    while (i < n && j < m) {
        if (aligns_with(ref[i], tgt[j])) {
            pairs.push_back({i++, j++});
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            pairs.push_back({i++, std::nullopt});
        } else {
            pairs.push_back({std::nullopt, j++});
        }
    }
    for (; i < n; ++i)
        pairs.push_back({i, std::nullopt});
    for (; j < m; ++j)
        pairs.push_back({std::nullopt, j});
    return pairs;
}

std::vector<ByteDiff> payload_differences(std::span<const std::uint8_t> ref,
                                          std::span<const std::uint8_t> tgt) {
    std::vector<ByteDiff> diffs;
    const std::size_t longest = std::max(ref.size(), tgt.size());
    // Stops at kMaxByteDiffs, so the size of the result may be below the true number of
    // differences.
    for (std::size_t k = 0; k < longest && diffs.size() < kMaxByteDiffs; ++k) {
        const bool in_ref = k < ref.size();
        const bool in_tgt = k < tgt.size();
        // Past the end of the shorter side this can't hold: lengths 3 and 5 with equal starts give
        // entries at offsets 3 and 4, with the reference unset.
        if (in_ref && in_tgt && ref[k] == tgt[k]) continue;
        ByteDiff d;
        d.offset = k;
        if (in_ref) d.reference = ref[k];
        if (in_tgt) d.target = tgt[k];
        diffs.push_back(d);
    }
    return diffs;
}

// "STALL (-32)", or "NONE (0)" for an absent status.
void append_status(std::string& out, const std::optional<std::int32_t>& status) {
    if (status) {
        out.append(explain_status(*status).code);
        out.append(" (").append(std::to_string(*status)).push_back(')');
    } else {
        out.append("NONE (0)");
    }
}

// Kind and verdict of a pair with both transactions.
void judge_pair(DiffRow& row, const TransactionView& r, const TransactionView& t) {
    // Byte differences and latency are stored whatever the verdict turns out to be, so a row with
    // a status change can carry both.
    row.byte_diffs = payload_differences(r.payload(), t.payload());
    if (r.duration_us() && t.duration_us()) {
        // Signed before subtracting: a reference of 300 and a target of 180 give -120, a faster
        // target.
        row.latency_delta_us = static_cast<std::int64_t>(*t.duration_us()) -
                               static_cast<std::int64_t>(*r.duration_us());
    }

    std::string& v = row.verdict;
    // The order of the tests ranks the differences and the first hit decides. A transfer with
    // another status that is also slower and has other bytes is reported as a status change alone.
    if (!same_transfer(r, t)) {
        v.append("Transfer mismatch: baseline ").append(r.endpoint_label()).append(" (");
        v.append(r.summary()).append(") vs target ").append(t.endpoint_label()).append(" (");
        v.append(t.summary()).append(").");
        row.kind = DiffKind::Mismatch;
    } else if (r.status() != t.status()) {
        v.append("Status changed from ");
        append_status(v, r.status());
        v.append(" to ");
        append_status(v, t.status());
        v.push_back('.');
        row.kind = DiffKind::StatusChanged;
    } else if (!row.byte_diffs.empty() || r.actual_length() != t.actual_length()) {
        // Also reached with 0 byte diffs, when the stored bytes agree but the actual lengths
        // differ.
        v.append("Payload diverged: ").append(std::to_string(row.byte_diffs.size()));
        v.append(" byte diff(s) (baseline ").append(std::to_string(r.actual_length()));
        v.append(" B vs target ").append(std::to_string(t.actual_length())).append(" B).");
        row.kind = DiffKind::Mismatch;
    } else if (row.latency_delta_us && *row.latency_delta_us >= kLatencyRegressionUs) {
        // A delta of 4560 microseconds, if it meets the threshold, prints as +4.56 ms. Smaller
        // deltas fall through to identical.
        v.append("Latency regressed by +");
        detail::append_fixed(v, static_cast<double>(*row.latency_delta_us) / 1000.0, 2);
        v.append(" ms.");
        row.kind = DiffKind::LatencyRegressed;
    } else {
        v.append("Identical status, endpoint, and payload.");
        row.kind = DiffKind::Identical;
    }
}

// One side's seq, summary, status and label into a row; a side without a
// transaction gets "— {absent}" as its summary.
void copy_side(const std::optional<TransactionView>& t, std::optional<std::uint64_t>& seq,
               std::string& summary, std::optional<std::int32_t>& status, std::string& label,
               std::string_view absent) {
    if (!t) {
        // The label stays untouched, so a missing row keeps the reference's endpoint label.
        // `summary` must arrive empty because the text is appended.
        summary.append(kEmDash).append(absent);
        return;
    }
    seq = t->seq();
    summary = std::string(t->summary());
    status = t->status();
    label = t->endpoint_label();
}

std::vector<DescriptorFieldDiff> descriptor_differences(const TextMap<std::string>& ref,
                                                        const TextMap<std::string>& tgt) {
    // Views into the keys of the two maps, which must not change until the function returns.
    std::vector<std::string_view> keys;
    keys.reserve(ref.size() + tgt.size());
    for (const auto& entry : ref)
        keys.push_back(entry.first);
    for (const auto& entry : tgt) {
        if (!ref.contains(entry.first)) keys.push_back(entry.first);
    }
    // Makes the output order depend on the key text and not on which side a key came from.
    std::sort(keys.begin(), keys.end());

    std::vector<DescriptorFieldDiff> diffs;
    for (const std::string_view key : keys) {
        const auto r = ref.find(key);
        const auto t = tgt.find(key);
        const bool has_r = r != ref.end();
        const bool has_t = t != tgt.end();
        if (has_r && has_t && r->second == t->second) continue;
        // collect_descriptor_fields puts the separator into each key it builds, so it is found.
        // For "Device::PID" the cut is 6 and the field starts at 8.
        const std::size_t cut = key.find(kFieldKeySeparator);
        DescriptorFieldDiff d;
        d.descriptor = std::string(key.substr(0, cut));
        d.field = std::string(key.substr(cut + kFieldKeySeparator.size()));
        if (has_r) d.reference = r->second;
        if (has_t) d.target = t->second;
        diffs.push_back(std::move(d));
    }
    return diffs;
}

std::string comparison_summary(const CaptureDiff& diff) {
    std::string s;
    // A transaction divergence takes precedence; descriptor differences are then left out of the
    // sentence. Row indexes start at 0, so row 4 reads as #5.
    if (diff.first_divergence) {
        const DiffRow& row = diff.rows[*diff.first_divergence];
        s.append("First divergence at #").append(std::to_string(row.index + 1)).append(" (");
        s.append(row.endpoint_label).append("): ").append(row.verdict);
    } else if (!diff.descriptor_diffs.empty()) {
        s.append(std::to_string(diff.descriptor_diffs.size()))
            .append(" descriptor field difference(s) found.");
    } else {
        // Reached when no row diverged, so `identical` equals the row count; two empty captures
        // read as 0.
        s.append("All ").append(std::to_string(diff.identical));
        s.append(" transactions and descriptors match the reference capture.");
    }
    return s;
}

}  // namespace

void collect_descriptor_fields(std::span<const UsbDescriptorNode> descriptors,
                               TextMap<std::string>& fields) {
    for (const UsbDescriptorNode& node : descriptors) {
        for (const auto& [label, value] : node.fields) {
            std::string key;
            key.reserve(node.title.size() + kFieldKeySeparator.size() + label.size());
            key.append(node.title).append(kFieldKeySeparator).append(label);
            // Nodes sharing a title and label collapse into one key, and the last one visited
            // wins.
            fields.insert_or_assign(std::move(key), value);
        }
        collect_descriptor_fields(node.children, fields);
    }
}

CaptureDiff diff_captures(const DiffSide& reference, const DiffSide& target) {
    CaptureDiff diff;
    diff.reference_title = std::string(reference.title);
    diff.target_title = std::string(target.title);

    TextMap<std::string> ref_fields;
    TextMap<std::string> tgt_fields;
    collect_descriptor_fields(reference.descriptors, ref_fields);
    collect_descriptor_fields(target.descriptors, tgt_fields);
    diff.descriptor_diffs = descriptor_differences(ref_fields, tgt_fields);

    const auto ref = reference.transactions;
    const auto tgt = target.transactions;
    // The subsequence table has about n * m cells, so time and memory grow with the product: 1000
    // by 1000 takes some 4 MB. One list at the limit is enough to switch to pairing by position.
    const std::vector<Pair> pairs =
        ref.size() < kMaxAlignedTransactions && tgt.size() < kMaxAlignedTransactions
            ? align_by_subsequence(ref, tgt)
            : align_by_position(ref, tgt);

    diff.rows.reserve(pairs.size());
    for (const Pair& pair : pairs) {
        DiffRow row;
        row.index = diff.rows.size();
        // The target's label wins, so it is copied last.
        std::optional<TransactionView> r, t;
        if (pair.reference) r = ref[*pair.reference];
        if (pair.target) t = tgt[*pair.target];
        copy_side(r, row.reference_seq, row.reference_summary, row.reference_status,
                  row.endpoint_label, " (not in baseline)");
        copy_side(t, row.target_seq, row.target_summary, row.target_status, row.endpoint_label,
                  " (missing in target capture)");

        if (!pair.reference) {
            row.kind = DiffKind::Extra;
            row.verdict = "Extra recovery or unexpected transfer in target capture.";
            ++diff.extra;
        } else if (!pair.target) {
            row.kind = DiffKind::Missing;
            row.verdict = "Transfer present in reference capture did not occur in current capture.";
            ++diff.missing;
        } else {
            judge_pair(row, *r, *t);
            // Counts the row in one of two totals. Together with missing and extra they add up to
            // the number of rows.
            ++(row.kind == DiffKind::Identical ? diff.identical : diff.changed);
        }
        if (row.kind != DiffKind::Identical && !diff.first_divergence) {
            diff.first_divergence = row.index;
        }
        diff.rows.push_back(std::move(row));
    }

    diff.summary = comparison_summary(diff);
    return diff;
}

}  // namespace korvane
