// The status bar panel.
#include "quarn/components/status_bar.hpp"

#include "quarn/containers.hpp"

namespace quarn {

// Shows status_line in a bottom panel of fixed height and returns the panel's response. The
// panel's own separator is off because a border line is painted along the top edge after the
// content.
Response status_bar(const StatusBarSpec& spec, Ui& ui) {
    const Theme theme = current_theme(ui);
    Frame frame =
        Frame::none().with_fill(theme.surface).with_inner_margin(Margin{14.0f, 12.0f, 0.0f, 0.0f});
    Response r = Panel::bottom(spec.id)
                     .exact_size(kStatusBarHeight)
                     .frame(frame)
                     .show_separator_line(false)
                     .show_inside(ui, [&](Ui& bar) { status_line(spec, bar, theme); })
                     .response;
    ui.painter().hline(r.rect.min.x, r.rect.max.x, r.rect.min.y, Stroke(1.0f, theme.border));
    return r;
}

}  // namespace quarn
