// Capture summary: a Markdown document about the active capture for a colleague
// or an assistant (totals, device, lint findings and diagnostics, the first
// descriptors, a window of transactions around the failing or selected one with
// its SETUP packet and payload, the comparison verdict, bookmarks and a
// reproducer snippet), with a size estimate in tokens.
//
// Invariants: (1) every section is bounded (6 findings, 4 diagnostics, 8
// descriptors of 8 fields, 2 * context_window + 1 table rows, 12 bookmarks,
// payload_bytes payload bytes); (2) every line ends with a line feed.
// Pure; any thread (the workspace calls it on the window thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/capture_diff.hpp"
#include "domain/lint.hpp"
#include "domain/repro.hpp"
#include "domain/session.hpp"
#include "domain/transactions.hpp"

namespace korvane {

// ---- records ------------------------------------------------------------------------

struct BriefOptions {
    std::uint64_t context_window = 4;  // transactions on each side of the failing one
    std::uint64_t payload_bytes = 64;  // payload bytes shown in the focused payload block
    ReproLanguage language = ReproLanguage::Python;
    bool desc = true;    // descriptors section
    bool diag = true;    // error and status notes section
    bool window = true;  // context window with the focused SETUP and payload blocks
    bool diff = true;    // comparison section
    bool code = true;    // reproducer section

    friend bool operator==(const BriefOptions&, const BriefOptions&) = default;
};

// One of the sections above that can be turned off; a value out of range names none.
enum class BriefOption : std::uint8_t { Desc = 0, Diag = 1, Window = 2, Diff = 3, Code = 4 };

struct AiBrief {
    std::string markdown;
    std::uint64_t tokens = 1;       // estimate_brief_tokens of the markdown
    std::uint64_t window_rows = 0;  // rows of the context window table, 0 without one

    friend bool operator==(const AiBrief&, const AiBrief&) = default;
};

// ---- building -----------------------------------------------------------------------

// The summary of a session. `diff` is null without a reference capture;
// `selected_seq` names the selected transaction, when there is one.
AiBrief build_ai_brief(const SessionDocument& document, TransactionViews transactions,
                       std::span<const LintFinding> findings, const CaptureDiff* diff,
                       std::optional<std::uint64_t> selected_seq, const BriefOptions& options);

// The byte length divided by 4, at least 1.
std::uint64_t estimate_brief_tokens(std::string_view markdown);

}  // namespace korvane
