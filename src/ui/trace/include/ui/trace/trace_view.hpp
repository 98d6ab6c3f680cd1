// The trace view: the trace table of the trace centre (filter bar row, then the empty states
// or the kit's data table in the paired or raw column set, with the row cells), and the left
// sidebar (capture adapter, USB devices, quick filters with their counts, bookmarks). Both are
// drawn anew every pass against the session workspace and the frame's ShellState draft and
// turn every user intent into a UiAction appended to the pass's list; neither writes the
// session.
//
// Invariants: (1) the session workspace is read only; (2) every access by row position is
// bounds-checked (a position outside a list draws and pushes nothing); (3) the texts built here
// are the same in every language; (4) a row's texts are formatted from the session's rows only
// when the row is drawn, into buffers on the stack, so what a pass costs follows the rows in
// view, never the length of the session. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/shell_state.hpp"
#include "app/core/trace_palette.hpp"
#include "app/core/view_pass.hpp"
#include "base/utf8.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/components/tone.hpp"
#include "quarn/i18n/catalog.hpp"
#include "quarn/text.hpp"
#include "quarn/ui.hpp"

namespace korvane::trace {

// ---- cell texts (pure) -------------------------------------------------------------------

struct BadgeText {
    std::string text;
    quarn::Tone tone = quarn::Tone::Neutral;
    friend bool operator==(const BadgeText&, const BadgeText&) = default;
};

// "PEND" tone 0 without a status; else the short code (tone 2), or "{code} ({status})"
// (tone 4) for an error status.
BadgeText paired_result_badge(std::optional<std::int32_t> status);
// "—" without a duration; "{}µs" up to 999; else "{}ms" with two decimals.
std::string latency_text(std::optional<std::uint64_t> duration_us);
// Two decimals, always two digits after the point.
std::string two_decimals(double value);
// ENUM/CTRL 1, BULK/CDC 2, MSC/UVC/ISO 3, anything else 0.
quarn::Tone class_badge_tone(std::string_view badge);
// The status as a signed number or "—"; danger only for a negative status of a completion.
BadgeText raw_result_badge(const TransferRow& row);
// "URB {id} · {preview}" of row i, or "URB {id}" without a preview.
std::string raw_summary_text(const TransferTable& rows, std::size_t i);
// "{bus}:{address}" of row i, 0 for either when absent.
std::string raw_device_text(const TransferTable& rows, std::size_t i);
// The "#" cell: the seq, with a star before it when bookmarked.
std::string seq_text(std::uint64_t seq, bool bookmarked);
// Whether an annotation targets the transaction's primary, submission or completion packet.
bool is_bookmarked(const TransactionView& transaction, const BookmarkSet& bookmarks);

// ---- columns and sorting -------------------------------------------------------------------

// The eight columns of a view mode, labels looked up in `catalog`.
std::vector<quarn::ColumnSpec> trace_columns(TraceViewMode mode, const quarn::Catalog& catalog);
// The column a sort key belongs to (same in both views).
std::uint32_t column_of_sort_key(TraceSortKey key);
// The key a header click on `column` asks for; none for the summary, and for Bus:Dev in the
// raw view.
std::optional<TraceSortKey> sort_key_of_column(TraceViewMode mode, std::uint32_t column);
// The table body's height for the available height: max(available − 40, 160), at least 96,
// 320 when not finite.
float trace_body_height(float available_height);
// The first position among the visible rows of the selection (paired: the selected seq; raw:
// the selected packet id), or none when the selection is hidden or absent.
std::optional<std::uint64_t> selected_visible_position(const SessionWorkspace& workspace,
                                                       TraceViewMode mode);
// The same, scanned again only when the workspace's generation, the view mode or the
// selection changed since the last call with `ctx`.
std::optional<std::uint64_t> cached_selected_visible_position(quarn::Context& ctx,
                                                              const SessionWorkspace& workspace,
                                                              TraceViewMode mode);

// ---- the trace table ---------------------------------------------------------------------------

// What the cell painter reads for one pass.
struct RowCellContext {
    const SessionWorkspace& workspace;
    TraceViewMode mode = TraceViewMode::Paired;
    const BookmarkSet& bookmarks;
    quarn::Color32 dir_in;
    quarn::Color32 dir_out;
    quarn::Color32 error;
    quarn::Color32 text_muted;
};

// Paints the eight cells of the visible row at `position`.
void draw_trace_row_cells(quarn::TableRowPainter& row, std::uint64_t position,
                          const RowCellContext& context);

// The table id the kit keeps the column widths and the follow state under.
inline constexpr std::string_view kTraceTableId = "korvane-tx-datatable";

// The trace centre: filter bar row, then the empty state or the table.
void draw_trace_table(quarn::Ui& ui, const ViewPass& pass);

// ---- filter bar and empty states ----------------------------------------------------------------

void draw_filter_bar(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total,
                     std::uint64_t visible);
// The row count badge: none at 0 rows; "{total}" tone 0 when all are visible; else
// "{visible} / {total}", tone 1 when fewer are visible.
std::optional<BadgeText> row_count_badge(std::uint64_t total, std::uint64_t visible);
// Whether the Reset button shows for these drafts.
bool filters_differ_from_defaults(const ShellState& draft, bool errors_only);
// Whether the applied hex pattern is present, not blank and rejected.
bool applied_hex_is_invalid(const PacketFilter& filter);

enum class EmptyStateKind : std::uint8_t { InvalidHex, Filtered, Live, Ready };
EmptyStateKind empty_state_kind(std::uint64_t total, const SessionWorkspace& workspace);
void draw_trace_empty_state(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total);
// The common width of the two ready buttons and the space before them.
struct ReadyButtonsLayout {
    float width = 176.0f;
    float leading = 0.0f;
};
ReadyButtonsLayout ready_buttons_layout(float live_label_width, float open_label_width,
                                        float available_width);
// A length rounded to a multiple of 1/32 point.
float round_to_32nd(float value);

// ---- the sidebar -------------------------------------------------------------------------------

// "● " before an available adapter's label, "○ " before any other.
std::vector<std::string> adapter_option_labels(std::span<const CaptureAdapter> adapters);
// Title and subtitle of a device row.
std::string device_title(const UsbDeviceSummary& device);
std::string device_subtitle(const UsbDeviceSummary& device);
// The eight preset counts over all transactions (Bookmarked: the number of annotations).
std::array<std::uint64_t, 8> quick_filter_counts(TransactionViews transactions,
                                                 std::size_t annotation_count);
// The same for the workspace, the transactions counted again only when its rows generation
// changed since the last call with `ctx`.
std::array<std::uint64_t, 8> cached_quick_filter_counts(quarn::Context& ctx,
                                                        const SessionWorkspace& workspace);
// The text when it fits `width` in `font` on one line, else the longest prefix with "…".
std::string elide_to_width(quarn::Context& ctx, std::string_view text, const quarn::FontId& font,
                           float width);
// The bisection of elide_to_width against any measure of a text's width.
template <class Measure>
std::string elide_with(std::string_view text, float width, Measure&& measure);

// The sidebar body inside the scroll area "korvane-sidebar-scroll".
void draw_sidebar_scroll(quarn::Ui& ui, const ViewPass& pass);
void draw_trace_sidebar(quarn::Ui& ui, const ViewPass& pass);

// ---- templates ----------------------------------------------------------------------------------

template <class Measure>
std::string elide_with(std::string_view text, float width, Measure&& measure) {
    if (measure(text) <= width) return std::string(text);
    const std::vector<std::size_t> cuts = utf8::boundaries(text);
    std::size_t lo = 0;
    std::size_t hi = cuts.size() - 1;  // characters
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        std::string candidate(text.substr(0, cuts[mid]));
        candidate += "…";
        if (measure(std::string_view(candidate)) <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    std::string result(text.substr(0, cuts[lo]));
    result += "…";
    return result;
}

}  // namespace korvane::trace
