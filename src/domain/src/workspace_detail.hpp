// Upkeep of the workspace's caches by the operations that change its lists.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "domain/lint.hpp"
#include "domain/transactions.hpp"
#include "domain/workspace.hpp"

namespace korvane::detail {

// Transactions completed in place by a batch may now name a completion (and a
// new primary) packet: records those ids for the ones already indexed.
void index_completed_transactions(const SessionWorkspace& workspace,
                                  const AssemblyOutcome& outcome);

// The live lint state of a whole session: its transactions and descriptors.
LiveLint build_live_lint(TransactionViews transactions,
                         std::span<const UsbDescriptorNode> descriptors);

// Builds the live lint state over the whole session (install, clear).
void reset_live_lint(SessionWorkspace& workspace);

// Brings the live lint state up to date after a batch whose new descriptors
// start at `first_descriptor`. True when a transaction the rules count was
// added, completed or dropped from their count.
bool update_live_lint(SessionWorkspace& workspace, const AssemblyOutcome& outcome,
                      std::size_t first_descriptor);

// The findings of lint_capture over the whole session, from the live state.
std::vector<LintFinding> live_lint_findings(const SessionWorkspace& workspace);

}  // namespace korvane::detail
