// Upkeep of the workspace's caches by the operations that change its lists.
#pragma once

#include <cstddef>

#include "domain/transactions.hpp"
#include "domain/workspace.hpp"

namespace korvane::detail {

// Transactions completed in place by a batch may now name a completion (and a
// new primary) packet: records those ids for the ones already indexed.
void index_completed_transactions(const SessionWorkspace& workspace,
                                  const AssemblyOutcome& outcome);

// Adds the open transactions from position `first` on whose status a linter
// rule counts to the workspace's lint watch.
void watch_open_lint_statuses(SessionWorkspace& workspace, std::size_t first);

}  // namespace korvane::detail
