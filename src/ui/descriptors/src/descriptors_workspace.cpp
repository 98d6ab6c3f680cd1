// The workspace's split, the tree pane and the section header (descriptors_workspace.hpp).
#include "ui/descriptors/descriptors_workspace.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/saturate.hpp"
#include "quarn/animation/drawing.hpp"
#include "quarn/components/badge.hpp"
#include "quarn/components/data_table.hpp"
#include "quarn/components/empty_state.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"
#include "text_util.hpp"

namespace korvane::descriptors {
namespace {

// Draws the Descriptors view for one pass: a tree of rows on the left, the selected row's detail
// on the right and a draggable handle between them. The rows come from a cache that is rebuilt
// when the session's generation changes, and the selection is kept in the draft as a row id. Both
// panes are drawn with the same rows and the same selected index, and either may hand back the id
// of a newly picked row. That pick is written to the draft at the end, so it takes effect on the
// next pass. The tree's width also lives in the draft and is fitted to the available space on each
// pass that draws the split.
constexpr quarn::IconKind kIconTree = quarn::IconKind::ListTree;

// What the cached rows were built from (invariant 3).
struct RowsCache {
    std::uint64_t generation = 0;
    std::vector<DescriptorTreeRow> rows;
    // Needed besides `generation`: a session at generation 0 would otherwise match a fresh cache
    // and be shown its empty rows.
    bool built = false;
};

}  // namespace

// Scales alpha along with the colour channels, so a factor below 1 also makes the result more
// transparent. With 0.2, {200, 100, 0, 255} becomes {40, 20, 0, 51}.
quarn::Color32 scale_color(quarn::Color32 c, float f) {
    auto ch = [f](std::uint8_t v) {
        return saturate_round<std::uint8_t>(static_cast<float>(v) * f);
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// Maps the tone numbers that the row builder stores. Tone 0 and any number above 4 fall to the
// muted text colour.
quarn::Color32 tone_color(const quarn::Theme& theme, std::uint8_t tone) {
    switch (tone) {
        case 1:
            return theme.accent;
        case 2:
            return theme.success;
        case 3:
            return theme.warning;
        case 4:
            return theme.danger;
        default:
            return theme.text_muted;
    }
}

// Gives the range for the tree's width, with `lower` never above `upper`, as std::clamp requires.
// If 1000 points are left beside the handle, the range is 260 to 540; with 600 it is 260 to 300;
// with 400 both bounds are 200 and the split stays in the middle.
SplitBounds descriptor_split_bounds(float rect_width) {
    // The floor keeps `total` positive when the area is narrower than the handle.
    const float total = std::max(rect_width - kDescriptorHandleWidth, 2.0f);
    const float half = total * 0.5f;
    const float lower = std::min(half, 260.0f);
    // The detail pane keeps 460 points, or half the space when that is less.
    const float upper = std::max(total - std::min(half, 460.0f), lower);
    return {lower, upper};
}

// The returned reference stays valid until a later call rebuilds the rows. The cache is found by
// an id made from `ui`, so it has to be asked for from the same place in the layout on every pass.
const std::vector<DescriptorTreeRow>& cached_descriptor_rows(quarn::Ui& ui,
                                                             const SessionWorkspace& session) {
    const quarn::Id id = ui.make_persistent_id("korvane-desc-rows");
    // The memory holds a shared_ptr, so the rows stay at one heap address even if the entry itself
    // is moved.
    auto* slot = ui.ctx().memory().get_temp_mut<std::shared_ptr<RowsCache>>(id);
    if (!slot) {
        ui.ctx().memory().insert_temp(id, std::make_shared<RowsCache>());
        // Looked up again to get a pointer to the stored entry, since the one above was null.
        slot = ui.ctx().memory().get_temp_mut<std::shared_ptr<RowsCache>>(id);
    }
    RowsCache& cache = **slot;
    const auto& devices = session.document.devices;
    const auto& roots = session.document.descriptors;
    // The generation is the one sign of change looked at here: whoever alters the devices or
    // descriptors must also change it, or the old rows stay on screen.
    if (!cache.built || cache.generation != session.generation) {
        cache.rows = build_descriptor_tree_rows(devices, roots);
        cache.generation = session.generation;
        cache.built = true;
    }
    return cache.rows;
}

// ---- section header ---------------------------------------------------------------------------

void count_badge(quarn::Ui& ui, std::uint64_t count, std::uint8_t tone) {
    const std::string text = std::to_string(count);
    // The number is cast straight to the kit's enum, so callers have to pass values that match its
    // order.
    quarn::badge({text, static_cast<quarn::Tone>(tone)}, ui);
}

// Stacks caption, title row, subtitle and divider, leaving out those the spec does not ask for. A
// plain header places the icon and title first and gives `trailing` the rest of the row; a
// prominent one places `trailing` first and gives the title the rest.
void section_header(quarn::Ui& ui, const ViewPass& pass, const SectionHeaderSpec& spec,
                    const SectionTrailing& trailing) {
    const quarn::Theme& theme = pass.theme;
    ui.with_layout(quarn::Layout::top_down(quarn::Align::Min), [&](quarn::Ui& area) {
        area.set_width(area.available_width());
        area.set_item_spacing({area.item_spacing().x, spec.prominent ? 4.0f : 2.0f});
        if (spec.caption) {
            area.label(*spec.caption, quarn::FontId::proportional(10.5f),
                       spec.prominent ? theme.text_muted : theme.accent_strong);
        }
        const float title_size = spec.prominent ? 22.0f : 15.5f;
        area.horizontal([&](quarn::Ui& row) {
            if (!spec.prominent) {
                if (spec.icon != kNoSectionIcon) {
                    // The box is a little larger than the icon painted in its centre, and it takes
                    // up the room so that the title starts after it.
                    auto [box, r] = row.allocate_exact_size({14.0f, 14.0f}, quarn::Sense::hover());
                    quarn::paint_icon(spec.icon, row.painter(),
                                      quarn::Rect::from_center_size(box.center(), {13.5f, 13.5f}),
                                      theme.accent_strong);
                    row.add_space(2.0f);
                }
                row.label(spec.title, quarn::heading_font(title_size, row), theme.text, false);
                if (trailing) {
                    row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center), trailing);
                }
            } else {
                // Laid out from the right, the trailing widgets take their width first and the
                // title gets what is left. The inner left-to-right layout then puts the title back
                // at the left edge of that space.
                row.with_layout(
                    quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& rtl) {
                        if (trailing) trailing(rtl);
                        rtl.with_layout(quarn::Layout::left_to_right(quarn::Align::Center),
                                        [&](quarn::Ui& ltr) {
                                            ltr.label(spec.title,
                                                      quarn::heading_font(title_size, ltr),
                                                      theme.text, true);
                                        });
                    });
            }
        });
        if (spec.subtitle) {
            area.label(*spec.subtitle, quarn::FontId::proportional(12.5f), theme.text_muted);
        }
        if (spec.divider) {
            area.add_space(6.0f);
            // The strip is allocated, not just painted, so that whatever comes next is laid out
            // below the line.
            auto [strip, r] =
                area.allocate_exact_size({area.available_width(), 1.0f}, quarn::Sense::hover());
            area.painter().hline(strip.left(), strip.right(), strip.center().y,
                                 quarn::Stroke(1.0f, theme.border));
        }
    });
}

// ---- tree pane --------------------------------------------------------------------------------

void paint_descriptor_tree_row(const quarn::Ui& ui, const ViewPass& pass,
                               const quarn::Painter& painter, const DescriptorTreeRow& row,
                               quarn::Rect rect, bool selected, bool hovered) {
    const quarn::Theme& theme = pass.theme;
    const float left = rect.left();
    const float top = rect.top();
    const float right = rect.right();
    const float bottom = rect.bottom();
    const float centre = (top + bottom) * 0.5f;
    quarn::Painter p = painter;
    // Selection wins over hover: a selected row under the pointer keeps its selected look.
    if (selected) {
        p.rect_filled(rect, quarn::CornerRadius::same(7), theme.accent_soft);
        p.rect_stroke(rect, quarn::CornerRadius::same(7),
                      quarn::Stroke(1.0f, scale_color(theme.accent, 0.45f)),
                      quarn::StrokeKind::Inside);
        // The accent bar is placed by fixed offsets from the top, as are the title and subtitle
        // below, so a change of row height does not move them.
        p.rect_filled(quarn::Rect({left, top + 6.0f}, {left + 3.0f, top + 36.0f}),
                      quarn::CornerRadius::same(2), theme.accent);
    } else if (hovered) {
        p.rect_filled(rect, quarn::CornerRadius::same(7), theme.hover);
    }
    // Each level moves the content 16 points to the right: depth 0 starts at left + 10, depth 2 at
    // left + 42.
    const float content_x = left + 10.0f + 16.0f * static_cast<float>(row.depth);
    const quarn::Stroke guide(1.0f, scale_color(theme.border, 0.7f));
    // One column per ancestor level, 16 points apart. A row at depth 2 has columns at left + 15
    // and left + 31: the first is a plain line or blank, the second bends towards the row's badge.
    for (std::size_t k = 0; k < row.guides.size(); ++k) {
        const float x = left + 15.0f + 16.0f * static_cast<float>(k);
        // This is the row's own column. It goes by `is_last` and not by `guides`: the line stops
        // at the centre for a last child and runs on to the next sibling otherwise.
        if (k + 1 == row.depth) {
            p.vline(x, top - 2.0f, row.is_last ? centre : bottom + 2.0f, guide);
            p.hline(x, content_x - 2.0f, centre, guide);
        } else if (row.guides[k]) {
            p.vline(x, top - 2.0f, bottom + 2.0f, guide);
        }
    }
    const quarn::Color32 tone = tone_color(theme, row.tone);
    const quarn::Rect pill({content_x, centre - 9.5f}, {content_x + 34.0f, centre + 9.5f});
    p.rect(pill, quarn::CornerRadius::same(4), scale_color(tone, 0.18f),
           quarn::Stroke(0.75f, scale_color(tone, 0.40f)), quarn::StrokeKind::Inside);
    quarn::Context& ctx = ui.ctx();
    quarn::GalleyPtr badge =
        ctx.layout_no_wrap(std::string(row.badge), quarn::FontId::monospace(9.0f), tone);
    // Moving back by half the text's size centres it in the pill, whatever the badge's length.
    p.galley(pill.center() - badge->size * 0.5f, badge, tone);

    // The pill is 34 points wide, so 42 leaves a gap of 8 before the text.
    const float text_x = content_x + 42.0f;
    // Deep rows in a narrow pane could leave a zero or negative width; the floor of 40 keeps the
    // layout width usable.
    const float width = std::max(right - text_x - 8.0f, 40.0f);
    const quarn::Color32 title_color =
        selected ? theme.text : scale_color(theme.text, 238.0f / 255.0f);
    quarn::GalleyPtr title =
        cut_galley(ctx, row.title, quarn::FontId::proportional(12.0f), title_color, width);
    p.galley({text_x, top + 5.0f}, title, title_color);
    if (!row.subtitle.empty()) {
        quarn::GalleyPtr sub =
            cut_galley(ctx, row.subtitle, quarn::FontId::monospace(9.5f), theme.text_muted, width);
        p.galley({text_x, top + 23.0f}, sub, theme.text_muted);
    }
}

// Returns the id of the row clicked or reached by key in this pass, or nothing, and leaves the
// selection itself to the caller. `selected` is an index into `rows`.
std::optional<std::string> draw_descriptor_tree_pane(quarn::Ui& ui, const ViewPass& pass,
                                                     const std::vector<DescriptorTreeRow>& rows,
                                                     std::size_t selected) {
    std::optional<std::string> clicked;
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    quarn::Frame::none()
        .with_fill(theme.surface)
        .with_inner_margin(quarn::Margin::same(12.0f))
        .show(ui, [&](quarn::Ui& panel) {
            // Stretches the panel to all the space there is, so that the fill covers the pane even
            // when there are few rows.
            panel.set_min_size(panel.available_size());
            SectionHeaderSpec spec;
            spec.title = quarn::lookup_text(catalog, "desc.tree_title");
            spec.icon = kIconTree;
            spec.divider = true;
            section_header(panel, pass, spec,
                           [&](quarn::Ui& t) { count_badge(t, rows.size(), 0); });
            panel.add_space(6.0f);
            // Base id for the list: the rows' ids and the reveal state below are derived from it.
            const quarn::Id list_id = panel.make_persistent_id("korvane-desc-tree-list");
            quarn::Context& ctx = panel.ctx();
            // A selection that changed since the last pass is scrolled into view, just enough.
            constexpr double pitch = kDescriptorTreeRowHeight + kDescriptorTreeRowGap;
            const quarn::Id reveal_key = list_id.with("shown-selection");
            const auto* shown = ctx.memory().find_temp<quarn::TableRevealState>(reveal_key);
            quarn::ScrollArea area = quarn::ScrollArea::vertical();
            area.id_salt("korvane-desc-tree-list").auto_shrink(false, false);
            // Compared with the selection of the last pass, so the list is moved just once per
            // change and the user is free to scroll away from the selected row afterwards. On the
            // first pass nothing is stored yet and nothing is scrolled.
            if (shown && shown->selected_row != selected) {
                if (auto offset = quarn::table_reveal_offset(selected, pitch, shown->offset,
                                                             shown->view_height))
                    area.vertical_scroll_offset(*offset);
            }
            bool row_focused = false;
            const quarn::ScrollOutput out = area.show_rows(
                panel, kDescriptorTreeRowHeight + kDescriptorTreeRowGap, rows.size(),
                [&](quarn::Ui& band, quarn::RowRange range) {
                    // Only the rows of the range handed in are laid out, so the index, not the
                    // position on screen, has to identify a row.
                    for (std::uint64_t i = range.first; i < range.end; ++i) {
                        const DescriptorTreeRow& row = rows[i];
                        const float w = std::max(band.available_width(), 160.0f);
                        // The space taken includes the gap, to match the row height given to
                        // show_rows and the pitch used for revealing. If they differed, scroll
                        // offsets would drift from the rows.
                        const quarn::Rect rect = band.allocate_space(
                            {w, kDescriptorTreeRowHeight + kDescriptorTreeRowGap});
                        // The gap is left out of the clickable part, so a press between two rows
                        // picks neither.
                        const quarn::Rect hit =
                            quarn::Rect::from_min_size(rect.min, {w, kDescriptorTreeRowHeight});
                        const quarn::Response r =
                            band.interact(hit, list_id.with(i), quarn::Sense::click());
                        if (r.hovered) {
                            band.ctx().set_cursor_icon(quarn::CursorIcon::PointingHand);
                        }
                        if (band.is_rect_visible(hit)) {
                            paint_descriptor_tree_row(band, pass, band.painter_at(hit), row, hit,
                                                      i == selected, r.hovered);
                        }
                        // The row is painted by hand, so its name and selected state have to be
                        // reported here.
                        r.widget_info([&] {
                            quarn::WidgetInfo info = quarn::WidgetInfo::labeled(
                                quarn::WidgetKind::SelectableLabel, true, row.title);
                            info.selected = i == selected;
                            return info;
                        });
                        if (r.has_focus) row_focused = true;
                        if (r.primary_clicked()) clicked = row.id;
                    }
                });
            // Stores the selection this pass was drawn with. After a pick, the next pass sees a
            // different one and scrolls the new row into view if needed.
            ctx.memory().insert_temp(
                reveal_key, quarn::TableRevealState{selected, out.state.offset_y,
                                                    static_cast<double>(out.inner_size.y)});
            // The row keys, one step per press, while no other widget holds the focus and no
            // dialog is open (the trace's shortcuts leave them to the tree on this workspace).
            if (!clicked && !ctx.top_modal_layer() && (row_focused || !ctx.focused())) {
                if (auto next =
                        quarn::step_table_selection(ctx.input(), true, selected, rows.size()))
                    clicked = rows[*next].id;
            }
        });
    return clicked;
}

// ---- the workspace ----------------------------------------------------------------------------

void apply_descriptor_pick(ShellState& draft, std::optional<std::string> tree_pick,
                           std::optional<std::string> detail_pick) {
    // The tree's pick wins if both panes report one. Without a pick the selection is left as it
    // was.
    if (tree_pick) {
        draft.descriptor_selection = std::move(tree_pick);
    } else if (detail_pick) {
        draft.descriptor_selection = std::move(detail_pick);
    }
}

// Order matters: the selection is settled before the panes are drawn, because both take it as an
// index, and the stored width is fitted to the bounds before the rectangles are cut from it.
void draw_descriptors_workspace(quarn::Ui& ui, const ViewPass& pass) {
    const SessionWorkspace& session = pass.workspace;
    ShellState& draft = pass.draft;
    const quarn::Theme& theme = pass.theme;
    const quarn::Catalog& catalog = pass.catalog;
    const std::vector<DescriptorTreeRow>& rows = cached_descriptor_rows(ui, session);
    // Returns before the draft is touched, so a stored selection survives an empty session. Past
    // this point rows[0] exists.
    if (rows.empty()) {
        quarn::Frame::none().show(ui, [&](quarn::Ui& frame) {
            quarn::empty_state(frame,
                               {quarn::lookup_text(catalog, "desc.tree_title"),
                                quarn::lookup_text(catalog, "desc.empty"), kIconTree, false});
        });
        return;
    }
    std::size_t selected = 0;
    bool found = false;
    // The selection is searched for by id because the index of a row can change when the rows are
    // rebuilt.
    if (draft.descriptor_selection) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].id == *draft.descriptor_selection) {
                selected = i;
                found = true;
                break;
            }
        }
    }
    // An id that is missing or no longer among the rows is replaced by the first row's, in step
    // with `selected` being 0.
    if (!found) draft.descriptor_selection = rows[0].id;

    const quarn::Vec2 avail = ui.available_size();
    // Minimum sizes keep the split's rectangles from collapsing in a tiny window.
    const quarn::Vec2 size{std::max(avail.x, 96.0f), std::max(avail.y, 64.0f)};
    const quarn::Id split_id = ui.make_persistent_id("korvane-desc-split");
    auto [rect, split_response] = ui.allocate_exact_size(size, quarn::Sense::hover());
    const SplitBounds bounds = descriptor_split_bounds(rect.width());
    // A reference into the draft: the clamp below writes back, so a window made narrower also
    // shrinks the stored width, which does not grow back by itself.
    float& stored = draft.panel_sizes[2];
    stored = std::clamp(stored, bounds.lower, bounds.upper);
    // Taken before the handle is read. A drag changes `stored` alone, so everything in this pass
    // uses one width and the new one shows on the next.
    const float width = stored;

    const quarn::Rect tree_rect({rect.left(), rect.top()}, {rect.left() + width, rect.bottom()});
    const quarn::Rect handle_rect({rect.left() + width, rect.top()},
                                  {rect.left() + width + kDescriptorHandleWidth, rect.bottom()});
    const quarn::Rect detail_rect({handle_rect.right(), rect.top()}, rect.max);

    // Makes a child Ui confined to one pane. The salt gives the two children different ids, so
    // that equal widget names inside them do not clash.
    auto pane = [&](std::string_view salt, const quarn::Rect& r) {
        auto child = ui.new_child(quarn::UiBuilder{}
                                      .with_id_salt(split_id.with(salt))
                                      .with_max_rect(r)
                                      .with_layout(quarn::Layout::top_down(quarn::Align::Min)));
        // Clipped to the pane as well as to the parent's clip, so content that is too wide cannot
        // paint over the neighbouring pane.
        child->set_clip_rect(ui.clip_rect().intersect(r));
        child->set_width(r.width());
        child->set_height(r.height());
        return child;
    };
    std::optional<std::string> tree_pick;
    {
        auto child = pane("primary", tree_rect);
        tree_pick = draw_descriptor_tree_pane(*child, pass, rows, selected);
    }
    std::optional<std::string> detail_pick;
    {
        auto child = pane("secondary", detail_rect);
        detail_pick = draw_descriptor_detail_pane(*child, pass, rows, selected);
    }

    const quarn::Response handle =
        ui.interact(handle_rect, split_id.with("handle"), quarn::Sense::click_and_drag());
    // A drag counts even without hover, as the pointer can leave the narrow strip while it is held
    // down.
    const bool active = handle.hovered || handle.dragged;
    if (active) ui.ctx().set_cursor_icon(quarn::CursorIcon::ResizeHorizontal);
    // Tested before the drag, so a double click resets the width even if the pointer moved a
    // little. The reset width is clamped too, since it may not fit the current window.
    if (handle.double_clicked) {
        stored = std::clamp(kDescriptorTreeResetWidth, bounds.lower, bounds.upper);
    } else if (handle.dragged) {
        // The kit's layers carry no transform: the pass's delta is already in this layer's
        // points and needs no scaling.
        stored = std::clamp(stored + handle.drag_delta.x, bounds.lower, bounds.upper);
    }
    if (ui.is_rect_visible(handle_rect)) {
        const float line_width = active ? 1.5f : 1.0f;
        const quarn::Color32 line_color =
            handle.dragged ? theme.accent
                           : (handle.hovered ? quarn::mix_colors(theme.border, theme.accent, 0.55f)
                                             : theme.border);
        const float cx = handle_rect.center().x;
        const float cy = rect.center().y;
        ui.painter().vline(cx, rect.top(), rect.bottom(), quarn::Stroke(line_width, line_color));
        const float half_h = active ? 13.0f : 7.0f;
        // The grip is twice the line's width: 3 by 26 points when active and 2 by 14 at rest.
        ui.painter().rect_filled(
            quarn::Rect({cx - line_width, cy - half_h}, {cx + line_width, cy + half_h}),
            quarn::CornerRadius::same(2),
            active ? theme.accent : quarn::mix_colors(theme.border, theme.text_muted, 0.35f));
    }

    apply_descriptor_pick(draft, std::move(tree_pick), std::move(detail_pick));
}

}  // namespace korvane::descriptors
