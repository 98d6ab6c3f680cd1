// The trace row cells: the texts, badges and tones of the paired and raw columns, and the
// painter of one row that the kit's data table calls. A row's texts are formatted from the
// session's rows when the row is drawn, into buffers on the stack (a text read from elsewhere
// that does not fit goes on to the heap whole), so a pass formats only the rows in view.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "quarn/components/badge.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/components/text_line.hpp"
#include "ui/trace/trace_view.hpp"
#include "usb/helpers.hpp"

namespace korvane::trace {

namespace {

constexpr std::string_view kDash = "—";

// The text of one cell, built on the stack. Canonical texts always fit; a longer one (a URB id
// or a preview kept as read from a session file) moves to the heap, so no text is ever cut.
class CellText {
  public:
    CellText() = default;
    CellText(const CellText&) = delete;
    CellText& operator=(const CellText&) = delete;

    CellText& add(std::string_view text) {
        if (!spilled_ && size_ + text.size() <= kRoom) {
            std::memcpy(room_ + size_, text.data(), text.size());
            size_ += text.size();
            return *this;
        }
        if (!spilled_) {
            spill_.assign(room_, size_);
            spilled_ = true;
        }
        spill_.append(text);
        return *this;
    }
    template <class Integer>
    CellText& number(Integer value, int base = 10) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
        return add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    }
    std::string_view view() const {
        return spilled_ ? std::string_view(spill_) : std::string_view(room_, size_);
    }
    std::string str() const { return std::string(view()); }

  private:
    // The longest raw summary of canonical texts: "URB ", 16 hex digits, " · " and the hex
    // preview of 96 bytes.
    static constexpr std::size_t kRoom = 320;
    char room_[kRoom];
    std::size_t size_ = 0;
    bool spilled_ = false;
    std::string spill_;
};

// Two decimals as printf gives them, in a 64-byte buffer as the text always was.
std::string_view two_decimals_into(double value, char (&buffer)[64]) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    const int n = std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return {buffer,
            static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1))};
}

// The result badge's text and tone of a paired row.
quarn::Tone paired_result_into(std::optional<std::int32_t> status, CellText& text) {
    if (!status) {
        text.add("PEND");
        return quarn::Tone::Neutral;
    }
    const StatusExplanation e = explain_status(*status);
    text.add(e.code);
    if (!e.is_error) return quarn::Tone::Success;
    text.add(" (").number(*status).add(")");
    return quarn::Tone::Danger;
}

void latency_into(std::optional<std::uint64_t> duration_us, CellText& text) {
    if (!duration_us) {
        text.add(kDash);
    } else if (*duration_us <= 999) {
        text.number(*duration_us).add("µs");
    } else {
        char buffer[64];
        text.add(two_decimals_into(static_cast<double>(*duration_us) / 1000.0, buffer)).add("ms");
    }
}

quarn::Tone raw_result_into(const TransferRow& row, CellText& text) {
    const auto status = row.status();
    if (!status) {
        text.add(kDash);
        return quarn::Tone::Success;
    }
    text.number(*status);
    return row.is_failed_completion() ? quarn::Tone::Danger : quarn::Tone::Success;
}

void raw_summary_into(const TransferTable& rows, std::size_t i, CellText& text) {
    text.add("URB ");
    if (const auto urb = rows.urb_number(i)) {
        text.number(*urb, 16);  // lower-case hex without leading zeros: the canonical text
    } else {
        text.add(rows.urb_id(i));
    }
    PreviewBuffer room;
    const std::string_view preview = rows.preview_hex(i, room);
    if (!preview.empty()) text.add(" · ").add(preview);
}

void raw_device_into(const TransferTable& rows, std::size_t i, CellText& text) {
    text.number(rows.bus(i).value_or(0)).add(":").number(rows.address(i).value_or(0));
}

void seq_into(std::uint64_t seq, bool bookmarked, CellText& text) {
    if (bookmarked) text.add("★");
    text.number(seq);
}

}  // namespace

std::string two_decimals(double value) {
    char buffer[64];
    return std::string(two_decimals_into(value, buffer));
}

BadgeText paired_result_badge(std::optional<std::int32_t> status) {
    CellText text;
    const quarn::Tone tone = paired_result_into(status, text);
    return {text.str(), tone};
}

std::string latency_text(std::optional<std::uint64_t> duration_us) {
    CellText text;
    latency_into(duration_us, text);
    return text.str();
}

quarn::Tone class_badge_tone(std::string_view badge) {
    if (badge == "ENUM" || badge == "CTRL") return quarn::Tone::Accent;
    if (badge == "BULK" || badge == "CDC") return quarn::Tone::Success;
    if (badge == "MSC" || badge == "UVC" || badge == "ISO") return quarn::Tone::Warning;
    return quarn::Tone::Neutral;
}

BadgeText raw_result_badge(const TransferRow& row) {
    CellText text;
    const quarn::Tone tone = raw_result_into(row, text);
    return {text.str(), tone};
}

std::string raw_summary_text(const TransferTable& rows, std::size_t i) {
    CellText text;
    raw_summary_into(rows, i, text);
    return text.str();
}

std::string raw_device_text(const TransferTable& rows, std::size_t i) {
    CellText text;
    raw_device_into(rows, i, text);
    return text.str();
}

std::string seq_text(std::uint64_t seq, bool bookmarked) {
    CellText text;
    seq_into(seq, bookmarked, text);
    return text.str();
}

bool is_bookmarked(const TransactionView& t, const BookmarkSet& bookmarks) {
    if (bookmarks.empty()) return false;
    // The primary row is the first row or the completion, so these two are all its packets.
    const UsbTransaction& record = t.record();
    if (bookmarks.contains(t.rows().id(record.first_row))) return true;
    return record.completion_row != kNoRow &&
           bookmarks.contains(t.rows().id(record.completion_row));
}

namespace {

// A text cell of our own: inset 8 points, one line, cut with "…" at the cell's edge with the
// whole text as a tooltip when cut.
void own_text_cell(quarn::TableRowPainter& row, std::string_view text, const quarn::FontId& font,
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

// A monospace text cell in the table's text colour, cut as own_text_cell cuts.
void mono_cell(quarn::TableRowPainter& row, std::string_view text) {
    own_text_cell(row, text, quarn::FontId::monospace(12.0f), row.theme.text);
}

// The kit's badge cell with its text cut with "…" where the pill would not fit the cell (its
// insets of 8 and the pill's 14 of padding), the whole text as a tooltip when cut.
void fitted_badge_cell(quarn::TableRowPainter& row, std::string_view text, quarn::Tone tone) {
    if (row.next_span >= row.spans.size()) return;
    const quarn::TableCellSpan span = row.spans[row.next_span];
    const std::size_t consumed = row.next_span;
    const float room = std::max(span.x_max - span.x_min - 16.0f - 14.0f, 0.0f);
    const quarn::FittedText fitted =
        quarn::fit_text_with_ellipsis(row.ui.ctx(), text, quarn::FontId::proportional(11.0f), room);
    quarn::table_cell_badge(row, fitted.galley->text, tone);
    if (!fitted.shortened) return;
    const quarn::Rect cell{{span.x_min, row.row_rect.min.y}, {span.x_max, row.row_rect.max.y}};
    const quarn::Rect visible = cell.intersect(row.ui.clip_rect());
    if (!visible.is_positive()) return;
    auto child = row.ui.new_child(
        quarn::UiBuilder{}
            .with_id_salt(quarn::Id::make("badge").with(static_cast<std::uint64_t>(consumed)))
            .with_max_rect(cell));
    child->interact(visible, child->id().with("tip"), quarn::Sense::hover()).on_hover_text(text);
}

void draw_paired_cells(quarn::TableRowPainter& row, const TransactionView& t,
                       const RowCellContext& c) {
    {
        CellText seq;
        seq_into(t.seq(), is_bookmarked(t, c.bookmarks), seq);
        mono_cell(row, seq.view());
    }
    char rel[64];
    mono_cell(row, two_decimals_into(t.rel_ms(), rel));
    const TransferDirection direction = t.direction();
    const quarn::Color32 ep_color = direction == TransferDirection::In    ? c.dir_in
                                    : direction == TransferDirection::Out ? c.dir_out
                                                                          : c.text_muted;
    own_text_cell(row, t.endpoint_label(), quarn::FontId::proportional(11.5f),
                  ep_color);  // a canonical label needs no heap
    const std::string_view badge = t.badge();
    quarn::table_cell_badge(row, badge, class_badge_tone(badge));
    if (t.is_error()) {
        own_text_cell(row, t.summary(), quarn::FontId::proportional(12.0f), c.error);
    } else {
        quarn::table_cell(row, t.summary());
    }
    {
        CellText length;
        if (t.length_not_known()) {
            length.add("\xE2\x80\x94");  // an em dash
        } else {
            length.number(t.actual_length()).add(" B");
        }
        mono_cell(row, length.view());
    }
    {
        CellText latency;
        latency_into(t.duration_us(), latency);
        mono_cell(row, latency.view());
    }
    CellText result;
    const quarn::Tone tone = paired_result_into(t.status(), result);
    fitted_badge_cell(row, result.view(), tone);
}

void draw_raw_cells(quarn::TableRowPainter& row, std::uint64_t position, const TransferTable& rows,
                    std::size_t i) {
    const TransferRow& r = rows[i];
    {
        CellText number;
        number.number(position + 1);
        mono_cell(row, number.view());
    }
    mono_cell(row, rows.event_type(i));
    mono_cell(row, rows.endpoint_label(i));
    quarn::table_cell_badge(row, transfer_type_title(r.transfer_type()), quarn::Tone::Accent);
    {
        CellText summary;
        raw_summary_into(rows, i, summary);
        mono_cell(row, summary.view());
    }
    {
        CellText length;
        if (usbpcap_length_not_known(rows, i)) {
            length.add("\xE2\x80\x94");  // an em dash
        } else {
            length.number(rows.actual_length(i)).add(" B");
        }
        mono_cell(row, length.view());
    }
    {
        CellText device;
        raw_device_into(rows, i, device);
        mono_cell(row, device.view());
    }
    CellText result;
    const quarn::Tone tone = raw_result_into(r, result);
    fitted_badge_cell(row, result.view(), tone);
}

}  // namespace

void draw_trace_row_cells(quarn::TableRowPainter& row, std::uint64_t position,
                          const RowCellContext& c) {
    const SessionWorkspace& w = c.workspace;
    if (c.mode == TraceViewMode::RawUrbs) {
        if (position >= w.visible_raw.size()) return;
        const std::uint32_t index = w.visible_raw[position];
        if (index >= w.transfers.size()) return;
        draw_raw_cells(row, position, w.transfers, index);
    } else {
        if (position >= w.visible_paired.size()) return;
        const std::uint32_t index = w.visible_paired[position];
        if (index >= w.transactions.size()) return;
        draw_paired_cells(row, w.transaction(index), c);
    }
}

}  // namespace korvane::trace
