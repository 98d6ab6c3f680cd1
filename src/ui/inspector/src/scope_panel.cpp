// The activity scope: header with legend and span, the plot of bins with marker, hover line,
// axis labels and tooltip, and the list of the busiest endpoints.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/saturate.hpp"
#include "domain/workspace.hpp"
#include "quarn/components/tooltip.hpp"
#include "quarn/i18n/catalog.hpp"
#include "ui/inspector/scope.hpp"

namespace korvane::inspector {

using quarn::Align;
using quarn::Align2;
using quarn::Color32;
using quarn::CornerRadius;
using quarn::FontId;
using quarn::Layout;
using quarn::Margin;
using quarn::Rect;
using quarn::Stroke;
using quarn::Ui;
using quarn::Vec2;

namespace {

// One fixed decimal in the C locale's digits, whatever the process locale is.
std::string one_decimal(double value) {
    char buf[48];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    // A value whose digits do not fit the 48 characters, such as 1e60, makes to_chars fail, and
    // the result is then an empty string instead of a cut-off number.
    return std::string(buf, ec == std::errc() ? end : buf);
}

// Paints `text` anchored at `pos` by `align`.
void paint_text(Ui& ui, const quarn::Painter& painter, Vec2 pos, Align2 align, std::string text,
                FontId font, Color32 colour) {
    quarn::GalleyPtr galley = ui.ctx().layout_no_wrap(std::move(text), font, colour);
    // The text is laid out first because the anchoring needs its size to turn `pos` into a top
    // left corner.
    const Rect r = align.anchor_size(pos, galley->size);
    quarn::Painter p = painter;
    p.galley(r.min, galley, colour);
}

}  // namespace

// Units step by 1,024 and the unit is chosen before rounding: 1,023 gives "1023 B", 1,536 gives
// "1.5 KB", and 1,048,575 is still below the MB limit, so it reads "1024.0 KB".
std::string format_byte_size(std::uint64_t bytes) {
    if (bytes >= 1'048'576) return one_decimal(static_cast<double>(bytes) / 1'048'576.0) + " MB";
    if (bytes >= 1'024) return one_decimal(static_cast<double>(bytes) / 1'024.0) + " KB";
    return std::to_string(bytes) + " B";
}

// The order of the tests decides mixed bins. A single error outranks everything else. Isochronous
// and control win a tie with bulk, while interrupt has to exceed it: 3 control against 3 bulk
// takes the control colour, 3 interrupt against 3 bulk stays bulk. Isochronous is not compared
// with control, so 2 isochronous, 5 control and 1 bulk give the isochronous colour.
Color32 scope_bar_colour(const ActivityBin& bin, const TracePalette& palette) {
    if (bin.errors > 0) return palette.error;
    if (bin.isochronous > 0 && bin.isochronous >= bin.bulk) return palette.isochronous;
    if (bin.control > 0 && bin.control >= bin.bulk) return palette.control;
    if (bin.interrupt > bin.bulk) return palette.interrupt;
    return palette.bulk;
}

// Scales linearly against the fullest bin, with a floor of 4 so that a sparse bin stays visible:
// in a range of 41, 50 of 100 transactions give 20.5, and 1 of 100 gives 0.41, raised to 4. There
// is no upper cap, so `largest` must be at least the bin's own count for the bar to stay within
// `range`.
float scope_bar_height(const ActivityBin& bin, std::uint32_t largest, float range) {
    const float l = static_cast<float>(std::max<std::uint32_t>(largest, 1));
    return std::max(static_cast<float>(bin.transactions) / l * range, 4.0f);
}

float scope_marker_x(double t_ms, double span_ms, float left, float right) {
    // The floor on the span avoids a division by zero, and the clamp pins times outside the span
    // to an edge. With edges 6 and 406, 25 ms of a 100 ms span lands at 106.
    const double fraction = std::clamp(t_ms / std::max(span_ms, 0.001), 0.0, 1.0);
    return left + (right - left) * static_cast<float>(fraction);
}

// Maps a position between `x0` and `x1` to a bin. Capping the fraction at 0.999 keeps the right
// edge inside the last bin: with 10 bins it gives 9.99, so index 9. With no bins the result is 0,
// which is no valid index, so callers compare it with the bin count before using it.
std::size_t scope_bin_index(float x, float x0, float x1, std::size_t bins) {
    const std::size_t n = std::max<std::size_t>(bins, 1);
    const float f = std::clamp((x - x0) / std::max(x1 - x0, 1.0f), 0.0f, 0.999f);
    return saturate_cast<std::size_t>(std::floor(static_cast<float>(n) * f));
}

// Gives a text such as "0.0–12.5 ms · 7 tx (1 err) · 1.5 KB".
std::string scope_tooltip(const ActivityBin& bin) {
    return one_decimal(bin.start_ms) + "\u2013" + one_decimal(bin.end_ms) + " ms · " +
           std::to_string(bin.transactions) + " tx (" + std::to_string(bin.errors) + " err) · " +
           format_byte_size(bin.bytes);
}

// The limit is strict: at a width of exactly 640 the plot has the row to itself, and without
// endpoints it does so at any width.
bool scope_side_list_shown(float available_width, const BusActivity& activity) {
    return std::max(available_width, 260.0f) > 640.0f && !activity.endpoints.empty();
}

float scope_plot_width(float available_width, const BusActivity& activity) {
    const float m = std::max(available_width, 260.0f);
    const bool side = scope_side_list_shown(available_width, activity);
    // The 228 is the width that draw_scope_endpoint_list takes and the 10 is the gap that
    // draw_scope_body puts before it; the numbers have to change together. A width of 700 with
    // endpoints leaves 462 for the plot, and 600 is used whole.
    return std::max(m - (side ? 228.0f + 10.0f : 0.0f), 180.0f);
}

// ---- drawing ---------------------------------------------------------------------------------

void draw_scope_panel(Ui& ui, const ViewPass& pass) {
    const SessionWorkspace& ws = pass.workspace;
    std::optional<double> marker;
    // The marker needs both the paired view and a selected transaction that the lookup still
    // finds; otherwise it stays empty and the plot is drawn without one.
    if (ws.settings.trace_view_mode == TraceViewMode::Paired && ws.selected_transaction_seq) {
        if (const auto tx = find_transaction_by_seq(ws, *ws.selected_transaction_seq)) {
            marker = tx->rel_ms();
        }
    }
    quarn::Frame{}
        .with_fill(pass.theme.surface)
        .with_inner_margin(Margin{10, 10, 7, 7})
        .show(ui, [&](Ui& inner) { draw_scope_body(inner, pass, ws.bus_activity, marker); });
}

void draw_scope_body(Ui& ui, const ViewPass& pass, const BusActivity& activity,
                     std::optional<double> marker_ms) {
    // Taken before anything is placed, so that the closing rule can run across the full width
    // however wide the content turns out.
    const Rect avail = ui.available_rect_before_wrap();
    ui.horizontal([&](Ui& row) { draw_scope_header(row, pass, activity); });
    ui.add_space(4.0f);
    // Measured once, outside the row, so that the choice to show the list and the plot's width
    // rest on the same number; inside the row the plot would already have used part of it.
    const float width = ui.available_width();
    const bool side = scope_side_list_shown(width, activity);
    const float plot_width = scope_plot_width(width, activity);
    ui.horizontal_top([&](Ui& row) {
        draw_scope_plot(row, pass, activity, marker_ms, plot_width);
        if (side) {
            row.add_space(10.0f);
            draw_scope_endpoint_list(row, pass, activity);
        }
    });
    // Read after the row is laid out, which puts the rule 7 below whichever is lower, the plot or
    // the list.
    const float y = ui.min_rect().max.y + 7.0f;
    ui.painter().hline(avail.min.x, avail.max.x, y, Stroke(1.0f, pass.theme.border));
}

void draw_scope_header(Ui& ui, const ViewPass& pass, const BusActivity& activity) {
    const TracePalette& palette = pass.palette;
    ui.label(quarn::lookup_text(pass.catalog, "scope.title"), FontId::proportional(10.0f),
             pass.theme.text_muted, false);
    ui.add_space(10.0f);
    // The legend shows the same palette entries that scope_bar_colour picks from, so a new bar
    // colour needs an item here too.
    draw_scope_legend_item(ui, pass, "CTRL", palette.control);
    draw_scope_legend_item(ui, pass, "BULK", palette.bulk);
    draw_scope_legend_item(ui, pass, "INTR", palette.interrupt);
    draw_scope_legend_item(ui, pass, "ISO", palette.isochronous);
    draw_scope_legend_item(ui, pass, "STALL / ERR", palette.error);
    // Placed last: the right-to-left layout takes what the legend leaves of the row and sets the
    // span against its right end.
    ui.with_layout(Layout::right_to_left(Align::Center),
                   [&](Ui& right) { draw_scope_span_label(right, pass, activity.span_ms); });
}

void draw_scope_legend_item(Ui& ui, const ViewPass& pass, std::string_view text, Color32 colour) {
    const auto [rect, response] = ui.allocate_exact_size({8.0f, 12.0f}, quarn::Sense::hover());
    ui.painter().circle_filled(rect.center(), 3.0f, colour);
    ui.label(text, FontId::monospace(9.5f), pass.theme.text_muted, false);
    ui.add_space(4.0f);
}

void draw_scope_span_label(Ui& ui, const ViewPass& pass, double span_ms) {
    // Formatted here and handed to the catalog as finished text, so the number looks the same in
    // every language.
    const std::string ms = one_decimal(span_ms);
    ui.label(quarn::format_text(pass.catalog, "scope.span", {{"ms", ms}}), FontId::monospace(10.5f),
             pass.theme.text_muted, false);
}

void draw_scope_plot(Ui& ui, const ViewPass& pass, const BusActivity& activity,
                     std::optional<double> marker_ms, float width) {
    const quarn::Theme& theme = pass.theme;
    const TracePalette& palette = pass.palette;
    // The space is claimed before the visibility test, so the layout does not shift when painting
    // is skipped; hover and click are also handled outside that test.
    const auto [r, response] = ui.allocate_exact_size({width, 64.0f}, quarn::Sense::click());
    // Kept as the raw pointer position: the hover line clamps its own copy, while the tooltip
    // looks up its bin from this value.
    std::optional<float> hover_x;
    if (response.hovered) {
        ui.ctx().set_cursor_icon(quarn::CursorIcon::Crosshair);
        if (const auto pos = ui.ctx().input().pointer.pos) hover_x = pos->x;
    }
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
    const auto& bins = activity.bins;
    if (ui.is_rect_visible(r)) {
        quarn::Painter p = ui.painter_at(r);
        p.rect_filled(r, CornerRadius::same(7), palette.plot_bg);
        p.rect_stroke(r, CornerRadius::same(7), Stroke(1.0f, theme.border),
                      quarn::StrokeKind::Inside);
        const Stroke grid(1.0f, palette.grid_fill);
        for (float f : {0.25f, 0.5f, 0.75f}) {
            p.hline(x0 + 1.0f, x1 - 1.0f, y0 + f * (y1 - y0), grid);
            p.vline(x0 + f * (x1 - x0), y0 + 1.0f, y1 - 1.0f, grid);
        }
        // Bins that exist but hold no transactions count as empty too, so the ready text replaces
        // bars, axis labels and marker.
        const bool any = std::any_of(bins.begin(), bins.end(),
                                     [](const ActivityBin& b) { return b.transactions > 0; });
        if (!any) {
            // The ready text sits on the middle grid line: the plot's background is laid
            // under it first, so no line runs through the words.
            const quarn::Catalog& catalog = pass.catalog;
            const Color32 colour = theme.text_muted.gamma_multiply(0.85f);
            quarn::GalleyPtr galley =
                ui.ctx().layout_no_wrap(std::string(quarn::lookup_text(catalog, "scope.empty")),
                                        FontId::proportional(11.0f), colour);
            const Rect text = Align2::center_center().anchor_size(r.center(), galley->size);
            p.rect_filled(text.expand2({6.0f, 2.0f}), CornerRadius::same(3), palette.plot_bg);
            p.galley(text.min, galley, colour);
        } else {
            // The 18 at the top leaves room for the axis labels and the marker's dot. With the
            // plot 64 high, the bars get 64 - 18 - 5 = 41.
            const float left = x0 + 6.0f, right = x1 - 6.0f, top = y0 + 18.0f, bottom = y1 - 5.0f;
            const std::size_t n = std::max<std::size_t>(bins.size(), 1);
            const float slot = (right - left) / static_cast<float>(n);
            // Each bar leaves 1 free on both sides of its slot until the floor of 2 applies: 450
            // across 90 bins gives slots of 5 and bars of 3, and 225 bins give slots of 2 that the
            // bars fill.
            const float bar_w = std::max(slot - 2.0f, 2.0f);
            const float range = bottom - top;
            for (std::size_t i = 0; i < bins.size(); ++i) {
                const ActivityBin& bin = bins[i];
                // Without this skip the minimum height would draw a bar of 4 for a bin with no
                // activity.
                if (bin.transactions == 0) continue;
                const float bx = left + static_cast<float>(i) * slot + 1.0f;
                const float h = scope_bar_height(bin, activity.max_bin_transactions, range);
                p.rect_filled(Rect{{bx, bottom - h}, {bx + bar_w, bottom}}, CornerRadius::same(2),
                              scope_bar_colour(bin, palette).gamma_multiply(0.88f));
                if (bin.errors > 0) {
                    // The dot floats 3 above the bar but no higher than 17 below the plot's top: a
                    // full bar ends at 18, so its dot would sit at 15 and is held at 17.
                    p.circle_filled({bx + bar_w * 0.5f, std::max(bottom - h - 3.0f, y0 + 17.0f)},
                                    2.8f, palette.error);
                }
            }
            // The axis labels, laid on the plot's background: the quarter values sit on the
            // vertical grid lines, which would otherwise run through their digits. Laid before
            // the marker, so a marker under a label keeps its dot.
            struct AxisLabel {
                quarn::GalleyPtr galley;
                Rect rect;
                Color32 colour;
            };
            // The laid-out labels are kept because they are painted in two passes, backgrounds
            // before the marker and hover line, texts after them.
            std::vector<AxisLabel> labels;
            const FontId axis = FontId::monospace(9.0f);
            auto axis_label = [&](Vec2 pos, Align2 align, std::string text, Color32 colour) {
                quarn::GalleyPtr galley = ui.ctx().layout_no_wrap(std::move(text), axis, colour);
                const Rect rect = align.anchor_size(pos, galley->size);
                labels.push_back({std::move(galley), rect, colour});
            };
            axis_label({x0 + 7.0f, y0 + 3.0f}, Align2::left_top(), "0.0 ms",
                       theme.text_muted.gamma_multiply(0.88f));
            // Narrow plots keep just the two end labels, and a zero span would make each quarter
            // read 0.0. A span of 200 gives 50.0, 100.0 and 150.0.
            if (x1 - x0 > 420.0f && activity.span_ms > 0.0) {
                for (double f : {0.25, 0.5, 0.75}) {
                    axis_label({x0 + static_cast<float>(f) * (x1 - x0), y0 + 3.0f},
                               Align2::center_top(), one_decimal(f * activity.span_ms),
                               theme.text_muted.gamma_multiply(0.65f));
                }
            }
            axis_label({right, y0 + 3.0f}, Align2::right_top(),
                       one_decimal(activity.span_ms) + " ms",
                       theme.text_muted.gamma_multiply(0.88f));
            for (const AxisLabel& label : labels)
                p.rect_filled(label.rect.expand2({2.0f, 0.0f}), CornerRadius::same(2),
                              palette.plot_bg);
            if (marker_ms) {
                // Uses the inset edges of the bars, not the plot's outer ones, so a selection at
                // either end of the span stays clear of the border.
                const float x = scope_marker_x(*marker_ms, activity.span_ms, left, right);
                const Color32 base = theme.dark ? Color32::white() : theme.accent;
                p.line_segment({x, y0 + 14.0f}, {x, y1 - 2.0f},
                               Stroke(1.5f, base.gamma_multiply(0.85f)));
                p.circle_filled({x, y0 + 14.0f}, 2.5f, base);
            }
            if (hover_x) {
                const float x = std::clamp(*hover_x, left, right);
                p.line_segment({x, y0 + 14.0f}, {x, y1 - 2.0f},
                               Stroke(1.0f, theme.text_muted.gamma_multiply(0.5f)));
            }
            // Painted last, so that neither the marker nor the hover line crosses the digits.
            for (const AxisLabel& label : labels)
                p.galley(label.rect.min, label.galley, label.colour);
        }
    }
    if (hover_x && !bins.empty()) {
        const std::size_t index = scope_bin_index(*hover_x, x0, x1, bins.size());
        if (index < bins.size()) quarn::hover_text(response, scope_tooltip(bins[index]));
    }
    if (response.primary_clicked() && response.interact_pointer_pos) {
        const std::size_t index =
            scope_bin_index(response.interact_pointer_pos->x, x0, x1, bins.size());
        // Covers the plot without bins, where the index is 0 and the count is 0 as well. A bin
        // without a first transaction ignores the click. The selection itself is not changed here,
        // just queued as an action.
        if (index < bins.size() && bins[index].first_seq) {
            pass.actions.push_back(action::SelectTransaction{*bins[index].first_seq});
        }
    }
}

void draw_scope_endpoint_list(Ui& ui, const ViewPass& pass, const BusActivity& activity) {
    // Taken over all endpoints, not just the rows shown, and starting at 1 so that the shares
    // never divide by zero.
    std::uint64_t largest = 1;
    for (const EndpointActivity& e : activity.endpoints)
        largest = std::max(largest, e.bytes);
    // The height matches the plot's 64: three rows of 18 with two gaps of 4 make 62.
    ui.allocate_ui_with_layout({228.0f, 64.0f}, Layout::top_down(Align::Min), [&](Ui& list) {
        list.set_width(228.0f);
        list.set_item_spacing({list.item_spacing().x, 4.0f});
        // Takes the first three in the order given; nothing is sorted here, so the activity has to
        // arrive with the busiest first.
        const std::size_t count = std::min<std::size_t>(activity.endpoints.size(), 3);
        for (std::size_t i = 0; i < count; ++i) {
            const EndpointActivity& endpoint = activity.endpoints[i];
            list.scope_builder(
                quarn::UiBuilder{}.with_id_salt(endpoint.endpoint_label), [&](Ui& row) {
                    if (draw_scope_endpoint_row(row, pass, endpoint, largest)) {
                        pass.actions.push_back(action::FilterEndpoint{endpoint.endpoint_label});
                    }
                });
        }
    });
}

// Paints the row and returns whether it was clicked, leaving the filter action to the caller.
bool draw_scope_endpoint_row(Ui& ui, const ViewPass& pass, const EndpointActivity& endpoint,
                             std::uint64_t largest_bytes) {
    const quarn::Theme& theme = pass.theme;
    const TracePalette& palette = pass.palette;
    const auto [r, response] =
        ui.allocate_exact_size({ui.available_width(), 18.0f}, quarn::Sense::click());
    if (response.hovered) ui.ctx().set_cursor_icon(quarn::CursorIcon::PointingHand);
    if (ui.is_rect_visible(r)) {
        quarn::Painter p = ui.painter_at(r);
        p.rect_filled(r, CornerRadius::same(4), response.hovered ? theme.hover : palette.plot_bg);
        // The row doubles as a bar of the endpoint's share of the largest byte count: 50 of 200
        // bytes fills a quarter, 57 of a row 228 wide. The floor of 0.06 keeps a sliver visible
        // even for zero bytes.
        const double fraction =
            std::clamp(static_cast<double>(endpoint.bytes) /
                           static_cast<double>(std::max<std::uint64_t>(largest_bytes, 1)),
                       0.06, 1.0);
        const Color32 fill = endpoint.errors > 0 ? palette.error.gamma_multiply(0.32f)
                                                 : theme.accent.gamma_multiply(0.28f);
        // Laid over the row's background and under the texts, which are painted afterwards.
        p.rect_filled(Rect{r.min, {r.min.x + static_cast<float>(fraction) * r.width(), r.max.y}},
                      CornerRadius::same(4), fill);
        const float cy = r.center().y;
        paint_text(ui, p, {r.min.x + 6.0f, cy}, Align2::left_center(), endpoint.endpoint_label,
                   FontId::monospace(10.0f), theme.text);
        const std::string size = format_byte_size(endpoint.bytes);
        // With errors, their count takes the place of the transaction count, as there is one text
        // on the right.
        if (endpoint.errors > 0) {
            paint_text(ui, p, {r.max.x - 6.0f, cy}, Align2::right_center(),
                       std::to_string(endpoint.errors) + " err · " + size, FontId::monospace(9.5f),
                       palette.error);
        } else {
            paint_text(ui, p, {r.max.x - 6.0f, cy}, Align2::right_center(),
                       std::to_string(endpoint.transactions) + " tx · " + size,
                       FontId::monospace(9.5f), theme.text_muted);
        }
    }
    return response.primary_clicked();
}

}  // namespace korvane::inspector
