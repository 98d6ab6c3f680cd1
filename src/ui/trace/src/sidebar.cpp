// The trace sidebar: capture adapter with its refresh button, the USB devices (All and one row
// per device), the eight quick filters with their counts, and the first bookmarks.
#include <algorithm>
#include <cmath>

#include "quarn/components/button.hpp"
#include "quarn/components/select.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/containers.hpp"
#include "quarn/fonts/fonts.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/trace/trace_view.hpp"

namespace korvane::trace {

// Builds the sidebar from a read-only SessionWorkspace and turns clicks into queued UiActions, so
// drawing never changes the session itself. draw_sidebar_scroll wraps draw_trace_sidebar, which
// walks the sections from top to bottom and hands row painting to draw_sidebar_item and
// draw_preset_row; both return true on a primary click, and the caller picks the action. The
// label, title and count helpers turn workspace data into plain values first. Preset counts are
// kept between passes in the context's temporary memory and counted again once rows_generation
// differs.
std::vector<std::string> adapter_option_labels(std::span<const CaptureAdapter> adapters) {
    std::vector<std::string> labels;
    labels.reserve(adapters.size());
    for (const CaptureAdapter& a : adapters) {
        labels.push_back((a.status == AdapterStatus::Available ? "● " : "○ ") + a.label);
    }
    return labels;
}

// Falls back from the product name to "vid:pid" and then to the device key, so a row has a title
// source even without descriptors. Both ids must be present for the middle form; a lone vid or pid
// goes straight to the key.
std::string device_title(const UsbDeviceSummary& d) {
    if (d.product) return *d.product;
    if (d.vid && d.pid) return *d.vid + ":" + *d.pid;
    return d.key;
}

// Missing parts get placeholders instead of being dropped: speed "480" without ids reads "— ·
// 480M", and a device with neither reads "— · USB".
std::string device_subtitle(const UsbDeviceSummary& d) {
    const std::string ids = d.vid && d.pid ? *d.vid + ":" + *d.pid : std::string("—");
    const std::string speed = d.speed ? *d.speed + "M" : std::string("USB");
    return ids + " · " + speed;
}

// Slots 0 to 6 are the preset counts and slot 7 is the number of annotations, the same layout as
// cached_quick_filter_counts. This form counts the transactions on each call, so the drawing code
// uses the cached one; the two must agree for the same workspace.
std::array<std::uint64_t, 8> quick_filter_counts(TransactionViews transactions,
                                                 std::size_t annotation_count) {
    std::array<std::uint64_t, 8> counts{};
    const std::array<std::uint64_t, 7> presets = count_quick_presets(transactions);
    std::copy(presets.begin(), presets.end(), counts.begin());
    counts[7] = annotation_count;
    return counts;
}

// Returns the shortened string rather than the laid-out galley, so the caller can lay it out again
// in its own colour. The text is copied into the return value before the temporary fit result goes
// away.
std::string elide_to_width(quarn::Context& ctx, std::string_view text, const quarn::FontId& font,
                           float width) {
    return quarn::fit_text_with_ellipsis(ctx, text, font, width).galley->text;
}

namespace {

// The preset counts are a scan of every transaction: kept per rows generation, which every
// install, clear and live batch advances (a filter or order change does not).
struct PresetCountCache {
    std::uint64_t generation = 0;
    std::array<std::uint64_t, 7> counts{};
};

}  // namespace

// Gives the eight counts without a rescan while rows_generation stays the same. There is one cache
// slot per context, and a new generation overwrites it.
std::array<std::uint64_t, 8> cached_quick_filter_counts(quarn::Context& ctx,
                                                        const SessionWorkspace& w) {
    const quarn::Id id = quarn::Id::make("korvane-preset-counts");
    std::optional<PresetCountCache> cache = ctx.memory().get_temp<PresetCountCache>(id);
    // An absent entry is told apart by the optional, not by generation 0, so a workspace whose
    // generation is 0 still gets counted on the first call.
    if (!cache || cache->generation != w.rows_generation) {
        // A loaded session comes with its counts, made by the worker that loaded it.
        const auto all = w.preset_counts && w.preset_counts->first == w.rows_generation
                             ? w.preset_counts->second
                             : count_quick_presets(w.transaction_views());
        cache = PresetCountCache{w.rows_generation, all};
        ctx.memory().insert_temp(id, *cache);
    }
    std::array<std::uint64_t, 8> counts{};
    std::copy_n(cache->counts.begin(), 7, counts.begin());
    // Read afresh on each call and left out of the cache, so an added or removed note shows at
    // once even though the row generation did not move.
    counts[7] = w.document.annotations.size();
    return counts;
}

namespace {

quarn::FontId sidebar_strong(float size) {
    return quarn::FontId{size, quarn::emphasis_family()};
}

// The text is laid out before space is taken, because the galley's size is what the heading
// allocates. A heading therefore takes its natural width and is neither wrapped nor shortened.
void draw_sidebar_heading(quarn::Ui& ui, std::string_view text, quarn::Color32 color) {
    const quarn::GalleyPtr g =
        ui.ctx().layout_no_wrap(std::string(text), sidebar_strong(10.0f), color);
    const auto [rect, response] = ui.allocate_exact_size(g->size, quarn::Sense::hover());
    ui.painter().galley(rect.min, g, color);
}

// Takes a strip one unit high across the available width and strokes through its centre. The gaps
// above and below come from the callers' add_space calls and the item spacing.
void draw_sidebar_separator(quarn::Ui& ui, const quarn::Theme& theme) {
    const auto [rect, response] =
        ui.allocate_exact_size({ui.available_width(), 1.0f}, quarn::Sense::hover());
    const float y = rect.center().y;
    ui.painter().line_segment({rect.min.x, y}, {rect.max.x, y},
                              quarn::Stroke(1.0f, theme.border.gamma_multiply(0.55f)));
}

// Leaves 4 units free on the right but never goes below 120: 200 available gives 196, while 100
// gives 120 and the row runs past the space it was offered. An infinite width stays infinite,
// which the adapter select has to check for itself.
float row_width(const quarn::Ui& ui) {
    return std::max(ui.available_width() - 4.0f, 120.0f);
}

// The row's clip is intersected with the clip of the ui. With the row's own rectangle alone, text
// of a row scrolled halfway out would paint beyond the scroll area.
void paint_clipped_text(quarn::Ui& ui, const quarn::Rect& clip, quarn::Vec2 pos,
                        std::string_view text, const quarn::FontId& font, quarn::Color32 color) {
    quarn::Context& ctx = ui.ctx();
    ui.painter()
        .with_clip_rect(clip.intersect(ui.clip_rect()))
        .galley(pos, ctx.layout_no_wrap(std::string(text), font, color), color);
}

namespace {

// What assistive technology (and a window test) reads of a sidebar row: its title and
// whether it is the chosen one.
quarn::WidgetInfo selectable_info(std::string_view title, bool selected) {
    quarn::WidgetInfo info =
        quarn::WidgetInfo::labeled(quarn::WidgetKind::SelectableLabel, true, std::string(title));
    info.selected = selected;
    return info;
}

}  // namespace

// Paints a two-line row 38 units high: the title starts 5 below the top and the subtitle 21 below.
// The space is allocated first because the hover state that picks the background comes from that
// response. Returns true for a primary click and leaves the selection to the caller, so the
// highlight changes only when a later pass brings a different `selected`.
bool draw_sidebar_item(quarn::Ui& ui, const quarn::Theme& theme, std::string_view title,
                       std::string_view subtitle, bool selected, quarn::Color32 dot) {
    const auto [rect, response] =
        ui.allocate_exact_size({row_width(ui), 38.0f}, quarn::Sense::click());
    if (response.hovered) ui.ctx().set_cursor_icon(quarn::CursorIcon::PointingHand);
    quarn::Painter& p = ui.painter();
    // Selection wins over hover, so a chosen row keeps its accent fill and outline under the
    // pointer.
    if (selected) {
        p.rect_filled(rect, quarn::CornerRadius::same(7), theme.accent_soft);
        p.rect_stroke(rect, quarn::CornerRadius::same(7),
                      quarn::Stroke(1.0f, theme.accent.gamma_multiply(0.55f)),
                      quarn::StrokeKind::Inside);
    } else if (response.hovered) {
        p.rect_filled(rect, quarn::CornerRadius::same(7), theme.hover);
    }
    p.circle_filled({rect.min.x + 10.0f, rect.min.y + 13.0f}, 3.0f, dot);
    // The dot is centred at 10 with radius 3 and so ends at 13, which leaves a gap of 6 before the
    // text. In a row 196 wide the text gets 196 - 6 - 19 = 171, and the clip uses the same left
    // and right edges as the elision.
    const float left = rect.min.x + 19.0f;
    const float width = (rect.max.x - 6.0f) - left;
    const quarn::Rect clip{{left, rect.min.y + 3.0f}, {rect.max.x - 6.0f, rect.max.y - 3.0f}};
    const quarn::FontId title_font = quarn::FontId::proportional(11.5f);
    const quarn::FontId sub_font = quarn::FontId::monospace(9.5f);
    paint_clipped_text(ui, clip, {left, rect.min.y + 5.0f},
                       elide_to_width(ui.ctx(), title, title_font, width), title_font, theme.text);
    paint_clipped_text(ui, clip, {left, rect.min.y + 21.0f},
                       elide_to_width(ui.ctx(), subtitle, sub_font, width), sub_font,
                       theme.text_muted);
    response.widget_info([&] { return selectable_info(title, selected); });
    return response.primary_clicked();
}

// A single-line row with the count at the right edge. Unlike draw_sidebar_item it cuts a long
// label off at the clip edge without an ellipsis, and it marks selection by fill and text colour
// with no outline.
bool draw_preset_row(quarn::Ui& ui, const quarn::Theme& theme, std::string_view label,
                     std::uint64_t count, bool selected, quarn::Color32 dot) {
    const auto [rect, response] =
        ui.allocate_exact_size({row_width(ui), 25.0f}, quarn::Sense::click());
    if (response.hovered) ui.ctx().set_cursor_icon(quarn::CursorIcon::PointingHand);
    quarn::Painter& p = ui.painter();
    if (selected) {
        p.rect_filled(rect, quarn::CornerRadius::same(6), theme.accent_soft);
    } else if (response.hovered) {
        p.rect_filled(rect, quarn::CornerRadius::same(6), theme.hover);
    }
    const float cy = rect.center().y;
    p.circle_filled({rect.min.x + 10.0f, cy}, 3.0f, dot);
    quarn::Context& ctx = ui.ctx();
    const quarn::Color32 count_color = selected ? theme.accent_strong : theme.text_muted;
    // Laid out before the label because the width of the number decides where the label has to
    // stop.
    const quarn::GalleyPtr number =
        ctx.layout_no_wrap(std::to_string(count), quarn::FontId::monospace(10.5f), count_color);
    const float count_left = rect.max.x - 8.0f - number->size.x;
    p.galley({count_left, cy - number->size.y / 2.0f}, number, count_color);
    const quarn::Color32 label_color = selected ? theme.text : theme.text.gamma_multiply(0.86f);
    const quarn::GalleyPtr text =
        ctx.layout_no_wrap(std::string(label), quarn::FontId::proportional(11.5f), label_color);
    // Keeps 6 units between label and number. In a row 196 wide with a number 20 wide, count_left
    // is 168 and the label is clipped at 162. The floor of 40 from the left edge keeps the clip
    // from collapsing when the number is very wide; with the label starting at 19, that leaves 21
    // units of it.
    const float clip_right = std::max(count_left - 6.0f, rect.min.x + 40.0f);
    const quarn::Rect clip{{rect.min.x, rect.min.y}, {clip_right, rect.max.y}};
    ui.painter()
        .with_clip_rect(clip.intersect(ui.clip_rect()))
        .galley({rect.min.x + 19.0f, cy - text->size.y / 2.0f}, text, label_color);
    response.widget_info([&] {
        quarn::WidgetInfo info = selectable_info(label, selected);
        // Reports the count as a numeric value beside the label, so a reader of the widget info
        // need not parse the painted text.
        info.value = static_cast<double>(count);
        return info;
    });
    return response.primary_clicked();
}

}  // namespace

// Draws the sections in their fixed order, each taking its space below the one before. Clicks
// append to pass.actions and the workspace is const here, so the rows drawn after a click still
// show the state the pass began with.
void draw_trace_sidebar(quarn::Ui& ui, const ViewPass& pass) {
    const SessionWorkspace& w = pass.workspace;
    UiActions& actions = pass.actions;
    const quarn::Theme& theme = pass.theme;
    const TracePalette& palette = pass.palette;
    const quarn::Catalog& catalog = pass.catalog;
    auto text = [&](std::string_view key) { return quarn::lookup_text(catalog, key); };
    // Sets only the vertical gap and keeps the horizontal one. It applies to all that follows in
    // this ui, so the add_space calls below come on top of it.
    ui.set_item_spacing({ui.item_spacing().x, 6.0f});

    // 1. Adapters header with the refresh button.
    ui.horizontal([&](quarn::Ui& row) {
        draw_sidebar_heading(row, text("sidebar.adapters"), theme.text_muted);
        // Laying out from the right puts the button at the far edge of the heading's line,
        // whatever the length of the translated heading.
        row.with_layout(quarn::Layout::right_to_left(quarn::Align::Center), [&](quarn::Ui& right) {
            quarn::IconButtonSpec spec;
            spec.label = text("menu.refresh_env");
            spec.icon = quarn::IconKind::Refresh;
            spec.variant = quarn::ButtonVariant::Ghost;
            if (quarn::icon_button(spec, right).primary_clicked())
                actions.push_back(action::RefreshAdapters{});
        });
    });
    // 2. Adapters.
    if (w.adapters.empty()) {
        ui.label(text("sidebar.no_adapters"), quarn::FontId::proportional(11.0f), theme.text_muted);
    } else {
        // Labels and options keep the order of w.adapters, so the index that comes back from the
        // select can be used on w.adapters directly.
        const std::vector<std::string> labels = adapter_option_labels(w.adapters);
        std::vector<quarn::SelectOption> options;
        options.reserve(labels.size());
        for (const std::string& l : labels)
            options.push_back({std::nullopt, l});
        // Starts at the first entry, which stays the shown choice when no adapter has the selected
        // id.
        std::size_t current = 0;
        for (std::size_t i = 0; i < w.adapters.size(); ++i) {
            if (w.adapters[i].id == w.selected_adapter_id) {
                current = i;
                break;
            }
        }
        std::optional<std::size_t> choice = current;
        quarn::SelectSpec spec;
        spec.id = quarn::Id::make("korvane-adapter-sel");
        // In a layout of unbounded width row_width would be infinite too, so the spec then keeps
        // its default width.
        if (std::isfinite(ui.available_width())) spec.width = row_width(ui);
        quarn::select(spec, ui, choice, options);
        // The select hands its result back through `choice`. Comparing it with the index it
        // started from keeps an unchanged select from queuing an action on every pass.
        if (choice && *choice != current && *choice < w.adapters.size()) {
            actions.push_back(action::SelectAdapter{w.adapters[*choice].id});
        }
    }
    // 3. Devices.
    ui.add_space(4.0f);
    draw_sidebar_separator(ui, theme);
    ui.add_space(4.0f);
    draw_sidebar_heading(ui, text("sidebar.devices"), theme.text_muted);
    // 4. All devices.
    const std::string count = std::to_string(w.visible_devices.size());
    // Highlighted while no device key is selected. A click queues two actions in order: first the
    // scope All, then a selection without a key.
    if (draw_sidebar_item(ui, theme, text("sidebar.all_devices"),
                          quarn::format_text(catalog, "sidebar.active_count", {{"count", count}}),
                          !w.selected_device_key, theme.accent_strong)) {
        actions.push_back(action::SetDeviceScope{CaptureScope::All});
        actions.push_back(action::SelectDevice{std::nullopt});
    }
    // 5. One row per device.
    for (const UsbDeviceSummary& d : w.visible_devices) {
        // An empty selected_device_key equals no key, so with "All devices" highlighted no device
        // row is. The click queues the same pair of actions as the All row, with the Device scope
        // and this device's key.
        if (draw_sidebar_item(ui, theme, device_title(d), device_subtitle(d),
                              w.selected_device_key == d.key, palette.dir_in)) {
            actions.push_back(action::SetDeviceScope{CaptureScope::Device});
            actions.push_back(action::SelectDevice{d.key});
        }
    }
    // 6. Quick filters.
    ui.add_space(4.0f);
    draw_sidebar_separator(ui, theme);
    ui.add_space(4.0f);
    draw_sidebar_heading(ui, text("sidebar.presets"), theme.text_muted);
    const std::array<std::uint64_t, 8> counts = cached_quick_filter_counts(ui.ctx(), w);
    // Indexed by the preset's numeric value, as are the counts. Reordering QuickFilterPreset or
    // adding to it means changing this array, the counts and the loop bound together; slot 7 goes
    // with the annotation count.
    const std::array<quarn::Color32, 8> dots{theme.text_muted,    palette.error, palette.control,
                                             palette.dir_in,      palette.bulk,  palette.dir_out,
                                             palette.isochronous, theme.warning};
    for (std::uint8_t i = 0; i < 8; ++i) {
        const auto preset = static_cast<QuickFilterPreset>(i);
        if (draw_preset_row(ui, theme, text(quick_filter_label_key(preset)), counts[i],
                            w.quick_filter == preset, dots[i])) {
            actions.push_back(action::ApplyPreset{preset});
        }
    }
    // 7. Bookmarks.
    const auto& notes = w.document.annotations;
    // The whole section, separator and heading included, is left out when there are no notes.
    if (!notes.empty()) {
        ui.add_space(4.0f);
        draw_sidebar_separator(ui, theme);
        ui.add_space(4.0f);
        draw_sidebar_heading(ui, text("sidebar.bookmarks"), theme.text_muted);
        // Lists the first six notes in their stored order; further ones are still included in the
        // count of the last preset row.
        for (std::size_t i = 0; i < notes.size() && i < 6; ++i) {
            if (draw_sidebar_item(ui, theme, notes[i].target_id, notes[i].text,
                                  w.selected_packet_id == notes[i].target_id, theme.warning)) {
                actions.push_back(action::SelectPacket{notes[i].target_id});
            }
        }
    }
}

// Puts the whole sidebar into one vertical scroll area, so the adapter header scrolls away with
// the rest instead of staying pinned.
void draw_sidebar_scroll(quarn::Ui& ui, const ViewPass& pass) {
    quarn::ScrollArea::vertical().id_salt("korvane-sidebar-scroll").show(ui, [&](quarn::Ui& body) {
        draw_trace_sidebar(body, pass);
    });
}

}  // namespace korvane::trace
