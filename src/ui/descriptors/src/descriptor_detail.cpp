// The detail pane of the selected tree row and its four cards (descriptors_workspace.hpp).
#include "ui/descriptors/descriptors_workspace.hpp"

#include <algorithm>
#include <cmath>

#include "quarn/components/badge.hpp"
#include "quarn/components/breadcrumbs.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/card.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"
#include "text_util.hpp"
#include "usb/helpers.hpp"

namespace korvane::descriptors {
namespace {

// Caps how much of a payload is formatted into the on-screen dump. The badge and the copy button
// of the raw bytes card still work on the whole payload: 600 bytes show as 512 in the dump, while
// the badge reads "600 B" and the copy covers all 600.
constexpr std::size_t kRawDumpLimit = 512;

// One spec shared by the four cards below the header. They are plain containers, so interaction
// and selection are off; clicks are handled by the widgets inside them.
quarn::CardSpec detail_card_spec() {
    quarn::CardSpec spec;
    spec.raised = false;
    spec.always_outlined = true;
    spec.interactive = false;
    spec.selected = false;
    spec.size = quarn::CardSize::Small;
    return spec;
}

// Puts newlines between lines, with none after the last. An empty list gives an empty string.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// `width` is the outer width of the cell. The content is 20 points narrower for the two 10-point
// side margins, and 36 high so that with the 6-point margins above and below it fills the 48-point
// slot allocated by draw_stats_grid. Changing a margin means changing these numbers too.
void draw_stat_cell(quarn::Ui& ui, const ViewPass& pass, float width, std::string_view label,
                    std::string_view value) {
    const quarn::Theme& theme = pass.theme;
    quarn::Frame::none()
        .with_fill(theme.surface)
        .with_stroke(quarn::Stroke(1.0f, theme.border))
        .with_corner_radius(quarn::CornerRadius::same(7))
        .with_inner_margin({10.0f, 10.0f, 6.0f, 6.0f})
        .show(ui, [&](quarn::Ui& cell) {
            cell.set_width(std::max(width - 20.0f, 60.0f));
            cell.set_height(36.0f);
            cell.set_item_spacing({cell.item_spacing().x, 2.0f});
            cut_label(cell, label, quarn::heading_font(9.5f, cell), theme.text_muted);
            cut_label(cell, value, quarn::heading_font(12.0f, cell), theme.text);
        });
}

// The 8-point spacing set here has to match the three gaps that descriptor_stat_widths subtracts;
// with another value the four cells would no longer add up to the available width.
void draw_stats_grid(quarn::Ui& ui, const ViewPass& pass,
                     const std::array<std::pair<std::string, std::string>, 4>& stats) {
    const std::array<float, 4> widths = descriptor_stat_widths(ui.available_width());
    ui.horizontal_top([&](quarn::Ui& row) {
        row.set_item_spacing({8.0f, row.item_spacing().y});
        for (std::size_t i = 0; i < 4; ++i) {
            row.allocate_ui_with_layout(
                {widths[i], 48.0f}, quarn::Layout::top_down(quarn::Align::Min), [&](quarn::Ui& c) {
                    draw_stat_cell(c, pass, widths[i], stats[i].first, stats[i].second);
                });
        }
    });
}

// Bundles what the nested draw callbacks need, mostly by reference, so an instance must not
// outlive the draw_descriptor_detail_pane call that builds it. It is passed as const, yet
// `requested` can still be written because the member is a reference; that is how a click deep in
// the pane reaches the return value.
struct DetailInputs {
    const ViewPass& pass;
    const DescriptorTreeRow& row;
    const std::vector<const DescriptorTreeRow*>& children;
    std::span<const std::uint8_t> payload;
    bool has_payload;
    std::optional<std::string>& requested;
};

// Fills the space the action buttons left over. The title gets what remains after the badge, the
// kind label and one spacing: with 300 points left, a 60-point kind label and 8 points of spacing,
// it is cut at 232. Below that the width stops shrinking at 40.
void draw_title_block(quarn::Ui& ui, const DetailInputs& in) {
    ui.set_item_spacing({8.0f, ui.item_spacing().y});
    // The cast relies on quarn::Tone numbering its values as the row tones do (0 muted to 4
    // danger), the same order tone_color uses. Renumbering either side would recolour the badges
    // without a build error.
    quarn::badge({in.row.badge, static_cast<quarn::Tone>(in.row.tone)}, ui);
    // The kind label is measured first so the title's cut leaves room for it.
    quarn::GalleyPtr kind = ui.ctx().layout_no_wrap(
        in.row.kind_label, quarn::FontId::proportional(10.0f), in.pass.theme.text_muted);
    const float title_width =
        std::max(ui.available_width() - kind->size.x - ui.item_spacing().x, 40.0f);
    quarn::GalleyPtr title = cut_galley(ui.ctx(), in.row.title, quarn::heading_font(16.0f, ui),
                                        in.pass.theme.text, title_width);
    auto [title_rect, r1] = ui.allocate_exact_size(title->size, quarn::Sense::hover());
    if (ui.is_rect_visible(title_rect))
        ui.painter().galley(title_rect.min, title, in.pass.theme.text);
    auto [kind_rect, r2] = ui.allocate_exact_size(kind->size, quarn::Sense::hover());
    if (ui.is_rect_visible(kind_rect))
        ui.painter().galley(kind_rect.min, kind, in.pass.theme.text_muted);
}

// Runs inside a right-to-left layout, so what is added first sits furthest right: the jump button,
// then the copy button to its left. The title block comes last, because it sizes its text from the
// width still free, and it switches back to left-to-right to read in normal order.
void draw_actions(quarn::Ui& ui, const DetailInputs& in) {
    ui.set_item_spacing({6.0f, ui.item_spacing().y});
    if (in.row.packet_id) {
        quarn::ButtonSpec spec;
        spec.label = quarn::lookup_text(in.pass.catalog, "desc.jump_packet");
        spec.leading_icon = quarn::IconKind::ArrowRight;
        spec.variant = quarn::ButtonVariant::Primary;
        spec.size = quarn::ButtonSize::Small;
        if (quarn::button(spec, ui).primary_clicked()) {
            // One click queues two actions, the packet selection first and then the switch to the
            // Trace tab. Nothing in this pane changes at this point.
            in.pass.actions.emplace_back(action::SelectPacket{*in.row.packet_id});
            in.pass.actions.emplace_back(action::SelectWorkspaceTab{WorkspaceTab::Trace});
        }
    }
    if (!in.row.fields.empty()) {
        quarn::ButtonSpec spec;
        spec.label = quarn::lookup_text(in.pass.catalog, "desc.copy_fields");
        spec.leading_icon = quarn::IconKind::Copy;
        spec.variant = quarn::ButtonVariant::Ghost;
        spec.size = quarn::ButtonSize::Small;
        if (quarn::button(spec, ui).primary_clicked()) {
            // The copied text is built from the stored field pairs, so its labels are not passed
            // through translate_field_label and can differ from those shown in the table.
            in.pass.actions.emplace_back(
                action::CopyText{in.row.title, join_lines(format_field_pair_lines(in.row.fields))});
        }
    }
    ui.with_layout(quarn::Layout::left_to_right(quarn::Align::Center),
                   [&](quarn::Ui& block) { draw_title_block(block, in); });
}

// Stacks the breadcrumbs, the action and title line, and the stat cells. Since the title line is
// laid out from the right, the buttons keep their full width and a long title is what gets cut.
void draw_detail_header(quarn::Ui& ui, const DetailInputs& in) {
    ui.set_width(ui.available_width());
    ui.set_item_spacing({ui.item_spacing().x, 8.0f});
    // The segments are views into the titles held by the row's crumbs, in the same order, so an
    // index returned by the breadcrumbs can be used directly on `crumbs` to find the row id.
    std::vector<std::string_view> segments;
    segments.reserve(in.row.crumbs.size());
    for (const Crumb& c : in.row.crumbs)
        segments.push_back(c.second);
    const std::optional<std::size_t> crumb = quarn::breadcrumbs(
        {ui.make_persistent_id("korvane-desc-crumbs"), segments, quarn::IconKind::ListTree}, ui);
    if (crumb && *crumb < in.row.crumbs.size()) in.requested = in.row.crumbs[*crumb].first;
    ui.horizontal([&](quarn::Ui& row) {
        row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center),
                        [&](quarn::Ui& rtl) { draw_actions(rtl, in); });
    });
    std::array<std::pair<std::string, std::string>, 4> stats;
    // A row that brings its own stats shows them with their labels looked up by key. Other rows
    // get four derived cells: a descriptor with 9 fields, 2 children and an 18-byte payload shows
    // "9", "2", "18 B" and its packet id.
    if (in.row.stats) {
        for (std::size_t i = 0; i < 4; ++i) {
            stats[i] = {std::string(quarn::lookup_text(in.pass.catalog, (*in.row.stats)[i].key)),
                        (*in.row.stats)[i].value};
        }
    } else {
        const std::string dash = "\u2014";
        stats[0] = {std::string(quarn::lookup_text(in.pass.catalog, "desc.stat_fields")),
                    std::to_string(in.row.fields.size())};
        stats[1] = {std::string(quarn::lookup_text(in.pass.catalog, "desc.stat_children")),
                    std::to_string(in.children.size())};
        // A dash stands for a missing payload. An empty payload counts as missing too, so this
        // cell does not read "0 B".
        stats[2] = {std::string(quarn::lookup_text(in.pass.catalog, "desc.stat_wire")),
                    in.has_payload ? std::to_string(in.payload.size()) + " B" : dash};
        stats[3] = {std::string(quarn::lookup_text(in.pass.catalog, "desc.stat_packet")),
                    in.row.packet_id.value_or(dash)};
    }
    draw_stats_grid(ui, in.pass, stats);
}

// Draws the header frame and then the cards from top to bottom. The fields card is drawn for every
// row; the children, findings and raw bytes cards appear when they have something to show.
void draw_detail_body(quarn::Ui& ui, const DetailInputs& in) {
    ui.set_item_spacing({ui.item_spacing().x, 12.0f});
    const quarn::Response header = quarn::Frame::none()
                                       .with_fill(in.pass.theme.surface_raised)
                                       .with_stroke(quarn::Stroke(1.0f, in.pass.theme.border))
                                       .with_corner_radius(quarn::CornerRadius::same(10))
                                       .with_inner_margin({18.0f, 16.0f, 12.0f, 12.0f})
                                       .show(ui, [&](quarn::Ui& h) { draw_detail_header(h, in); })
                                       .response;
    const quarn::Rect hr = header.rect;
    // The tone bar along the left edge is painted after the frame because its height comes from
    // the finished header's rectangle, and so that it lies over the frame's fill. It stops 2
    // points short at top and bottom.
    ui.painter().rect_filled(
        quarn::Rect({hr.left(), hr.top() + 2.0f}, {hr.left() + 3.5f, hr.bottom() - 2.0f}),
        quarn::CornerRadius::same(2), tone_color(in.pass.theme, in.row.tone));

    const quarn::CardSpec spec = detail_card_spec();
    quarn::card(ui, spec, [&](quarn::Ui& c) { draw_spec_card_content(c, in.pass, in.row); });
    if (!in.children.empty()) {
        quarn::card(ui, spec, [&](quarn::Ui& c) {
            draw_children_card(c, in.pass, in.children, in.requested);
        });
    }
    // The findings come from the whole document and are not filtered by the selected row, so the
    // card has the same content whichever row is selected.
    const auto& diagnostics = in.pass.workspace.document.diagnostics;
    if (!diagnostics.empty()) {
        quarn::card(ui, spec, [&](quarn::Ui& c) { draw_findings_card(c, in.pass, diagnostics); });
    }
    if (in.has_payload && in.row.packet_id) {
        quarn::card(ui, spec, [&](quarn::Ui& c) {
            // span::first requires a count no larger than the span, hence the minimum: an 18-byte
            // payload is dumped whole, a 600-byte one up to byte 512.
            std::string dump =
                format_hex_dump(in.payload.first(std::min(in.payload.size(), kRawDumpLimit)));
            draw_raw_bytes_card(c, in.pass, std::move(dump), in.payload, in.row);
        });
    }
}

}  // namespace

// Three equal whole-point cells, with the last one taking the rounding remainder so the row ends
// exactly at the edge. For 403: (403 - 24) / 4 = 94.75, so three cells of 94 and a last one of 403
// - 282 - 24 = 97. Anything below 320 is laid out as 320.
std::array<float, 4> descriptor_stat_widths(float available) {
    const float w = std::max(available, 320.0f);
    const float c = std::floor((w - 24.0f) / 4.0f);
    return {c, c, c, w - 3.0f * c - 24.0f};
}

// Takes off the 8-point gap between the two tiles first, then gives the right tile the rounding
// remainder. For 501: 493 is left, split into 246 and 247.
std::pair<float, float> child_tile_widths(float available) {
    const float w = std::max(available, 320.0f) - 8.0f;
    const float left = std::floor(w / 2.0f);
    return {left, w - left};
}

// 24 points per row, matching the table's row_height, plus 4, held between 96 and 280. No fields
// or 3 fields give 96, 4 give 100, 11 give 268, and 12 would need 292 and so get 280.
float spec_table_body_height(std::size_t rows) {
    return std::clamp(24.0f * static_cast<float>(rows) + 4.0f, 96.0f, 280.0f);
}

// Gathers the row's children and payload, draws everything in a scrolling frame, and hands back
// the id of a clicked crumb or child tile. It does not change the selection itself; the caller has
// to apply the result. `selected` must be a valid index into `rows`, as it is used unchecked, so
// the list may not be empty.
std::optional<std::string> draw_descriptor_detail_pane(quarn::Ui& ui, const ViewPass& pass,
                                                       const std::vector<DescriptorTreeRow>& rows,
                                                       std::size_t selected) {
    const SessionWorkspace& session = pass.workspace;
    const DescriptorTreeRow& row = rows[selected];
    const std::vector<const DescriptorTreeRow*> children = collect_child_entries(rows, row);
    std::span<const std::uint8_t> payload;
    bool has_payload = false;
    // The payload stays empty and `has_payload` false when the row names no packet, when the
    // session has no transfer for that packet, or when the transfer holds no bytes. The stat cell
    // and the raw bytes card treat all three cases alike.
    if (row.packet_id) {
        // The bytes the session holds for the descriptor's own packet.
        if (const auto packet = find_transfer_row(session, *row.packet_id)) {
            payload = session.transfers.payload(*packet);
            has_payload = !payload.empty();
        }
    }
    // Declared before `in`, which keeps a reference to it. The draw callbacks write it while the
    // frame is shown, so it must be read after that call.
    std::optional<std::string> requested;
    const DetailInputs in{pass, row, children, payload, has_payload, requested};
    quarn::Frame::none()
        .with_fill(pass.theme.background)
        .with_inner_margin({18.0f, 18.0f, 14.0f, 14.0f})
        .show(ui, [&](quarn::Ui& frame) {
            // Claims the whole available area, so the background covers the pane even when the
            // content is short.
            frame.set_min_size(frame.available_size());
            quarn::ScrollArea::vertical()
                .id_salt("korvane-desc-detail")
                .auto_shrink(false, false)
                .show(frame, [&](quarn::Ui& body) { draw_detail_body(body, in); });
        });
    return requested;
}

// ---- descriptor fields card --------------------------------------------------------------------

std::string translate_field_label(const quarn::Catalog& catalog, std::string_view label) {
    // "Interface #" is 11 characters long and the rest of the label becomes the number: "Interface
    // #2" is formatted with n = "2". The prefix is tested before the table because the number
    // varies and cannot be matched by an exact entry.
    constexpr std::string_view kInterface = "Interface #";
    if (label.size() >= 11 && label.starts_with(kInterface)) {
        return quarn::format_text(catalog, "desc.f_interface_n",
                                  {{"n", label.substr(kInterface.size())}});
    }
    // Stored labels are matched exactly, including case and punctuation. A label changed where the
    // fields are created must be changed here too, otherwise it falls through and is shown as
    // stored.
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"Speed", "desc.f_speed"},
        {"VID:PID", "desc.f_vid_pid"},
        {"Device Name", "desc.f_device_name"},
        {"Device Class", "desc.f_device_class"},
        {"Manufacturer", "desc.f_manufacturer"},
        {"Bus / Address", "desc.f_bus_addr"},
        {"Serial Number", "desc.f_serial"},
    };
    for (const auto& [stored, key] : kLabels) {
        if (label == stored) return std::string(quarn::lookup_text(catalog, key));
    }
    return std::string(label);
}

void draw_spec_card_content(quarn::Ui& ui, const ViewPass& pass, const DescriptorTreeRow& row) {
    const quarn::Catalog& catalog = pass.catalog;
    const std::string count = std::to_string(row.fields.size());
    const std::string count_text = quarn::format_text(catalog, "desc.findings", {{"count", count}});
    SectionHeaderSpec spec;
    spec.title = quarn::lookup_text(catalog, "desc.spec_card");
    spec.icon = quarn::IconKind::FileText;
    section_header(ui, pass, spec, [&](quarn::Ui& t) {
        quarn::badge({count_text, quarn::Tone::Neutral}, t);
    });
    ui.add_space(6.0f);
    const quarn::ColumnSpec columns[] = {
        {std::string(quarn::lookup_text(catalog, "desc.col_field")),
         quarn::ColumnWidth::fixed(220.0f), false, quarn::ColumnAlign::Left},
        {std::string(quarn::lookup_text(catalog, "desc.col_value")),
         quarn::ColumnWidth::flex(1.0f, 200.0f), false, quarn::ColumnAlign::Left},
    };
    quarn::DataTableSpec table;
    table.id = quarn::Id::make("korvane-desc-fields-table");
    table.columns = columns;
    table.row_height = 24.0f;
    table.max_height = spec_table_body_height(row.fields.size());
    // 12 is the first field count whose rows exceed the 280-point cap of spec_table_body_height
    // (24 * 12 + 4 = 292). If the row height or the cap changes, this threshold has to move with
    // it.
    table.always_show_scroll_bar = row.fields.size() >= 12;
    table.empty_title = quarn::lookup_text(catalog, "desc.no_fields_title");
    table.empty_description = quarn::lookup_text(catalog, "desc.no_fields_desc");
    // Called with row index `k`, which indexes the fields directly; this holds because data_table
    // below is given the size of the same vector. Labels are translated here, while values are
    // shown as stored.
    auto paint = [&](quarn::TableRowPainter& cells, std::uint64_t k) {
        const FieldPair& field = row.fields[k];
        quarn::table_cell_muted(cells, translate_field_label(catalog, field.first));
        quarn::table_cell_mono(cells, field.second);
    };
    quarn::data_table(ui, table, row.fields.size(), paint);
}

// ---- child descriptors card
// ----------------------------------------------------------------------

bool draw_child_tile(quarn::Ui& ui, const ViewPass& pass, const DescriptorTreeRow& row,
                     float width) {
    const quarn::Theme& theme = pass.theme;
    auto [rect, response] = ui.allocate_exact_size({width, 58.0f}, quarn::Sense::click());
    if (response.hovered) ui.ctx().set_cursor_icon(quarn::CursorIcon::PointingHand);
    if (ui.is_rect_visible(rect)) {
        quarn::Painter p = ui.painter_at(rect);
        const float left = rect.left();
        const float top = rect.top();
        const float right = rect.right();
        const float mid = rect.center().y;
        p.rect_filled(rect, quarn::CornerRadius::same(8),
                      response.hovered ? theme.hover : theme.surface);
        p.rect_stroke(
            rect, quarn::CornerRadius::same(8),
            quarn::Stroke(1.0f, response.hovered ? scale_color(theme.accent, 0.65f) : theme.border),
            quarn::StrokeKind::Inside);
        const quarn::Color32 tone = tone_color(theme, row.tone);
        // The badge pill is 36 by 20 points, centred vertically and 10 points from the left edge.
        // The text starts at 56, which leaves another 10 points after the pill.
        const quarn::Rect tag({left + 10.0f, mid - 10.0f}, {left + 46.0f, mid + 10.0f});
        p.rect_filled(tag, quarn::CornerRadius::same(5), scale_color(tone, 0.18f));
        quarn::GalleyPtr badge =
            ui.ctx().layout_no_wrap(std::string(row.badge), quarn::FontId::monospace(9.5f), tone);
        p.galley(tag.center() - badge->size * 0.5f, badge, tone);
        const float x = left + 56.0f;
        // The 22 points kept free on the right hold the chevron, which starts 19 points from the
        // edge, plus a 3-point gap. A 246-point tile leaves 246 - 56 - 22 = 168 for the title and
        // the second line.
        const float w = std::max(right - x - 22.0f, 40.0f);
        quarn::GalleyPtr title =
            cut_galley(ui.ctx(), row.title, quarn::FontId::proportional(12.0f), theme.text, w);
        if (!title->text.empty()) p.galley({x, top + 10.0f}, title, theme.text);
        // A row without a subtitle shows its field count instead, such as "9 fields", so the
        // second line is not blank.
        const std::string second =
            row.subtitle.empty() ? std::to_string(row.fields.size()) + " fields" : row.subtitle;
        quarn::GalleyPtr line =
            cut_galley(ui.ctx(), second, quarn::FontId::monospace(9.5f), theme.text_muted, w);
        p.galley({x, top + 30.0f}, line, theme.text_muted);
        quarn::paint_icon(quarn::IconKind::ChevronRight, p,
                          quarn::Rect({right - 19.0f, mid - 6.0f}, {right - 7.0f, mid + 6.0f}),
                          theme.text_muted);
    }
    response.widget_info(
        [&] { return quarn::WidgetInfo::labeled(quarn::WidgetKind::Button, true, row.title); });
    return response.primary_clicked();
}

// Lays the tiles out two to a line and writes the id of a clicked one to `requested`, leaving it
// untouched otherwise. The line spacing must stay at the 8 points that child_tile_widths sets
// aside.
void draw_children_card(quarn::Ui& ui, const ViewPass& pass,
                        std::span<const DescriptorTreeRow* const> children,
                        std::optional<std::string>& requested) {
    const quarn::Catalog& catalog = pass.catalog;
    SectionHeaderSpec spec;
    spec.title = quarn::lookup_text(catalog, "desc.children_card");
    spec.icon = quarn::IconKind::ListTree;
    section_header(ui, pass, spec, [&](quarn::Ui& t) { count_badge(t, children.size(), 1); });
    ui.add_space(6.0f);
    const auto widths = child_tile_widths(ui.available_width());
    const float left_w = widths.first;  // captured below: clang 14 cannot capture a binding
    const float right_w = widths.second;
    for (std::size_t i = 0; i < children.size(); i += 2) {
        ui.horizontal_top([&](quarn::Ui& line) {
            line.set_item_spacing({8.0f, line.item_spacing().y});
            if (draw_child_tile(line, pass, *children[i], left_w)) requested = children[i]->id;
            // The bounds test comes first so that an odd count does not read past the end: with 5
            // children the last line draws index 4 alone, at the left tile's width.
            if (i + 1 < children.size() && draw_child_tile(line, pass, *children[i + 1], right_w)) {
                requested = children[i + 1]->id;
            }
        });
    }
}

// ---- findings card
// -------------------------------------------------------------------------------

void draw_findings_card(quarn::Ui& ui, const ViewPass& pass,
                        std::span<const Diagnostic> diagnostics) {
    const quarn::Catalog& catalog = pass.catalog;
    const quarn::Theme& theme = pass.theme;
    const quarn::Color32 error_color = pass.palette.error;
    SectionHeaderSpec spec;
    spec.title = quarn::lookup_text(catalog, "desc.diag_card");
    spec.icon = quarn::IconKind::AlertCircle;
    section_header(ui, pass, spec, [&](quarn::Ui& t) { count_badge(t, diagnostics.size(), 3); });
    ui.add_space(6.0f);
    ui.set_item_spacing({ui.item_spacing().x, 6.0f});
    for (std::size_t i = 0; i < diagnostics.size() && i < 4; ++i) {
        const Diagnostic& d = diagnostics[i];
        // Accent is the fallback for any severity other than warning or error. The error bar takes
        // its colour from the pass's palette, whereas the other two come from the theme.
        quarn::Tone tone = quarn::Tone::Accent;
        quarn::Color32 bar = theme.accent;
        if (d.severity == Severity::Warning) {
            tone = quarn::Tone::Warning;
            bar = theme.warning;
        } else if (d.severity == Severity::Error) {
            tone = quarn::Tone::Danger;
            bar = error_color;
        }
        const quarn::Response frame =
            quarn::Frame::none()
                .with_fill(theme.surface)
                .with_stroke(quarn::Stroke(1.0f, theme.border))
                .with_corner_radius(quarn::CornerRadius::same(7))
                .with_inner_margin({13.0f, 10.0f, 7.0f, 7.0f})
                .show(ui,
                      [&](quarn::Ui& row) {
                          row.set_min_width(row.available_width());
                          row.set_item_spacing({row.item_spacing().x, 2.0f});
                          row.horizontal([&](quarn::Ui& head) {
                              // Each text has a fallback: the finding's own id replaces an empty
                              // rule id, and the evidence replaces an empty possible cause. The
                              // suggested action has none, so its line is left out when empty.
                              quarn::badge({d.rule_id.empty() ? d.id : d.rule_id, tone}, head);
                              head.label(d.title, quarn::FontId::proportional(12.0f), theme.text,
                                         false);
                          });
                          row.label(d.possible_cause.empty() ? d.evidence : d.possible_cause,
                                    quarn::FontId::proportional(11.0f), theme.text_muted, true);
                          if (!d.suggested_action.empty()) {
                              row.label(quarn::format_text(catalog, "desc.firmware_fix",
                                                           {{"fix", d.suggested_action}}),
                                        quarn::FontId::proportional(10.5f), theme.accent_strong,
                                        true);
                          }
                      })
                .response;
        const quarn::Rect r = frame.rect;
        // Painted once the frame is laid out, since the wrapped text decides how tall the bar must
        // be.
        ui.painter().rect_filled(
            quarn::Rect({r.left(), r.top() + 2.0f}, {r.left() + 3.0f, r.bottom() - 2.0f}),
            quarn::CornerRadius::same(2), bar);
    }
}

// ---- raw bytes card
// ------------------------------------------------------------------------------

void draw_raw_bytes_card(quarn::Ui& ui, const ViewPass& pass, std::string dump,
                         std::span<const std::uint8_t> payload, const DescriptorTreeRow& row) {
    const quarn::Catalog& catalog = pass.catalog;
    const quarn::Theme& theme = pass.theme;
    SectionHeaderSpec spec;
    spec.title = quarn::lookup_text(catalog, "desc.raw_hex_title");
    spec.icon = quarn::IconKind::Code;
    const std::string badge_text =
        std::to_string(payload.size()) + " B · " + row.packet_id.value_or("");
    section_header(ui, pass, spec, [&](quarn::Ui& t) {
        quarn::badge({badge_text, quarn::Tone::Neutral}, t);
        quarn::ButtonSpec copy;
        copy.label = quarn::lookup_text(catalog, "inspector.copy_hex");
        copy.leading_icon = quarn::IconKind::Copy;
        copy.variant = quarn::ButtonVariant::Ghost;
        copy.size = quarn::ButtonSize::Small;
        if (quarn::button(copy, t).primary_clicked()) {
            // Copies hex made from the full payload rather than the text on screen, so bytes
            // beyond the dump limit are included.
            pass.actions.emplace_back(action::CopyText{row.title, format_hex_bytes(payload)});
        }
    });
    ui.add_space(6.0f);
    quarn::Frame::none()
        .with_fill(theme.surface)
        .with_stroke(quarn::Stroke(1.0f, theme.border))
        .with_corner_radius(quarn::CornerRadius::same(6))
        .with_inner_margin(quarn::Margin::same(10.0f))
        .show(ui, [&](quarn::Ui& frame) {
            frame.set_min_width(frame.available_width());
            frame.label(dump, quarn::FontId::monospace(11.0f), theme.text, true);
        });
}

}  // namespace korvane::descriptors
