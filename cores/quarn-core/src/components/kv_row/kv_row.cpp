// The key/value row.
#include "quarn/components/kv_row.hpp"

#include "quarn/theme/theme.hpp"

namespace quarn {

namespace {
// Lays out a label and its value on one line of a column, with an optional hairline below. The
// label follows the parent's reading direction, and the value takes the rest of the line.
constexpr float kTextSize = 12.5f;
}  // namespace

void kv_row(Ui& ui, std::string_view label, std::string_view value, bool monospace, bool divider) {
    const Theme theme = current_theme(ui);
    const float row_height = theme.comfortable ? 30.0f : 26.0f;
    const bool rtl = ui.layout().prefer_right_to_left();
    ui.vertical([&](Ui& column) {
        // Without vertical spacing the hairline sits directly under the row.
        column.set_item_spacing({column.item_spacing().x, 0.0f});
        const Layout row_layout =
            rtl ? Layout::right_to_left(Align::Center) : Layout::left_to_right(Align::Center);
        column.allocate_ui_with_layout(
            {column.available_width(), column.style().spacing.interact_size.y}, row_layout,
            [&](Ui& row) {
                row.set_min_height(row_height);
                row.label(label, FontId::proportional(kTextSize), theme.text_muted, false);
                // Filling the remaining space from the right puts the value at the far edge of a
                // left-to-right row.
                row.with_layout(Layout::right_to_left(Align::Center), [&](Ui& right) {
                    FontFamily family = FontFamily::monospace();
                    // Takes only the family from the style's monospace font, so the value keeps
                    // the label's size. If the style defines none, the default monospace family
                    // stays.
                    if (auto mono = right.style().text_style_font(TextStyle::Monospace))
                        family = mono->family;
                    const FontId font = monospace ? FontId{kTextSize, std::move(family)}
                                                  : FontId::proportional(kTextSize);
                    right.label(value, font, theme.text, false);
                });
            });
        if (divider) {
            auto [rect, response] =
                column.allocate_exact_size({column.available_width(), 1.0f}, Sense::hover());
            column.painter().hline(rect.min.x, rect.max.x, rect.center().y,
                                   Stroke(1.0f, theme.border.linear_multiply(0.75f)));
        }
    });
}

}  // namespace quarn
