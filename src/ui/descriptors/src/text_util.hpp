// Text helpers shared by the workspace's panes: one-row cut text painted or allocated.
#pragma once

#include <string_view>

#include "quarn/painter.hpp"
#include "quarn/text.hpp"
#include "quarn/ui.hpp"

namespace korvane::descriptors {

// `text` laid out on one row of at most `width` points, breaking anywhere, cut with "…".
inline quarn::GalleyPtr cut_galley(quarn::Context& ctx, std::string_view text, quarn::FontId font,
                                   quarn::Color32 color, float width) {
    quarn::TextLayoutJob job;
    job.text = std::string(text);
    job.font = std::move(font);
    job.color = color;
    job.wrap_width = width;
    job.max_rows = 1;
    job.break_anywhere = true;
    return ctx.layout(std::move(job));
}

// A one-row cut label at the cursor, as wide as the available width allows.
inline quarn::Response cut_label(quarn::Ui& ui, std::string_view text, quarn::FontId font,
                                 quarn::Color32 color) {
    const float width = std::max(ui.available_width(), 1.0f);
    quarn::GalleyPtr g = cut_galley(ui.ctx(), text, std::move(font), color, width);
    auto [rect, response] = ui.allocate_exact_size(g->size, quarn::Sense::hover());
    if (ui.is_rect_visible(rect)) ui.painter().galley(rect.min, g, color);
    return response;
}

}  // namespace korvane::descriptors
