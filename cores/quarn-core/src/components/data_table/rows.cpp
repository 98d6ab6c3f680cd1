// The data table's body: the scroll area over the visible rows, the follow-tail state, the kit
// scroll-bar look, row interaction and painting, the arrow keys and the cells.
//
// Follow-tail, per pass (the state lives under the table id with "auto-follow"):
//
//     following --wheel up over the body---------------------------> not following
//     following --scrolled back > 2 points, row count unchanged----> not following
//     not following --within 1.5 rows of the end and (wheel down or
//                     offset grew > 0.5)---------------------------> following
//     any --scroll bar pressed or dragged--> following = view at the end (kept on release)
//     any --everything fits------------------------------------------> following
//
// A stored state written while follow_tail was off is not trusted: switching follow_tail on
// starts following.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/saturate.hpp"
#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/containers.hpp"

namespace quarn {

namespace {

// Draws the rows of a data table inside a scroll area and keeps the view at the tail or on the
// selection. Each pass reads the follow and reveal state kept in memory under the table id,
// decides the scroll offset from it and the input, shows the area, then judges the resulting
// offset and writes both states back for the next pass. Inside the area a row window is computed
// from the viewport and painted row by row, with the caller's painter filling the cells. Arrow
// keys come last, once the rows have told whether one of them holds the focus.
constexpr float kScrollBarRoom = 13.0f;
// A press this close to the right edge counts as use of the scroll bar, so the strip is wider than
// the 13 points the bar itself takes (8 wide plus margins 3 and 2).
constexpr float kScrollStripWidth = 24.0f;
constexpr float kHandleMinLength = 12.0f;

// The test subtracts from the maximum instead of adding first, because a + b could already have
// wrapped to a small number.
uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// The kit scroll bar: not floating, 8 wide, margins 3 and 2, the handle in widget fills.
Style kit_scroll_style(const Style& base, const Theme& theme) {
    // Works on a copy of the region's style, so everything outside the scroll settings and the
    // four fills below stays as the region has it.
    Style s = base;
    ScrollStyle& sc = s.spacing.scroll;
    sc.floating = false;
    sc.bar_width = 8.0f;
    sc.handle_min_length = kHandleMinLength;
    sc.bar_inner_margin = 3.0f;
    sc.bar_outer_margin = 2.0f;
    sc.floating_width = 2.0f;
    sc.floating_allocated_width = 0.0f;
    sc.foreground_color = false;
    sc.dormant_background_opacity = 0.0f;
    sc.active_background_opacity = 0.4f;
    sc.interact_background_opacity = 0.7f;
    sc.dormant_handle_opacity = 0.0f;
    sc.active_handle_opacity = 0.6f;
    sc.interact_handle_opacity = 1.0f;
    sc.fade_strength = 0.5f;
    sc.fade_size = 20.0f;
    sc.extra = 0.0f;
    Visuals& v = s.visuals;
    v.extreme_bg_color = mix_colors(theme.background, theme.surface, 0.35f);
    v.widgets.inactive.bg_fill =
        mix_colors(theme.surface, theme.text_muted, theme.dark ? 0.45f : 0.5f);
    v.widgets.hovered.bg_fill = mix_colors(theme.surface, theme.text, 0.58f);
    v.widgets.active.bg_fill = theme.accent;
    return s;
}

// The derived style is kept per table and rebuilt only when the region's style or the theme
// changed, so an ordinary pass copies no style.
struct ScrollStyleCache {
    // Holding the source handle keeps that style alive, so a new style cannot turn up at the same
    // address and pass for the old one.
    StyleHandle source;
    Theme theme;
    StyleHandle derived;
};

StyleHandle scroll_style_for(Ui& ui, Id table_id, const Theme& theme) {
    Memory& memory = ui.ctx().memory();
    const Id key = table_id.with("kit-scroll-style");
    // Both the handle and the theme must match, since the derived fills are mixed from theme
    // colours while the rest comes from the region's style.
    if (const ScrollStyleCache* c = memory.find_temp<ScrollStyleCache>(key);
        c && c->source == ui.style_handle() && c->theme == theme)
        return c->derived;
    StyleHandle derived = std::make_shared<const Style>(kit_scroll_style(ui.style(), theme));
    memory.insert_temp(key, ScrollStyleCache{ui.style_handle(), theme, derived});
    return derived;
}

// Borrows what a row's description needs. A null row_label selects the numbered fallback, and the
// pointer must stay valid while the description is built.
struct RowLabelSource {
    const std::function<std::string(uint64_t)>* row_label;
    uint64_t row;
    bool enabled;
    bool selected;
};

WidgetInfo row_description(const RowLabelSource& s) {
    std::string label;
    if (s.row_label) {
        label = (*s.row_label)(s.row);
    } else {
        char buf[32];
        // Rows count from 0 but are announced from 1, so row 0 reads "Row 1". The longest 64-bit
        // number has 20 digits and still fits the buffer.
        std::snprintf(buf, sizeof(buf), "Row %llu", static_cast<unsigned long long>(s.row + 1));
        label = buf;
    }
    return make_widget_info(selectable_description(s.enabled, label, s.selected));
}

// The rows of [first, end) inside the band (the row band of the table).
void paint_band(Ui& band, const TableBodyInputs& in, TableRowWindow window, float body_height,
                CellPainterRef paint_cells, DataTableResponse& response, bool& row_focused) {
    // The keyboard focus follows the selection, so one row carries the mark: a focused row
    // that is not the selected one hands its focus to the selected row when that is drawn.
    bool focus_elsewhere = false;
    std::optional<Id> selected_id;
    // Moves the automatic ids on by the index of the first drawn row, so the ids handed out below
    // depend on where the window starts and not just on the position inside it.
    band.skip_ahead_auto_ids(window.first);  // invariant 3
    response.first_visible_row = window.first;
    response.end_visible_row = window.end;
    response.needs_more_rows =
        table_needs_more_rows(window.end, in.prefetch_rows, in.row_count, in.total);
    band.set_item_spacing({band.item_spacing().x, 0.0f});
    // The product is formed in double before it is narrowed, and the body height caps it because
    // the window can hold more rows than fit in view.
    band.set_min_height(std::min(static_cast<float>(static_cast<double>(window.end - window.first) *
                                                    static_cast<double>(in.row_height)),
                                 body_height));
    float sum = 0.0f;
    for (float w : in.widths)
        sum += w;
    const float scroll_room = in.always_show_scroll_bar ? kScrollBarRoom : 0.0f;
    // Rows fill the table even when the columns are narrower. With a table width of 400 and the
    // bar always shown, a row is at least 400 - 13 - 2 = 385 points wide.
    const float row_width =
        std::max({sum, band.available_width(), in.table_width - scroll_room - 2.0f, 120.0f});
    const bool enabled = band.is_enabled();
    // Taking the smaller of the two counts keeps the span loop within both lists when their
    // lengths differ.
    const size_t span_count = std::min(in.columns.size(), in.widths.size());
    // Up to 32 columns use this stack array and larger tables use the vector. One buffer serves
    // all rows, so a row's spans hold only until the next row overwrites them.
    TableCellSpan spans[32];
    std::vector<TableCellSpan> many;
    std::span<TableCellSpan> row_spans(spans, std::min<size_t>(span_count, std::size(spans)));
    if (span_count > std::size(spans)) {
        many.resize(span_count);
        row_spans = many;
    }
    for (uint64_t i = window.first; i < window.end; ++i) {
        auto [rect, r] = band.allocate_exact_size({row_width, in.row_height}, Sense::click());
        const bool selected = in.selected_row == i;
        const RowLabelSource label{in.row_label, i, enabled, selected};
        // The closure carries just this pointer to a local of the loop body, so it must not be run
        // after the iteration ends.
        const RowLabelSource* lp = &label;
        r.widget_info([lp] { return row_description(*lp); });
        if (r.has_focus) row_focused = true;
        if (r.has_focus && in.selected_row && !selected) focus_elsewhere = true;
        if (selected) selected_id = r.id;
        // A disabled table reports no clicks. The two tests below are independent, so one pass can
        // report both a click and a double click on a row.
        if (enabled) {
            if (r.keyboard_activated || r.clicked[0]) {
                response.clicked_row = i;
                consume_activation_keys(band, r);
            }
            if (r.double_clicked) response.double_clicked_row = i;
        }
        // Only the row background is skipped for a row out of view. The cell painter is still
        // called, and text cells make their own visibility test. The focus ring is held back from
        // an unselected row while a selection exists.
        if (band.is_rect_visible(rect))
            paint_table_row(band, rect, i, in.row_count, selected, r.hovered,
                            r.has_focus && (selected || !in.selected_row), in.striped, in.theme);
        float x = rect.min.x;
        for (size_t j = 0; j < row_spans.size(); ++j) {
            // Columns follow each other without gaps: from x = 10, widths 100 and 60 give the
            // spans 10 to 110 and 110 to 170.
            row_spans[j] = TableCellSpan{x, x + in.widths[j], in.columns[j].align};
            x += in.widths[j];
        }
        auto row_ui = band.new_child(
            UiBuilder{}.with_id_salt(in.table_id.with("row").with(i)).with_max_rect(rect));
        TableRowPainter painter{*row_ui, row_spans, rect, 0, in.theme};
        paint_cells(painter, i);
    }
    // Done after the loop because the selected row may come later than the focused one. If the
    // selected row is not in the window, selected_id is empty and the focus stays where it is.
    if (focus_elsewhere && selected_id) band.ctx().request_focus(*selected_id);
}

enum class CellStyle : uint8_t { Text, Mono, Muted };

// Each call takes the next column's span, so cells must be painted in column order. The span is
// used up even when nothing is drawn, which keeps later cells in their own columns. Calls beyond
// the last column do nothing.
void text_cell(TableRowPainter& row, std::string_view text, CellStyle style) {
    if (row.next_span >= row.spans.size()) return;
    const TableCellSpan span = row.spans[row.next_span++];
    // Pads 8 points on each side and clamps so that right is never less than left. A span from 100
    // to 110 gives 108 for both, and the cell is skipped as too narrow.
    const float left = std::min(span.x_min + 8.0f, span.x_max);
    const float right = std::max(span.x_max - 8.0f, left);
    if (right - left <= 2.0f) return;
    Ui& ui = row.ui;
    if (!ui.is_rect_visible(row.row_rect)) return;
    TextLayoutJob job;
    job.text = std::string(text);
    job.font = style == CellStyle::Mono ? FontId::monospace(12.0f) : FontId::proportional(12.5f);
    job.color = style == CellStyle::Muted ? row.theme.text_muted : row.theme.text;
    job.wrap_width = right - left;
    job.max_rows = 1;
    job.break_anywhere = true;
    GalleyPtr g = ui.ctx().layout(std::move(job));
    if (g->text.empty()) return;
    const float width = g->size.x;
    // With left 108, right 192 and a text 40 wide, centred text starts at 130 and right-aligned
    // text at 152. Text wider than the cell starts at left in every alignment.
    float x = left;
    if (span.align == ColumnAlign::Center)
        x = left + std::max((right - left - width) * 0.5f, 0.0f);
    else if (span.align == ColumnAlign::Right)
        x = std::max(left, right - width);
    // The galley's size has to be read before the galley is moved into the paint call below.
    const float y = row.row_rect.center().y - g->size.y * 0.5f;
    const Rect inner({left, row.row_rect.min.y}, {right, row.row_rect.max.y});
    ui.painter().with_clip_rect(inner).galley({x, y}, std::move(g));
}

}  // namespace

// ---- colours ---------------------------------------------------------------------------------

Color32 table_selected_fill(const Theme& theme) {
    return theme.accent_soft.gamma_multiply(theme.dark ? 0.85f : 0.92f);
}

Color32 table_hovered_fill(const Theme& theme) {
    return theme.accent_soft.linear_multiply(0.45f);
}

Color32 table_stripe_fill(const Theme& theme) {
    return mix_colors(theme.background, theme.surface, 0.45f);
}

// ---- pure pieces -----------------------------------------------------------------------------

TableRowWindow table_row_window(double viewport_top, double viewport_bottom, double pitch,
                                uint64_t row_count) {
    // Written as a negated comparison so that a pitch that is not a number is refused along with
    // zero and negative ones.
    if (!(pitch > 0.0) || !std::isfinite(pitch)) return {0, 0};
    uint64_t first = korvane::saturate_cast<uint64_t>(std::floor(viewport_top / pitch));
    // One row beyond the visible end is included. A viewport from 50 to 250 with pitch 24 gives
    // first = 2 and last = 11 + 1 = 12.
    uint64_t last =
        saturating_add(korvane::saturate_cast<uint64_t>(std::ceil(viewport_bottom / pitch)), 1);
    // Near the end the window slides back instead of shrinking. With 11 rows, the window 2 to 12
    // keeps its length of 10 and becomes 1 to 11. If there are fewer rows than the length, it
    // starts at 0.
    if (last > row_count) {
        const uint64_t length = last > first ? last - first : 0;
        first = row_count > length ? row_count - length : 0;
        return {first, row_count};
    }
    return {std::min(first, last), last};
}

// Asks for more once the window comes within prefetch_rows of the loaded end while the total is
// larger. With 100 of 500 rows loaded and a prefetch of 20, that starts at end = 80. The
// saturating sum keeps a huge prefetch from wrapping and hiding the need.
bool table_needs_more_rows(uint64_t end, uint64_t prefetch_rows, uint64_t row_count,
                           uint64_t total) {
    return total > row_count && saturating_add(end, prefetch_rows) >= row_count;
}

// Turns the key presses of this pass into a new selected row, or nothing if the selection stays.
// The keys are consumed only after the first check, so without a focused row and a selection they
// remain for others. Past that check they are consumed even if the row does not change.
std::optional<uint64_t> step_table_selection(InputState& input, bool row_focused,
                                             std::optional<uint64_t> selected_row,
                                             uint64_t row_count) {
    if (!row_focused || !selected_row || row_count == 0) return std::nullopt;
    const uint64_t s = *selected_row;
    const Modifiers none = Modifiers::none();
    // Every press counts, auto-repeats too, in the order of the keys below.
    const uint64_t down = static_cast<uint64_t>(input.count_and_consume_key(none, Key::ArrowDown));
    const uint64_t up = static_cast<uint64_t>(input.count_and_consume_key(none, Key::ArrowUp));
    const uint64_t page_down =
        static_cast<uint64_t>(input.count_and_consume_key(none, Key::PageDown));
    const uint64_t page_up = static_cast<uint64_t>(input.count_and_consume_key(none, Key::PageUp));
    const bool home = input.count_and_consume_key(none, Key::Home) > 0;
    const bool end = input.count_and_consume_key(none, Key::End) > 0;
    if (!down && !up && !page_down && !page_up && !home && !end) return std::nullopt;
    const uint64_t last = row_count - 1;
    // Compares the steps with the distance left to the last row, so from + steps cannot overflow.
    auto forward = [&](uint64_t from, uint64_t steps) {
        return steps > last - std::min(from, last) ? last : from + steps;
    };
    auto back = [](uint64_t from, uint64_t steps) { return steps > from ? 0 : from - steps; };
    // A selection beyond the end, left from a longer list, is first pulled to the last row. Each
    // later step is clamped on its own: in 10 rows, row 8 with three Downs and one Up goes to 9
    // and back to 8, which counts as no change.
    uint64_t next = std::min(s, last);
    next = forward(next, down);
    next = back(next, up);
    next = forward(next, page_down * kTablePageRows);  // press counts are small: no overflow
    next = back(next, page_up * kTablePageRows);
    // End is applied after Home and wins if both were pressed in one pass.
    if (home) next = 0;
    if (end) next = last;
    // Compares with the row as given, not the clamped one, so a selection beyond the end is
    // corrected by any handled key that leaves it inside the list.
    if (next == s) return std::nullopt;
    return next;
}

// Gives the smallest scroll that shows the whole row, or nothing if it is already in view. Row 10
// at height 24 spans 240 to 264: with a view of 200, offset 0 becomes 64 and offset 300 becomes
// 240.
std::optional<double> table_reveal_offset(uint64_t row, double row_height, double offset,
                                          double view_height) {
    if (!(row_height > 0.0) || !(view_height > 0.0)) return std::nullopt;
    const double top = static_cast<double>(row) * row_height;
    const double bottom = top + row_height;
    if (top < offset) return top;
    if (bottom > offset + view_height) return std::max(bottom - view_height, 0.0);
    return std::nullopt;
}

void paint_table_row(Ui& ui, const Rect& rect, uint64_t index, uint64_t row_count, bool selected,
                     bool hovered, bool focused, bool striped, const Theme& theme) {
    Painter& p = ui.painter();
    // The fills exclude each other: selection beats hover, and hover beats the stripe. The stripe
    // follows the table index, so it stays with its row while scrolling.
    if (selected) {
        p.rect_filled(rect, {}, table_selected_fill(theme));
        const Rect bar({rect.min.x, rect.min.y + 3.0f}, {rect.min.x + 2.5f, rect.max.y - 3.0f});
        p.rect_filled(bar, CornerRadius::same(1), theme.accent);
    } else if (hovered && ui.is_enabled()) {
        p.rect_filled(rect, {}, table_hovered_fill(theme));
    } else if (striped && index % 2 == 1) {
        p.rect_filled(rect, {}, table_stripe_fill(theme));
    }
    // The last row gets no separator. The half point offset keeps the one point line inside the
    // row, where the next row's fill does not cover it.
    if (index + 1 < row_count)
        p.hline(rect.min.x, rect.max.x, rect.max.y - 0.5f,
                Stroke(1.0f, theme.border.linear_multiply(0.44f)));
    if (focused)
        p.rect_stroke(rect.shrink(1.0f), CornerRadius::same(3), Stroke(1.25f, theme.accent),
                      StrokeKind::Inside);
}

// ---- cells -----------------------------------------------------------------------------------

void table_cell(TableRowPainter& row, std::string_view text) {
    text_cell(row, text, CellStyle::Text);
}

void table_cell_mono(TableRowPainter& row, std::string_view text) {
    text_cell(row, text, CellStyle::Mono);
}

void table_cell_muted(TableRowPainter& row, std::string_view text) {
    text_cell(row, text, CellStyle::Muted);
}

// Takes the next span just as the text cells do, so both kinds can be mixed in one row as long as
// they come in column order.
void table_cell_badge(TableRowPainter& row, std::string_view text, Tone tone) {
    if (row.next_span >= row.spans.size()) return;
    const size_t index = row.next_span++;
    const TableCellSpan span = row.spans[index];
    const float left = std::min(span.x_min + 8.0f, span.x_max);
    const float right = std::max(span.x_max - 8.0f, left);
    if (right - left <= 1.0f) return;
    Ui& ui = row.ui;
    const Rect inner({left, row.row_rect.min.y}, {right, row.row_rect.max.y});
    const Layout layout = span.align == ColumnAlign::Center
                              ? Layout::centered_and_justified(Direction::TopDown)
                          : span.align == ColumnAlign::Right
                              ? Layout::right_to_left(Align::Center).with_cross_justify(true)
                              : Layout::left_to_right(Align::Center).with_cross_justify(true);
    // The column index goes into the id, so several badges in one row get different ids.
    auto cell = ui.new_child(UiBuilder{}
                                 .with_id_salt(Id::make("cell").with(uint64_t{index + 1}))
                                 .with_max_rect(inner)
                                 .with_layout(layout));
    // Intersecting with the row's clip keeps a badge in a half-scrolled row from painting outside
    // the scroll area.
    cell->set_clip_rect(inner.intersect(ui.clip_rect()));
    badge(BadgeSpec{text, tone}, *cell);
}

// ---- the body --------------------------------------------------------------------------------

void data_table_rows(Ui& ui, const TableBodyInputs& in, CellPainterRef paint_cells,
                     DataTableResponse& response) {
    Context& ctx = ui.ctx();
    const double row_height = in.row_height;
    const float body_height = static_cast<float>(std::min(
        static_cast<double>(in.max_height), static_cast<double>(in.row_count) * row_height));
    UiBuilder builder;
    if (in.always_show_scroll_bar) builder.with_style(scroll_style_for(ui, in.table_id, in.theme));
    bool row_focused = false;
    ui.scope_builder(builder, [&](Ui& body) {
        const Rect body_rect = Rect::from_min_size(body.cursor(), {in.table_width, in.max_height});
        const Rect strip(
            {std::max(body_rect.max.x - kScrollStripWidth, body_rect.min.x), body_rect.min.y},
            body_rect.max);
        const Id follow_key = in.table_id.with(kAutoFollowSalt);
        const FollowState* found = ctx.memory().find_temp<FollowState>(follow_key);
        const bool has_stored = found != nullptr;
        // Copied by value, because it is compared again after the rows were shown, and code run in
        // between may write to the same memory.
        const FollowState stored = found ? *found : FollowState{};
        bool following = false;
        if (in.follow_tail) following = !has_stored || !stored.follow_enabled || stored.following;

        InputState& input = ctx.input();
        bool wheel_up = false;
        bool wheel_down = false;
        // Wheel events count only with the pointer over the body, so scrolling elsewhere does not
        // stop the following. Positive delta is up.
        if (body.rect_contains_pointer(body_rect)) {
            for (const Event& e : input.events) {
                if (const auto* w = std::get_if<WheelEvent>(&e)) {
                    wheel_up |= w->delta.y > 0.5f;
                    wheel_down |= w->delta.y < -0.5f;
                }
            }
        }
        const PointerState& ptr = input.pointer;
        // The bar's id is known only after the area is shown, so this uses the id stored by the
        // previous pass. The strip test covers a press before any id is stored.
        const bool bar_interaction =
            (has_stored && stored.scroll_bar_id != 0 &&
             ctx.dragged_id() == Id::from_value(stored.scroll_bar_id)) ||
            ((ptr.primary_pressed() || ptr.primary_down()) && ptr.pos && strip.contains(*ptr.pos));
        // Must run before the area is set up, so that a wheel up releases the tail in the same
        // pass. Otherwise leftover upward smooth scrolling is dropped, as it would pull the view
        // off the end or work against the bar.
        if (wheel_up)
            following = false;
        else if (in.follow_tail && (bar_interaction || following) &&
                 input.smooth_scroll_delta.y > 0.0f)
            input.smooth_scroll_delta.y = 0.0f;

        // A selection that changed since the last pass is scrolled into view, just enough; so is
        // the selection of a table drawn for the first time (from its top).
        const Id reveal_key = in.table_id.with("shown-selection");
        // The stored selection is compared rather than checked for visibility, so a user can
        // scroll away from an unchanged selection without being pulled back.
        const TableRevealState* shown = ctx.memory().find_temp<TableRevealState>(reveal_key);
        std::optional<double> reveal;
        if (in.selected_row && !shown)
            reveal = table_reveal_offset(*in.selected_row, row_height, 0.0, body_height);
        else if (in.selected_row &&
                 (shown->selected_row != in.selected_row || shown->rows_key != in.rows_key))
            reveal = table_reveal_offset(*in.selected_row, row_height, shown->offset,
                                         shown->view_height);
        else if (shown && shown->rows_key != in.rows_key)
            reveal = 0.0;  // other rows and no selection among them: from the first

        ScrollArea area = ScrollArea::vertical();
        area.id_salt(in.table_id.with("rows-scroll"))
            .max_height(in.max_height)
            .min_scrolled_height(64.0f)
            .min_scrolled_width(64.0f)
            .auto_shrink(false, !in.always_show_scroll_bar)
            .stick_to_bottom(in.follow_tail && following)
            .scroll_bar_visibility(in.always_show_scroll_bar
                                       ? ScrollBarVisibility::AlwaysVisible
                                       : ScrollBarVisibility::VisibleWhenNeeded);
        // Sets the offset to the end, except while the bar is in use, which would otherwise be
        // unable to move. With 1000 rows of 24 and a view of 400 that is 24000 - 400 = 23600. The
        // floor of 64 matches the minimum scrolled height above.
        if (in.follow_tail && following && !bar_interaction) {
            const double view = std::max(
                static_cast<double>(std::min(in.max_height, body.available_height())), 64.0);
            area.vertical_scroll_offset(
                std::max(static_cast<double>(in.row_count) * row_height - view, 0.0));
        }
        // Set after the tail offset so that a newly selected row takes precedence over following.
        if (reveal) area.vertical_scroll_offset(*reveal);
        const ScrollOutput out =
            area.show_rows(body, in.row_height, in.row_count, [&](Ui& band, RowRange range) {
                // The table's own window (it keeps its length at the end of the list); the
                // band of the runtime starts at the top of range.first, relative to the view.
                const TableRowWindow window = table_row_window(
                    range.viewport.min_y, range.viewport.max_y, row_height, in.row_count);
                // The window can start before range.first when it slid back at the end. Both are
                // converted before subtracting, since the unsigned difference would wrap: first
                // rows 90 and 92 at height 24 give 48 points further up.
                const float top =
                    band.max_rect().min.y + static_cast<float>((static_cast<double>(window.first) -
                                                                static_cast<double>(range.first)) *
                                                               row_height);
                const float height =
                    static_cast<float>(static_cast<double>(window.end - window.first) * row_height);
                auto rows = band.new_child(UiBuilder{}.with_max_rect(
                    Rect({band.max_rect().min.x, top}, {band.max_rect().max.x, top + height})));
                paint_band(*rows, in, window, body_height, paint_cells, response, row_focused);
            });

        const double offset = out.state.offset_y;
        const double view_height = out.inner_size.y;
        const double max_offset = std::max(out.content_height - view_height, 0.0);
        // For long lists one point of handle travel covers many rows, so the end is widened to
        // about 4 points of travel, with 12 as the handle's minimum length. With max_offset 23600
        // and view 400 that is about 243 points, against 36 for 1.5 rows of 24.
        const double tolerance =
            std::max(1.5 * row_height, 4.0 * max_offset / std::max(view_height - 12.0, 1.0));
        const bool at_end = offset + tolerance >= max_offset;
        const bool bar_dragged_now = ctx.dragged_id() == out.scroll_bar_id_y;
        if (!in.follow_tail) {
            following = false;
        } else if (max_offset <= 1.0) {
            following = true;
        } else if (bar_interaction || bar_dragged_now) {
            following = at_end;
        } else if (!following && !wheel_up && offset + 1.5 * row_height >= max_offset) {
            if (wheel_down || (has_stored && offset - stored.offset > 0.5)) following = true;
        } else if (following && offset + 1.5 * row_height < max_offset && has_stored) {
            // Needs a real move back, not just a distance from the end, because appended rows push
            // the end away while the offset stands still. The equal row count rules out an offset
            // that dropped because the list got shorter.
            if (stored.offset - offset > 2.0 && stored.row_count == in.row_count) following = false;
        }
        // Written on every pass, even with follow_tail off, so that the next pass can tell whether
        // it has just been switched on.
        ctx.memory().insert_temp(follow_key, FollowState{in.row_count, out.scroll_bar_id_y.value(),
                                                         offset, following, in.follow_tail});
        ctx.memory().insert_temp(
            reveal_key, TableRevealState{in.selected_row, offset, view_height, in.rows_key});
    });
    // Runs after the area because row_focused is set while the rows are painted. The new row is
    // only reported, replacing a click from the same pass. Once the caller passes it back as
    // selected_row, the reveal step scrolls to it.
    if (auto next = step_table_selection(ctx.input(), row_focused, in.selected_row, in.row_count))
        response.clicked_row = next;
}

}  // namespace quarn
