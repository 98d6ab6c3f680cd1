// The kit's data table: a framed card with a header of labelled, resizable and sortable columns
// over a scrolling body that lays out only the rows in view (millions of rows cost what a few
// dozen do), with keyboard selection, striped rows, a follow-tail mode that keeps the newest row
// in view until the user scrolls back, and text, monospace, muted and badge cells. The caller
// hands the column specs, the number of rows it holds and a cell painter; the table never sees
// the records.
//
// Invariants:
//   (1) Column widths are fitted afresh every pass until the user drags a grip; from then on
//       they live in per-id memory ("col-widths") until a double click on a grip. Nothing of
//       the table is persisted.
//   (2) Row positions are handed out relative to the view (the runtime's 64-bit offsets), so a
//       table of 10,000,000 rows never forms a large float coordinate; the follow state keeps
//       its offset as a double for the same reason.
//   (3) Row widgets skip the region's automatic ids ahead by the first visible row, so widgets
//       inside rows keep their ids while the list scrolls.
//   (4) A row height that is not a positive finite number is replaced by the density's default.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/components/tone.hpp"
#include "quarn/theme/theme.hpp"
#include "quarn/ui.hpp"

namespace quarn {

// ---- columns ---------------------------------------------------------------------------------

enum class ColumnAlign : uint8_t { Left = 0, Center = 1, Right = 2 };

// How a column's width is specified.
struct ColumnWidth {
    struct Fixed {
        float width = 0.0f;  // points
    };
    struct Flex {
        float weight = 1.0f;
        float minimum = 0.0f;  // points
    };
    std::variant<Fixed, Flex> rule;

    static ColumnWidth fixed(float width) { return {Fixed{width}}; }
    static ColumnWidth flex(float weight, float minimum) { return {Flex{weight, minimum}}; }
    bool is_flex() const { return std::holds_alternative<Flex>(rule); }
};

struct ColumnSpec {
    std::string label;
    ColumnWidth width = ColumnWidth::flex(1.0f, 0.0f);
    bool sortable = false;
    ColumnAlign align = ColumnAlign::Left;
};

// The order of a sorted column; Unsorted: nothing is sorted.
enum class SortOrder : uint8_t { Ascending = 0, Descending = 1, Unsorted = 2 };

// The caller's sort: with Unsorted the column is ignored.
struct SortState {
    uint32_t column = 0;
    SortOrder direction = SortOrder::Unsorted;
    bool operator==(const SortState&) const = default;
};

// What a click on a sortable header asks for (Ascending or Descending).
struct SortRequest {
    uint32_t column = 0;
    SortOrder direction = SortOrder::Ascending;
    bool operator==(const SortRequest&) const = default;
};

// ---- the call --------------------------------------------------------------------------------

inline constexpr std::string_view kDefaultEmptyTitle = "No records to display";
inline constexpr std::string_view kDefaultEmptyDescription =
    "Adjust your active filters or add an item to populate this table.";

// Borrowed for one call.
struct DataTableSpec {
    Id id;  // combined with the parent region's id
    std::span<const ColumnSpec> columns;
    std::optional<uint64_t> selected_row;
    std::optional<uint64_t> total_rows;  // rows that exist in all, when the caller holds a part
    std::optional<float> row_height;     // replaces the density's row height
    SortState sort;
    std::string_view empty_title = kDefaultEmptyTitle;
    std::string_view empty_description = kDefaultEmptyDescription;
    uint64_t prefetch_rows = 120;
    std::function<std::string(uint64_t)> row_label;  // accessibility label; empty: "Row {n}"
    float max_height = 320.0f;                       // greatest height of the scrolling body
    bool striped = true;
    bool follow_tail = false;
    bool always_show_scroll_bar = false;
    // What the rows are (the caller's filter and order): a change of it brings the selected row
    // into view, or the first row when none is selected.
    uint64_t rows_key = 0;
};

struct DataTableResponse {
    std::optional<uint64_t> clicked_row;
    std::optional<uint64_t> double_clicked_row;
    std::optional<SortRequest> sort_request;
    uint64_t first_visible_row = 0;
    uint64_t end_visible_row = 0;  // exclusive
    bool needs_more_rows = false;
};

// ---- per-table memory (temporary; invariant 1) -----------------------------------------------

struct ColumnWidthMemory {
    std::vector<float> widths;
    float column_space = 0.0f;  // the space the widths were last adjusted for
};

struct FollowState {
    uint64_t row_count = 0;
    uint64_t scroll_bar_id = 0;  // the body's vertical scroll bar, 0 until shown
    double offset = 0.0;         // vertical scroll offset when stored (invariant 2)
    bool following = false;
    bool follow_enabled = false;  // the table's follow_tail when stored
};

// Salts of the ids derived from the table id.
inline constexpr std::string_view kColumnWidthsSalt = "col-widths";
inline constexpr std::string_view kAutoFollowSalt = "auto-follow";

// ---- rows and cells --------------------------------------------------------------------------

// One column of one row.
struct TableCellSpan {
    float x_min = 0.0f;
    float x_max = 0.0f;
    ColumnAlign align = ColumnAlign::Left;
};

// What the cell painter gets for one row; every cell call takes the next span.
struct TableRowPainter {
    Ui& ui;
    std::span<const TableCellSpan> spans;
    Rect row_rect;
    size_t next_span = 0;
    Theme theme;
};

// Proportional 12.5 in `text`; monospace 12 in `text`; proportional 12.5 in `text_muted`. Each
// is inset 8 points in its span, cut with "…" when too long, placed by the column's alignment
// and painted only inside its span. A call with no span left does nothing.
void table_cell(TableRowPainter& row, std::string_view text);
void table_cell_mono(TableRowPainter& row, std::string_view text);
void table_cell_muted(TableRowPainter& row, std::string_view text);
// The kit's badge with the text and tone, placed in the span by the column's alignment and
// clipped to it; nothing in a span whose inner width is 1 point or less.
void table_cell_badge(TableRowPainter& row, std::string_view text, Tone tone);

// A lightweight reference to the caller's cell painter (no copy, no allocation).
class CellPainterRef {
  public:
    template <class F>
    requires(!std::is_same_v<std::remove_cv_t<F>, CellPainterRef>)
        CellPainterRef(F& f)  // NOLINT: implicit on purpose
        : object_(&f),
          call_([](void* o, TableRowPainter& row, uint64_t i) { (*static_cast<F*>(o))(row, i); }) {}
    void operator()(TableRowPainter& row, uint64_t i) const { call_(object_, row, i); }

  private:
    void* object_;
    void (*call_)(void*, TableRowPainter&, uint64_t);
};

// ---- the table -------------------------------------------------------------------------------

// Draws the whole table at the region's cursor: the card, the header, the line under it and
// either the rows body or, without rows, the empty state.
DataTableResponse data_table(Ui& ui, const DataTableSpec& spec, uint64_t row_count,
                             CellPainterRef paint_cells);
template <class F>
requires std::is_invocable_v<F&, TableRowPainter&, uint64_t> DataTableResponse
data_table(Ui& ui, const DataTableSpec& spec, uint64_t row_count, F&& paint_cells) {
    return data_table(ui, spec, row_count, CellPainterRef(paint_cells));
}

// The header and separator heights and the row height of the theme's density (comfortable
// 32 / 34, compact 28 / 28); a usable row height of the table replaces the row height (invariant
// 4).
struct TableMetrics {
    float header_height = 32.0f;
    float row_height = 34.0f;
};
TableMetrics data_table_metrics(const Theme& theme, std::optional<float> row_height);

// ---- columns and header ----------------------------------------------------------------------

// The fitted widths for a column space: bases (Fixed max(width, 24), Flex max(minimum, 24)),
// shrunk in proportion when they do not fit or no weight is positive, else Flex columns grow
// by weight.
std::vector<float> fit_column_widths(std::span<const ColumnSpec> columns, float column_space);
// The widths of this pass: the stored ones (the last Flex column following a change of the
// column space of more than 0.5), else fitted without storing.
std::vector<float> data_table_column_widths(Context& ctx, Id table_id,
                                            std::span<const ColumnSpec> columns,
                                            float column_space);
// The header row: sort glyphs, sort requests, and grips that resize `widths` (stored in the
// memory) or, on a double click, refit them (and forget the memory).
void data_table_header(Ui& ui, Id table_id, const Theme& theme, std::span<const ColumnSpec> columns,
                       std::vector<float>& widths, SortState sort, float table_width,
                       float column_space, float header_height, DataTableResponse& response);
// The block shown when there are no rows: the Filter icon, the title and the description.
void data_table_empty(Ui& ui, float table_width, std::string_view title,
                      std::string_view description, const Theme& theme);
// Resets the follow state: {0, 0, 0, following = follow_enabled = follow_tail}.
void store_table_auto_follow(Context& ctx, Id table_id, bool follow_tail);

// ---- the body --------------------------------------------------------------------------------

// What the body receives from the frame.
struct TableBodyInputs {
    Id table_id;
    Theme theme;
    std::span<const ColumnSpec> columns;
    std::span<const float> widths;
    uint64_t row_count = 0;
    uint64_t total = 0;  // max(row_count, total_rows): used only for needs_more_rows
    uint64_t prefetch_rows = 120;
    float row_height = 34.0f;
    float max_height = 320.0f;
    float table_width = 0.0f;
    std::optional<uint64_t> selected_row;
    uint64_t rows_key = 0;  // DataTableSpec::rows_key
    bool striped = true;
    bool follow_tail = false;
    bool always_show_scroll_bar = false;
    const std::function<std::string(uint64_t)>* row_label = nullptr;
};

// The scroll area with the visible rows, the follow state and the arrow keys.
void data_table_rows(Ui& ui, const TableBodyInputs& inputs, CellPainterRef paint_cells,
                     DataTableResponse& response);

// The half-open range of rows laid out for a viewport (content coordinates, pitch per row):
// floor of the top and ceil of the bottom plus one, both saturating; at the end of the list
// the window keeps its length by moving up.
struct TableRowWindow {
    uint64_t first = 0;
    uint64_t end = 0;
    bool operator==(const TableRowWindow&) const = default;
};
TableRowWindow table_row_window(double viewport_top, double viewport_bottom, double pitch,
                                uint64_t row_count);
// More rows are wanted when the caller holds fewer than exist and the end of the laid-out
// rows plus the look-ahead reaches the rows held.
bool table_needs_more_rows(uint64_t end, uint64_t prefetch_rows, uint64_t row_count,
                           uint64_t total);

// Rows that Page Up and Page Down move the selection by (as the window's own shortcuts do).
inline constexpr uint64_t kTablePageRows = 12;

// The navigation keys while a row has keyboard focus, each press (auto-repeats too) one step:
// Down and Up the next and previous row, Page Down and Page Up kTablePageRows rows, Home the
// first row and End the last; clamped to the rows. The keys are consumed even at the ends,
// where nothing is reported.
std::optional<uint64_t> step_table_selection(InputState& input, bool row_focused,
                                             std::optional<uint64_t> selected_row,
                                             uint64_t row_count);

// The vertical offset that shows `row` whole with the least scrolling from `offset` in a view
// `view_height` high, or nothing when it is in view already.
std::optional<double> table_reveal_offset(uint64_t row, double row_height, double offset,
                                          double view_height);

// What the body showed in the last pass, kept under the table id with "shown-selection": a
// selection that differs from it, or any selection (else the first row) of other rows, is
// scrolled into view.
struct TableRevealState {
    std::optional<uint64_t> selected_row;
    double offset = 0.0;
    double view_height = 0.0;
    uint64_t rows_key = 0;
};

// A row's background (selected, hovered or striped), its separator (all rows but the last) and
// its focus ring (the body asks for it only on the selected row, or on any row when nothing
// is selected; the focus follows the selection).
void paint_table_row(Ui& ui, const Rect& rect, uint64_t index, uint64_t row_count, bool selected,
                     bool hovered, bool focused, bool striped, const Theme& theme);

// ---- colours (shared with the tests) ---------------------------------------------------------

// accent_soft byte-wise × 0.85 (dark) or 0.92 (light).
Color32 table_selected_fill(const Theme& theme);
// accent_soft × 0.45 in linear light.
Color32 table_hovered_fill(const Theme& theme);
// background mixed toward surface by 0.45.
Color32 table_stripe_fill(const Theme& theme);

}  // namespace quarn
