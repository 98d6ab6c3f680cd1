// The settings row, its label block and its text column.
#include "quarn/components/settings_row.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "quarn/animation/describe.hpp"
#include "quarn/animation/drawing.hpp"

namespace quarn {

namespace {
// Lays out a settings row as a label block, with an optional icon tile beside a title and
// description, above a line for the control. settings_row_impl measures the wrapped texts to find
// the block's height, then draw_settings_row_body places the tile and the column, and
// settings_row_text_column draws the texts. The texts are measured before they are drawn, so
// fonts, wrap width and the 2-point gap must be the same in all these steps or the block's height
// no longer fits its content.
constexpr float kTitleSize = 13.0f;
constexpr float kDescriptionSize = 11.0f;
constexpr float kIconRoom = 34.0f;  // tile 24 + spacing 10
constexpr float kTile = 24.0f;
constexpr float kTileIcon = 13.5f;
// Keeps the wrap width positive when the row is narrower than the icon's room.
constexpr float kMinTextWidth = 40.0f;

// Leaves the wrap width unset; measuring and drawing each set it on their own copy.
TextLayoutJob title_job(std::string_view title, const Theme& theme) {
    TextLayoutJob job = make_text_job(title);
    job.font = FontId::proportional(kTitleSize);
    job.color = theme.text;
    return job;
}

// A wrapped, non-interactive text at the cursor.
void wrapped_label(Ui& ui, TextLayoutJob job, float width) {
    job.wrap_width = width;
    GalleyPtr g = ui.ctx().layout(std::move(job));
    // Allocates the size after wrapping, so the cursor moves on by the real number of lines.
    auto [rect, response] = ui.allocate_exact_size(g->size, Sense::hover());
    if (ui.is_rect_visible(rect)) ui.painter().galley(rect.min, g);
    describe_widget(response, label_description(ui, g->text));
}
}  // namespace

TextLayoutJob make_text_job(std::string_view text) {
    TextLayoutJob job;
    job.text = std::string(text);
    return job;
}

void settings_row_text_column(Ui& ui, const TextLayoutJob& title, std::string_view description,
                              Color32 description_color, float width) {
    ui.set_width(width);
    // This is the same gap of 2 points that the height measurements add between title and
    // description.
    ui.set_item_spacing({ui.item_spacing().x, 2.0f});
    wrapped_label(ui, title, width);
    if (!description.empty()) {
        TextLayoutJob job = make_text_job(description);
        job.font = FontId::proportional(kDescriptionSize);
        job.color = description_color;
        wrapped_label(ui, std::move(job), width);
    }
}

// Expects a left-to-right region, where the tile comes first and the remaining space is the
// column's.
void draw_settings_row_body(Ui& ui, IconKind icon, const Theme& theme, float text_width,
                            const TextLayoutJob& title, std::string_view description) {
    ui.set_item_spacing({10.0f, ui.item_spacing().y});
    if (has_icon(icon)) {
        auto [tile, response] = ui.allocate_exact_size(Vec2::splat(kTile), Sense::hover());
        if (ui.is_rect_visible(tile)) {
            const Color32 fill = theme.dark ? mix_colors(theme.surface_raised, theme.accent, 0.12f)
                                            : mix_colors(theme.background, theme.accent, 0.08f);
            ui.painter().rect_filled(tile, CornerRadius::same(6), fill);
            paint_icon(icon, ui.painter(),
                       Rect::from_center_size(tile.center(), Vec2::splat(kTileIcon)),
                       theme.accent_strong);
        }
    }
    // The column is centred on the block's height (taller than the text beside a tile).
    float text_height = 0.0f;
    const float block_height = ui.max_rect().height();
    // Without an icon, or in a region of unbounded height, there is nothing to centre against;
    // text_height stays 0 and the column starts at the top.
    if (has_icon(icon) && std::isfinite(block_height)) {
        TextLayoutJob t = title;
        t.wrap_width = text_width;
        text_height = ui.ctx().layout(std::move(t))->size.y;
        if (!description.empty())
            text_height += 2.0f + ui.ctx()
                                      .layout_wrapped(std::string(description),
                                                      FontId::proportional(kDescriptionSize),
                                                      theme.text_muted, text_width)
                                      ->size.y;
    }
    Rect column = ui.available_rect_before_wrap();
    // A 16-point title in a 26-point block moves down by (26 - 16) / 2 = 5 points. Text taller
    // than the block is not moved up.
    if (text_height > 0.0f) column.min.y += std::max((block_height - text_height) * 0.5f, 0.0f);
    // The child gets an explicit rectangle and a top-down layout, since the surrounding
    // left-to-right one would put the description beside the title.
    ui.scope_builder(
        UiBuilder{}.with_max_rect(column).with_layout(Layout::top_down(Align::Min)), [&](Ui& c) {
            settings_row_text_column(c, title, description, theme.text_muted, text_width);
        });
}

namespace detail {

void settings_row_impl(Ui& ui, const Theme& theme, IconKind icon, std::string_view title,
                       std::string_view description, const std::function<void(Ui&)>& control) {
    ui.with_layout(Layout::top_down(Align::Min), [&](Ui& row) {
        // With no spacing between items, the 8 points added below are the whole gap between block
        // and control.
        row.set_item_spacing({row.item_spacing().x, 0.0f});
        const float width = row.available_width();
        // A 300-point row leaves 266 points for the text beside an icon, and all 300 without one.
        const float text_width =
            std::max(width - (has_icon(icon) ? kIconRoom : 0.0f), kMinTextWidth);
        const TextLayoutJob title_text = title_job(title, theme);
        TextLayoutJob measure = title_text;
        measure.wrap_width = text_width;
        float height = row.ctx().layout(std::move(measure))->size.y;
        if (!description.empty()) {
            GalleyPtr d = row.ctx().layout_wrapped(std::string(description),
                                                   FontId::proportional(kDescriptionSize),
                                                   theme.text_muted, text_width);
            height += d->size.y + 2.0f;
        }
        // With an icon the block is at least 26 points high, so the 24-point tile fits even beside
        // a single short line.
        height = std::max(height, has_icon(icon) ? 26.0f : 0.0f);
        row.allocate_ui_with_layout(
            {width, height}, Layout::left_to_right(Align::Center), [&](Ui& block) {
                // Holds the block at the measured height even if its content takes less.
                block.set_min_height(height);
                draw_settings_row_body(block, icon, theme, text_width, title_text, description);
            });
        row.add_space(8.0f);
        const float control_height = std::max(row.style().spacing.interact_size.y, 32.0f);
        // Right-to-left layout puts the first control added at the row's right end.
        row.allocate_ui_with_layout({row.available_width(), control_height},
                                    Layout::right_to_left(Align::Center), [&](Ui& controls) {
                                        controls.set_min_height(control_height);
                                        control(controls);
                                    });
    });
}

}  // namespace detail

}  // namespace quarn
