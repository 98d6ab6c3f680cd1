// Capture linter: engineering findings over a capture's decoded descriptor
// trees (one finding per offending node) and its paired transactions (at most
// one finding per protocol or timing rule), each with evidence, a firmware fix
// hint and a dotted rule id.
//
// Invariants: (1) descriptor findings come first, in pre-order of the trees;
// (2) then at most one finding each for EP0 stall, bulk stall, babble and
// interrupt jitter, in that order; (3) one pass over the transactions.
// Pure; any thread.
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

// ---- findings and rule ids ---------------------------------------------------------

inline constexpr std::string_view kLintInvalidEp0Mps = "lint.descriptor.invalid-ep0-mps";
inline constexpr std::string_view kLintHighBusPower = "lint.descriptor.high-bus-power";
inline constexpr std::string_view kLintEp0Stall = "lint.protocol.ep0-stall";
inline constexpr std::string_view kLintBulkStall = "lint.protocol.bulk-stall";
inline constexpr std::string_view kLintBabbleOverflow = "lint.protocol.babble-overflow";
inline constexpr std::string_view kLintInterruptJitter = "lint.timing.interrupt-jitter";

struct LintFinding {
    std::optional<std::uint64_t> tx_seq;  // absent for descriptor findings
    std::string message;
    std::string detail;
    std::string fix_hint;
    std::string_view rule_id;  // one of the kLint* ids
    Severity severity = Severity::Info;

    friend bool operator==(const LintFinding&, const LintFinding&) = default;
};

// An interrupt transaction this slow or slower counts as jitter.
inline constexpr std::uint64_t kInterruptJitterUs = 15000;

// ---- what the rules read of a transaction ---------------------------------------------

// A stall or overflow status, or a CLEAR_FEATURE(ENDPOINT_HALT) request: the
// transactions the protocol rules count.
bool is_lint_protocol_evidence(const TransactionView& transaction);

// What the protocol rules count of one transaction, as flags: not zero exactly when
// is_lint_protocol_evidence.
enum LintEvidenceKind : std::uint8_t {
    kEvidenceClearHalt = 1 << 0,     // a CLEAR_FEATURE(ENDPOINT_HALT) request
    kEvidenceControlStall = 1 << 1,  // a control transfer that stalled
    kEvidenceBulkStall = 1 << 2,     // a bulk transfer that stalled
    kEvidenceOverflow = 1 << 3,      // an overflow status
    kEvidenceOtherStall = 1 << 4,    // a stall of another transfer type (counted by no rule)
};
std::uint8_t lint_evidence_kinds(const TransactionView& transaction);

// What the protocol and timing rules counted over a list: how many of each
// kind, the positions of the first of each kind, and the slowest interrupt
// transaction at or above the jitter threshold (the earliest on a tie).
struct ProtocolSummary {
    std::uint64_t clear_halts = 0;
    std::uint64_t control_stalls = 0;
    std::uint64_t bulk_stalls = 0;
    std::optional<std::size_t> first_control_stall;
    std::optional<std::size_t> first_bulk_stall;
    std::optional<std::size_t> first_overflow;
    std::optional<std::size_t> slowest_interrupt;
};

// Appends the protocol and timing findings of that summary (positions into
// `transactions`), as lint_capture words them.
void append_protocol_findings(TransactionViews transactions, const ProtocolSummary& summary,
                              std::vector<LintFinding>& findings);
// The duration of an interrupt transaction at or above kInterruptJitterUs, by
// which the jitter rule ranks it; none for every other transaction.
std::optional<std::uint64_t> lint_jitter_duration(const TransactionView& transaction);

// ---- linting -------------------------------------------------------------------------

// Descriptor findings followed by protocol and timing findings.
std::vector<LintFinding> lint_capture(std::span<const UsbDescriptorNode> descriptors,
                                      TransactionViews transactions);

// Appends the findings of the descriptor rules, visiting every node before its
// children.
void lint_descriptors(std::span<const UsbDescriptorNode> descriptors,
                      std::vector<LintFinding>& findings);

// Appends the protocol and timing findings that lint_capture gives for the
// transactions at `positions` (ascending) of `transactions` alone.
void lint_transactions_at(TransactionViews transactions, std::span<const std::size_t> positions,
                          std::vector<LintFinding>& findings);

}  // namespace korvane
