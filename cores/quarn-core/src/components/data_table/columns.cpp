// The data table's frame, its columns (fitting and the stored widths), the header row with its
// sort glyphs, sort requests and resize grips, and the empty state.
#include <algorithm>
#include <cmath>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/icons/icons.hpp"

namespace quarn {

namespace {

constexpr float kMinBaseWidth = 24.0f;   // the smallest fitted width of a column
constexpr float kMinDragWidth = 44.0f;   // the smallest width a drag leaves a column
constexpr float kMaxDragWidth = 960.0f;  // the widest a drag makes the dragged column
constexpr float kScrollBarRoom = 13.0f;  // the kit scroll bar: 8 wide, margins 3 and 2
// Centred on a column edge, so it reaches 4 units into each neighbour; the header cells are inset
// by the same 4.
constexpr float kGripWidth = 8.0f;
constexpr uint8_t kCardRadius = 10;

// std::get throws if the rule is not Flex, so pass only a Flex column, such as one found by
// last_flex().
float flex_minimum(const ColumnSpec& c) {
    return std::get<ColumnWidth::Flex>(c.width.rule).minimum;
}

// The last Flex column counted from the right, other than `skip`.
std::optional<size_t> last_flex(std::span<const ColumnSpec> columns, size_t count,
                                std::optional<size_t> skip = std::nullopt) {
    // Testing k before the decrement lets the unsigned index stop at 0 without wrapping, also for
    // an empty list. With no skip given, k != skip holds for every k.
    for (size_t k = std::min(columns.size(), count); k-- > 0;)
        if (columns[k].width.is_flex() && k != skip) return k;
    return std::nullopt;
}

// Values of the unchecked floats that are not finite read as 0 (negative ones are clamped
// where they are used).
float sane(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

}  // namespace

// ---- metrics ---------------------------------------------------------------------------------

TableMetrics data_table_metrics(const Theme& theme, std::optional<float> row_height) {
    TableMetrics m = theme.comfortable ? TableMetrics{32.0f, 34.0f} : TableMetrics{28.0f, 28.0f};
    // A height that is not a positive finite number would make the row window infinite.
    if (row_height && std::isfinite(*row_height) && *row_height > 0.0f) m.row_height = *row_height;
    return m;
}

// ---- widths ----------------------------------------------------------------------------------

std::vector<float> fit_column_widths(std::span<const ColumnSpec> columns, float column_space) {
    // The first pass gives each column its base width, the second shares the spare room among the
    // Flex columns by weight. Fixed 100 and two Flex columns of minimum 80 with weights 1 and 3
    // total 260; in a space of 400 the spare 140 splits into 35 and 105, giving 100, 115 and 185.
    std::vector<float> widths;
    widths.reserve(columns.size());
    float total = 0.0f;
    float weights = 0.0f;
    for (const ColumnSpec& c : columns) {
        float base = 0.0f;
        if (const auto* f = std::get_if<ColumnWidth::Flex>(&c.width.rule)) {
            base = std::max(sane(f->minimum), kMinBaseWidth);
            weights += std::max(sane(f->weight), 0.0f);
        } else {
            base = std::max(sane(std::get<ColumnWidth::Fixed>(c.width.rule).width), kMinBaseWidth);
        }
        widths.push_back(base);
        total += base;
    }
    const float space = sane(column_space);
    // With too little room all columns shrink in proportion: a total of 260 in a space of 130
    // halves each one, which can take widths below kMinBaseWidth. With room to spare but no weight
    // to share it, the scale is capped at 1 and the rest of the space stays empty. This branch
    // also keeps the division by weights below from seeing zero.
    if (space <= total || weights <= 0.0f) {
        const float scale = std::min(space / std::max(total, 1.0f), 1.0f);
        for (float& w : widths)
            w *= scale;
        return widths;
    }
    const float extra = space - total;
    for (size_t i = 0; i < columns.size(); ++i)
        if (const auto* f = std::get_if<ColumnWidth::Flex>(&columns[i].width.rule))
            widths[i] += std::max(sane(f->weight), 0.0f) / weights * extra;
    return widths;
}

std::vector<float> data_table_column_widths(Context& ctx, Id table_id,
                                            std::span<const ColumnSpec> columns,
                                            float column_space) {
    // Widths are remembered only after a drag in data_table_header() stores them. Until then every
    // call fits the columns afresh, and the result is not saved here.
    if (columns.empty()) return {};
    const Id key = table_id.with(kColumnWidthsSalt);
    // A stored entry counts only while its number of widths matches the columns; after a column is
    // added or removed the fit is used instead.
    if (ColumnWidthMemory* m = ctx.memory().get_temp_mut<ColumnWidthMemory>(key);
        m && m->widths.size() == columns.size()) {
        // Changes of up to half a unit are ignored and column_space is left alone, so slow small
        // changes add up against the old value until they pass the limit.
        if (std::abs(column_space - m->column_space) > 0.5f) {
            // The last Flex column takes the whole change and the other dragged widths stay put.
            // If the space goes from 400 to 360, a 150 wide column becomes 110, but never less
            // than its floor. Without a Flex column only the remembered space is updated.
            if (auto j = last_flex(columns, columns.size())) {
                const float floor = std::max(flex_minimum(columns[*j]), kMinDragWidth);
                m->widths[*j] = std::max(floor, m->widths[*j] + (column_space - m->column_space));
            }
            m->column_space = column_space;
        }
        return m->widths;
    }
    return fit_column_widths(columns, column_space);
}

// data_table() calls this while there are no rows, so the follow state starts again from zeros and
// the given flag.
void store_table_auto_follow(Context& ctx, Id table_id, bool follow_tail) {
    ctx.memory().insert_temp(table_id.with(kAutoFollowSalt),
                             FollowState{0, 0, 0.0, follow_tail, follow_tail});
}

// ---- header ----------------------------------------------------------------------------------

void data_table_header(Ui& ui, Id table_id, const Theme& theme, std::span<const ColumnSpec> columns,
                       std::vector<float>& widths, SortState sort, float table_width,
                       float column_space, float header_height, DataTableResponse& response) {
    // widths is both input and output: a drag or reset changes it here, so the caller must draw
    // the rows after the header to keep them aligned in the same frame. A sort click only leaves a
    // request in response; nothing is reordered here.
    Context& ctx = ui.ctx();
    const auto [header, header_response] =
        ui.allocate_exact_size({table_width, header_height}, Sense::hover());
    (void)header_response;
    if (ui.is_rect_visible(header)) {
        // Only the top corners are rounded, to follow the card's outline; the bottom edge meets
        // the rows.
        ui.painter().rect_filled(header, CornerRadius{kCardRadius, kCardRadius, 0, 0},
                                 theme.surface);
        ui.painter().hline(header.min.x, header.max.x, header.max.y - 0.5f,
                           Stroke(1.0f, theme.border));
    }
    const bool enabled = ui.is_enabled();
    // Guards the indexing below if the two lists differ in length.
    const size_t count = std::min(columns.size(), widths.size());
    const FontId label_font = FontId::proportional(11.5f);
    const float mid_y = header.center().y;
    // Both flags are acted on after the loop, because a refit replaces the whole vector that the
    // loop is still reading.
    bool reset = false;
    bool changed = false;
    float left = header.min.x;
    for (size_t i = 0; i < count; ++i) {
        const ColumnSpec& column = columns[i];
        const bool last = i + 1 == count;
        float right = left + widths[i];

        // Resize grip on the column's right edge.
        bool grip_hovered = false;
        bool grip_dragged = false;
        // The last column has no grip, since its right edge is not shared with another column.
        if (!last) {
            const Rect grip({right - kGripWidth * 0.5f, header.min.y},
                            {right + kGripWidth * 0.5f, header.max.y});
            const Response g = ui.interact(grip, table_id.with("col-resize").with(uint64_t{i}),
                                           Sense::from_bits(1 | 2));
            grip_hovered = g.hovered;
            grip_dragged = g.dragged;
            if ((g.hovered || g.dragged) && enabled)
                ctx.set_cursor_icon(CursorIcon::ResizeHorizontal);
            // A double click takes precedence over a drag in the same frame and asks for the
            // fitted widths again.
            if (enabled && g.double_clicked) {
                reset = true;
            } else if (enabled && g.dragged) {
                const float dx = ctx.input().pointer.delta.x;
                if (std::abs(dx) > 0.01f) {
                    const float old = widths[i];
                    widths[i] = std::clamp(old + dx, kMinDragWidth, kMaxDragWidth);
                    // Taken after the clamp, so the other column gives up only what this one
                    // really gained: from 950 a move of 20 stops at 960 and the difference is 10.
                    const float difference = widths[i] - old;
                    // The last Flex column other than the dragged one balances the change, so the
                    // total stays the same: widening 100 to 130 takes a Flex column from 200 to
                    // 170. Once that column is at its floor it stops shrinking and the total grows
                    // instead.
                    if (auto j = last_flex(columns, count, i)) {
                        const float floor = std::max(flex_minimum(columns[*j]), kMinDragWidth);
                        widths[*j] = std::max(floor, widths[*j] - difference);
                    }
                    changed = true;
                    // The edge has moved, so the cell, the label and the separator below must use
                    // the new position.
                    right = left + widths[i];
                }
            }
        }

        // Header cell.
        const Rect cell({left + (i == 0 ? 0.0f : 4.0f), header.min.y},
                        {right - (last ? 0.0f : 4.0f), header.max.y});
        // A column that cannot be sorted, or any column in a disabled ui, senses hover only.
        const bool interactive = column.sortable && enabled;
        const Response r = ui.interact(cell, table_id.with("hdr").with(uint64_t{i}),
                                       interactive ? Sense::click() : Sense::hover());
        describe_widget(r, column.sortable ? button_description(ui, column.label)
                                           : label_description(ui, column.label));
        const bool sorted = sort.direction != SortOrder::Unsorted && sort.column == i;
        // Without the grip test, a click reported while the column is being resized could also ask
        // for a sort.
        if (interactive && r.primary_clicked() && !grip_dragged) {
            // Clicking the column sorted ascending asks for descending; any other case, including
            // a different column, asks for ascending.
            response.sort_request = SortRequest{static_cast<uint32_t>(i),
                                                sorted && sort.direction == SortOrder::Ascending
                                                    ? SortOrder::Descending
                                                    : SortOrder::Ascending};
            consume_activation_keys(ui, r);
        }
        if (ui.is_rect_visible(cell)) {
            Painter& p = ui.painter();
            if (interactive && r.hovered && !grip_hovered) {
                p.rect_filled(cell.shrink(2.0f), CornerRadius::same(5),
                              theme.accent_soft.linear_multiply(0.55f));
                ctx.set_cursor_icon(CursorIcon::PointingHand);
            }
            // The sorted column keeps its glyph; another sortable column shows one only while
            // hovered away from the grip.
            const bool glyph = column.sortable && (sorted || (r.hovered && !grip_hovered));
            const float room = glyph ? 14.0f : 0.0f;
            TextLayoutJob job;
            job.text = column.label;
            job.font = label_font;
            job.color = sorted ? theme.text : theme.text_muted;
            // Takes off 8 units of margin on each side and the glyph's room: a 120 wide column
            // leaves 104 for the text, or 90 with a glyph. The floor of 8 keeps the width positive
            // in a very narrow column.
            job.wrap_width = std::max(widths[i] - 16.0f - room, 8.0f);
            job.max_rows = 1;
            job.break_anywhere = true;
            GalleyPtr g = ctx.layout(std::move(job));
            const float tw = g->size.x;
            // Left aligned unless changed below. Centre and right alignment count the glyph's room
            // as part of the text: right aligned in a column from 0 to 120, a 40 wide label with a
            // glyph starts at 120 - 8 - 14 - 40 = 58. The max there keeps a long label from
            // passing the left margin.
            float x = left + 8.0f;
            if (column.align == ColumnAlign::Center)
                x = (left + right) * 0.5f - (room + tw) * 0.5f;
            else if (column.align == ColumnAlign::Right)
                x = std::max(left + 8.0f, right - 8.0f - room - tw);
            p.galley({x, mid_y - g->size.y * 0.5f}, g);
            if (glyph) {
                // The 12 wide glyph starts 2 units after the text, which together make up the room
                // of 14. The cap keeps it 1 unit inside the column's right edge when the text is
                // long.
                const float cx = std::min(x + tw + 8.0f, right - 7.0f);
                const Rect square = Rect::from_center_size({cx, mid_y}, {12.0f, 12.0f});
                if (!sorted)
                    paint_icon(IconKind::ArrowUpDown, p, square, theme.text_muted);
                else
                    paint_icon(sort.direction == SortOrder::Ascending ? IconKind::ChevronUp
                                                                      : IconKind::ChevronDown,
                               p, square, theme.accent_strong);
            }
        }
        // Painted after the cell, so the hover fill cannot cover the separator.
        if (!last &&
            ui.is_rect_visible(Rect({right - 1.0f, header.min.y}, {right + 1.0f, header.max.y}))) {
            if (grip_hovered || grip_dragged)
                ui.painter().vline(right, header.min.y + 4.0f, header.max.y - 4.0f,
                                   Stroke(2.0f, theme.accent));
            else
                ui.painter().vline(right, header.min.y + 7.0f, header.max.y - 7.0f,
                                   Stroke(1.0f, theme.border.linear_multiply(0.65f)));
        }
        left = right;
    }
    const Id key = table_id.with(kColumnWidthsSalt);
    // A reset wins over a drag in the same frame. Removing the entry returns the table to fitting
    // its columns on each frame.
    if (reset) {
        widths = fit_column_widths(columns, column_space);
        ctx.memory().remove_temp(key);
    } else if (changed) {
        // The space is stored with the widths, so data_table_column_widths() can measure later
        // size changes against it.
        ctx.memory().insert_temp(key, ColumnWidthMemory{widths, column_space});
    }
}

// ---- empty state -----------------------------------------------------------------------------

void data_table_empty(Ui& ui, float table_width, std::string_view title,
                      std::string_view description, const Theme& theme) {
    Frame::none().with_inner_margin(Margin{20.0f, 20.0f, 26.0f, 26.0f}).show(ui, [&](Ui& frame) {
        // The 40 is the sum of the left and right margins, so frame and contents together span the
        // table width.
        frame.set_width(std::max(table_width - 40.0f, 80.0f));
        frame.with_layout(Layout::top_down(Align::Center), [&](Ui& column) {
            column.set_item_spacing({column.item_spacing().x, 4.0f});
            const auto [icon, icon_response] =
                column.allocate_exact_size({22.0f, 22.0f}, Sense::hover());
            (void)icon_response;
            if (column.is_rect_visible(icon))
                paint_icon(IconKind::Filter, column.painter(), icon, theme.text_muted);
            column.label(title, FontId::proportional(13.0f), theme.text);
            column.label(description, FontId::proportional(12.0f), theme.text_muted);
        });
    });
}

// ---- the table -------------------------------------------------------------------------------

DataTableResponse data_table(Ui& ui, const DataTableSpec& spec, uint64_t row_count,
                             CellPainterRef paint_cells) {
    DataTableResponse response;
    const Theme theme = current_theme(ui);
    const Id table_id = ui.id().with(spec.id);
    const TableMetrics metrics = data_table_metrics(theme, spec.row_height);
    const bool horizontal_parent = ui.layout().is_horizontal();

    Frame card = Frame::none()
                     .with_inner_margin(Margin::same(1.0f))
                     .with_fill(theme.surface_raised)
                     .with_corner_radius(CornerRadius::same(kCardRadius));
    card.shadow = theme.dark ? Shadow{{0.0f, 4.0f}, 14, 0, Color32::black_alpha(72)}
                             : Shadow{{0.0f, 2.0f}, 10, 0, Color32::black_alpha(12)};
    const auto shown = card.show(ui, [&](Ui& content) {
        content.with_layout(Layout::top_down(Align::Min), [&](Ui& body) {
            // A horizontal parent may offer unlimited width or the whole rest of the row, so there
            // the table is held between 160 and 640. In other parents it fills the width, with the
            // same minimum.
            float table_width = body.available_width();
            if (horizontal_parent)
                table_width =
                    std::isfinite(table_width) ? std::clamp(table_width, 160.0f, 640.0f) : 640.0f;
            else
                table_width = std::max(table_width, 160.0f);
            body.set_width(table_width);
            // No vertical spacing, so header, line and rows touch each other.
            body.set_item_spacing({body.item_spacing().x, 0.0f});
            // Only the columns give up room for a permanent scroll bar: a table 500 wide leaves
            // 487 for them, while the header and the line still span 500.
            const float column_space = std::max(
                table_width - (spec.always_show_scroll_bar ? kScrollBarRoom : 0.0f), 120.0f);
            std::vector<float> widths =
                data_table_column_widths(ui.ctx(), table_id, spec.columns, column_space);
            data_table_header(body, table_id, theme, spec.columns, widths, spec.sort, table_width,
                              column_space, metrics.header_height, response);
            const auto [line, line_response] =
                body.allocate_exact_size({table_width, 1.0f}, Sense::hover());
            (void)line_response;
            if (body.is_rect_visible(line))
                body.painter().hline(line.min.x, line.max.x, line.center().y,
                                     Stroke(1.0f, theme.border));
            if (row_count > 0) {
                TableBodyInputs in;
                in.table_id = table_id;
                in.theme = theme;
                in.columns = spec.columns;
                in.widths = widths;
                in.row_count = row_count;
                // The total is never below the rows at hand; a missing total_rows reads as 0 and
                // so gives row_count.
                in.total = std::max(row_count, spec.total_rows.value_or(0));
                in.prefetch_rows = spec.prefetch_rows;
                in.row_height = metrics.row_height;
                // Only NaN is replaced by 320; an infinite height is passed on.
                in.max_height = std::isnan(spec.max_height) ? 320.0f : spec.max_height;
                in.table_width = table_width;
                in.selected_row = spec.selected_row;
                in.rows_key = spec.rows_key;
                in.striped = spec.striped;
                in.follow_tail = spec.follow_tail;
                in.always_show_scroll_bar = spec.always_show_scroll_bar;
                // Points into the caller's spec, so it must not be kept beyond this call.
                in.row_label = spec.row_label ? &spec.row_label : nullptr;
                data_table_rows(body, in, paint_cells, response);
            } else {
                store_table_auto_follow(ui.ctx(), table_id, spec.follow_tail);
                data_table_empty(body, table_width, spec.empty_title, spec.empty_description,
                                 theme);
            }
        });
    });
    const Rect frame_rect = shown.response.rect;
    // The outline is painted after the contents, so the header's fill and the rows cannot cover
    // it.
    if (ui.is_rect_visible(frame_rect))
        ui.painter().rect_stroke(frame_rect, CornerRadius::same(kCardRadius),
                                 Stroke(1.0f, mix_colors(theme.surface_raised, theme.border,
                                                         theme.dark ? 0.44f : 0.36f)),
                                 StrokeKind::Inside);
    return response;
}

}  // namespace quarn
