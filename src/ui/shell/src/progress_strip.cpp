// The progress strip: while an open, a save or an export runs, a bottom panel above the status
// bar shows what is being done to which file, the stage, a determinate bar with its percent,
// the time elapsed and a Cancel that stops the work. The elapsed time asks for a repaint at
// its next whole second; the work's own progress updates wake the window in between.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/core/busy_work.hpp"
#include "quarn/components/button.hpp"
#include "quarn/components/progress_bar.hpp"
#include "quarn/components/text_line.hpp"
#include "quarn/containers.hpp"
#include "quarn/theme/theme.hpp"
#include "ui/shell/shell.hpp"

namespace korvane::shell {

namespace {

// The strip is 10 points taller than its row, which leaves 5 above and 5 below.
constexpr float kProgressStripHeight = 34.0f;
constexpr float kProgressTextSize = 12.0f;
constexpr float kProgressRowHeight = 24.0f;  // the Cancel button's; every item is as high
constexpr float kProgressBarMinWidth = 120.0f;
constexpr float kProgressBarMaxWidth = 360.0f;

// Export and Other share the last return. Other does not get here from draw_work_progress, which
// returns early for it.
std::string_view progress_heading_key(BusyKind kind) {
    switch (kind) {
        case BusyKind::Open:
            return "progress.opening";
        case BusyKind::Save:
            return "progress.saving";
        case BusyKind::Export:
        case BusyKind::Other:
            break;
    }
    return "progress.exporting";
}

// Each enumerator is listed and there is no default label, so a compiler that warns about
// unhandled enumerators can point here when a stage is added. Until then a new stage would read as
// exporting.
std::string_view progress_stage_key(WorkStage stage) {
    switch (stage) {
        case WorkStage::Reading:
            return "progress.stage_reading";
        case WorkStage::Decoding:
            return "progress.stage_decoding";
        case WorkStage::Loading:
            return "progress.stage_loading";
        case WorkStage::Saving:
            return "progress.stage_saving";
        case WorkStage::Exporting:
            break;
    }
    return "progress.stage_exporting";
}

// "m:ss", or "h:mm:ss" from an hour on.
std::string elapsed_clock_text(std::int64_t seconds) {
    // Room enough for any 64-bit count of seconds, and snprintf is given the size in any case.
    char text[32];
    if (seconds >= 3600) {
        // Minutes are taken modulo 60 once hours are split off: 3725 seconds gives 1:02:05. The
        // casts make the arguments match %lld whatever type std::int64_t is.
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    } else {
        // Below an hour the minutes are not padded: 65 seconds gives 1:05 and 3599 gives 59:59.
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    }
    return text;
}

// A one-line text in `color`, shortened with "…" to `max_width`.
void progress_text_item(quarn::Ui& row, std::string_view text, quarn::Color32 color,
                        float max_width, bool monospace = false) {
    const quarn::FontId font = monospace ? quarn::FontId::monospace(kProgressTextSize)
                                         : quarn::FontId::proportional(kProgressTextSize);
    // The limit is a share of the row or a fixed width; the floor of 8 points keeps it positive in
    // a very narrow window.
    const quarn::FittedText fitted =
        quarn::fit_text_with_ellipsis(row.ctx(), text, font, std::max(max_width, 8.0f));
    // Only the fitted width is taken, not max_width, so a short text leaves its unused room to the
    // items after it. The height is the same for each text, which puts them all on one centre
    // line.
    auto [rect, response] =
        row.allocate_exact_size({fitted.galley->size.x, kProgressRowHeight}, quarn::Sense::hover());
    // A galley 14 points high in the 24-point row starts 5 points below the row's top.
    const float top = rect.center().y - fitted.galley->size.y * 0.5f;
    quarn::paint_galley(row.painter(), {rect.min.x, top}, fitted.galley, color);
}

}  // namespace

void draw_work_progress(quarn::Ui& ui, const ViewPass& pass) {
    const BusyTask* task = pass.frame.work;
    // Returning before the panel is made means the strip takes no room and asks for no repaint.
    if (!task || task->kind == BusyKind::Other) return;
    const quarn::Catalog& cat = pass.catalog;
    const quarn::Theme& theme = pass.theme;

    // A steady clock keeps the elapsed time from jumping when the system time is changed.
    const auto elapsed = std::chrono::steady_clock::now() - task->started;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // A negative time counts as zero and the fraction is cut off. At 12.3 seconds the clock shows
    // 12 and the repaint is asked for in 0.7 seconds; the wait is never shorter than 0.01, so the
    // window does not spin at the turn of a second.
    const auto whole = static_cast<std::int64_t>(std::max(seconds, 0.0));
    // The clock shows the next second when it comes, without input.
    ui.ctx().request_repaint_after(std::max(static_cast<double>(whole + 1) - seconds, 0.01));

    // Empty when no fraction can be given; the bar and the percent then both show 0.
    const std::optional<double> fraction = busy_fraction(*task);
    std::string stage;
    // A requested cancel is tested first because progress may still be set while the work winds
    // down, and its stage would hide that the click was taken.
    if (task->cancel_requested) {
        stage = quarn::lookup_text(cat, "progress.cancelling");
    } else if (task->progress) {
        stage = quarn::lookup_text(cat, progress_stage_key(task->progress->stage));
    } else {
        stage = quarn::lookup_text(cat, "progress.starting");  // not begun yet
    }
    const std::string heading =
        quarn::format_text(cat, progress_heading_key(task->kind), {{"file", task->file_name}});
    char percent[16];
    // Rounding down keeps 100 % for finished work: 0.999 shows as 99 %. The number is padded to
    // three places, so in the monospace font the text keeps its width as digits are added.
    std::snprintf(percent, sizeof percent, "%3d %%",
                  static_cast<int>(std::floor(fraction.value_or(0.0) * 100.0)));
    const std::string clock = elapsed_clock_text(whole);
    const std::string elapsed_text = quarn::format_text(cat, "progress.elapsed", {{"time", clock}});

    quarn::Frame fill = quarn::Frame::none();
    fill.fill = theme.surface_raised;
    fill.inner_margin = quarn::Margin{14.0f, 12.0f, 0.0f, 0.0f};
    const quarn::Response shown =
        quarn::Panel::bottom("korvane-work-progress")
            .exact_size(kProgressStripHeight)
            .show_separator_line(false)
            .frame(fill)
            .show_inside(
                ui,
                [&](quarn::Ui& strip) {
                    strip.add_space((kProgressStripHeight - kProgressRowHeight) * 0.5f);
                    strip.with_layout(
                        quarn::Layout::left_to_right(quarn::Align::Min), [&](quarn::Ui& row) {
                            row.set_item_spacing({10.0f, row.item_spacing().y});
                            // Measured before any item is added, so the two shares are of the
                            // whole row: at 1000 points the heading gets up to 300 and the stage
                            // up to 200.
                            const float width = row.available_width();
                            progress_text_item(row, heading, theme.text, width * 0.3f);
                            progress_text_item(row, stage, theme.text_muted, width * 0.2f);
                            // Here the width is what the heading and stage have left, less 260
                            // points for the items after the bar. With 400 left the bar is 140
                            // wide, with 700 it stops at 360, and with 300 the minimum of 120 wins
                            // and cuts into those 260.
                            const float bar =
                                std::clamp(row.available_width() - 260.0f, kProgressBarMinWidth,
                                           kProgressBarMaxWidth);
                            quarn::progress_bar({static_cast<float>(fraction.value_or(0.0)), bar,
                                                 kProgressRowHeight, percent},
                                                row);
                            progress_text_item(row, percent, theme.text, 60.0f, true);
                            progress_text_item(row, elapsed_text, theme.text_muted, 120.0f);
                            // The button goes away once a cancel is requested, so the strip does
                            // not queue a second CancelWork for the same task. Work that has no
                            // cancel gets no button either.
                            if (!task->cancel_requested && task->cancel) {
                                // At the strip's right end.
                                quarn::ButtonSpec cancel;
                                cancel.label = quarn::lookup_text(cat, "progress.cancel");
                                cancel.variant = quarn::ButtonVariant::Secondary;
                                cancel.size = quarn::ButtonSize::Small;
                                // The metrics must be those of the size set in the spec, or the
                                // width worked out below would not fit the button drawn.
                                const quarn::ButtonMetrics m =
                                    quarn::button_metrics(quarn::ButtonSize::Small, false);
                                const float button_width =
                                    quarn::measure_text(row.ctx(), cancel.label,
                                                        quarn::FontId::proportional(m.font_size))
                                        ->size.x +
                                    2.0f * m.side_inset + 1.0f;
                                // The row runs from left to right, so a spacer pushes the button
                                // to the end. With 200 points left, a 60-point button and the
                                // spacing of 10, the spacer is 130; in a narrow row it stops at 0
                                // instead of going negative.
                                row.add_space(std::max(
                                    row.available_width() - button_width - row.item_spacing().x,
                                    0.0f));
                                if (quarn::button(cancel, row).primary_clicked())
                                    pass.actions.emplace_back(action::CancelWork{task->request_id});
                            }
                        });
                })
            .response;
    // Drawn on the outer ui after the panel, so the line lies over the strip's fill along its top
    // edge. It stands in for the panel's own separator, which is turned off.
    ui.painter().hline(shown.rect.min.x, shown.rect.max.x, shown.rect.min.y,
                       quarn::Stroke(1.0f, theme.border));
}

}  // namespace korvane::shell
