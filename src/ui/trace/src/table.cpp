// The trace table: the filter bar row, then the empty states or the kit's data table with the
// column set of the view mode, and the table's outcome as SortBy, SelectTransaction or
// SelectPacket actions.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "domain/workspace_ops.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/trace/trace_view.hpp"

namespace korvane::trace {

using quarn::ColumnAlign;
using quarn::ColumnSpec;
using quarn::ColumnWidth;

// Draws the trace table for one pass and reports what the user did with it as queued actions.
// draw_trace_table paints the filter bar, stops at an empty state when no row is visible, and
// otherwise fills a table spec from trace_columns, the sort helpers, the cached selected position
// and trace_rows_key. Rows are addressed by their position in the visible list and mapped back to
// stored records on a click. Both view modes have eight columns, and the two sort helpers depend
// on the column order set here, so a moved column must be moved there too.
std::vector<ColumnSpec> trace_columns(TraceViewMode mode, const quarn::Catalog& catalog) {
    auto text = [&](std::string_view key) { return std::string(quarn::lookup_text(catalog, key)); };
    if (mode == TraceViewMode::RawUrbs) {
        return {
            {"#", ColumnWidth::fixed(60), true, ColumnAlign::Right},
            {text("col.raw_event"), ColumnWidth::fixed(102), true, ColumnAlign::Left},
            {"EP", ColumnWidth::fixed(88), true, ColumnAlign::Left},
            {text("col.raw_type"), ColumnWidth::fixed(82), true, ColumnAlign::Left},
            {text("col.raw_summary"), ColumnWidth::flex(1.0f, 200), false, ColumnAlign::Left},
            {text("col.len"), ColumnWidth::fixed(76), true, ColumnAlign::Right},
            {text("col.raw_dev"), ColumnWidth::fixed(78), false, ColumnAlign::Right},
            {text("col.result"), ColumnWidth::fixed(112), true, ColumnAlign::Left},
        };
    }
    return {
        {"#", ColumnWidth::fixed(60), true, ColumnAlign::Right},
        {"+ms", ColumnWidth::fixed(82), true, ColumnAlign::Right},
        {"EP", ColumnWidth::fixed(88), true, ColumnAlign::Left},
        {"Class", ColumnWidth::fixed(74), true, ColumnAlign::Left},
        {text("col.summary"), ColumnWidth::flex(1.0f, 200), false, ColumnAlign::Left},
        {text("col.len"), ColumnWidth::fixed(76), true, ColumnAlign::Right},
        {text("col.lat"), ColumnWidth::fixed(80), true, ColumnAlign::Right},
        {text("col.result"), ColumnWidth::fixed(124), true, ColumnAlign::Left},
    };
}

// Maps a sort key to the column that carries the sort mark. Keys 0 to 3 are their own column; from
// 4 on the result is one higher, because column 4 is the summary, which cannot be sorted: key 4
// gives column 5 and key 6 gives column 7.
std::uint32_t column_of_sort_key(TraceSortKey key) {
    const auto k = static_cast<std::uint32_t>(key);
    if (k <= 3) return k;
    if (k <= 6) return k + 1;
    return 0;  // never stored
}

// The way back from a clicked header to a key. Column 4 has no key in either mode, and column 6
// has one only in the paired view, where it shows latency; in the raw view it holds the device and
// gives nullopt. These gaps match the columns that trace_columns marks as not sortable.
std::optional<TraceSortKey> sort_key_of_column(TraceViewMode mode, std::uint32_t column) {
    if (column <= 3) return static_cast<TraceSortKey>(column);
    if (column == 5) return TraceSortKey::Length;
    if (column == 6 && mode == TraceViewMode::Paired) return TraceSortKey::Latency;
    if (column == 7) return TraceSortKey::Result;
    return std::nullopt;
}

// Takes 40 units off the available height and keeps at least 160: 500 gives 460, and 100 gives
// 160.
float trace_body_height(float available_height) {
    const float h = std::max(available_height - 40.0f, 160.0f);
    // An unbounded parent reports an infinite height, which cannot size a scrolling body, so a
    // fixed 320 is used.
    if (!std::isfinite(h)) return 320.0f;
    return std::max(h, 96.0f);
}

// Finds where the selected record stands among the rows now shown. The result is nullopt when
// nothing is selected for this mode, when the selection no longer names a record, or when the
// filter hides it. It searches the visible lists as they stand and does not refresh them, so they
// must be current for the mode before the call.
std::optional<std::uint64_t> selected_visible_position(const SessionWorkspace& w,
                                                       TraceViewMode mode) {
    // The target is a position in its list, so the search compares positions only: the raw row
    // is found through the workspace's id index (transfer ids are unique within a session),
    // and a transaction's seq is its position + 1.
    std::uint32_t target = 0;
    const VisibleRowIndex* visible = nullptr;
    if (mode == TraceViewMode::RawUrbs) {
        if (!w.selected_packet_id) return std::nullopt;
        const std::optional<std::size_t> row = find_transfer_row(w, *w.selected_packet_id);
        if (!row) return std::nullopt;
        target = static_cast<std::uint32_t>(*row);
        visible = &w.visible_raw;
    } else {
        if (!w.selected_transaction_seq) return std::nullopt;
        const std::uint64_t seq = *w.selected_transaction_seq;
        // Sequence numbers start at 1. The test for 0 comes first because seq - 1 is unsigned and
        // would wrap to a huge value. With 300 transactions, 1 to 300 pass and 301 is refused.
        if (seq < 1 || seq - 1 >= w.transactions.size()) return std::nullopt;
        target = static_cast<std::uint32_t>(seq - 1);
        visible = &w.visible_paired;
    }
    const std::optional<std::size_t> position = visible_position(w, *visible, target);
    if (!position) return std::nullopt;
    return static_cast<std::uint64_t>(*position);
}

namespace {

// What the selected position was computed for.
struct SelectedPositionCache {
    std::uint64_t generation = 0;
    TraceViewMode mode = TraceViewMode::Paired;
    std::optional<std::uint64_t> seq;
    std::optional<std::string> packet_id;
    std::optional<std::uint64_t> position;
};

}  // namespace

// Saves the search on passes where neither the workspace generation, the mode nor the selection
// has changed. One slot serves both modes, so asking for the other mode replaces the entry. A
// change to the visible rows has to advance w.generation, or the old position would be returned.
std::optional<std::uint64_t> cached_selected_visible_position(quarn::Context& ctx,
                                                              const SessionWorkspace& w,
                                                              TraceViewMode mode) {
    const quarn::Id id = quarn::Id::make("korvane-selected-position");
    const bool raw = mode == TraceViewMode::RawUrbs;
    const std::optional<SelectedPositionCache> found =
        ctx.memory().get_temp<SelectedPositionCache>(id);
    // The mode is compared before the selection, so the field that was left empty for the other
    // mode is never taken for a match.
    if (found && found->generation == w.generation && found->mode == mode &&
        (raw ? found->packet_id == w.selected_packet_id
             : found->seq == w.selected_transaction_seq)) {
        return found->position;
    }
    SelectedPositionCache cache;
    cache.generation = w.generation;
    cache.mode = mode;
    if (raw) {
        cache.packet_id = w.selected_packet_id;
    } else {
        cache.seq = w.selected_transaction_seq;
    }
    cache.position = selected_visible_position(w, mode);
    ctx.memory().insert_temp(id, cache);
    return cache.position;
}

namespace {

// Allocates a strip of full width and one control's height, so the bar's controls are centred on a
// common line and the table starts right below it.
void draw_filter_bar_row(quarn::Ui& ui, const ViewPass& pass, std::uint64_t total,
                         std::uint64_t visible) {
    const float height = ui.style().spacing.interact_size.y;
    ui.allocate_ui_with_layout({ui.available_width(), height},
                               quarn::Layout::left_to_right(quarn::Align::Center),
                               [&](quarn::Ui& row) { draw_filter_bar(row, pass, total, visible); });
}

}  // namespace

namespace {

// What the shown rows are: the session, the view, the filter and the order. A change of it
// brings the selection (or the first row) into view, so no match sits above the view.
std::uint64_t trace_rows_key(const SessionWorkspace& w, TraceViewMode mode) {
    std::uint64_t key = 1469598103934665603ull;
    // Folds each value into the running key, so the order of the calls matters as well as the
    // values. Overflow of the unsigned arithmetic is intended and well defined.
    auto mix = [&](std::uint64_t v) { key ^= v + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2); };
    auto mix_text = [&](const std::optional<std::string>& t) {
        // An unset text mixes in a constant of its own rather than the hash of an empty string, so
        // "no filter" and "filter set to empty" are kept apart.
        mix(t ? std::hash<std::string>{}(*t) : 0x5bd1e995ull);
    };
    const PacketFilter& f = w.filter;
    mix(w.session_epoch);
    mix(static_cast<std::uint64_t>(mode));
    mix_text(f.device_key);
    mix_text(f.endpoint);
    mix_text(f.text);
    mix_text(f.hex);
    // Shifted by one so that an unset direction, mixed in as 0, differs from the enumerator whose
    // value is 0. The transfer type below does the same.
    mix(f.direction ? 1 + static_cast<std::uint64_t>(*f.direction) : 0);
    mix(f.transfer_type ? 1 + static_cast<std::uint64_t>(*f.transfer_type) : 0);
    mix(static_cast<std::uint64_t>(w.quick_filter));
    mix(w.errors_only ? 1 : 0);
    mix(static_cast<std::uint64_t>(w.sort_column));
    // The selection and the row counts are not mixed in. Selecting a row, or rows arriving during
    // a capture, does not by itself change the key and so does not count as a new set of rows.
    mix(static_cast<std::uint64_t>(w.sort_direction));
    return key;
}

}  // namespace

void draw_trace_table(quarn::Ui& ui, const ViewPass& pass) {
    const SessionWorkspace& w = pass.workspace;
    UiActions& actions = pass.actions;
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    // Any stored mode other than RawUrbs is treated as Paired, so the code below has just two
    // cases to handle.
    const TraceViewMode mode = w.settings.trace_view_mode == TraceViewMode::RawUrbs
                                   ? TraceViewMode::RawUrbs
                                   : TraceViewMode::Paired;
    const bool raw = mode == TraceViewMode::RawUrbs;
    // `total` counts the stored records and `visible` those that pass the filter. The filter bar
    // and the empty state get `total` as well, so they can tell an empty session from a filter
    // that matches nothing.
    const std::uint64_t total = raw ? w.transfers.size() : w.transactions.size();
    const std::uint64_t visible = raw ? w.visible_raw.size() : w.visible_paired.size();

    quarn::Frame::none()
        .with_inner_margin({10.0f, 10.0f, 6.0f, 6.0f})
        .with_fill(theme.background)
        .show(ui, [&](quarn::Ui& bar) { draw_filter_bar_row(bar, pass, total, visible); });

    const TracePalette& palette = pass.palette;
    // Returns after the filter bar has been drawn, so a filter that hides all rows can still be
    // changed or cleared.
    if (visible == 0) {
        ui.with_layout(quarn::Layout::top_down(quarn::Align::Center),
                       [&](quarn::Ui& region) { draw_trace_empty_state(region, pass, total); });
        return;
    }

    const std::vector<quarn::ColumnSpec> columns = trace_columns(mode, catalog);
    const std::optional<std::uint64_t> selected =
        cached_selected_visible_position(ui.ctx(), w, mode);
    // Measured after the filter bar has taken its space, so it covers only what is left for the
    // table.
    const float body = trace_body_height(ui.available_height());
    const RowCellContext cells{
        w, mode, w.bookmarks, palette.dir_in, palette.dir_out, palette.error, theme.text_muted};
    // While a capture is active the table follows its tail, so new rows come into view as they
    // arrive.
    const bool follow = is_capture_active(w.document.state.status);

    // Declared outside the frame because the table is drawn inside the closure, while its sort
    // request and click are handled after the frame has closed.
    quarn::DataTableResponse response;
    quarn::Frame::none()
        .with_inner_margin({10.0f, 10.0f, 0.0f, 8.0f})
        .show(ui, [&](quarn::Ui& area) {
            quarn::DataTableSpec spec;
            spec.id = quarn::Id::make(kTraceTableId);
            spec.columns = columns;
            spec.row_height = 28.0f;
            spec.sort = {column_of_sort_key(w.sort_column),
                         w.sort_direction == SortDirection::Descending
                             ? quarn::SortOrder::Descending
                             : quarn::SortOrder::Ascending};
            spec.selected_row = selected;
            // The table counts filtered rows, not stored ones, so the indexes it hands to `paint`
            // and returns as clicked_row are positions in the visible list.
            spec.total_rows = visible;
            spec.prefetch_rows = 120;
            spec.max_height = body;
            spec.striped = true;
            spec.follow_tail = follow;
            spec.always_show_scroll_bar = true;
            spec.rows_key = trace_rows_key(w, mode);
            auto paint = [&](quarn::TableRowPainter& row, std::uint64_t i) {
                draw_trace_row_cells(row, i, cells);
            };
            response = quarn::data_table(area, spec, visible, paint);
        });

    if (response.sort_request) {
        // A header without a sort key queues nothing. SortBy carries only the key, so the
        // direction is not decided here.
        if (const auto key = sort_key_of_column(mode, response.sort_request->column)) {
            actions.push_back(action::SortBy{*key});
        }
    }
    // Translates the clicked position through the visible list into a stored row. If
    // visible_paired starts with 4, 9, a click on row 1 gives p = 9, and that transaction's seq is
    // sent. The action carries a packet id or seq instead of the position, so it still names the
    // same record if the visible order changes before it is applied.
    if (response.clicked_row && *response.clicked_row < visible) {
        const std::uint64_t i = *response.clicked_row;
        if (raw) {
            const std::uint32_t p = w.visible_raw[i];
            // The visible list holds plain positions, so each is checked against the table it
            // points into before it is read; one beyond the end queues no action.
            if (p < w.transfers.size()) actions.push_back(action::SelectPacket{w.transfers.id(p)});
        } else {
            const std::uint32_t p = w.visible_paired[i];
            if (p < w.transactions.size())
                actions.push_back(action::SelectTransaction{w.transaction(p).seq()});
        }
    }
}

}  // namespace korvane::trace
