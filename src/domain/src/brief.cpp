/*
 * Renders one capture as Markdown text with a rough token count. build_ai_brief first settles on
 * one transaction (the selected one, else the first error, else the first), and that choice drives
 * the device line, the context table, the focused blocks and the reproducer snippet. The section
 * writers append to one shared string, so the order of the calls is the layout of the text.
 * Sections drop out when an option is off or their data is absent. The token count is taken last,
 * from the finished text.
 */
#include "domain/brief.hpp"

#include <algorithm>

#include "analysis_text.hpp"
#include "domain/format.hpp"
#include "usb/helpers.hpp"
#include "usb/setup.hpp"

namespace korvane {
namespace {

using detail::kEmDash;
using detail::kMiddleDot;

constexpr std::size_t kInitialCapacity = 2048;
// Upper bounds on list entries. Findings and diagnostics are capped separately, so the notes
// section holds at most 6 + 4 = 10 entries.
constexpr std::size_t kMaxFindings = 6;
constexpr std::size_t kMaxDiagnostics = 4;
constexpr std::size_t kMaxDescriptors = 8;
constexpr std::size_t kMaxDescriptorFields = 8;
constexpr std::size_t kMaxBookmarks = 12;

// Position of the failing transaction: the selected one when it exists, else
// the first error, else the first; 0 for an empty list.
std::size_t failing_position(TransactionViews transactions,
                             std::optional<std::uint64_t> selected_seq) {
    // A transaction sits at seq - 1.
    if (selected_seq && *selected_seq >= 1 && *selected_seq <= transactions.size()) {
        // With 8 transactions, seq 5 gives position 4. Seq 0 or 9 fails the range test above and
        // falls through to the error search, so the subtraction can't wrap.
        return static_cast<std::size_t>(*selected_seq - 1);
    }
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        if (transactions[i].is_error()) return i;
    }
    // For an empty list this is not a valid index, so the caller has to check for emptiness before
    // using it.
    return 0;
}

// The failing transaction's device, else the first device, else none.
const UsbDeviceSummary* summary_device(const std::vector<UsbDeviceSummary>& devices,
                                       const std::optional<TransactionView>& failing) {
    if (devices.empty()) return nullptr;
    if (failing) {
        for (const UsbDeviceSummary& d : devices) {
            // The pointer refers into `devices`, so it is good only while that vector stays
            // unchanged.
            if (d.key == failing->device_key()) return &d;
        }
    }
    return &devices.front();
}

// A section heading after the empty line that opens every section.
void begin_section(std::string& out, std::string_view heading) {
    // Earlier text must end in a newline; the first one written here then yields the empty line.
    out.append("\n").append(heading).push_back('\n');
}

void write_device_line(std::string& out, const UsbDeviceSummary& d) {
    // The ids count only as a pair: with a vid but no pid, the name falls back to the key and the
    // backticks hold a dash.
    const bool has_ids = d.vid && d.pid;
    out.append("- **Device**: ");
    if (d.product) {
        out.append(*d.product);
    } else if (has_ids) {
        out.append(*d.vid).append(":").append(*d.pid);
    } else {
        out.append(d.key);
    }
    out.append(" (`");
    if (has_ids) {
        out.append(*d.vid).append(":").append(*d.pid);
    } else {
        out.append(kEmDash);
    }
    out.append("`) ").append(kMiddleDot).append(" Bus ").append(std::to_string(d.bus.value_or(0)));
    out.append(" Addr ").append(std::to_string(d.address.value_or(0)));
    out.append(" ").append(kMiddleDot).append(" Speed: ").append(d.speed.value_or("unknown"));
    out.append(" ").append(kMiddleDot).append(" Class: ");
    out.append(d.device_class.value_or("unknown")).push_back('\n');
}

void write_notes(std::string& out, std::span<const LintFinding> findings,
                 std::span<const Diagnostic> diagnostics) {
    begin_section(out, "## USB Error & Status Notes");
    // Entries keep the caller's order and the cut takes the front of the list, so a severe finding
    // in seventh place is not shown. span::first needs a count within the size, hence the min.
    for (const LintFinding& f : findings.first(std::min(findings.size(), kMaxFindings))) {
        out.append("- **[").append(severity_word(f.severity)).append("] ").append(f.message);
        out.append("** (`").append(f.rule_id).append("`)\n");
        out.append("  - Evidence: ").append(f.detail).push_back('\n');
        out.append("  - Firmware check: ").append(f.fix_hint).push_back('\n');
    }
    for (const Diagnostic& d : diagnostics.first(std::min(diagnostics.size(), kMaxDiagnostics))) {
        out.append("- **[").append(severity_word(d.severity)).append("] ").append(d.title);
        out.append("**: ").append(d.evidence).append(" ").append(kEmDash).append(" *");
        out.append(d.suggested_action).append("*\n");
    }
}

void write_descriptors(std::string& out, std::span<const UsbDescriptorNode> descriptors) {
    begin_section(out, "## Captured USB Descriptors");
    for (const UsbDescriptorNode& node :
         descriptors.first(std::min(descriptors.size(), kMaxDescriptors))) {
        out.append("- **").append(node.title).append("** (").append(node.kind).append("): ");
        std::size_t written = 0;
        for (const auto& [label, value] : node.fields) {
            if (written == kMaxDescriptorFields) break;
            if (written++) out.append(", ");
            out.append(label).append("=").append(value);
        }
        out.push_back('\n');
    }
}

void write_window_row(std::string& out, const TransactionView& t, bool selected) {
    // The error mark wins over the selection mark: a selected failing row starts with `!#`, not
    // `>#`.
    out.append("| ").append(t.is_error() ? "!" : selected ? ">" : "");
    out.append("#").append(std::to_string(t.seq())).append(" | ");
    detail::append_fixed(out, t.rel_ms(), 2);
    out.append(" | `").append(t.endpoint_label()).append("` | ").append(t.badge()).append(" | ");
    if (t.duration_us()) {
        // Microseconds to milliseconds in floating point, so 4850 prints as 4.85ms; integer
        // division would give 4.
        detail::append_fixed(out, static_cast<double>(*t.duration_us()) / 1000.0, 2);
        out.append("ms");
    } else {
        out.append(kEmDash);
    }
    out.append(" | ");
    if (t.status()) {
        out.append(explain_status(*t.status()).code);
        out.append(" (").append(std::to_string(*t.status())).append(")");
    } else {
        out.append(kEmDash);
    }
    out.append(" | ").append(t.summary()).append(" |\n");
}

// Writes the table and the focused blocks; returns the number of table rows.
std::uint64_t write_context_window(std::string& out, TransactionViews transactions,
                                   std::size_t failing, std::optional<std::uint64_t> selected_seq,
                                   const BriefOptions& options) {
    const std::uint64_t w = options.context_window;
    // The list must not be empty and `failing` must be below n, or the subtraction for `end` would
    // wrap.
    const std::size_t n = transactions.size();
    // Clamped at the list start: failing 2 with a window of 5 gives 0 instead of a wrapped
    // difference.
    const std::size_t first = failing >= w ? failing - static_cast<std::size_t>(w) : 0;
    // Compares the rows left after the failing one with w before adding, so a huge window can't
    // overflow. With n = 20, failing = 10 and w = 3 the range is 7 up to but not including 14,
    // seven rows.
    const std::size_t end = n - failing - 1 <= w ? n : failing + static_cast<std::size_t>(w) + 1;
    std::string heading = "## Failing Context Window (Tx #";
    heading.append(std::to_string(transactions[first].seq())).append("..#");
    heading.append(std::to_string(transactions[end - 1].seq())).append(")");
    begin_section(out, heading);
    out.append("| # | +ms | EP | Type | Lat | Status | Summary |\n");
    out.append("|---|-----|----|------|-----|--------|---------|\n");
    for (std::size_t i = first; i < end; ++i) {
        const TransactionView t = transactions[i];
        write_window_row(out, t, selected_seq && t.seq() == *selected_seq);
    }

    // The focused blocks follow the failing position, which differs from selected_seq when the
    // selection is out of range.
    const TransactionView focus = transactions[failing];
    const std::string seq = std::to_string(focus.seq());
    if (focus.setup()) {
        begin_section(out, "### Focused Tx #" + seq + " Setup Packet");
        for (const auto& [label, value] : describe_setup_packet(*focus.setup()).field_rows) {
            out.append("- `").append(label).append("`: ").append(value).push_back('\n');
        }
    }
    const auto payload = focus.payload();
    if (!payload.empty()) {
        begin_section(out, "### Focused Tx #" + seq + " Payload (" +
                               std::to_string(payload.size()) + " bytes total)");
        // The heading above gives the full size while the dump stops here. The min can't exceed
        // payload.size(), so the cast back loses nothing.
        const std::size_t shown = static_cast<std::size_t>(
            std::min<std::uint64_t>(options.payload_bytes, payload.size()));
        out.append("```text\n").append(format_hex_bytes(payload.first(shown))).append("\n```\n");
    }
    return end - first;
}

void write_comparison(std::string& out, const CaptureDiff& diff) {
    begin_section(out, "## Comparison vs Reference Capture (`" + diff.reference_title + "`)");
    out.append("- Verdict: ").append(diff.summary).push_back('\n');
    out.append("- Summary: ").append(std::to_string(diff.identical)).append(" matched, ");
    // diff_captures counts mismatches, status changes and latency regressions together as changed.
    out.append(std::to_string(diff.changed)).append(" changed, ");
    out.append(std::to_string(diff.missing)).append(" missing, ");
    out.append(std::to_string(diff.extra)).append(" extra\n");
}

void write_bookmarks(std::string& out, std::span<const SessionAnnotation> annotations) {
    begin_section(out, "## Engineer Bookmarks & Notes");
    for (const SessionAnnotation& a :
         annotations.first(std::min(annotations.size(), kMaxBookmarks))) {
        out.append("- `").append(a.target_id).append("`: ").append(a.text).push_back('\n');
    }
}

void write_reproducer(std::string& out, const TransactionView& focus,
                      const UsbDeviceSummary* device, ReproLanguage language) {
    begin_section(
        out,
        std::string("## Reproducer Snippet (").append(repro_language_label(language)).append(")"));
    out.append("```").append(repro_language_fence(language)).push_back('\n');
    // `device` is null here when the document lists no devices.
    out.append(generate_reproducer(repro_transaction(focus), focus.payload(), device, language));
    out.append("\n```\n");
}

}  // namespace

// Four bytes count as one token, rounded down: 4100 bytes give 1025. Bytes are counted, not
// characters, so an em dash weighs three. Texts under four bytes still give 1.
std::uint64_t estimate_brief_tokens(std::string_view markdown) {
    return std::max<std::uint64_t>(markdown.size() / 4, 1);
}

AiBrief build_ai_brief(const SessionDocument& document, TransactionViews transactions,
                       std::span<const LintFinding> findings, const CaptureDiff* diff,
                       std::optional<std::uint64_t> selected_seq, const BriefOptions& options) {
    AiBrief brief;
    std::string& out = brief.markdown;
    out.reserve(kInitialCapacity);

    const std::size_t failing = failing_position(transactions, selected_seq);
    std::optional<TransactionView> focus;
    // failing_position returns 0 for an empty list too, so focus stays empty here instead of
    // reading an element that isn't there.
    if (!transactions.empty()) focus = transactions[failing];
    const UsbDeviceSummary* device = summary_device(document.devices, focus);

    out.append("# USB Capture Summary (Korvane)\n");
    out.append("- **Session**: `").append(document.session_id).append("` | **Transactions**: ");
    out.append(std::to_string(transactions.size())).append(" | **Errors**: ");
    out.append(std::to_string(document.statistics.error_count)).append(" | **Total Bytes**: ");
    out.append(std::to_string(document.statistics.total_bytes)).push_back('\n');
    if (device) write_device_line(out, *device);

    if (options.diag && (!findings.empty() || !document.diagnostics.empty())) {
        write_notes(out, findings, document.diagnostics);
    }
    if (options.desc && !document.descriptors.empty()) {
        write_descriptors(out, document.descriptors);
    }
    if (options.window && focus) {
        // Runs only with a focus, which meets the non-empty precondition of the table. Otherwise
        // window_rows keeps its initial value.
        brief.window_rows = write_context_window(out, transactions, failing, selected_seq, options);
    }
    if (options.diff && diff) write_comparison(out, *diff);
    // Bookmarks have no option of their own.
    if (!document.annotations.empty()) write_bookmarks(out, document.annotations);
    if (options.code && focus) write_reproducer(out, *focus, device, options.language);

    brief.tokens = estimate_brief_tokens(out);
    return brief;
}

}  // namespace korvane
