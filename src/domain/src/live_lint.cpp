// The live lint state of the workspace: the few transactions the linter's
// protocol and timing rules count, kept in list order as batches arrive, so
// that a rerun of the linter costs what those rules count rather than the
// whole session.
//
// The rules (lint_capture) read, of the transactions, only: control and bulk
// stalls and overflows (by status), CLEAR_FEATURE(ENDPOINT_HALT) requests (by
// SETUP) and the slowest interrupt transfer at or above the jitter threshold,
// the earliest on a tie. Keeping every transaction with such a status or
// SETUP (is_lint_protocol_evidence), and the one slowest interrupt
// (lint_jitter_duration), gives lint_capture the same findings.
// A transaction changes only when a batch completes it, and only once.
#include <algorithm>

#include "workspace_detail.hpp"

namespace korvane::detail {

namespace {

class LiveLintUpdate {
  public:
    LiveLintUpdate(TransactionViews transactions, LiveLint& state)
        : transactions_(transactions), state_(state) {}

    // Offers the transaction at `p` to the jitter rule, then files it.
    void visit(std::size_t p) {
        offer_slowest_interrupt(p);
        sync(p);
    }

    bool changed() const { return changed_; }

  private:
    void offer_slowest_interrupt(std::size_t p) {
        const auto d = lint_jitter_duration(transactions_[p]);
        if (!d) return;
        const auto& best = state_.slowest_interrupt;
        if (best) {
            const std::uint64_t b = *transactions_[*best].duration_us();
            if (*d < b || (*d == b && p > *best)) return;
            if (p == *best) return;
        }
        const std::optional<std::size_t> previous = best;
        state_.slowest_interrupt = p;
        changed_ = true;
        if (previous) sync(*previous);
    }

    // Puts the position `p` in the kept list, or takes it out, as the rules
    // now count its transaction (a counted one may have just changed).
    void sync(std::size_t p) {
        // The kinds it counts as (a change of any is a change of the findings); any at all
        // is what the protocol rules count.
        const std::uint8_t kinds = lint_evidence_kinds(transactions_[p]);
        auto& positions = state_.positions;
        const auto at = std::lower_bound(positions.begin(), positions.end(), p);
        const bool kept = at != positions.end() && *at == p;
        if (kinds != 0 || state_.slowest_interrupt == p) {
            if (!kept) positions.insert(at, p);
            if (!kept || p == state_.slowest_interrupt) changed_ = true;
        } else if (kept) {
            positions.erase(at);
            changed_ = true;
        } else {
            return;  // counted neither before nor now: in no list of a kind
        }
        for (std::size_t k = 0; k < state_.by_kind.size(); ++k) {
            auto& list = state_.by_kind[k];
            const auto in = std::lower_bound(list.begin(), list.end(), p);
            const bool listed = in != list.end() && *in == p;
            const bool wanted = (kinds & (1u << k)) != 0;
            if (wanted && !listed) {
                list.insert(in, p);
                changed_ = true;
            } else if (!wanted && listed) {
                list.erase(in);
                changed_ = true;
            }
        }
    }

    TransactionViews transactions_;
    LiveLint& state_;
    bool changed_ = false;
};

}  // namespace

LiveLint build_live_lint(TransactionViews transactions,
                         std::span<const UsbDescriptorNode> descriptors) {
    LiveLint state;
    LiveLintUpdate update(transactions, state);
    for (std::size_t p = 0; p < transactions.size(); ++p)
        update.visit(p);
    lint_descriptors(descriptors, state.descriptor_findings);
    return state;
}

void reset_live_lint(SessionWorkspace& ws) {
    ws.live_lint = build_live_lint(ws.transaction_views(), ws.document.descriptors);
}

bool update_live_lint(SessionWorkspace& ws, const AssemblyOutcome& outcome,
                      std::size_t first_descriptor) {
    LiveLintUpdate update(ws.transaction_views(), ws.live_lint);
    for (const TransactionUpdate& u : outcome.updates) {
        if (u.index < ws.transactions.size()) update.visit(static_cast<std::size_t>(u.index));
    }
    for (std::size_t p = outcome.first_new_index; p < ws.transactions.size(); ++p) {
        update.visit(p);
    }
    const auto& descriptors = ws.document.descriptors;
    if (first_descriptor < descriptors.size()) {
        lint_descriptors(std::span(descriptors).subspan(first_descriptor),
                         ws.live_lint.descriptor_findings);
    }
    return update.changed();
}

std::vector<LintFinding> live_lint_findings(const SessionWorkspace& ws) {
    const LiveLint& live = ws.live_lint;
    std::vector<LintFinding> findings = live.descriptor_findings;
    const auto first = [](const std::vector<std::size_t>& list) {
        return list.empty() ? std::nullopt : std::optional<std::size_t>(list.front());
    };
    ProtocolSummary summary;
    summary.clear_halts = live.by_kind[0].size();
    summary.control_stalls = live.by_kind[1].size();
    summary.first_control_stall = first(live.by_kind[1]);
    summary.bulk_stalls = live.by_kind[2].size();
    summary.first_bulk_stall = first(live.by_kind[2]);
    summary.first_overflow = first(live.by_kind[3]);
    summary.slowest_interrupt = live.slowest_interrupt;
    append_protocol_findings(ws.transaction_views(), summary, findings);
    return findings;
}

}  // namespace korvane::detail
