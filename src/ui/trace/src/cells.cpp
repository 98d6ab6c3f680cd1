// The trace row cells: the texts, badges and tones of the paired and raw columns, and the
// painter of one row that the kit's data table calls.
#include <cmath>
#include <cstdio>
#include <string>

#include "quarn/components/badge.hpp"
#include "quarn/components/data_table.hpp"
#include "ui/trace/trace_view.hpp"
#include "usb/helpers.hpp"

namespace korvane::trace {

namespace {

constexpr std::string_view kDash = "—";

}  // namespace

std::string two_decimals(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

BadgeText paired_result_badge(std::optional<std::int32_t> status) {
    if (!status) return {"PEND", quarn::Tone::Neutral};
    const StatusExplanation e = explain_status(*status);
    if (e.is_error) {
        return {std::string(e.code) + " (" + std::to_string(*status) + ")", quarn::Tone::Danger};
    }
    return {std::string(e.code), quarn::Tone::Success};
}

std::string latency_text(std::optional<std::uint64_t> duration_us) {
    if (!duration_us) return std::string(kDash);
    if (*duration_us <= 999) return std::to_string(*duration_us) + "µs";
    return two_decimals(static_cast<double>(*duration_us) / 1000.0) + "ms";
}

quarn::Tone class_badge_tone(std::string_view badge) {
    if (badge == "ENUM" || badge == "CTRL") return quarn::Tone::Accent;
    if (badge == "BULK" || badge == "CDC") return quarn::Tone::Success;
    if (badge == "MSC" || badge == "UVC" || badge == "ISO") return quarn::Tone::Warning;
    return quarn::Tone::Neutral;
}

BadgeText raw_result_badge(const TransferRow& row) {
    const auto& status = row.transfer.status;
    if (!status) return {std::string(kDash), quarn::Tone::Success};
    const std::string_view event = row.transfer.event_type;
    const bool completion = event == "callback" || event == "submit-error";
    return {std::to_string(*status),
            completion && *status < 0 ? quarn::Tone::Danger : quarn::Tone::Success};
}

std::string raw_summary_text(const TransferRow& row) {
    std::string text = "URB " + row.transfer.urb_id;
    if (!row.payload_preview_hex.empty()) text += " · " + row.payload_preview_hex;
    return text;
}

std::string raw_device_text(const TransferRow& row) {
    return std::to_string(row.transfer.bus.value_or(0)) + ":" +
           std::to_string(row.transfer.address.value_or(0));
}

std::string seq_text(std::uint64_t seq, bool bookmarked) {
    return bookmarked ? "★" + std::to_string(seq) : std::to_string(seq);
}

bool is_bookmarked(const UsbTransaction& t, const BookmarkSet& bookmarks) {
    if (bookmarks.empty()) return false;
    if (bookmarks.find(std::string_view(t.primary_packet_id)) != bookmarks.end()) return true;
    if (t.submit_packet_id &&
        bookmarks.find(std::string_view(*t.submit_packet_id)) != bookmarks.end())
        return true;
    return t.complete_packet_id &&
           bookmarks.find(std::string_view(*t.complete_packet_id)) != bookmarks.end();
}

namespace {

// A text cell of our own: inset 8 points, one line, cut at the cell's edge with the whole text
// as a tooltip when cut.
void own_text_cell(quarn::TableRowPainter& row, std::string_view text, float size,
                   quarn::Color32 color) {
    if (row.next_span >= row.spans.size()) return;
    const quarn::TableCellSpan span = row.spans[row.next_span];
    const std::size_t consumed = row.next_span;
    ++row.next_span;
    const float x0 = std::min(span.x_max, span.x_min + 8.0f);
    const float x1 = std::max(span.x_min, span.x_max - 8.0f);
    if (x1 - x0 <= 1.0f) return;
    // Laid out in the whole cell, painted in its visible part: a row that the body's edge
    // cuts keeps its text where the row has it instead of squeezing it into the visible strip.
    const quarn::Rect cell{{x0, row.row_rect.min.y}, {x1, row.row_rect.max.y}};
    const quarn::Rect visible = cell.intersect(row.ui.clip_rect());
    if (!visible.is_positive()) return;
    const quarn::Align cross = span.align == quarn::ColumnAlign::Right    ? quarn::Align::Max
                               : span.align == quarn::ColumnAlign::Center ? quarn::Align::Center
                                                                          : quarn::Align::Min;
    quarn::Layout layout = quarn::Layout::left_to_right(quarn::Align::Center);
    layout.main_align = cross;
    auto child = row.ui.new_child(
        quarn::UiBuilder{}
            .with_id_salt(quarn::Id::make("cell").with(static_cast<std::uint64_t>(consumed)))
            .with_max_rect(cell)
            .with_layout(layout));
    child->set_clip_rect(visible);
    const quarn::FontId font = quarn::FontId::proportional(size);
    quarn::Context& ctx = row.ui.ctx();
    const std::string shown = elide_to_width(ctx, text, font, cell.width());
    const quarn::GalleyPtr galley = ctx.layout_no_wrap(shown, font, color);
    const float y = cell.center().y - galley->size.y / 2.0f;
    const float x = cross == quarn::Align::Max      ? cell.max.x - galley->size.x
                    : cross == quarn::Align::Center ? cell.center().x - galley->size.x / 2.0f
                                                    : cell.min.x;
    child->painter().with_clip_rect(visible).galley({x, y}, galley, color);
    if (shown.size() != text.size()) {
        const quarn::Response r =
            child->interact(visible, child->id().with("tip"), quarn::Sense::hover());
        r.on_hover_text(text);
    }
}

void draw_paired_cells(quarn::TableRowPainter& row, const UsbTransaction& t,
                       const RowCellContext& c) {
    quarn::table_cell_mono(row, seq_text(t.seq, is_bookmarked(t, c.bookmarks)));
    quarn::table_cell_mono(row, two_decimals(t.rel_ms));
    const quarn::Color32 ep_color = t.direction == TransferDirection::In    ? c.dir_in
                                    : t.direction == TransferDirection::Out ? c.dir_out
                                                                            : c.text_muted;
    own_text_cell(row, t.endpoint_label, 11.5f, ep_color);
    quarn::table_cell_badge(row, t.badge, class_badge_tone(t.badge));
    if (t.is_error) {
        own_text_cell(row, t.summary, 12.0f, c.error);
    } else {
        quarn::table_cell(row, t.summary);
    }
    quarn::table_cell_mono(row, std::to_string(t.actual_length) + " B");
    quarn::table_cell_mono(row, latency_text(t.duration_us));
    const BadgeText result = paired_result_badge(t.status);
    quarn::table_cell_badge(row, result.text, result.tone);
}

void draw_raw_cells(quarn::TableRowPainter& row, std::uint64_t position, const TransferRow& r) {
    quarn::table_cell_mono(row, std::to_string(position + 1));
    quarn::table_cell_mono(row, r.transfer.event_type);
    quarn::table_cell_mono(row, r.transfer.endpoint_label);
    quarn::table_cell_badge(row, transfer_type_title(r.transfer.transfer_type),
                            quarn::Tone::Accent);
    quarn::table_cell_mono(row, raw_summary_text(r));
    quarn::table_cell_mono(row, std::to_string(r.transfer.actual_length) + " B");
    quarn::table_cell_mono(row, raw_device_text(r));
    const BadgeText result = raw_result_badge(r);
    quarn::table_cell_badge(row, result.text, result.tone);
}

}  // namespace

void draw_trace_row_cells(quarn::TableRowPainter& row, std::uint64_t position,
                          const RowCellContext& c) {
    const SessionWorkspace& w = c.workspace;
    if (c.mode == TraceViewMode::RawUrbs) {
        if (position >= w.visible_raw.size()) return;
        const std::uint32_t index = w.visible_raw[position];
        if (index >= w.transfers.size()) return;
        draw_raw_cells(row, position, w.transfers[index]);
    } else {
        if (position >= w.visible_paired.size()) return;
        const std::uint32_t index = w.visible_paired[position];
        if (index >= w.transactions.size()) return;
        draw_paired_cells(row, w.transactions[index], c);
    }
}

}  // namespace korvane::trace
